#include "session_store_fixture.h"

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

const QString kSessionRefused = QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.");

// A session Lumora stops accepting before its stated expiry, as the uploads and the start-up
// check meet it.
class RefusedSession : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        SessionStoreTest::SetUp();
        makeStore();
    }

    void knowAccount(const QString &token)
    {
        remoteAccount(token, QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
    }
    // Every call made with `token` is answered 401 from now on.
    void refuse(const QString &token) { profiles.remove(token); }

    const Canopy canopy{QStringLiteral("c-1"), QStringLiteral("Bali Run"), {QStringLiteral("Denpasar")}};
};

} // namespace

// The token and its renewal both refused: the account stays, marked refused, with its Canopy and
// price; signing in to it again clears the mark and brings the same choice back.
TEST_F(RefusedSession, ATokenThatCannotBeRenewedStaysRefusedUntilTheAccountSignsInAgain)
{
    struct Case
    {
        const char *name;
        std::optional<QString> refreshToken;
        FakeReply renewal;
        QString expectedMessage;
        int expectedRenewals;
    };
    const QList<Case> cases{
        {"the renewal refused too", QStringLiteral("ref-a"), FakeReply::json(401, QJsonObject{}), kRefreshRejected, 1},
        {"the renewal's reply lost", QStringLiteral("ref-a"), FakeReply::drop(), kSessionRefused, 1},
        {"nothing to renew it with", std::nullopt, FakeReply::json(401, QJsonObject{}), kSessionRefused, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        makeStore();
        knowAccount(QStringLiteral("tok-a"));
        signIn(QStringLiteral("tok-a"), c.refreshToken, 3600);
        store->saveLastUploadSelection(canopy, 5000);
        refuse(QStringLiteral("tok-a"));
        refreshReplies.insert(QStringLiteral("ref-a"), c.renewal);

        // A refusal of a token that is no longer current says nothing about the session.
        EXPECT_EQ(run(store->renewedAccessToken(QStringLiteral("tok-older"))), QStringLiteral("tok-a"));
        EXPECT_FALSE(store->isSessionRefused());

        EXPECT_FALSE(run(store->renewedAccessToken(QStringLiteral("tok-a"))));
        EXPECT_EQ(refreshes(), c.expectedRenewals);
        EXPECT_TRUE(store->isSessionRefused());
        EXPECT_EQ(store->errorMessage(), c.expectedMessage);
        EXPECT_FALSE(run(store->refreshSessionIfNeeded(false))) << "a refused session is not usable";
        // Nothing of the account is dropped.
        EXPECT_TRUE(store->isLoggedIn());
        EXPECT_EQ(store->savedAccounts().size(), 1);
        EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
        EXPECT_EQ(store->lastSelectedCanopy(), canopy);
        EXPECT_EQ(store->lastSelectedPrice(), 5000);

        knowAccount(QStringLiteral("tok-a2"));
        signIn(QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
        EXPECT_FALSE(store->isSessionRefused());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(store->savedAccounts().size(), 1);
        EXPECT_EQ(store->lastSelectedCanopy(), canopy);
        EXPECT_EQ(store->lastSelectedPrice(), 5000);
    }
}

// A renewal that did not come through is tried again on the next pass, whatever the refused
// token's stated expiry; the token it brings clears the mark. One that comes through at once never
// marks anything.
TEST_F(RefusedSession, ALaterRenewalClearsTheRefusal)
{
    knowAccount(QStringLiteral("tok-a"));
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 3600);
    refuse(QStringLiteral("tok-a"));
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
    knowAccount(QStringLiteral("tok-a2"));
    EXPECT_EQ(run(store->renewedAccessToken(QStringLiteral("tok-a"))), QStringLiteral("tok-a2"));
    EXPECT_FALSE(store->isSessionRefused());
    EXPECT_FALSE(store->errorMessage());

    refuse(QStringLiteral("tok-a2"));
    refreshReplies.insert(QStringLiteral("ref-a2"), FakeReply::drop());
    EXPECT_FALSE(run(store->renewedAccessToken(QStringLiteral("tok-a2"))));
    ASSERT_TRUE(store->isSessionRefused());

    renewable(QStringLiteral("ref-a2"), QStringLiteral("tok-a3"), QStringLiteral("ref-a3"));
    const int sent = refreshes();
    clock.advance(30s);
    ASSERT_TRUE(waitUntil([&] { return store->userAccessToken() == QStringLiteral("tok-a3"); }));
    EXPECT_FALSE(store->isSessionRefused());
    EXPECT_EQ(refreshes(), sent + 1);
}

// The start-up check finds the stored token refused and nothing renews it: the program starts
// with the account refused, never dropped. A renewal already under way at start answers for the
// check, so it is the one whose outcome counts.
TEST_F(RefusedSession, AStoredSessionLumoraRefusesAtStartStartsRefused)
{
    struct Case
    {
        const char *name;
        std::optional<QString> refreshToken;
        QString expectedMessage;
    };
    const QList<Case> cases{
        {"its renewal refused too", QStringLiteral("ref-a"), kRefreshRejected},
        {"no refresh token", std::nullopt, kValidationExpiredNoRefresh},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        // Slow enough that the start-up renewal is still out when the check's 401 comes back.
        refreshReplies.insert(QStringLiteral("ref-a"), FakeReply::json(401, QJsonObject{}).withDelay(200ms));
        const LumoraSession stored = sessionFor(QStringLiteral("ana"), QStringLiteral("ana@example.com"),
                                                QStringLiteral("acc-a"), QStringLiteral("tok-a"), c.refreshToken, 600);
        putStoredSession(stored);
        makeStore();
        ASSERT_TRUE(waitUntil([&] { return store->isSessionRefused(); }));
        EXPECT_EQ(store->errorMessage(), c.expectedMessage);
        EXPECT_TRUE(store->isLoggedIn());
        EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
    }
}
