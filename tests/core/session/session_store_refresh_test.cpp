/*
 * Checks when SessionStore renews its tokens, what it keeps when that fails, and where results
 * land that arrive late. A typical test signs in with a chosen lifetime, registers the server's
 * answer for the refresh token, triggers a renewal and then compares the store's memory, the
 * keyring and the number of requests sent. The lifetime picks the path: 120 s is inside the
 * renewal window, 600 s is outside it. The last test needs no store and covers reading a lifetime
 * out of a token.
 */
#include "session_store_fixture.h"

#include <QCoroTimer>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

const QString kExpiredWithoutRefresh = QStringLiteral(
    "Access Token Lumora kedaluwarsa dan akun ini tidak memiliki Refresh Token. Akun tetap tersimpan; login resmi "
    "hanya diperlukan jika Lumora meminta autentikasi ulang.");

// The signature is a fixed text and the header names no algorithm, so this serves only code that
// reads the payload without verifying it.
QString jwt(const QJsonObject &payload)
{
    const auto b64 = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return b64("{\"alg\":\"none\"}") + QLatin1Char('.') + b64(json::compact(payload)) + QStringLiteral(".sig");
}

class SessionRefresh : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        // The base must run first: it starts the server and empties the keyring, so the store made
        // below starts with no account.
        SessionStoreTest::SetUp();
        remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
        remoteAccount(QStringLiteral("tok-b"), QStringLiteral("acc-b"), QStringLiteral("budi"), QStringLiteral("budi@example.com"));
        makeStore();
    }

    // A running total that resetState() does not touch. Compare it with an earlier reading, not
    // with a fixed number.
    int sessionWrites() const { return keyring->saves; }
};

} // namespace

TEST_F(SessionRefresh, OutsideTheWindowNothingIsSentUnlessForced)
{
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 600);
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"), 7200);

    // True here means the session is usable, not that it was renewed: with 600 s left there is
    // nothing to do.
    EXPECT_TRUE(run(store->refreshSessionIfNeeded(false)));
    EXPECT_EQ(refreshes(), 0);

    EXPECT_TRUE(run(store->refreshSessionIfNeeded(true)));
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a2"));
    // The new lifetime counts from the moment of the reply and is not added to the 600 s that were
    // left. The clock stands still, so the comparison can be exact.
    EXPECT_EQ(store->currentSession()->expiresAt, now().addSecs(7200));
    // Both items follow the new tokens.
    EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a2"));
    EXPECT_EQ(storedSession(store->savedAccounts().at(0).sessionKeychainKey())->refreshToken, QStringLiteral("ref-a2"));
}

TEST_F(SessionRefresh, NewLifetimeAndRefreshTokenFollowTheReply)
{
    struct Case
    {
        const char *name;
        std::optional<double> expiresIn;
        std::optional<QString> refreshToken;
        qint64 expectedSeconds;
        QString expectedRefresh;
    };
    const QList<Case> cases{
        {"10 s is raised to 60 s", 10, QStringLiteral("ref-new"), 60, QStringLiteral("ref-new")},
        {"no lifetime means 3600 s", std::nullopt, QStringLiteral("ref-new"), 3600, QStringLiteral("ref-new")},
        {"no refresh token keeps the one sent", 900, std::nullopt, 900, QStringLiteral("ref-a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, and the row before left it on "tok-a2". Signing in again
        // restores "tok-a" and "ref-a"; as 600 s is outside the window, the renewal has to be
        // forced.
        signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 600);
        renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), c.refreshToken, c.expiresIn);
        EXPECT_TRUE(run(store->refreshSessionIfNeeded(true)));
        EXPECT_EQ(store->currentSession()->expiresAt, now().addSecs(c.expectedSeconds));
        EXPECT_EQ(store->currentSession()->refreshToken, c.expectedRefresh);
    }
}

TEST_F(SessionRefresh, OneRequestInFlightForConcurrentCallers)
{
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 120);
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"));
    // Keeps the first renewal unanswered while the second caller asks.
    refreshReplies[QStringLiteral("ref-a")].withDelay(100ms);

    // A QCoro task runs at once up to its first suspension, so this renewal is already under way
    // before the next call is made.
    QCoro::Task<bool> first = store->refreshSessionIfNeeded(false);
    // The second caller neither waits nor sends anything. It gets true because "tok-a" still has
    // 120 s to live, which is why the old token is still current on the next line.
    EXPECT_TRUE(run(store->refreshSessionIfNeeded(false))) << "the second caller is answered at once";
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a2"));
}

TEST_F(SessionRefresh, FailedRefreshKeepsTheSession)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        std::optional<QString> expectedMessage;
    };
    const QList<Case> cases{
        {"refresh token rejected", FakeReply::json(401, QJsonObject{}), kRefreshRejected},
        {"connection dropped", FakeReply::drop(), std::nullopt},
        {"garbage instead of a reply", FakeReply::garbage(), std::nullopt},
        {"server error", FakeReply::json(503, QJsonObject{}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 120);
        // Both baselines are read after signIn(), which writes to the keyring itself; only what
        // the failed renewal adds is measured.
        const int writes = sessionWrites();
        const int sent = refreshes();
        refreshReplies.insert(QStringLiteral("ref-a"), c.reply);
        // False reports the failed renewal although "tok-a" has 120 s left and stays in use, as
        // the checks below show.
        EXPECT_FALSE(run(store->refreshSessionIfNeeded(false)));
        EXPECT_EQ(refreshes(), sent + 1) << "a refresh whose reply was lost is not sent again";
        // Only a rejection is told to the user. The other failures say nothing about the refresh
        // token, and the access token still works, so they stay silent.
        EXPECT_EQ(store->errorMessage(), c.expectedMessage);
        EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a"));
        EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
        EXPECT_EQ(sessionWrites(), writes);
        EXPECT_EQ(store->savedAccounts().size(), 1);
    }
}

TEST_F(SessionRefresh, WithoutRefreshTokenOnlyAnExpiredSessionIsReported)
{
    signIn(QStringLiteral("tok-a"), std::nullopt, 120);
    // Forced and inside the window, yet without a refresh token there is nothing to send; the
    // unexpired session counts as usable.
    EXPECT_TRUE(run(store->refreshSessionIfNeeded(true)));
    EXPECT_FALSE(store->errorMessage());

    // One second past the 120 s lifetime.
    clock.advance(121s);
    EXPECT_FALSE(run(store->refreshSessionIfNeeded(false)));
    EXPECT_EQ(store->errorMessage(), kExpiredWithoutRefresh);
    EXPECT_TRUE(store->isLoggedIn());
    EXPECT_EQ(refreshes(), 0);
}

TEST_F(SessionRefresh, ThirtySecondPassRefreshesOnceTheWindowIsReached)
{
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 600);
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"));

    clock.advance(30s);
    // Gives the loop time to finish its pass at 570 s left; otherwise a count of zero could just
    // mean that it had not run yet.
    spin(30);
    EXPECT_EQ(refreshes(), 0);

    // Now 310 of the 600 s are gone and 290 s are left, which is inside the window. The test asks
    // for no renewal itself, so the request can only come from the loop.
    clock.advance(280s);
    ASSERT_TRUE(waitUntil([&] { return store->userAccessToken() == QStringLiteral("tok-a2"); }));
    EXPECT_EQ(refreshes(), 1);
    // value(0) gives zero when no sleep was recorded, so a loop that never slept fails the check
    // instead of reading out of range.
    EXPECT_EQ(clock.sleeps.value(0), std::chrono::milliseconds(30s));
}

TEST_F(SessionRefresh, ProfileRefreshWritesOnlyWhenSomethingChanged)
{
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 600);
    // A copy, so the checks at the end compare against the session as it was before the profile
    // reads.
    const LumoraSession before = *store->currentSession();
    const int writes = sessionWrites();

    run(store->refreshActiveProfile());
    EXPECT_EQ(sessionWrites(), writes);

    profiles[QStringLiteral("tok-a")].insert(QStringLiteral("avatar_url"), QStringLiteral("https://cdn.example/ana.png"));
    run(store->refreshActiveProfile());
    // Asks for more writes rather than an exact number, since the session is kept both as the
    // active item and as the account's own.
    EXPECT_GT(sessionWrites(), writes);
    EXPECT_EQ(store->userAvatarURL(), QStringLiteral("https://cdn.example/ana.png"));
    EXPECT_EQ(store->currentSession()->accessToken, before.accessToken);
    EXPECT_EQ(store->currentSession()->refreshToken, before.refreshToken);
    // Reading the profile is not a renewal, so it must not extend the lifetime or touch the
    // tokens.
    EXPECT_EQ(store->currentSession()->expiresAt, before.expiresAt);
    EXPECT_EQ(storedSession()->account.avatarURL, QStringLiteral("https://cdn.example/ana.png"));
}

TEST_F(SessionRefresh, LateResultsNeverBringAnEarlierAccountBack)
{
    for (const bool removeA : {false, true}) {
        SCOPED_TRACE(removeA ? "A removed meanwhile" : "A still saved");
        resetState();
        makeStore();
        signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 120);
        // Copied while A is the only saved account. Its key is still needed after B has signed in
        // and A may have been removed.
        const SavedLumoraLogin a = store->savedAccounts().at(0);
        renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
        refreshReplies[QStringLiteral("ref-a")].withDelay(150ms);
        profiles[QStringLiteral("tok-a")].insert(QStringLiteral("avatar_url"), QStringLiteral("https://cdn.example/a.png"));
        profileDelays[QStringLiteral("tok-a")] = 150ms;

        // Both requests for A are started here and held back 150 ms. B's sign-in is answered
        // without delay, so A's results arrive when B is already the active account.
        QCoro::Task<bool> refresh = store->refreshSessionIfNeeded(false);
        QCoro::Task<> profile = store->refreshActiveProfile();
        signIn(QStringLiteral("tok-b"), QStringLiteral("ref-b"), 3600);
        if (removeA)
            run(store->removeSavedAccount(a));
        // Only now are A's results awaited, after the switch and, in the second round, after the
        // removal.
        run(std::move(refresh));
        run(std::move(profile));

        EXPECT_EQ(store->userName(), QStringLiteral("budi"));
        EXPECT_EQ(storedSession()->account.name, QStringLiteral("budi"));
        const auto ownItem = storedSession(a.sessionKeychainKey());
        if (removeA) {
            EXPECT_FALSE(ownItem) << "a removed account gets no item back";
        } else {
            ASSERT_TRUE(ownItem);
            // The renewed tokens go into A's own item although B is active; otherwise A would be
            // left with the tokens from before the renewal.
            EXPECT_EQ(ownItem->accessToken, QStringLiteral("tok-a2"));
            EXPECT_EQ(ownItem->refreshToken, QStringLiteral("ref-a2"));
            // The two late results meet in one item: the avatar from the profile read and the
            // tokens from the renewal must both survive, whichever arrives last.
            EXPECT_EQ(ownItem->account.avatarURL, QStringLiteral("https://cdn.example/a.png"));
        }
    }
}

TEST(SessionStoreJwt, LifetimeComesFromTheTokensOwnExpiry)
{
    // The clock does not move during the test, so "exp" minus now is exactly 500 and can be
    // compared without tolerance.
    ManualClock clock;
    const double nowSeconds = double(clock.now().toSecsSinceEpoch());
    QString urlSafe = jwt(QJsonObject{{QStringLiteral("exp"), nowSeconds + 500}, {QStringLiteral("n"), QStringLiteral("?\?>>")}});
    // Without one of these two characters the first row would also pass with a decoder that knows
    // only the ordinary base64 alphabet.
    ASSERT_TRUE(urlSafe.contains(QLatin1Char('-')) || urlSafe.contains(QLatin1Char('_')));

    struct Case
    {
        const char *name;
        QString token;
        std::optional<double> expected;
    };
    const QList<Case> cases{
        {"url-safe payload without padding", urlSafe, 500},
        {"expiry in the past", jwt(QJsonObject{{QStringLiteral("exp"), nowSeconds - 10}}), 0},
        {"no exp", jwt(QJsonObject{{QStringLiteral("sub"), QStringLiteral("x")}}), std::nullopt},
        {"exp as text", jwt(QJsonObject{{QStringLiteral("exp"), QStringLiteral("123")}}), std::nullopt},
        {"two pieces", QStringLiteral("a.b"), std::nullopt},
        {"not base64", QStringLiteral("a.!!!.c"), std::nullopt},
        {"payload not an object", QStringLiteral("a.WzFd.c"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zero and empty are different answers: an expiry 10 s ago gives 0 rather than -10, while
        // a token whose expiry cannot be read gives no value.
        EXPECT_EQ(SessionStore::jwtLifetime(c.token), c.expected);
    }
}
