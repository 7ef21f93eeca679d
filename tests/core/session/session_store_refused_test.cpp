#include "session_store_fixture.h"

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

const QString kSessionRefused = QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.");
const QString kRenewalUnanswered = QStringLiteral(
    "Belum dapat memperbarui sesi Lumora karena koneksi sementara gagal. Akun tetap tersimpan; Trovara akan mencoba "
    "lagi. Detail: ");
using Standing = SessionStore::Standing;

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
    // The loop's next pass renews the refused session once, and the token it brings clears the mark.
    void theNextPassRenewsIt(const QString &refreshToken)
    {
        knowAccount(QStringLiteral("tok-a3"));
        renewable(refreshToken, QStringLiteral("tok-a3"), QStringLiteral("ref-a3"));
        const int sent = refreshes();
        clock.advance(30s);
        ASSERT_TRUE(waitUntil([&] { return store->sessionStanding() == Standing::usable; }));
        EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a3"));
        EXPECT_FALSE(store->errorMessage()) << "nothing said of the session is so any more";
        EXPECT_EQ(refreshes(), sent + 1);
    }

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
    ASSERT_EQ(store->sessionStanding(), Standing::renewalUnanswered);

    theNextPassRenewsIt(QStringLiteral("ref-a2"));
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

// A renewal comes through, but Lumora refuses the token it brought at once: the session is refused
// as when it cannot be renewed (a refusal of a token no longer current says nothing), and the
// loop's next pass renews it again, clearing the mark with the token that brings.
TEST_F(RefusedSession, ATokenRefusedRightAfterItsRenewalIsRenewedAgainByTheLoop)
{
    knowAccount(QStringLiteral("tok-a"));
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 3600);
    refuse(QStringLiteral("tok-a"));
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
    EXPECT_EQ(run(store->renewedAccessToken(QStringLiteral("tok-a"))), QStringLiteral("tok-a2"));
    EXPECT_FALSE(store->isSessionRefused());

    store->renewedTokenRefused(QStringLiteral("tok-a"));
    EXPECT_FALSE(store->isSessionRefused());
    store->renewedTokenRefused(QStringLiteral("tok-a2"));
    ASSERT_TRUE(store->isSessionRefused());
    EXPECT_EQ(store->errorMessage(), kSessionRefused);
    EXPECT_TRUE(store->isLoggedIn());
    EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a2"));

    theNextPassRenewsIt(QStringLiteral("ref-a2"));
}

// What a renewal's outcome says of the session, wherever the renewal falls due: at the start after
// a night with the stored token expired, in the 30 s loop, or for a token Lumora refused during a
// run. Refused, a sign-in is needed; without a verdict (no reply, a server error) the loop tries
// again and the session is not called refused; a token still in its lifetime serves on.
TEST_F(RefusedSession, ARenewalsOutcomeSaysWhatTheSessionIs)
{
    enum class Due { atStartExpired, inTheLoopExpired, inTheLoopStillValid, refusedDuringARun };
    struct Case
    {
        const char *name;
        Due due;
        FakeReply renewal;
        Standing expected;
        QString message;
    };
    const FakeReply refused = FakeReply::json(401, QJsonObject{});
    const FakeReply serverError = FakeReply::json(503, QJsonObject{});
    const QList<Case> cases{
        {"next morning, renewal refused", Due::atStartExpired, refused, Standing::refused, kRefreshRejected},
        {"next morning, renewal unanswered", Due::atStartExpired, FakeReply::drop(), Standing::renewalUnanswered,
         kRenewalUnanswered},
        {"next morning, server error", Due::atStartExpired, serverError, Standing::renewalUnanswered, kRenewalUnanswered},
        {"expired in the loop, renewal refused", Due::inTheLoopExpired, refused, Standing::refused, kRefreshRejected},
        {"in its lifetime, renewal refused", Due::inTheLoopStillValid, refused, Standing::usable, kRefreshRejected},
        {"refused in a run, renewal unanswered", Due::refusedDuringARun, FakeReply::drop(),
         Standing::renewalUnanswered, kRenewalUnanswered},
        {"refused in a run, server error", Due::refusedDuringARun, serverError, Standing::renewalUnanswered,
         kRenewalUnanswered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        refreshReplies.insert(QStringLiteral("ref-a"), c.renewal);
        knowAccount(QStringLiteral("tok-a"));
        switch (c.due) {
        case Due::atStartExpired:
            putStoredSession(sessionFor(QStringLiteral("ana"), QStringLiteral("ana@example.com"), QStringLiteral("acc-a"),
                                        QStringLiteral("tok-a"), QStringLiteral("ref-a"), -8 * 3600));
            makeStore();
            break;
        case Due::inTheLoopExpired:
        case Due::inTheLoopStillValid:
            makeStore();
            signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 3600);
            clock.advance(c.due == Due::inTheLoopExpired ? 3610s : 3400s);
            break;
        case Due::refusedDuringARun:
            makeStore();
            signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 3600);
            refuse(QStringLiteral("tok-a"));
            EXPECT_FALSE(run(store->renewedAccessToken(QStringLiteral("tok-a"))));
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return refreshes() == 1 && store->errorMessage(); }));
        spin();
        EXPECT_EQ(store->sessionStanding(), c.expected);
        EXPECT_EQ(store->isSessionRefused(), c.expected == Standing::refused);
        EXPECT_TRUE(store->errorMessage()->startsWith(c.message)) << store->errorMessage()->toStdString();
        EXPECT_TRUE(store->isLoggedIn());
        EXPECT_EQ(storedSession()->accessToken, QStringLiteral("tok-a"));
    }
}

// Lumora refuses every token its renewals issue: a renewal that brings one leaves the session
// refused until Lumora accepts a call made with a token, and only then the window may say ready.
TEST_F(RefusedSession, ARenewedTokenCountsOnlyOnceLumoraAcceptsIt)
{
    knowAccount(QStringLiteral("tok-a"));
    signIn(QStringLiteral("tok-a"), QStringLiteral("ref-a"), 3600);
    refuse(QStringLiteral("tok-a"));
    renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
    EXPECT_EQ(run(store->renewedAccessToken(QStringLiteral("tok-a"))), QStringLiteral("tok-a2"));
    store->renewedTokenRefused(QStringLiteral("tok-a2"));
    ASSERT_TRUE(store->isSessionRefused());

    // The loop's renewal brings another token Lumora refuses too.
    renewable(QStringLiteral("ref-a2"), QStringLiteral("tok-a3"), QStringLiteral("ref-a3"));
    const int checks = validations();
    const qsizetype slept = clock.sleeps.size();
    clock.advance(30s);
    // The pass is over once the loop sleeps again.
    ASSERT_TRUE(waitUntil([&] { return validations() == checks + 1 && clock.sleeps.size() > slept; }));
    EXPECT_EQ(store->userAccessToken(), QStringLiteral("tok-a3"));
    EXPECT_TRUE(store->isSessionRefused()) << "a renewal that brings a token is not Lumora taking it";
    EXPECT_EQ(store->errorMessage(), kSessionRefused);

    // A later renewal whose token Lumora accepts ends it.
    theNextPassRenewsIt(QStringLiteral("ref-a3"));
}
