/*
 * Runs RunnerAdminNativeModel through restore, login, registration, logout and the health check
 * against a fake portal, then compares what the model shows with what the keychain holds and what
 * the portal received. The model picks up the stored identity when it is built, so a test that
 * wants a known account stores it before calling makeModel. Keychain contents and portal routes
 * outlive a single model: a route changed with on() stays changed until it is set again or
 * installDefaultRoutes is called, which is why the loops reset them between cases.
 */
#include "runner_admin_fixture.h"

namespace trovara::test {
namespace {

using Model = RunnerAdminNativeModel;

class RunnerAdminAccount : public RunnerAdminTest
{
protected:
    // Makes the session check answer 200 with this body. The override lasts for later restores
    // too, until the default routes are installed again.
    void sessionReply(const QJsonObject &body)
    {
        portal.peer().on("GET", RunnerAdminTransport::sessionPath, FakeReply::json(200, body));
    }
};

// Building a model sends nothing to the portal: the request count at the end is zero, so the
// session shown here comes from the keychain alone.
TEST_F(RunnerAdminAccount, ANewModelShowsTheStoredIdentityUnlessItSaysSignedOut)
{
    struct Case
    {
        QByteArray stored;
        bool shown;
    };
    // A missing flag counts as signed in, while an explicit false hides the identity. Finance is
    // not the reason for that third case, since login accepts the role elsewhere in these tests.
    // An entry with a numeric username and no role gives no session, and neither does an absent
    // entry.
    const Case cases[] = {
        {R"({"username":"x","role":"Operator"})", true},
        {R"({"authenticated":true,"username":"x","role":"Operator"})", true},
        {R"({"authenticated":false,"username":"x","role":"Finance"})", false},
        {R"({"username":7})", false},
        {"", false},
    };
    for (const Case &c : cases) {
        keyring->items.clear();
        // For the last case the key is left out of the keychain altogether instead of being saved
        // with empty data.
        if (!c.stored.isEmpty())
            (void)keychain.saveData(c.stored, RunnerAdminTransport::identityKeychainKey);
        EXPECT_EQ(makeModel().session().has_value(), c.shown) << c.stored.toStdString();
        EXPECT_EQ(model->statusMessage(), Model::initialStatus);
        EXPECT_EQ(model->orderFilter(), QStringLiteral("pending_payment"));
    }
    EXPECT_EQ(portal.peer().requests().size(), 0);
}

// One restore has to do the whole chain: confirm the session, store the fresh identity, load
// events and orders, check the Worker and ask for the sync catalogue.
TEST_F(RunnerAdminAccount, ARestoredSessionLoadsTheConsoleAndTheSyncCatalogue)
{
    signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    Model &m = makeModel();
    run(m.restoreSession());

    ASSERT_TRUE(m.session());
    EXPECT_EQ(m.session()->fullName, QStringLiteral("Fotografer Satu"));
    EXPECT_EQ(m.role(), QStringLiteral("Photographer"));
    EXPECT_EQ(eventSlugs(*model), QStringList{QStringLiteral("jakarta-10k-2026")});
    // The filter still has its initial value pending_payment, which leaves ord-1. The console
    // tests get ord-2 for paid.
    EXPECT_EQ(orderIDs(*model), QStringList{QStringLiteral("ord-1")});
    EXPECT_EQ(m.eventScopeLabel(), Model::ownerScopeLabel);
    EXPECT_EQ(m.workerOnline(), true);
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Data event dan pesanan berhasil diperbarui."));
    EXPECT_FALSE(m.isLoading());
    // Each recorded refresh is the portal origin, followed here by " force". Comparing the whole
    // list also proves that the restore asked just once.
    EXPECT_EQ(catalogueRefreshes, QStringList{portal.origin() + QStringLiteral(" force")});
    // Read back from the keychain, because the next start shows this copy before the portal has
    // answered.
    const auto identity = RunnerAdminNativeSession::fromStoredJson(*keychain.readData(RunnerAdminTransport::identityKeychainKey));
    EXPECT_EQ(identity->fullName, QStringLiteral("Fotografer Satu"));

    // A session without the flag but with an accepted role is taken as it stands.
    sessionReply(QJsonObject{{QStringLiteral("username"), QStringLiteral("op")}, {QStringLiteral("role"), QStringLiteral("Operator")}});
    // The same model restores again, so the portal's answer must replace the Photographer account
    // already in memory.
    run(m.restoreSession());
    EXPECT_EQ(m.role(), QStringLiteral("Operator"));
    // The missing flag stays unset; it is not filled in as true.
    EXPECT_FALSE(m.session()->authenticated.has_value());
}

// Separates two kinds of failure. An unacceptable answer or a missing cookie ends the account
// here, while a dropped connection says nothing about the account and must leave it in place.
TEST_F(RunnerAdminAccount, ARestoreThatIsRefusedSignsOutButALostConnectionKeepsTheAccount)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        // Applies to the session in the model and the identity in the keychain alike. When it is
        // false, the cookie must be gone as well.
        bool keepsSession;
        QString status;
        // A logout is posted when the portal did answer but the session is not acceptable. With
        // the cookie already gone, or the connection lost, none is sent.
        bool logoutSent;
    };
    const Case cases[] = {
        {"role in other letter case",
         [this] {
             // Roles are compared with letter case: "photographer" is refused although the flag is
             // true and "Photographer" is accepted.
             sessionReply(QJsonObject{{QStringLiteral("authenticated"), true}, {QStringLiteral("role"), QStringLiteral("photographer")}});
         },
         false, QStringLiteral("Masuk menggunakan akun Trovara Runner dengan role yang sesuai."), true},
        {"signed out by the portal",
         [this] {
             // Finance is an accepted role at login, so the false flag is what causes the refusal
             // here.
             sessionReply(QJsonObject{{QStringLiteral("authenticated"), false}, {QStringLiteral("role"), QStringLiteral("Finance")}});
         },
         false, QStringLiteral("Masuk menggunakan akun Trovara Runner dengan role yang sesuai."), true},
        {"session revoked", [this] { keyring->items.remove({KeychainService::defaultServiceName, RunnerAdminTransport::cookieKeychainKey}); },
         false, QStringLiteral("Sesi Admin Event berakhir atau dicabut. Silakan login kembali."), false},
        {"connection lost", [this] { portal.peer().on("GET", RunnerAdminTransport::sessionPath, FakeReply::drop()); },
         true, QStringLiteral("Koneksi sementara gagal. Sesi akun tetap tersimpan; data akan dimuat setelah koneksi pulih. Detail: ")
                   + RunnerAdminNativeAPIError::unreachablePrefix, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have replaced the session route and left requests behind. Without
        // this reset its answer would leak into the next case and the logout count would add up
        // across cases.
        portal.installDefaultRoutes();
        portal.peer().clearRequests();
        keyring->items.clear();
        signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
        // Runs after signedIn, because the revoked case removes the cookie that signedIn has just
        // stored, and before the restore that must meet the changed state.
        c.arrange();
        Model &m = makeModel();
        run(m.restoreSession());

        EXPECT_EQ(m.session().has_value(), c.keepsSession);
        // Only the beginning is compared, since the connection case goes on with error detail
        // after the fixed prefix.
        EXPECT_TRUE(m.statusMessage().startsWith(c.status)) << m.statusMessage().toStdString();
        EXPECT_EQ(hasIdentity(), c.keepsSession);
        EXPECT_EQ(count("POST", QStringLiteral("/api/admin/auth/logout")), c.logoutSent ? 1 : 0);
        EXPECT_TRUE(m.events().isEmpty());
        // The list is not cleared between cases, so one refresh in an early case would also fail
        // the later ones.
        EXPECT_TRUE(catalogueRefreshes.isEmpty());
        if (c.keepsSession)
            EXPECT_EQ(m.eventScopeLabel(), Model::awaitingConnectionScopeLabel);
        else
            EXPECT_FALSE(storedCookie());
    }

    // The same lost connection with an empty keychain. There is no account to keep, so the status
    // only asks the user to check the internet and try again.
    keyring->items.clear();
    portal.peer().on("GET", RunnerAdminTransport::sessionPath, FakeReply::drop());
    run(makeModel().restoreSession());
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Belum dapat memeriksa sesi. Periksa internet lalu coba lagi."));

    // The first visit, with no session ever kept: asked to sign in, not told one ended.
    portal.installDefaultRoutes();
    run(makeModel().restoreSession());
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Masuk menggunakan akun Trovara Runner dengan role yang sesuai."));
}

// The stored session is checked when the console opens. An answer that comes back after the user
// signed in meanwhile is about the old state: it neither signs the new session out here nor logs
// it out at the portal.
TEST_F(RunnerAdminAccount, ARestoreAnsweredAfterASignInLeavesTheNewSessionAlone)
{
    const struct
    {
        const char *name;
        FakeReply reply;
    } cases[] = {
        {"refused", FakeReply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("unauthorized")}})},
        {"signed out", FakeReply::json(200, QJsonObject{{QStringLiteral("authenticated"), false}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keyring->items.clear();
        portal.peer().clearRequests();
        // A copy for holding back, so the table entry itself keeps its plain reply.
        FakeReply held = c.reply;
        portal.peer().on("GET", RunnerAdminTransport::sessionPath, held.heldUntilReleased());
        Model &m = makeModel();
        // A QCoro task starts running when it is called, so the session request goes out although
        // nothing awaits the task yet.
        QCoro::Task<> restore = m.restoreSession();
        // The login may start only once the portal is holding the restore's request. Otherwise the
        // answer might not be late and the test would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return portal.peer().heldCount() == 1; }));
        ASSERT_TRUE(run(m.login(QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"))));
        portal.peer().releaseHeld();
        // Runs the old restore to its end, so the checks below see whatever it does with the late
        // answer.
        run(std::move(restore));

        ASSERT_TRUE(m.session().has_value());
        EXPECT_EQ(m.session()->username, QStringLiteral("fotografer01"));
        ASSERT_TRUE(storedCookie());
        EXPECT_TRUE(portal.hasSession(*storedCookie()));
        EXPECT_TRUE(hasIdentity());
        // Both answers would normally end the session. A logout posted now would carry the new
        // cookie and close the session the user just opened.
        EXPECT_EQ(count("POST", QStringLiteral("/api/admin/auth/logout")), 0);
        EXPECT_EQ(m.events().size(), 1);
        EXPECT_EQ(m.statusMessage(), QStringLiteral("Data event dan pesanan berhasil diperbarui."));
    }
}

// Blank input is refused before anything is sent. What does go out has a cleaned identifier and an
// untouched password.
TEST_F(RunnerAdminAccount, LoginSendsTheIdentifierTrimmedAndLowerCasedAndThePasswordAsTyped)
{
    Model &m = makeModel();
    const auto empty = run(m.login(QStringLiteral("  \n "), QStringLiteral("x")));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, QStringLiteral("Masukkan username/email dan kata sandi."));
    EXPECT_FALSE(run(m.login(QStringLiteral("a"), QString())));
    // Covers both refusals above: an identifier that is empty after trimming, and an empty
    // password.
    EXPECT_EQ(portal.peer().requests().size(), 0);

    // A password of one space is not empty, so it is sent and the portal is the one to refuse it,
    // with 401.
    const auto wrong = run(m.login(QStringLiteral("  FotoGrafer01\n"), QStringLiteral(" ")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, QStringLiteral("Username atau kata sandi salah."));
    EXPECT_EQ(wrong.error().httpStatusCode, 401);
    EXPECT_FALSE(m.isLoggingIn());
    const QJsonObject body = portal.peer().requests().last().json();
    // The same cleaned value goes out under two keys, identifier and username: "  FotoGrafer01\n"
    // becomes "fotografer01" in both.
    EXPECT_EQ(body.value(QStringLiteral("identifier")).toString(), QStringLiteral("fotografer01"));
    EXPECT_EQ(body.value(QStringLiteral("username")).toString(), QStringLiteral("fotografer01"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral(" "));
}

TEST_F(RunnerAdminAccount, AnAcceptedLoginStoresTheCookieAndIdentityThenRefreshes)
{
    (void)keychain.save(QStringLiteral("stale-cookie"), RunnerAdminTransport::cookieKeychainKey);
    Model &m = makeModel();
    bool sawLoggingIn = false;
    // The flag is back to false once login returns, so it has to be sampled while changed is
    // emitted. The || keeps a true once seen.
    QObject::connect(&m, &Model::changed, [&] { sawLoggingIn = sawLoggingIn || m.isLoggingIn(); });
    ASSERT_TRUE(run(m.login(QStringLiteral("FotoGrafer01"), QStringLiteral("rahasia-portal-01"))));

    // A cookie left from earlier is still sent with the login. The reply then replaces it, as the
    // stored cookie is one the portal knows.
    EXPECT_EQ(portal.peer().requests("POST", QStringLiteral("/api/admin/auth/login")).first().header("Cookie"),
              "qv_runner_admin=stale-cookie");
    ASSERT_TRUE(storedCookie());
    EXPECT_TRUE(portal.hasSession(*storedCookie()));
    EXPECT_EQ(m.session()->username, QStringLiteral("fotografer01"));
    // No full name is known right after a login, whereas a restore brings one from the session
    // check.
    EXPECT_FALSE(m.session()->fullName.has_value());
    EXPECT_TRUE(hasIdentity());
    EXPECT_EQ(eventSlugs(*model), QStringList{QStringLiteral("jakarta-10k-2026")});
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Data event dan pesanan berhasil diperbarui."));
    EXPECT_EQ(catalogueRefreshes.size(), 1);
    EXPECT_FALSE(m.isLoggingIn());
    EXPECT_TRUE(sawLoggingIn);

    // With the Worker unwell the health text stays while the events are shown.
    portal.healthy = false;
    // Logging in again while signed in works too. The events load normally, but their success text
    // must not cover the health warning.
    ASSERT_TRUE(run(m.login(QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"))));
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Worker merespons, tetapi statusnya belum sehat."));
    EXPECT_EQ(m.workerOnline(), false);
    EXPECT_EQ(m.events().size(), 1);
}

TEST_F(RunnerAdminAccount, LoginLooksAtTheRoleOnly)
{
    // The flag is false and no username is given. Login still succeeds because Finance is
    // accepted, and the name falls back to what was typed, in lower case.
    portal.peer().on("POST", QStringLiteral("/api/admin/auth/login"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("authenticated"), false}, {QStringLiteral("role"), QStringLiteral("Finance")}}));
    Model &m = makeModel();
    ASSERT_TRUE(run(m.login(QStringLiteral("Keuangan01"), QStringLiteral("pw"))));
    EXPECT_EQ(m.session()->username, QStringLiteral("keuangan01"));
    EXPECT_EQ(m.session()->authenticated, false);
    EXPECT_FALSE(makeModel().session()) << "an identity that says signed out is not restored";

    portal.installDefaultRoutes();
    // An account with the right password but an unaccepted role. The portal has opened a session
    // by then, so the model must post a logout to close it.
    Model &guest = makeModel();
    const auto refused = run(guest.login(QStringLiteral("tamu01"), QStringLiteral("rahasia-portal-03")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("Akun ini tidak memiliki role Portal Fotografer."));
    // The portal accepted the login and the model refused the role itself, so there is no HTTP
    // status to report.
    EXPECT_FALSE(refused.error().httpStatusCode);
    EXPECT_EQ(count("POST", QStringLiteral("/api/admin/auth/logout")), 1);
    EXPECT_FALSE(guest.isLoggingIn());
    EXPECT_FALSE(storedCookie()) << "the logout reply cleared the cookie the login set";
}

// Registering only creates the account: at the end the model has no session and still shows its
// initial status.
TEST_F(RunnerAdminAccount, RegistrationReturnsTheNameThePortalReports)
{
    Model &m = makeModel();
    const auto created = run(m.registerAccount(QStringLiteral("pelari.baru"), QStringLiteral("rahasia-sekali-12")));
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, QStringLiteral("pelari.baru"));
    EXPECT_EQ(portal.peer().requests().last().json(),
              (QJsonObject{{QStringLiteral("username"), QStringLiteral("pelari.baru")}, {QStringLiteral("password"), QStringLiteral("rahasia-sekali-12")}}));

    // With a 201 but no usable username (key missing, a number, an array, not JSON at all) the
    // result falls back to the name that was sent.
    for (const QByteArray &reply : {QByteArray(R"({"ok":true})"), QByteArray(R"({"username":5})"), QByteArray("[]"), QByteArray("OK")}) {
        portal.peer().on("POST", QStringLiteral("/api/admin/auth/register"), FakeReply::raw(201, reply));
        EXPECT_EQ(*run(m.registerAccount(QStringLiteral("nama"), QStringLiteral("x"))), QStringLiteral("nama")) << reply.toStdString();
    }
    portal.installDefaultRoutes();
    // Refused because the first call in this test already created the name. Installing the default
    // routes does not forget accounts.
    const auto taken = run(m.registerAccount(QStringLiteral("pelari.baru"), QStringLiteral("rahasia-sekali-12")));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, QStringLiteral("Username sudah dipakai."));
    EXPECT_FALSE(m.session());
    EXPECT_EQ(m.statusMessage(), Model::initialStatus);
}

// The local sign-out must not depend on the network. Only the status text and the portal's own
// session differ between the two rounds.
TEST_F(RunnerAdminAccount, LogoutSignsOutHereWhateverThePortalSays)
{
    // The unreachable round comes last because its dropped logout route is never put back.
    for (const bool reachable : {true, false}) {
        const QString cookie = signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
        Model &m = makeModel();
        run(m.restoreSession());
        m.setOrderFilter(QStringLiteral("paid"));
        if (!reachable)
            portal.peer().on("POST", QStringLiteral("/api/admin/auth/logout"), FakeReply::drop());
        run(m.logout());

        EXPECT_FALSE(m.session());
        EXPECT_TRUE(m.events().isEmpty() && m.orders().isEmpty());
        EXPECT_EQ(m.eventScopeLabel(), Model::defaultScopeLabel);
        // The chosen filter and the Worker state survive a logout; account, events, orders and
        // scope label do not.
        EXPECT_EQ(m.orderFilter(), QStringLiteral("paid"));
        EXPECT_EQ(m.workerOnline(), true);
        EXPECT_FALSE(storedCookie());
        EXPECT_FALSE(hasIdentity());
        // When the request is dropped the portal never hears of the logout, so its session is
        // still open there.
        EXPECT_EQ(portal.hasSession(cookie), !reachable);
        EXPECT_TRUE(m.statusMessage().startsWith(
            reachable ? QStringLiteral("Anda sudah keluar dari Trovara Runner.")
                      : QStringLiteral("Logout lokal berhasil. Server akan mengakhiri cookie saat masa berlakunya habis. Detail: ")));
    }
}

TEST_F(RunnerAdminAccount, TheWorkerCheckNeverFails)
{
    struct Case
    {
        FakeReply reply;
        // Unset means not checked yet. After a check it holds true or false, whatever went wrong.
        std::optional<bool> online;
        QString status;
    };
    // A missing "ok" counts as unhealthy, while an "ok" of the wrong type is a format error. Both
    // leave the Worker offline, but with different texts.
    const Case cases[] = {
        {FakeReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}), true, QStringLiteral("Worker online. Koneksi API berhasil.")},
        {FakeReply::json(200, QJsonObject{{QStringLiteral("ok"), false}}), false, QStringLiteral("Worker merespons, tetapi statusnya belum sehat.")},
        {FakeReply::json(200, QJsonObject{}), false, QStringLiteral("Worker merespons, tetapi statusnya belum sehat.")},
        {FakeReply::json(200, QJsonObject{{QStringLiteral("ok"), QStringLiteral("yes")}}), false,
         QStringLiteral("Worker belum terhubung: Data dari Worker tidak sesuai format yang diharapkan.")},
        {FakeReply::raw(503, "down", "text/plain"), false, QStringLiteral("Worker belum terhubung: HTTP 503")},
    };
    Model &m = makeModel();
    EXPECT_FALSE(m.workerOnline().has_value());
    for (const Case &c : cases) {
        portal.peer().on("GET", QStringLiteral("/api/health"), c.reply);
        run(m.testWorker());
        EXPECT_EQ(m.workerOnline(), c.online);
        EXPECT_EQ(m.statusMessage(), c.status);
    }
}

TEST_F(RunnerAdminAccount, TheDashboardRefreshLoadsOrdersOnlyForAnAcceptedRole)
{
    // The model is built before signedIn stores anything, so it has no session and no role even
    // though the cookie is there for its requests. Swapping these two calls would change what is
    // tested.
    Model &m = makeModel();
    signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    run(m.refreshDashboard());
    EXPECT_EQ(m.events().size(), 1);
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/orders")), 0);

    // A refused reload must also remove the event loaded before, so that no data stays visible
    // without permission.
    portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::json(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("forbidden")}}));
    run(m.refreshDashboard());
    EXPECT_TRUE(m.events().isEmpty());
    EXPECT_EQ(m.eventScopeLabel(), Model::hiddenScopeLabel);
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Data belum berhasil dimuat: forbidden"));
    EXPECT_FALSE(m.isLoading());
}

} // namespace
} // namespace trovara::test
