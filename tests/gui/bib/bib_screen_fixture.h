/*
 * Wires a bib analyzer view to a real store and portal sync, with a fake portal and in-memory
 * keyrings at the edges. `SetUp` starts the portal and builds the sync and store; a test then
 * calls `make()` for the view, which borrows them by raw pointer. `signedIn()` may come before or
 * after `make()`, as it only puts a session cookie in the keyring the sync reads. Sheets and links
 * end up in counters and lists that the tests inspect.
 */
#pragma once

#include "../../core/bib/bib_store_fixture.h"
#include "in_memory_keychain.h"
#include "portal/fake_runner_portal.h"

#include "core/bib/google_drive_index_sync_coordinator.h"
#include "core/runner/runner_portal_sync_service.h"
#include "gui/bib/bib_analyzer_view.h"

#include <QDialog>
#include <QJsonObject>

namespace trovara::test {

// The bib screen over a real store (scripted engine), the portal sync against the fake portal
// (two events of "fotografer01", face search on for Jakarta only), its own preferences and an
// in-memory keyring; sheets and links are caught instead of shown.
class BIBScreenTest : public BIBStoreTest
{
protected:
    static inline const QString jakarta = QStringLiteral("jakarta-10k-2026");
    static inline const QString bali = QStringLiteral("bali-run-2026");

    void SetUp() override
    {
        // The portal must run before the sync is built, since the sync takes its address.
        ASSERT_TRUE(portal.start());
        portal.addAccount({QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"), QStringLiteral("Photographer"), {}});
        // Adding an event returns its token; Jakarta's is kept so that a test can store it as the
        // photographer would have.
        jakartaToken = portal.addEvent(event(jakarta, QStringLiteral("Jakarta 10K 2026"), 1),
                                       {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});
        portal.addEvent(event(bali, QStringLiteral("Bali Run 2026"), 0),
                        {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});
        sync = std::make_unique<RunnerPortalSyncService>(defaults, keyring, portal.url());
        store = loadedStore();
        // Starts without an event; a test that needs one sets it before uploading.
        portalEvent.clear();
    }
    // The view goes first, while the store, the sync and the members its callbacks write to are
    // still alive.
    void TearDown() override { view.reset(); }

    static QJsonObject event(const QString &slug, const QString &name, int face)
    {
        return QJsonObject{{QStringLiteral("slug"), slug}, {QStringLiteral("name"), name},
                           {QStringLiteral("status"), QStringLiteral("published")},
                           {QStringLiteral("face_search_enabled"), face}};
    }

    // Opens a session at the portal and saves its cookie under the sync's own key. Nothing is
    // reloaded: the sync shows the events only after the next load.
    void signedIn()
    {
        const QString cookie = portal.openSession(QStringLiteral("fotografer01"));
        (void)KeychainService(KeychainService::defaultServiceName, keyring)
            .save(cookie, RunnerPortalSyncService::adminCookieKeychainKey);
    }

    // Builds the view, unshown, and returns a reference valid until the next `make()` or
    // `TearDown`.
    BIBAnalyzerView &make()
    {
        BIBAnalyzerViewServices services;
        services.bibStore = store.get();
        services.runnerSync = sync.get();
        services.driveIndexSync = &indexSync;
        services.defaults = &defaults;
        // The console signed out, on a keyring of its own: it opens on its sign-in.
        services.makeAdminModel = [this] {
            return std::make_unique<RunnerAdminNativeModel>(
                RunnerAdminTransport(KeychainService(KeychainService::defaultServiceName, adminKeyring), portal.url()));
        };
        services.makePublicSearchSheet = [this](QWidget *parent) {
            ++sheetsOpened;
            // A plain dialog owned by the parent it is given; `lastSheet` turns null by itself if
            // the dialog is deleted.
            auto *sheet = new QDialog(parent);
            lastSheet = sheet;
            return sheet;
        };
        services.openURL = [this](const QUrl &url) { opened.append(url); };
        view = std::make_unique<BIBAnalyzerView>(services);
        view->resize(1100, 900);
        return *view;
    }

    // Requests for the event list the portal has received so far; tests compare it before and
    // after an action.
    int eventRequests() const { return portal.peer().count("GET", QStringLiteral("/api/admin/events")); }

    FakeRunnerPortal portal;
    QString jakartaToken;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    std::unique_ptr<RunnerPortalSyncService> sync;
    std::unique_ptr<BIBAnalyzerStore> store;
    GoogleDriveIndexSyncCoordinator indexSync;
    std::shared_ptr<InMemoryKeychain> adminKeyring = std::make_shared<InMemoryKeychain>();
    std::unique_ptr<BIBAnalyzerView> view;
    int sheetsOpened = 0;
    QPointer<QDialog> lastSheet;
    QList<QUrl> opened;
};

} // namespace trovara::test
