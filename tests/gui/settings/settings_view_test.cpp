/*
 * Drives the settings view as a user would, by clicking its buttons, and checks texts, colours and
 * enabled states while the test controls the account, keychain and update replies. A test makes
 * the store first, signs accounts in where it needs them and then opens the view, which works on
 * the store's raw pointer. Later changes reach the screen through the event loop, so tests spin or
 * wait before they look. What the view asks of the rest of the app is collected as a list of
 * notification names.
 */
#include "../../core/session/session_store_fixture.h"
#include "../shell/screenshot.h"
#include "update/fake_update_manifest.h"

#include "core/common/endpoints.h"
#include "core/common/notification_hub.h"
#include "core/common/trovara_logger.h"
#include "core/session/session_settings.h"
#include "core/update/trovara_update_service.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/design/trovara_style.h"
#include "gui/settings/settings_view.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// Keeps three remote accounts ready (tok-a is ana, tok-b budi, tok-c citra), none of them signed
// in yet, so a test picks its starting point by the signIn calls it makes.
class SettingsScreen : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        SessionStoreTest::SetUp();
        remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
        remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("budi@example.com"));
        remoteAccount(QStringLiteral("tok-c"), QStringLiteral("acc-c"), QStringLiteral("citra"), QStringLiteral("citra@example.com"));
        // The version the screen shows and the update check compares with: a manifest offering
        // 31.6 counts as current, 99.1 as newer.
        qputenv("CFBundleShortVersionString", "31.6");
        // The hub is shared by the whole process and outlives this fixture, while the lambda holds
        // `this`; the connection is kept so that TearDown can cut it.
        m_posts = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted,
                                   [this](const QString &name, const QVariant &, const QVariantMap &) { posted.append(name); });
    }
    void TearDown() override
    {
        QObject::disconnect(m_posts);
        // The view works on the store's raw pointer, so it goes before the base tears its fixture
        // down.
        view.reset();
        qunsetenv("CFBundleShortVersionString");
        qunsetenv("TrovaraUpdateManifestURL");
        SessionStoreTest::TearDown();
    }

    // Shows a new view on the current store, replacing an earlier view. Call makeStore() first:
    // the pointer is read here once, so this view does not pick up a store made later. The short
    // spin lets pending events run before a test reads visibility.
    SettingsView &open()
    {
        view = std::make_unique<SettingsView>(store.get(), &updates);
        view->setPalette(TrovaraStyle::palette(false));
        view->resize(900, 1250);
        view->show();
        spin(10);
        return *view;
    }
    // Writes the saved accounts straight into the user defaults, as one compact JSON array under
    // the session settings' own key, with no sign-in involved. Call it before makeStore(), so that
    // the list is there when the store is made.
    void saveRegistry(const QList<SavedLumoraLogin> &accounts)
    {
        QJsonArray array;
        for (const SavedLumoraLogin &a : accounts)
            array.append(a.toJson());
        UserDefaults::standard().set(SessionSettings::savedAccounts.key(), json::compact(array));
    }
    static QStringList rowNames(const SettingsView &v)
    {
        QStringList names;
        for (const auto &row : v.accountRows())
            names.append(row.name->text());
        return names;
    }

    // Declared before `view`, which is given its address: members are destroyed in reverse order,
    // so the service outlives the view.
    TrovaraUpdateService updates;
    std::unique_ptr<SettingsView> view;
    QStringList posted;

private:
    QMetaObject::Connection m_posts;
};

// One view stays open through all three stages, so the test also proves that the cards follow the
// store while they are on screen.
TEST_F(SettingsScreen, CardsFollowNoneOneAndThreeSavedAccounts)
{
    makeStore();
    SettingsView &v = open();
    saveScreenshot(&v, QStringLiteral("settings-no-account"));
    EXPECT_EQ(v.nameLine()->text(), QStringLiteral("Belum login"));
    EXPECT_EQ(v.emailLine()->text(), QStringLiteral("Login ke Lumora untuk mengaktifkan akun"));
    EXPECT_FALSE(v.activeBadge()->isVisible());
    ASSERT_NE(v.emptyListLabel(), nullptr);
    EXPECT_EQ(v.emptyListLabel()->text(),
              QStringLiteral("Belum ada akun tersimpan. Login Lumora untuk menambahkan akun pertama."));
    EXPECT_TRUE(v.accountRows().isEmpty());
    // Dividers stand between rows: none for zero or one account, two for three.
    EXPECT_EQ(v.dividerCount(), 0);
    EXPECT_FALSE(v.logoutButton()->isEnabled());
    EXPECT_TRUE(v.addAccountButton()->isEnabled());
    EXPECT_FALSE(v.progressRow()->isVisible());
    EXPECT_FALSE(v.errorLine()->isVisible());
    EXPECT_EQ(v.versionValue()->text(), QStringLiteral("31.6"));

    signIn(QStringLiteral("tok-a"));
    spin(10);
    saveScreenshot(&v, QStringLiteral("settings-one-account"));
    EXPECT_EQ(v.nameLine()->text(), QStringLiteral("ana"));
    EXPECT_EQ(v.emailLine()->text(), QStringLiteral("ana@example.com"));
    EXPECT_TRUE(v.activeBadge()->isVisible());
    EXPECT_EQ(v.emptyListLabel(), nullptr);
    ASSERT_EQ(v.accountRows().size(), 1);
    EXPECT_EQ(v.dividerCount(), 0);
    const auto &only = v.accountRows().first();
    EXPECT_TRUE(only.active);
    ASSERT_NE(only.activeLabel, nullptr);
    EXPECT_EQ(only.activeLabel->text(), QStringLiteral("Sedang aktif"));
    EXPECT_FALSE(only.switchButton->isEnabled());
    EXPECT_TRUE(only.removeButton->isEnabled());
    EXPECT_EQ(only.removeButton->toolTip(), QStringLiteral("Hapus akun tersimpan"));
    EXPECT_TRUE(v.logoutButton()->isEnabled());
    EXPECT_EQ(v.addAccountButton()->text(), QStringLiteral("Tambah Akun"));

    signIn(QStringLiteral("tok-b"));
    signIn(QStringLiteral("tok-c"));
    spin(10);
    saveScreenshot(&v, QStringLiteral("settings-three-accounts"));
    EXPECT_EQ(rowNames(v), (QStringList{QStringLiteral("ana"), QStringLiteral("budi"), QStringLiteral("citra")}));
    EXPECT_EQ(v.dividerCount(), 2);
    EXPECT_EQ(v.addAccountButton()->text(), QStringLiteral("Maksimal 3 Akun"));
    EXPECT_FALSE(v.addAccountButton()->isEnabled());
    QList<bool> active;
    // An entry is true where the row is active and its switch button is disabled. The last sign-in
    // is the active one, so ana, budi, citra give false, false, true.
    for (const auto &row : v.accountRows())
        active.append(row.active && !row.switchButton->isEnabled());
    EXPECT_EQ(active, (QList<bool>{false, false, true}));
}

TEST_F(SettingsScreen, SignedOutListsSavedAccountsWithTheirNameFallbacks)
{
    // The first entry has an email but no name, so the email stands in as the name and still fills
    // its own line. The second has neither: it gets the fixed name "Akun Lumora" and no email
    // label at all.
    saveRegistry({{QUuid::createUuid(), QStringLiteral("acc-x"), QString(), QStringLiteral("tanpa.nama@example.com")},
                  {QUuid::createUuid(), QString(), QString(), QString()}});
    makeStore();
    SettingsView &v = open();
    ASSERT_EQ(v.accountRows().size(), 2);
    EXPECT_EQ(v.dividerCount(), 1);
    const auto &first = v.accountRows()[0];
    EXPECT_EQ(first.name->text(), QStringLiteral("tanpa.nama@example.com"));
    ASSERT_NE(first.email, nullptr);
    EXPECT_EQ(first.email->text(), QStringLiteral("tanpa.nama@example.com"));
    const auto &second = v.accountRows()[1];
    EXPECT_EQ(second.name->text(), QStringLiteral("Akun Lumora"));
    EXPECT_EQ(second.email, nullptr);
    for (const auto &row : v.accountRows()) {
        EXPECT_FALSE(row.active);
        EXPECT_EQ(row.activeLabel, nullptr);
        EXPECT_TRUE(row.switchButton->isEnabled());
    }
    EXPECT_EQ(v.nameLine()->text(), QStringLiteral("Belum login"));
    EXPECT_FALSE(v.logoutButton()->isEnabled());

    // Adding asks the main window; the screen does nothing else.
    v.addAccountButton()->click();
    EXPECT_EQ(posted, QStringList{QStringLiteral("Trovara.addAccount")});
}

TEST_F(SettingsScreen, ASwitchInProgressDisablesEveryAccountButton)
{
    makeStore();
    signIn(QStringLiteral("tok-a"));
    signIn(QStringLiteral("tok-b"));
    SettingsView &v = open();
    // Holds back the profile reply for tok-a, so that the checks below run while the switch is
    // still going on.
    profileDelays.insert(QStringLiteral("tok-a"), 400ms);

    v.accountRows()[0].switchButton->click();
    ASSERT_TRUE(waitUntil([&] { return v.progressRow()->isVisible(); }));
    EXPECT_FALSE(v.addAccountButton()->isEnabled());
    for (const auto &row : v.accountRows()) {
        EXPECT_FALSE(row.switchButton->isEnabled());
        EXPECT_FALSE(row.removeButton->isEnabled());
    }
    // The store leaves its loading state first; the spin after it gives the view its turn to
    // follow.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
    spin(10);
    EXPECT_FALSE(v.progressRow()->isVisible());
    EXPECT_EQ(v.nameLine()->text(), QStringLiteral("ana"));
    EXPECT_TRUE(v.accountRows()[0].active);
    EXPECT_TRUE(v.accountRows()[1].switchButton->isEnabled());

    // A failed switch reports through the store's message, in the error line.
    keyring->items.remove({KeychainService::defaultServiceName, store->savedAccounts()[1].sessionKeychainKey()});
    // Row 1 is budi, whose stored session has just been taken out of the keychain, so the switch
    // has nothing to restore. Ana must remain active afterwards.
    v.accountRows()[1].switchButton->click();
    ASSERT_TRUE(waitUntil([&] { return v.errorLine()->isVisible(); }));
    EXPECT_EQ(v.errorLine()->text(), store->errorMessage().value_or(QString()));
    EXPECT_TRUE(v.accountRows()[0].active);

    // Removing an inactive account needs no confirmation.
    v.accountRows()[1].removeButton->click();
    ASSERT_TRUE(waitUntil([&] { return v.accountRows().size() == 1; }));
}

// The active account's badge and its saved row say the same of its session: neither says a green
// "active" while Lumora refuses the session, nor calls it refused while its renewal only waits for
// a connection.
TEST_F(SettingsScreen, TheActiveAccountShowsWhatLumoraSaysOfItsSession)
{
    // One standing of the session and what both places show for it. A case without `renewal` stays
    // as signed in; the others first run a renewal that gets this reply.
    struct Case
    {
        const char *name;
        std::optional<FakeReply> renewal;
        QString badge;
        QString row;
        // A function and not a fixed colour: it is called with the very widget under test, so the
        // expected colour is resolved for that widget.
        QColor (*color)(const QWidget *);
    };
    const QList<Case> cases{
        {"usable", std::nullopt, QStringLiteral("Aktif"), QStringLiteral("Sedang aktif"), &TrovaraColors::systemGreen},
        {"refused", FakeReply::json(401, QJsonObject{}), QStringLiteral("Sesi tidak valid — login kembali"),
         QStringLiteral("Sedang aktif • sesi tidak valid"), &TrovaraColors::systemRed},
        {"renewal unanswered", FakeReply::drop(), QStringLiteral("Offline — Trovara mencoba lagi"),
         QStringLiteral("Sedang aktif • offline, mencoba lagi"), &TrovaraColors::systemOrange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        makeStore();
        signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"));
        SettingsView &v = open();
        if (c.renewal) {
            refreshReplies.insert(QStringLiteral("ref-a"), *c.renewal);
            // The profile is missing while the renewal runs and is put back afterwards. Both
            // replies must end without a new token: 401 is a refusal, a dropped connection is no
            // answer at all.
            const QJsonObject known = profiles.take(QStringLiteral("tok-a"));
            EXPECT_FALSE(run(store->renewedAccessToken(QStringLiteral("tok-a"))));
            profiles.insert(QStringLiteral("tok-a"), known);
        }
        // The screen follows the session's standing on its next turn of the event loop.
        waitUntil([&] {
            // The result of the wait is not checked: on a timeout the expectations below still run
            // and report which text differs. The size and null checks keep the lambda from reading
            // a row or label that is not there yet.
            const auto rows = v.accountRows();
            return static_cast<SymbolLabel *>(v.activeBadge())->text() == c.badge && rows.size() == 1
                && rows.first().activeLabel && rows.first().activeLabel->text() == c.row;
        });
        const auto *badge = static_cast<SymbolLabel *>(v.activeBadge());
        EXPECT_EQ(badge->text(), c.badge);
        EXPECT_EQ(badge->label()->palette().color(QPalette::WindowText), c.color(badge));
        ASSERT_EQ(v.accountRows().size(), 1);
        const auto &row = v.accountRows().first();
        ASSERT_NE(row.activeLabel, nullptr);
        EXPECT_EQ(row.activeLabel->text(), c.row);
        EXPECT_EQ(row.activeLabel->palette().color(QPalette::WindowText), c.color(row.activeLabel));
        EXPECT_EQ(row.symbol->color(), c.color(row.symbol));
        saveScreenshot(&v, QStringLiteral("settings-session-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
}

TEST_F(SettingsScreen, UpdateCheckReportsItsOutcome)
{
    FakeUpdateManifest manifest;
    ASSERT_TRUE(manifest.start());
    qputenv("TrovaraUpdateManifestURL", manifest.manifestURL().toString().toUtf8());
    makeStore();
    SettingsView &v = open();

    struct Case
    {
        const char *name;
        FakeReply reply;
        QString message;
        bool presents;
    };
    QJsonObject current = manifest.manifest;
    // A copy of the manifest with just the version changed to the installed 31.6;
    // `manifest.manifest` itself still offers the newer one.
    current[QStringLiteral("latest_version")] = QStringLiteral("31.6");
    const Case cases[] = {
        {"newer", FakeReply::json(200, manifest.manifest).withDelay(150ms), QStringLiteral("Versi baru 99.1 tersedia."), true},
        {"failing", FakeReply::raw(503, "busy", "text/plain"), QStringLiteral("Pembaruan tidak dapat diperiksa saat ini."), false},
        {"current", FakeReply::json(200, current), QStringLiteral("Trovara sudah menggunakan versi terbaru (31.6)."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        manifest.peer().clearRequests();
        manifest.peer().on("GET", FakeUpdateManifest::manifestPath, c.reply);
        v.updateButton()->click();
        EXPECT_EQ(v.updateMessage()->text(), QStringLiteral("Memeriksa versi aplikasi…"));
        EXPECT_EQ(v.updateButton()->text(), QStringLiteral("Memeriksa…"));
        EXPECT_FALSE(v.updateButton()->isEnabled());
        // A second check while the first is under way must do nothing: the request count below
        // stays at 1 and does not become 2.
        v.checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return !v.isCheckingUpdate(); }));
        EXPECT_EQ(manifest.peer().requests().size(), 1);
        EXPECT_EQ(v.updateMessage()->text(), c.message);
        EXPECT_EQ(v.updateButton()->text(), QStringLiteral("Cek Pembaruan"));
        EXPECT_TRUE(v.updateButton()->isEnabled());
        EXPECT_EQ(posted.contains(QStringLiteral("Trovara.presentUpdate")), c.presents);
    }
}

TEST_F(SettingsScreen, ClearingTheCacheRemovesTheOldLogFile)
{
    makeStore();
    SettingsView &v = open();
    const QString log = TrovaraLogger::shared().url();
    // Opening for writing creates a file but not its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(log).absolutePath());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old\n");
    file.close();

    v.cleanupButton()->click();
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(v.cleanupMessage()->text(), QStringLiteral("Cache sementara dan log lama telah dibersihkan."));
    // With the log already gone, a second click must still leave the message showing.
    v.cleanupButton()->click();
    EXPECT_TRUE(v.cleanupMessage()->isVisible());
}

TEST_F(SettingsScreen, LogoutAsksFirstAndKeepsTheSavedAccounts)
{
    makeStore();
    signIn(QStringLiteral("tok-a"));
    signIn(QStringLiteral("tok-b"));
    SettingsView &v = open();
    // Clicks logout, checks the question and presses the button labelled `choice`. A failed ASSERT
    // inside returns from this lambda and not from the test, so the steps after the call still
    // run.
    const auto answer = [&](const QString &choice) {
        v.logoutButton()->click();
        QMessageBox *box = v.logoutConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Logout Lumora?"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Sesi akun Lumora saat ini akan dihapus dari Trovara."));
        // Room for its title beside a window manager's icon and buttons.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_GE(box->width(), QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle()) + 200);
        QAbstractButton *button = nullptr;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == choice)
                button = b;
        ASSERT_NE(button, nullptr);
        button->click();
        spin(10);
    };

    answer(QStringLiteral("Batal"));
    EXPECT_TRUE(store->isLoggedIn());
    EXPECT_TRUE(posted.isEmpty());

    answer(QStringLiteral("Logout"));
    EXPECT_FALSE(store->isLoggedIn());
    // Logout ends the session but keeps both saved accounts, so both rows stay on the screen.
    EXPECT_EQ(store->savedAccounts().size(), 2);
    EXPECT_EQ(posted, (QStringList{QStringLiteral("Trovara.showLogin"), QStringLiteral("Trovara.openLogin")}));
    EXPECT_FALSE(v.logoutButton()->isEnabled());
    EXPECT_EQ(v.accountRows().size(), 2);
}

} // namespace
