/*
 * Drives the real transport against the fake portal and checks both the request that arrives and
 * what is left in the keychain. The tests cover headers and body form, when the cookie is sent,
 * renewed or deleted, which replies end the sign-in, the error texts, redirects and path encoding.
 * A typical test signs in, sets a reply for one route, sends, and then looks at the last recorded
 * request or at the stored cookie. Refused addresses are checked by the absence of a request.
 */
#include "runner_admin_fixture.h"

namespace trovara::test {
namespace {

using Transport = RunnerAdminTransport;

class RunnerAdminTransportTest : public RunnerAdminTest
{
protected:
    // Builds a new transport for each request, so nothing but the keychain carries over from one
    // send to the next. A cookie seen in a later request has therefore been read from there.
    Result<QByteArray, RunnerAdminNativeAPIError> send(const QString &path, const QByteArray &method,
                                                       std::optional<QJsonObject> payload = std::nullopt)
    {
        return run(transport().send(path, method, std::move(payload)));
    }
    // Needs at least one recorded request. When a send was refused before leaving the client, this
    // still returns the one before it.
    RecordedRequest last() const { return portal.peer().requests().last(); }
};

TEST_F(RunnerAdminTransportTest, HeadersFollowTheMethodAndBodiesAreSortedJson)
{
    signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));

    ASSERT_TRUE(send(QStringLiteral("/api/admin/events"), "GET"));
    RecordedRequest get = last();
    EXPECT_EQ(get.header("Accept"), "application/json");
    EXPECT_EQ(get.header("Cache-Control"), "no-store");
    // A read carries neither Origin nor Content-Type. Both appear on a DELETE below even though it
    // has no body, so they follow the method and not the payload.
    EXPECT_FALSE(get.hasHeader("Origin"));
    EXPECT_FALSE(get.hasHeader("Content-Type"));

    (void)send(QStringLiteral("/api/admin/events/jakarta-10k-2026/settings"), "POST",
               QJsonObject{{QStringLiteral("status"), QStringLiteral("draft")}, {QStringLiteral("name"), QStringLiteral("Lari")}});
    // The payload was given with status first. The body comes out in key order, which lets the
    // test compare exact bytes.
    EXPECT_EQ(last().body, R"({"name":"Lari","status":"draft"})");
    EXPECT_EQ(last().header("Origin"), portal.origin().toUtf8());

    (void)send(QStringLiteral("/api/admin/events/nothing-here"), "DELETE");
    const RecordedRequest del = last();
    EXPECT_EQ(del.method, "DELETE");
    EXPECT_EQ(del.header("Origin"), portal.origin().toUtf8());
    EXPECT_EQ(del.header("Content-Type"), "application/json");
    EXPECT_TRUE(del.body.isEmpty());

    (void)send(QStringLiteral("/api/admin/auth/logout"), "POST", QJsonObject());
    // An empty object is not the same as no payload: it is sent as "{}", while the DELETE above
    // had an empty body.
    EXPECT_EQ(last().body, "{}");
}

TEST_F(RunnerAdminTransportTest, TheCookieGoesOnlyToAdminPathsAndFollowsThePortalsReplies)
{
    const QString cookie = signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    // The reply sets a cookie of the right name from a path outside the admin routes. It must be
    // ignored, or any other route could replace the session.
    portal.peer().on("GET", QStringLiteral("/api/health"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}).withHeader("Set-Cookie", "qv_runner_admin=from-health"));

    ASSERT_TRUE(send(QStringLiteral("/api/health"), "GET"));
    EXPECT_FALSE(last().hasHeader("Cookie"));
    EXPECT_EQ(storedCookie(), cookie);

    ASSERT_TRUE(send(QStringLiteral("/api/admin/events"), "GET"));
    EXPECT_EQ(last().header("Cookie"), "qv_runner_admin=" + cookie.toUtf8());

    struct Case
    {
        QList<QByteArray> setCookies;
        // What the keyring should hold afterwards; nullopt means the cookie has been deleted.
        std::optional<QString> stored;
    };
    // The first usable cookie of the right name wins, so "second" is kept and "third" ignored. One
    // for another domain or with another name leaves the stored cookie alone. An empty value, an
    // expiry in the past and a Max-Age of 0 each delete it.
    const Case cases[] = {
        {{"qv_runner_admin=renewed; Path=/; HttpOnly; Secure; SameSite=Strict"}, QStringLiteral("renewed")},
        {{"other=1", "qv_runner_admin=second; Max-Age=3600", "qv_runner_admin=third"}, QStringLiteral("second")},
        {{"qv_runner_admin=elsewhere; Domain=runner.example"}, cookie},
        {{"session=unrelated"}, cookie},
        {{"qv_runner_admin=; Path=/"}, std::nullopt},
        {{"qv_runner_admin=old; Expires=Wed, 01 Jan 2020 00:00:00 GMT"}, std::nullopt},
        {{"qv_runner_admin=gone; Max-Age=0"}, std::nullopt},
    };
    // The cookie is put back at the start of each round, because an earlier case may have replaced
    // or deleted it.
    for (const Case &c : cases) {
        (void)keychain.save(cookie, Transport::cookieKeychainKey);
        FakeReply reply = FakeReply::json(200, QJsonObject{});
        for (const QByteArray &setCookie : c.setCookies)
            reply.withHeader("Set-Cookie", setCookie);
        portal.peer().on("GET", QStringLiteral("/api/admin/events"), reply);
        const auto r = send(QStringLiteral("/api/admin/events"), "GET");
        ASSERT_TRUE(r) << r.error().message.toStdString();
        EXPECT_EQ(storedCookie(), c.stored) << c.setCookies.join(" | ").toStdString();
        // Even when the reply deletes the cookie, the stored identity stays.
        EXPECT_TRUE(hasIdentity());
    }
}

TEST_F(RunnerAdminTransportTest, OnlyA401OnTheSessionRouteForgetsTheSignIn)
{
    (void)keychain.save(QStringLiteral("revoked"), Transport::cookieKeychainKey);
    (void)keychain.saveData(R"({"username":"fotografer01","role":"Photographer"})", Transport::identityKeychainKey);

    // The portal never opened a session for "revoked", so it answers 401. On an ordinary route
    // this is only an error: cookie and identity stay.
    const auto events = send(QStringLiteral("/api/admin/events"), "GET");
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error().httpStatusCode, 401);
    EXPECT_EQ(events.error().message, QStringLiteral("Sesi admin tidak valid atau sudah berakhir."));
    EXPECT_TRUE(storedCookie());
    EXPECT_TRUE(hasIdentity());

    // The same 401 on the session route is taken as the final word on the sign-in, so both entries
    // are removed together.
    EXPECT_FALSE(send(Transport::sessionPath, "GET"));
    EXPECT_FALSE(storedCookie());
    EXPECT_FALSE(hasIdentity());
}

TEST_F(RunnerAdminTransportTest, FailuresCarryTheirOwnTexts)
{
    // Keeps the stalled reply short: that case ends only when the timeout does.
    timeoutMs = 300;
    const QString path = QStringLiteral("/api/admin/events");
    const QString unreachable = RunnerAdminNativeAPIError::unreachablePrefix;
    struct Case
    {
        FakeReply reply;
        QString message;
        std::optional<int> status;
    };
    // A status is reported only when the reply itself was an HTTP failure. A 200 whose body cannot
    // be decoded has none, nor has a connection that stalls, drops or sends garbage. An HTML error
    // page has no message to show, so it becomes "HTTP 502".
    const Case cases[] = {
        {FakeReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")},
                                          {QStringLiteral("description"), QStringLiteral("Worker sedang gangguan.")}}),
         QStringLiteral("Worker sedang gangguan."), 500},
        {FakeReply::raw(502, "<html>Bad gateway</html>", "text/html"), QStringLiteral("HTTP 502"), 502},
        {FakeReply::json(200, QJsonObject{{QStringLiteral("events"), 3}}), RunnerAdminNativeAPIError::unreadableReplyMessage, std::nullopt},
        {FakeReply::stall(), unreachable + QStringLiteral("Waktu permintaan habis."), std::nullopt},
        {FakeReply::drop(), unreachable, std::nullopt},
        {FakeReply::garbage(), unreachable, std::nullopt},
    };
    for (const Case &c : cases) {
        portal.peer().on("GET", path, c.reply);
        const auto result = run(transport().decode<RunnerAdminNativeEventsEnvelope>(path, "GET"));
        ASSERT_FALSE(result);
        // Compares the start only: after the unreachable prefix the text may go on with a detail
        // that this test does not fix.
        EXPECT_TRUE(result.error().message.startsWith(c.message)) << result.error().message.toStdString();
        EXPECT_EQ(result.error().httpStatusCode, c.status);
    }

    // A base address that breaks the portal rule is never asked.
    for (const char *base : {"http://runner.example", "https://runner.example/api"}) {
        // The first address is plain HTTP to a host that is not local, the second is HTTPS but has
        // a path. Both are refused with the same message before a connection is tried.
        RunnerAdminTransport insecure(keychain, QUrl(QString::fromLatin1(base)));
        const auto refused = run(insecure.send(path, "GET"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, RunnerAdminNativeAPIError::invalidAddressMessage);
    }
}

TEST_F(RunnerAdminTransportTest, TheCookieNeverFollowsARedirectToAnotherOrigin)
{
    const QString cookie = signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    FakePeer elsewhere(true);
    ASSERT_TRUE(elsewhere.start());
    elsewhere.on("GET", QStringLiteral("/steal"), FakeReply::json(200, QJsonObject{}));

    portal.peer().on("GET", QStringLiteral("/api/admin/orders"),
                     FakeReply::redirect(302, elsewhere.url(QStringLiteral("/steal")).toString()));
    // The reply was set for the path without its query and still applies, so the query plays no
    // part in choosing it.
    const auto away = send(QStringLiteral("/api/admin/orders?status=paid"), "GET");
    ASSERT_FALSE(away);
    // The redirect is not followed without the cookie either: it is handed back as an error with
    // its own 302, and the other server sees no request at all.
    EXPECT_EQ(away.error().httpStatusCode, 302);
    EXPECT_EQ(elsewhere.requests().size(), 0);

    // Within the portal a read is followed, still with the cookie.
    portal.peer().on("GET", QStringLiteral("/api/admin/orders"), FakeReply::redirect(302, QStringLiteral("/api/admin/events")));
    const auto followed = send(QStringLiteral("/api/admin/orders?status=paid"), "GET");
    ASSERT_TRUE(followed) << followed.error().message.toStdString();
    EXPECT_EQ(last().path, QStringLiteral("/api/admin/events"));
    EXPECT_EQ(last().header("Cookie"), "qv_runner_admin=" + cookie.toUtf8());

    // A change is never replayed by a redirect.
    portal.peer().on("POST", QStringLiteral("/api/admin/auth/logout"), FakeReply::redirect(307, QStringLiteral("/api/admin/x")));
    const auto posted = send(QStringLiteral("/api/admin/auth/logout"), "POST", QJsonObject());
    ASSERT_FALSE(posted);
    // 307 is the redirect that tells a client to repeat the same method and body, so it is the
    // case in which a followed redirect would carry out the change a second time.
    EXPECT_EQ(count("POST", QStringLiteral("/api/admin/x")), 0);
}

// A slash, question mark or hash inside a name must not end the segment, and "&" or "=" in a
// status must not start another parameter. "a/b?c#d%e" becomes "a%2Fb%3Fc%23d%25e", with the
// percent sign encoded as well.
TEST_F(RunnerAdminTransportTest, SlugsAndIdentifiersTravelAsSingleSegments)
{
    const QList<QPair<QString, QString>> paths = {
        {RunnerAdminNativeModel::eventPath(QStringLiteral("jakarta 10k"), QStringLiteral("settings")),
         QStringLiteral("/api/admin/events/jakarta%2010k/settings")},
        {RunnerAdminNativeModel::eventPath(QStringLiteral("a/b?c#d%e")), QStringLiteral("/api/admin/events/a%2Fb%3Fc%23d%25e")},
        {RunnerAdminNativeModel::orderPath(QStringLiteral("ord/7"), QStringLiteral("paid")), QStringLiteral("/api/admin/orders/ord%2F7/paid")},
        {RunnerAdminNativeModel::ordersPath(QStringLiteral("pending payment&x=1")),
         QStringLiteral("/api/admin/orders?status=pending%20payment%26x%3D1")},
    };
    for (const auto &[path, expected] : paths) {
        EXPECT_EQ(path, expected);
        (void)send(path, "GET");
        const RecordedRequest sent = last();
        // Compares the raw request with the same text, so the transport must send the path as
        // built. Encoding it again would turn "%20" into "%2520", and decoding it would split the
        // segment.
        EXPECT_EQ(QString(sent.rawPath + (sent.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + sent.rawQuery)), expected);
    }

    // A name of dots only would climb to another route, encoded or not: it is never sent.
    portal.peer().clearRequests();
    for (const QString &dots : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("%2E%2E")}) {
        // The encoded form is written out by hand, because eventPath would encode its percent
        // signs and yield "%252E%252E", which is an ordinary name.
        const QString path = dots.startsWith(QLatin1Char('%')) ? QStringLiteral("/api/admin/events/%2E%2E/rotate-token")
                                                               : RunnerAdminNativeModel::eventPath(dots, QStringLiteral("rotate-token"));
        const auto refused = send(path, "POST", QJsonObject());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, RunnerAdminNativeAPIError::invalidAddressMessage);
    }
    EXPECT_TRUE(portal.peer().requests().isEmpty());
}

} // namespace
} // namespace trovara::test
