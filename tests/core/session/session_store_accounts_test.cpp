/*
 * Tests the list of saved accounts: switching between them, removing them, signing out and
 * restarting. Two kinds of keyring item matter throughout: storedSession() is the active session,
 * and storedSession(key) is the copy kept for one account. Switching brings an account's own copy
 * into the active place, logout clears the active one only, and removal deletes the account's
 * copy. The last test needs no store and checks how the key of such a copy is derived.
 */
#include "session_store_fixture.h"

#include "core/common/notification_hub.h"
#include "core/session/session_settings.h"

#include <QSignalSpy>

using namespace trovara;
using namespace trovara::test;

namespace {

const QString kSavedTokenMissing = QStringLiteral(
    "Token akun tersimpan tidak ditemukan di keyring sistem. Hapus akun ini lalu tambahkan kembali.");

class SavedAccounts : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        SessionStoreTest::SetUp();
        makeStore();
    }

    // Signs in accounts "a", "b", "c" in that order; "c" is then active.
    void signInThree()
    {
        for (const char *who : {"a", "b", "c"}) {
            const QString w = QLatin1String(who);
            remoteAccount(QStringLiteral("tok-") + w, QStringLiteral("acc-") + w, QStringLiteral("user-") + w,
                          w + QStringLiteral("@example.com"));
            signIn(QStringLiteral("tok-") + w, QStringLiteral("ref-") + w, 3600);
        }
    }
    // Returns a copy, so a login fetched before a removal can still supply its key afterwards. If
    // nothing matches, the result is an empty login and not an error.
    SavedLumoraLogin saved(const char *who) const
    {
        for (const SavedLumoraLogin &login : store->savedAccounts()) {
            if (login.identifier == QStringLiteral("acc-") + QLatin1String(who))
                return login;
        }
        return {};
    }
    // Empty when signed out, which the table below uses as its expected value. The accounts in
    // this fixture all have a remoteID, so it is read without a check.
    QString activeRemote() const { return store->currentAccount() ? *store->currentAccount()->remoteID : QString(); }
};

} // namespace

TEST_F(SavedAccounts, RemovingTheActiveAccountActivatesTheNextOne)
{
    struct Case
    {
        const char *name;
        QList<const char *> accounts;
        const char *active;
        QString expectedActive;
    };
    // The successor is the next entry in sign-in order, wrapping at the end: with a, b, c,
    // removing c leads to a. With one account there is no successor, and the login has to be
    // requested.
    const QList<Case> cases{
        {"first of three: the next", {"a", "b", "c"}, "a", QStringLiteral("acc-b")},
        {"middle: the next", {"a", "b", "c"}, "b", QStringLiteral("acc-c")},
        {"last: back to the first", {"a", "b", "c"}, "c", QStringLiteral("acc-a")},
        {"the only one: signed out", {"a"}, "a", QString()},
    };
    QSignalSpy posted(&NotificationHub::shared(), &NotificationHub::posted);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        makeStore();
        for (const char *who : c.accounts) {
            const QString w = QLatin1String(who);
            remoteAccount(QStringLiteral("tok-") + w, QStringLiteral("acc-") + w, w, w + QStringLiteral("@example.com"));
            signIn(QStringLiteral("tok-") + w, std::nullopt, 3600);
        }
        // The account that signed in last is already active, so the rows for "c" and for the
        // single account skip the switch.
        if (activeRemote() != QStringLiteral("acc-") + QLatin1String(c.active))
            run(store->switchToSavedAccount(saved(c.active)));
        ASSERT_EQ(activeRemote(), QStringLiteral("acc-") + QLatin1String(c.active));
        // Taken before the removal, since saved() would return an empty login afterwards and its
        // key would be the wrong one to look for.
        const QString removedKey = saved(c.active).sessionKeychainKey();
        // Drops what the sign-ins and the switch posted, so only the removal can account for a
        // login request.
        posted.clear();

        run(store->logoutActiveAccountAndSwitchToNext());

        EXPECT_EQ(activeRemote(), c.expectedActive);
        EXPECT_EQ(store->savedAccounts().size(), c.accounts.size() - 1);
        EXPECT_FALSE(storedSession(removedKey));
        EXPECT_FALSE(store->isLoading());
        EXPECT_FALSE(store->switchingAccountID());
        // Argument 0 is the notification's name and argument 2 its payload. The emptiness test
        // must come first, because last() needs an entry.
        const bool loginAsked = !posted.isEmpty() && posted.last().at(0).toString() == QStringLiteral("Trovara.openLogin");
        EXPECT_EQ(loginAsked, c.expectedActive.isEmpty());
        if (c.expectedActive.isEmpty()) {
            EXPECT_FALSE(storedSession());
            EXPECT_EQ(posted.last().at(2).toMap(), (QVariantMap{{QStringLiteral("identifier"), QString()}}));
        } else {
            EXPECT_EQ(storedSession()->account.remoteID, c.expectedActive);
        }
    }
}

TEST_F(SavedAccounts, SwitchingRestoresTheAccountsOwnSession)
{
    signInThree();
    // Counts the server's requests, so that "does nothing" is measured by traffic and not just by
    // the unchanged account.
    const int requestsBefore = int(lumora.api().requests().size());
    run(store->switchToSavedAccount(saved("c")));
    EXPECT_EQ(lumora.api().requests().size(), requestsBefore) << "switching to the active account does nothing";

    run(store->switchToSavedAccount(saved("a")));
    EXPECT_EQ(activeRemote(), QStringLiteral("acc-a"));
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));
    EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
    EXPECT_FALSE(store->isLoading());

    // A second request while one runs is ignored.
    QCoro::Task<> first = store->switchToSavedAccount(saved("b"));
    // A QCoro task runs as soon as it is called, up to its first suspension, so the store is
    // already loading although nothing has awaited it. The switch to c then meets a busy store and
    // returns. Had it been queued instead of ignored, c would be active at the end and not b.
    EXPECT_TRUE(store->isLoading());
    run(store->switchToSavedAccount(saved("c")));
    run(std::move(first));
    EXPECT_EQ(activeRemote(), QStringLiteral("acc-b"));
}

TEST_F(SavedAccounts, SwitchingToAnAccountWithinItsWindowRefreshesIt)
{
    remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("a@example.com"));
    remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("b@example.com"));
    // 120 is short enough for the switch to ask for a new token, while b's 3600 is not. No renewal
    // for ref-a has been set up yet, so that first attempt fails: the switch still stands, with
    // the old token and a message.
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 120);
    signIn(QStringLiteral("tok-b"), QStringLiteral("ref-b"), 3600);

    run(store->switchToSavedAccount(saved("a")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral(
        "Akun berhasil dipilih, tetapi token belum dapat diperbarui. Periksa koneksi internet; Trovara akan mencoba lagi "
        "saat diperlukan."));
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));

    // Goes back to b first, since switching to the account already active would return without
    // trying a refresh.
    run(store->switchToSavedAccount(saved("b")));
    remoteAccount(QStringLiteral("tok-a2"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("a@example.com"));
    // Now ref-a can be exchanged for tok-a2, which also has to belong to acc-a. The earlier
    // message must be gone once the refresh succeeds.
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"));
    run(store->switchToSavedAccount(saved("a")));
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a2"));
}

TEST_F(SavedAccounts, AccountWithoutItsItemCannotBeSwitchedTo)
{
    signInThree();
    // Only the keyring item goes; the entry in the list stays, so the account can still be chosen.
    // The failure must leave c active and clear both progress flags, or the screen would stay
    // busy.
    keychain().remove(saved("a").sessionKeychainKey());
    run(store->switchToSavedAccount(saved("a")));
    EXPECT_EQ(store->errorMessage(), kSavedTokenMissing);
    EXPECT_EQ(activeRemote(), QStringLiteral("acc-c"));
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->switchingAccountID());
}

TEST_F(SavedAccounts, SignOutKeepsSavedAccountsForLater)
{
    signInThree();
    QSignalSpy posted(&NotificationHub::shared(), &NotificationHub::posted);
    // Clears the active session and posts a single notification, a different one from the request
    // seen when the last account is removed. The saved copies stay, so the switch below works
    // without a new sign-in.
    store->logout();
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("Trovara.showLogin"));
    EXPECT_EQ(store->savedAccounts().size(), 3);

    run(store->switchToSavedAccount(saved("a")));
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));
}

TEST_F(SavedAccounts, RemovingAnInactiveAccountDeletesOnlyIt)
{
    signInThree();
    const SavedLumoraLogin b = saved("b");
    run(store->removeSavedAccount(b));
    EXPECT_EQ(store->savedAccounts().size(), 2);
    EXPECT_FALSE(storedSession(b.sessionKeychainKey()));
    EXPECT_TRUE(storedSession(saved("a").sessionKeychainKey()));
    EXPECT_EQ(activeRemote(), QStringLiteral("acc-c"));
    // Reads the list as written to UserDefaults, since the store's own list could be right while
    // the persisted one still held b.
    const auto registry = json::parse(*UserDefaults::standard().dataValue(SessionSettings::savedAccounts.key()));
    EXPECT_EQ(registry->toArray().size(), 2);
}

TEST_F(SavedAccounts, RegistrySurvivesARestart)
{
    signInThree();
    const QList<SavedLumoraLogin> before = store->savedAccounts();
    store.reset();
    makeStore();
    EXPECT_EQ(store->savedAccounts(), before);
    EXPECT_EQ(activeRemote(), QStringLiteral("acc-c"));
}

TEST(SavedLumoraLoginKey, SeedFallsBackFromRemoteIdToEmailToName)
{
    struct Case
    {
        QString remote, email, name, seed;
    };
    // The remote identifier wins, then the e-mail, then the name, and blank text counts as
    // missing. All are trimmed, but only the e-mail and the name are lower-cased: " Ana Putri "
    // gives "name:ana putri".
    const QList<Case> cases{
        {QStringLiteral(" acc-1 "), QStringLiteral("A@x"), QStringLiteral("n"), QStringLiteral("id:acc-1")},
        {QString(), QStringLiteral(" Ana@Example.COM "), QStringLiteral("n"), QStringLiteral("email:ana@example.com")},
        {QStringLiteral("  "), QString(), QStringLiteral(" Ana Putri "), QStringLiteral("name:ana putri")},
        // Seeds whose Base64 would carry "+", "/" and "=".
        {QStringLiteral("~~~?"), QString(), QString(), QStringLiteral("id:~~~?")},
    };
    for (const Case &c : cases) {
        const QString key = accountSessionKey(c.remote, c.email, c.name);
        ASSERT_TRUE(key.startsWith(QStringLiteral("Lumora.account.session.")));
        // 23 is the length of the prefix checked above. For "id:~~~?" plain Base64 gives
        // "aWQ6fn5+Pw=="; the key has "-" for "+" and no padding, so it ends in "aWQ6fn5-Pw".
        const QString encoded = key.mid(23);
        EXPECT_FALSE(encoded.contains(QLatin1Char('=')) || encoded.contains(QLatin1Char('+')) || encoded.contains(QLatin1Char('/')));
        EXPECT_EQ(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding), c.seed.toUtf8());
        // Built with an identifier that is already trimmed, it must still arrive at the same key,
        // or a saved account would not find its own session.
        const SavedLumoraLogin login{QUuid::createUuid(), c.remote.trimmed(), c.name, c.email};
        EXPECT_EQ(login.sessionKeychainKey(), key);
    }
}
