/*
 * Gives the sync tests a running portal, two registered events and a service built on them. SetUp
 * starts the portal first because its URL is handed to the service, then calls makeService, which
 * a test may call again to restart on the same preferences. The keychain members share one keyring
 * with the service, so a test can put secrets in place or read them from outside. Event tokens are
 * only kept in members here; a test that publishes must store them itself.
 */
#pragma once

#include "in_memory_keychain.h"
#include "portal/fake_runner_portal.h"
#include "test_util.h"

#include "core/common/user_defaults.h"
#include "core/runner/runner_portal_sync_service.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// The sync service against the fake portal, with its own preferences file and an in-memory
// keyring. The portal lists two events to "fotografer01"; `signedIn` stores that account's admin
// cookie as the console would have.
class RunnerPortalSyncTest : public ::testing::Test
{
protected:
    static inline const QString jakarta = QStringLiteral("jakarta-10k-2026");
    static inline const QString bali = QStringLiteral("bali-run-2026");

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(portal.start());
        portal.addAccount({QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"), QStringLiteral("Photographer"), {}});
        jakartaToken = portal.addEvent(event(jakarta, QStringLiteral("Jakarta 10K 2026"), 1),
                                       {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});
        baliToken = portal.addEvent(event(bali, QStringLiteral("Bali Run 2026"), 0),
                                    {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});
        makeService();
    }

    // The old service is destroyed first because it was given the defaults object that the next
    // line replaces. The path stays the same, so saved preferences carry over to the new service.
    void makeService()
    {
        service.reset();
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.conf")));
        service = std::make_unique<RunnerPortalSyncService>(*defaults, keyring, portal.url());
    }

    // The face flag is sent as 0 or 1, not as a JSON boolean, so each catalogue load also goes
    // through the tolerant reading.
    static QJsonObject event(const QString &slug, const QString &name, int face)
    {
        return QJsonObject{{QStringLiteral("slug"), slug},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("status"), QStringLiteral("published")},
                           {QStringLiteral("price_per_photo"), 15000},
                           {QStringLiteral("face_search_enabled"), face}};
    }

    void signedIn()
    {
        // The session is opened on the portal object itself, so no login through the service is
        // involved.
        const QString cookie = portal.openSession(QStringLiteral("fotografer01"));
        (void)adminKeychain.save(cookie, RunnerPortalSyncService::adminCookieKeychainKey);
    }

    QString endpoint() const { return portal.url().toString(); }

    void loadCatalogue()
    {
        signedIn();
        // Forced, so a recent successful refresh cannot turn this into a no-op.
        run(service->refreshEvents(endpoint(), true));
        // A failed assertion leaves only this helper and the calling test runs on, so the status
        // text is printed to show why the load failed.
        ASSERT_EQ(service->availableEvents().size(), 2) << service->statusMessage().toStdString();
    }

    std::optional<QString> storedToken(const QString &slug) const
    {
        return publisherKeychain.read(slug, false);
    }

    int eventListRequests() const { return portal.peer().count("GET", QStringLiteral("/api/admin/events")); }

    // Members are destroyed in reverse order: the service goes first, then its preferences, and
    // the portal and the directory last. Keep new members that the service uses above it.
    QTemporaryDir home;
    FakeRunnerPortal portal;
    QString jakartaToken;
    QString baliToken;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    KeychainService publisherKeychain{RunnerPortalSyncService::keychainService, keyring};
    KeychainService adminKeychain{KeychainService::defaultServiceName, keyring};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<RunnerPortalSyncService> service;
};

} // namespace trovara::test
