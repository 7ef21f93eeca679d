/*
 * Tests HttpClient::send end to end against local servers, along with the URL helpers withQuery
 * and appendPath. A request's body, limits, cancel token and sending rules go in; the checks then
 * read the HttpResponse and the requests that FakePeer recorded, including the connection each
 * came on. Much of it guards one distinction: an idempotent request may use a kept connection and
 * be sent again if that proves dead, while a request with side effects goes out once. The
 * nothingSent flag tells the caller whether the peer can have acted on a failed request.
 */
#include "fake_peer.h"
#include "test_util.h"

#include "core/common/http_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

HttpRequest request(const QUrl &url, const QByteArray &method = "GET")
{
    HttpRequest r;
    r.method = method;
    r.url = url;
    return r;
}

// Seeded with a constant, so that two calls with one size agree and a failing run can be repeated
// with the same bytes.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Keeps the order of arrival, so {1, 1, 2} reads as two requests on the first connection followed
// by one on the second.
QList<int> connectionsOf(const QList<RecordedRequest> &recorded)
{
    QList<int> out;
    for (const RecordedRequest &r : recorded)
        out.append(r.connection);
    return out;
}

QByteArray resource(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An HTTPS listener on 127.0.0.1 whose certificate names the host but was signed by no one trusted.
struct UntrustedServer
{
    QSslServer server;

    // Port 0 lets the system choose a free one, which the caller needs for its URL. A return of 0
    // means the listener could not start. The certificate and its matching key have to be set
    // before listening, as each handshake uses them.
    quint16 listen()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(resource(QStringLiteral(":/trovara-test/tls/untrusted.pem")), QSsl::Pem));
        tls.setPrivateKey(QSslKey(resource(QStringLiteral(":/trovara-test/tls/untrusted.key")), QSsl::Ec, QSsl::Pem));
        server.setSslConfiguration(tls);
        return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
    }
};

} // namespace

// Each case names a body source and the exact bytes `expected` on the wire. The file is "skipped",
// the data and "tail", so a wrong offset or length lets foreign bytes in at one end.
TEST(HttpClient, SendsTheExactBodyFromMemoryOrAFileRangeWithProgressOnTheCallersThread)
{
    QTemporaryDir dir;
    const QByteArray data = randomBytes(5 * 1024 * 1024 + 3);
    const QString file = writeFile(dir, QStringLiteral("photo.jpg"), "skipped" + data + "tail");
    struct Case
    {
        const char *name;
        bool tls;
        QByteArray method;
        QByteArray body;
        // When set, the body comes from this part of a file: a path, an offset, a length where -1
        // means up to the end, and optional bytes to send before and after it.
        std::optional<HttpBodyFile> range;
        QByteArray expected;
    };
    // Offset 7 skips "skipped". With length -1 the body is the data plus "tail", 5242883 + 4 =
    // 5242887 bytes. With the multipart-like head of 13 bytes and tail of 9, the range of 716800
    // grows to 716822, and that sum is what Content-Length must say.
    const Case cases[] = {
        {"tls, 5 MB from memory", true, "PUT", data, std::nullopt, data},
        {"plain, from an offset to the end of a file", false, "PUT", {}, HttpBodyFile{file, 7, -1}, data + "tail"},
        {"tls, a range inside a file", true, "PUT", {}, HttpBodyFile{file, 7, 700 * 1024}, data.left(700 * 1024)},
        {"tls, a POST from memory", true, "POST", data.left(300 * 1024), std::nullopt, data.left(300 * 1024)},
        {"tls, a POST of a file range between a head and a tail", true, "POST", {},
         HttpBodyFile{file, 7, 700 * 1024, "--b\r\nhead\r\n\r\n", "\r\n--b--\r\n"},
         "--b\r\nhead\r\n\r\n" + data.left(700 * 1024) + "\r\n--b--\r\n"},
        {"tls, empty", true, "PUT", {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(c.tls);
        ASSERT_TRUE(peer.start());
        // Registered with the case's own method, as the POST cases share the path with the PUT
        // ones.
        peer.on(c.method, QStringLiteral("/bucket/a b.jpg"), FakeReply::raw(201, "stored", "text/plain").withHeader("ETag", "\"e1\""));

        HttpRequest put = request(peer.url(QStringLiteral("/bucket/a b.jpg?X-Amz-Signature=s%2Fg")), c.method);
        put.body = c.body;
        put.bodyFile = c.range;
        put.header("Content-Type", "image/jpeg").header("x-amz-meta-imagewidth", "640");
        QList<qint64> sent;
        // The total has to count the head and tail around a file range, not just the range itself,
        // or the count would run past it.
        put.uploadProgress = [&](qint64 done, qint64 total) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_EQ(total, c.expected.size());
            sent.append(done);
        };

        const HttpResponse response = run(HttpClient::send(put));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.body, "stored");
        EXPECT_EQ(response.headerValue("etag"), "\"e1\"");

        const auto recorded = peer.requests(c.method, QStringLiteral("/bucket/a b.jpg"));
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_TRUE(recorded[0].body == c.expected);
        EXPECT_EQ(recorded[0].rawPath, QStringLiteral("/bucket/a%20b.jpg"));
        EXPECT_EQ(recorded[0].rawQuery, QStringLiteral("X-Amz-Signature=s%2Fg"));
        // The length is checked as sent on the wire. One taken from the file's size instead of the
        // range would leave the peer waiting for bytes that never come, or cut the body short.
        EXPECT_EQ(recorded[0].header("Content-Length"), QByteArray::number(c.expected.size()));
        EXPECT_EQ(recorded[0].header("Host"), "127.0.0.1:" + QByteArray::number(peer.port()));
        EXPECT_EQ(recorded[0].header("Content-Type"), "image/jpeg");
        EXPECT_EQ(recorded[0].header("x-amz-meta-imagewidth"), "640");
        // The caller's headers must arrive without extras. An added Expect would make the exchange
        // wait for an interim reply, and an Authorization could clash with a signature already in
        // the URL.
        for (const QByteArray name : {"Authorization", "Origin", "Referer", "Transfer-Encoding", "Expect", "Accept"})
            EXPECT_FALSE(recorded[0].hasHeader(name)) << name.toStdString();

        if (c.expected.isEmpty()) {
            EXPECT_TRUE(sent.isEmpty());
        } else {
            ASSERT_FALSE(sent.isEmpty());
            // Progress may report the same count twice but never a smaller one, and it must finish
            // at the full size.
            EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
            EXPECT_EQ(sent.last(), c.expected.size());
        }
    }
}

// Goes through the ways a body can be delimited and checks that an unusual one costs neither the
// status nor a byte of the body.
TEST(HttpClient, ReadsTheStatusFirstWhateverTheBodyFraming)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    FakePeer elsewhere(true);
    ASSERT_TRUE(elsewhere.start());
    struct Case
    {
        const char *name;
        FakeReply reply;
        int status;
        QByteArray body;
        qint64 maxBodyBytes = 64 * 1024;
    };
    // The chunks "Wiki" and "pedia" must join without the ;x=1 extension or the trailer. The last
    // case sends exactly 2 MB under a cap of 2 MB: the cap is inclusive, and one byte more is what
    // fails in the test after this.
    const Case cases[] = {
        {"error with a length", FakeReply::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}}), 503,
         R"({"message":"busy"})"},
        {"chunked with extension and trailer",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n"
                             "Trailer-Field: t\r\n\r\n"),
         200, "Wikipedia"},
        {"until the connection closes", FakeReply::verbatim("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil close"),
         200, "until close"},
        {"interim reply first", FakeReply::verbatim("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"), 204, ""},
        {"redirect is the answer", FakeReply::redirect(307, elsewhere.url(QStringLiteral("/x")).toString()), 307, ""},
        {"body exactly at the cap", FakeReply::raw(200, QByteArray(2 * 1024 * 1024, 'a')), 200,
         QByteArray(2 * 1024 * 1024, 'a'), 2 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.on("PUT", QStringLiteral("/x"), c.reply);
        HttpRequest put = request(peer.url(QStringLiteral("/x")), "PUT");
        put.body = "body";
        // Manual hands the 307 itself back to the caller; the redirect test further down leaves
        // this field alone and sees redirects followed.
        put.redirects = RedirectMode::Manual;
        put.maxBodyBytes = c.maxBodyBytes;
        const HttpResponse response = run(HttpClient::send(put));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // Stays empty only if the client made no request to the redirect's target.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Every row must end with a failure kind, status 0, an empty body and some text for the user, even
// where a valid head and part of the body had arrived.
TEST(HttpClient, TransportFailuresHaveNoStatusAndAnIndonesianText)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    // The test certificate names 127.0.0.1 and localhost, not ::1: trusted, but not for that host.
    FakePeer misnamed(true);
    const quint16 misnamedPort = misnamed.listen(QHostAddress::LocalHostIPv6, 0);
    UntrustedServer untrusted;
    // This certificate fits the host, so a refusal can only be due to its issuer. Together with
    // the misnamed peer it tests the two halves of the certificate check apart.
    const quint16 untrustedPort = untrusted.listen();
    ASSERT_NE(untrustedPort, 0);
    FakePeer gone;
    ASSERT_TRUE(gone.start());
    // The port was in use a moment ago and is free now, so connecting to it is refused.
    const QUrl refused = gone.url(QStringLiteral("/x"));
    gone.stop();
    QTemporaryDir dir;

    struct Case
    {
        const char *name;
        FakeReply reply;
        HttpFailure failure;
        // Left empty, the request goes to the shared peer; a row with its own url never reaches
        // that peer's reply.
        QUrl url = {};
        qint64 maxBodyBytes = 64 * 1024;
        std::optional<HttpBodyFile> range = std::nullopt;
    };
    // The two overlong numbers must be refused and not wrapped: 10000000000000000 in hexadecimal
    // is 2^64, which would become 0. The row one byte over the cap sends 65537 bytes against
    // 65536. The last row asks for 5 bytes from offset 1 of a 3-byte file, which would end at 6.
    const Case cases[] = {
        {"dropped", FakeReply::drop(), HttpFailure::ConnectionLost},
        {"not HTTP", FakeReply::garbage(), HttpFailure::ConnectionLost},
        {"body cut short", FakeReply::truncated(QByteArray(8192, 'a')), HttpFailure::ConnectionLost},
        {"bad chunk size", FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
         HttpFailure::ConnectionLost},
        {"conflicting lengths", FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"),
         HttpFailure::ConnectionLost},
        {"bad status line", FakeReply::verbatim("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"), HttpFailure::ConnectionLost},
        {"chunk size past 64 bits",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nab\r\n"),
         HttpFailure::ConnectionLost},
        {"length past 64 bits", FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nab"),
         HttpFailure::ConnectionLost},
        {"chunked body over the cap",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n0\r\n\r\n"),
         HttpFailure::BodyTooLarge, {}, 5},
        // Refused on its declared length, before any of the 512 MB would be read.
        {"declared length over the cap",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 536870912\r\n\r\nabc"), HttpFailure::BodyTooLarge},
        {"one byte over the cap", FakeReply::raw(200, QByteArray(64 * 1024 + 1, 'a')), HttpFailure::BodyTooLarge},
        {"nothing listening", FakeReply::drop(), HttpFailure::CannotConnect, refused},
        {"certificate for another host", FakeReply::drop(), HttpFailure::SecureConnectionFailed,
         QUrl(QStringLiteral("https://[::1]:%1/x").arg(misnamedPort))},
        {"certificate of an issuer nobody trusts", FakeReply::drop(), HttpFailure::SecureConnectionFailed,
         QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(untrustedPort))},
        {"not http or https", FakeReply::drop(), HttpFailure::Other, QUrl(QStringLiteral("ftp://127.0.0.1/x"))},
        {"body file missing", FakeReply::raw(200, "ok"), HttpFailure::Other, {}, 64 * 1024,
         HttpBodyFile{dir.filePath(QStringLiteral("missing.jpg"))}},
        {"body range past the file's end", FakeReply::raw(200, "ok"), HttpFailure::Other, {}, 64 * 1024,
         HttpBodyFile{writeFile(dir, QStringLiteral("small.jpg"), "abc"), 1, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Picked by host and not by failure kind, because the untrusted issuer fails in the same
        // way and must still run without IPv6. QUrl gives the host without its brackets.
        if (c.url.host() == QLatin1String("::1") && misnamedPort == 0)
            continue; // no IPv6 loopback here
        peer.on("PUT", QStringLiteral("/x"), c.reply);
        HttpRequest put = request(c.url.isEmpty() ? peer.url(QStringLiteral("/x")) : c.url, "PUT");
        put.body = QByteArray(1000, 'b');
        // `body` is set in every round, so the missing file and the bad range show that a given
        // bodyFile is what counts: falling back to the 1000 bytes would have succeeded.
        put.bodyFile = c.range;
        put.maxBodyBytes = c.maxBodyBytes;
        const HttpResponse response = run(HttpClient::send(put));
        EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, 0);
        // A partial body is dropped on failure, so a caller cannot take a cut reply for a whole
        // one.
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(response.failureDescription.isEmpty());
        // Kind Other covers unlike causes, so its text is only required to be there.
        if (c.failure != HttpFailure::Other) {
            EXPECT_EQ(response.failureDescription, HttpClient::describe(c.failure));
        }
    }
    EXPECT_EQ(HttpClient::describe(HttpFailure::ConnectionLost), QStringLiteral("Koneksi jaringan terputus."));
    EXPECT_EQ(HttpClient::describe(HttpFailure::TimedOut), QStringLiteral("Waktu permintaan habis."));
}

// Runs the idle limit, the total limit and cancellation in turn against a reply that never comes,
// with and without a request body.
TEST(HttpClient, TimeoutsAndCancellationEndAStalledRequest)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("PUT", QStringLiteral("/stall"), FakeReply::stall());
    peer.on("GET", QStringLiteral("/stall"), FakeReply::stall());
    peer.on("GET", QStringLiteral("/slow"), FakeReply::raw(200, "late").withDelay(400ms));
    // The long idle limit is the default here so that each part of the test has a single thing
    // that can end the request early. The GET stays without a body.
    const auto stalled = [&](const QByteArray &method) {
        HttpRequest r = request(peer.url(QStringLiteral("/stall")), method);
        if (method == "PUT")
            r.body = QByteArray(300 * 1024, 's');
        r.timeout = 60s;
        return r;
    };

    for (const QByteArray method : {"GET", "PUT"}) {
        SCOPED_TRACE(method.constData());
        HttpRequest idle = stalled(method);
        idle.timeout = 150ms;
        HttpResponse response = run(HttpClient::send(idle));
        EXPECT_EQ(response.failure, HttpFailure::TimedOut);
        EXPECT_EQ(response.failureDescription, QStringLiteral("Waktu permintaan habis."));

        // Only totalTimeout is short. It has to fire by itself although the idle limit still has
        // most of a minute to go.
        HttpRequest whole = stalled(method);
        whole.totalTimeout = 150ms;
        EXPECT_EQ(run(HttpClient::send(whole)).failure, HttpFailure::TimedOut);

        // Cancelled once the server holds the whole request: nothing else would end it for a minute.
        HttpRequest cancelled = stalled(method);
        // The signal comes when the peer has the request, so the cancellation lands while the
        // client waits for the reply. The copied token must act on the same state as the one
        // inside the request.
        QObject::connect(&peer, &FakePeer::requestReceived, cancelled.cancel.state(), [token = cancelled.cancel] { token.cancel(); });
        response = run(HttpClient::send(cancelled));
        EXPECT_EQ(response.failure, HttpFailure::Cancelled);
        EXPECT_EQ(response.failureDescription, HttpClient::describe(HttpFailure::Cancelled));
        EXPECT_EQ(response.status, 0);
    }

    // A reply that keeps coming within the idle limit is not cut off by it.
    HttpRequest slow = request(peer.url(QStringLiteral("/slow")));
    // The reply comes after 400 ms, well inside the 2 s allowed.
    slow.timeout = 2s;
    EXPECT_EQ(run(HttpClient::send(slow)).body, "late");

    // Cancelled before the start: nothing is sent.
    peer.clearRequests();
    HttpRequest early = stalled("PUT");
    early.cancel.cancel();
    EXPECT_EQ(run(HttpClient::send(early)).failure, HttpFailure::Cancelled);
    // Waits a little before looking, as a request sent wrongly would need a moment to show up in
    // the record.
    spin(50);
    EXPECT_TRUE(peer.requests().isEmpty());
}

// Destroys the server during the upload and expects a clean ConnectionLost. The limit of 10 s is
// there so that a missed disconnection would show as TimedOut and not as a hang.
TEST(HttpClient, PeerGoingAwayMidUploadIsALostConnection)
{
    auto peer = std::make_unique<FakePeer>(true);
    ASSERT_TRUE(peer->start());
    peer->on("PUT", QStringLiteral("/x"), FakeReply::raw(200, {}));
    HttpRequest put = request(peer->url(QStringLiteral("/x")), "PUT");
    // 64 MB is meant to exceed by far what the buffers on both sides can take in, so the body is
    // not already sent in full when the first progress call drops the peer.
    put.body = QByteArray(64 * 1024 * 1024, 'd');
    put.timeout = 10s;
    qint64 sentWhenDropped = -1;
    put.uploadProgress = [&](qint64 sent, qint64) {
        // The test acts on the first call alone; by any later one the peer is gone and the pointer
        // empty.
        if (peer) {
            sentWhenDropped = sent;
            peer.reset();
        }
    };
    const HttpResponse response = run(HttpClient::send(put));
    // Confirms that the peer went away before the body was through, which is the situation this
    // test is about.
    EXPECT_LT(sentWhenDropped, put.body.size());
    EXPECT_EQ(response.failure, HttpFailure::ConnectionLost);
    EXPECT_EQ(response.status, 0);
}

// Method, header name and header value are all copied into the request head, so a line break in
// any of them would change what the peer reads. Each must be refused with nothing sent.
TEST(HttpClient, LineBreaksInTheHeadAreRefusedBeforeSending)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    struct Case
    {
        QByteArray method;
        QByteArray name;
        QByteArray value;
    };
    // The zero byte needs the explicit length 2, since a plain literal would end before it. The
    // last method, if written as it stands, would make a complete request line for /y and turn the
    // rest of the real one into a header.
    const Case cases[] = {
        {"PUT", "Content-Type", "image/jpeg\r\nX-Injected: 1"},
        {"PUT", "X-A\nX-Injected", "1"},
        {"PUT", "X-A", QByteArray("1\0", 2)},
        {"PUT /y HTTP/1.1\r\nX:", "X-A", "1"},
    };
    for (const Case &c : cases) {
        HttpRequest put = request(peer.url(QStringLiteral("/x")), c.method);
        put.body = "abc";
        put.header(c.name, c.value);
        const HttpResponse response = run(HttpClient::send(put));
        EXPECT_EQ(response.failure, HttpFailure::Other) << c.name.toStdString();
    }
    spin(50);
    EXPECT_TRUE(peer.requests().isEmpty());
}

// Two requests go to the same peer and the number of the second one's connection shows whether it
// was shared. Both must qualify: the first has to be idempotent with its reply read to the end,
// and the second idempotent or expressly allowed.
TEST(HttpClient, ReusesAConnectionOnlyForIdempotentRequestsAfterAReplyReadToItsEnd)
{
    struct Case
    {
        const char *name;
        bool tls;
        FakeReply first;
        // The expected outcome: true puts the second request on connection 1, false on connection
        // 2.
        bool reused;
        QByteArray firstMethod = "PUT";
        QByteArray secondMethod = "PUT";
        qint64 maxBodyBytes = -1;
        std::chrono::milliseconds timeout = 60s;
        bool cancel = false;
        // Applied to the second request only. It lets a POST use a kept connection, which it
        // otherwise would not.
        bool reuseConnection = false;
    };
    // The POST rows show both directions: after a PUT it opens a connection of its own, and a PUT
    // after a POST does not take over the one the POST used. In the capped row 4096 bytes meet a
    // limit of 10, so unread bytes remain that would spoil the next reply.
    const Case cases[] = {
        {"https", true, FakeReply::raw(200, "ok"), true},
        {"http", false, FakeReply::raw(200, "ok"), true},
        {"a GET after a PUT", true, FakeReply::raw(200, "ok"), true, "PUT", "GET"},
        {"no body", true, FakeReply::raw(204, {}, {}), true},
        {"peer says close", true, FakeReply::raw(200, "ok").withHeader("Connection", "close"), false},
        {"body left unread over the cap", true, FakeReply::raw(200, QByteArray(4096, 'x')), false, "PUT", "PUT", 10},
        // Long enough for the request to arrive on a busy machine before the time-out ends it.
        {"timed out", true, FakeReply::stall(), false, "PUT", "PUT", -1, 1s},
        {"cancelled", true, FakeReply::stall(), false, "PUT", "PUT", -1, 60s, true},
        // Requests with side effects never share a connection, before or after, unless allowed to.
        {"a POST after a PUT", true, FakeReply::raw(200, "ok"), false, "PUT", "POST"},
        {"a POST allowed a kept connection", true, FakeReply::raw(200, "ok"), true, "PUT", "POST", -1, 60s, false, true},
        {"a PUT after a POST", true, FakeReply::raw(200, "ok"), false, "POST", "PUT"},
        {"a PATCH after a GET", true, FakeReply::raw(200, "ok"), false, "GET", "PATCH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(c.tls);
        ASSERT_TRUE(peer.start());
        peer.on(c.firstMethod, QStringLiteral("/first"), c.first);
        peer.on(c.secondMethod, QStringLiteral("/second"), FakeReply::raw(201, "second"));

        HttpRequest first = request(peer.url(QStringLiteral("/first")), c.firstMethod);
        first.body = c.firstMethod == "GET" ? QByteArray() : QByteArray("one");
        first.maxBodyBytes = c.maxBodyBytes;
        first.timeout = c.timeout;
        if (c.cancel)
            QObject::connect(&peer, &FakePeer::requestReceived, first.cancel.state(), [token = first.cancel] { token.cancel(); });
        // Its outcome is not checked, since the cap, time-out and cancel rows make it fail by
        // design.
        run(HttpClient::send(first));

        HttpRequest second = request(peer.url(QStringLiteral("/second")), c.secondMethod);
        second.body = c.secondMethod == "GET" ? QByteArray() : QByteArray("two");
        second.reuseConnection = c.reuseConnection;
        const HttpResponse response = run(HttpClient::send(second));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.body, "second");

        const auto recorded = peer.requests();
        // A third record would mean that one of the requests had been sent twice.
        ASSERT_EQ(recorded.size(), 2);
        EXPECT_EQ(connectionsOf(recorded), (QList<int>{1, c.reused ? 1 : 2}));
        EXPECT_EQ(recorded[1].body, second.body);
    }
}

// Covers the unavoidable race in which the peer closes an idle connection just as the client picks
// it. An idempotent request is then repeated once on a new connection, and a failure there is
// final.
TEST(HttpClient, AKeptConnectionThePeerClosedCarriesAnIdempotentRequestOnceMoreOnANewOne)
{
    QTemporaryDir dir;
    const QByteArray data = randomBytes(300 * 1024);
    const QString file = writeFile(dir, QStringLiteral("photo.jpg"), "skipped" + data);
    struct Case
    {
        const char *name;
        QList<FakeReply> replies; // to the first request, then to each attempt of the second
        HttpFailure failure;
        QList<int> connections;
    };
    // {1, 1, 2} is the first request on 1, the second lost on 1, then repeated on 2. In the middle
    // row the peer closes right after its reply, the client sees that in time, and no attempt is
    // wasted. The last row stops at three records: there is no second retry.
    const Case cases[] = {
        // Dropped on arrival: to us like an idle connection the peer had just closed.
        {"closed under the next request", {FakeReply::raw(200, "ok"), FakeReply::drop(), FakeReply::raw(201, "stored")},
         HttpFailure::None, {1, 1, 2}},
        {"closed right after the reply", {FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                          FakeReply::raw(201, "stored")},
         HttpFailure::None, {1, 2}},
        {"the new connection fails too", {FakeReply::raw(200, "ok"), FakeReply::drop(), FakeReply::drop()},
         HttpFailure::ConnectionLost, {1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(true);
        ASSERT_TRUE(peer.start());
        // The replies are handed out one after another, whichever request asks, so the order in
        // the table decides what each attempt meets.
        peer.onSequence("PUT", QStringLiteral("/x"), c.replies);

        HttpRequest first = request(peer.url(QStringLiteral("/x")), "PUT");
        first.body = "one";
        ASSERT_FALSE(run(HttpClient::send(first)).isTransportFailure());

        // From a file range that has to be read again from its start.
        HttpRequest second = request(peer.url(QStringLiteral("/x")), "PUT");
        // Offset 7 skips the word "skipped". A retry has to return to that offset, not to the
        // file's start or to where the first attempt stopped reading.
        second.bodyFile = HttpBodyFile{file, 7, -1};
        const HttpResponse response = run(HttpClient::send(second));
        EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
        if (c.failure == HttpFailure::None) {
            EXPECT_EQ(response.status, 201);
            EXPECT_EQ(response.body, "stored");
        }
        const auto recorded = peer.requests();
        EXPECT_EQ(connectionsOf(recorded), c.connections);
        // Checked for the failing row as well: the last attempt must have brought the full body
        // even when its reply was lost.
        EXPECT_TRUE(recorded.last().body == data);
    }
}

// A request with side effects whose reply is lost may have been carried out: it is never sent
// again, whether the connection before it was kept alive or not. The same for a PUT sent once by
// the caller's choice.
TEST(HttpClient, ARequestWithSideEffectsIsSentOnceWhateverBecomesOfItsReply)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        HttpFailure failure;
        std::chrono::milliseconds timeout = 10s;
    };
    // Each row loses the reply in another way after the peer has taken the request. With three
    // methods and two connection choices this makes 24 runs, each with a new peer.
    const Case cases[] = {
        {"dropped", FakeReply::drop(), HttpFailure::ConnectionLost},
        {"garbage", FakeReply::garbage(), HttpFailure::ConnectionLost},
        {"cut short", FakeReply::truncated(QByteArray(2048, 'r')), HttpFailure::ConnectionLost},
        {"stalled", FakeReply::stall(), HttpFailure::TimedOut, 1s},
    };
    for (const Case &c : cases) {
        for (const QByteArray method : {"POST", "PATCH", "PUT"}) {
            // On a connection of its own, or on the kept one when the caller allows it.
            for (const bool reuse : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + method.constData() + (reuse ? " on the kept connection" : ""));
                FakePeer peer(true);
                ASSERT_TRUE(peer.start());
                peer.on("GET", QStringLiteral("/warm"), FakeReply::raw(200, "ok"));
                peer.on(method, QStringLiteral("/creations"), c.reply);
                // A kept connection to the same origin is there to be (wrongly) used.
                ASSERT_EQ(run(HttpClient::send(request(peer.url(QStringLiteral("/warm"))))).status, 200);

                HttpRequest post = request(peer.url(QStringLiteral("/creations")), method);
                post.body = R"({"title":"IMG_0001.jpg"})";
                post.timeout = c.timeout;
                // PUT is normally repeatable; sendOnce puts it under the same rule as POST and
                // PATCH, which need no flag.
                post.sendOnce = method == "PUT";
                post.reuseConnection = reuse;
                const HttpResponse response = run(HttpClient::send(post));
                EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
                // The request was recorded, so claiming that nothing was sent would invite the
                // caller to create the same thing twice.
                EXPECT_FALSE(response.nothingSent) << "it reached the peer";
                // Leaves time for a second attempt to arrive, so that the count of 1 below means
                // something.
                spin(50);
                const auto recorded = peer.requests(method, QStringLiteral("/creations"));
                ASSERT_EQ(recorded.size(), 1);
                // The warm-up GET took connection 1. Without permission the request must open
                // connection 2 although 1 is idle; with it, 1 is used and a loss there still
                // brings no retry.
                EXPECT_EQ(recorded[0].connection, reuse ? 1 : 2);
            }
        }
    }
}

// A failure says whether any of the request may have reached the peer: only a connection or a
// secure channel that was never made, or an end before the first byte was written, is "nothing
// sent". Whatever happens once the request is written, the peer may have acted on it.
TEST(HttpClient, AFailureSaysWhetherAnyOfTheRequestCanHaveLeft)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/warm"), FakeReply::raw(200, "ok"));
    peer.on("POST", QStringLiteral("/drop"), FakeReply::drop());
    peer.on("POST", QStringLiteral("/garbage"), FakeReply::garbage());
    peer.on("POST", QStringLiteral("/stall"), FakeReply::stall());
    FakePeer cutting(true);
    ASSERT_TRUE(cutting.start());
    cutting.cutHandshakes(1000);
    UntrustedServer untrusted;
    const quint16 untrustedPort = untrusted.listen();
    ASSERT_NE(untrustedPort, 0);
    // Takes the connection and never says a word: the secure channel is never made.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    FakePeer gone;
    ASSERT_TRUE(gone.start());
    const QUrl refused = gone.url(QStringLiteral("/x"));
    gone.stop();

    // beforeTheStart cancels before send() is called, and onceThePeerHasIt when the peer reports
    // the request: the same failure kind with opposite values of nothingSent.
    enum class Cancel { no, beforeTheStart, onceThePeerHasIt };
    struct Case
    {
        const char *name;
        QUrl url;
        HttpFailure failure;
        bool nothingSent;
        Cancel cancel = Cancel::no;
        // A short idle limit, on a connection already made, so that the limit is not reached in
        // a handshake.
        bool shortLimitOnAKeptConnection = false;
    };
    // A cut handshake and a refused certificate both fail before the channel exists, so the
    // request cannot have left. A stalled reply times out after the request went out, so there the
    // flag is false.
    const Case cases[] = {
        {"nothing listening", refused, HttpFailure::CannotConnect, true},
        {"handshake cut by the peer", cutting.url(QStringLiteral("/x")), HttpFailure::SecureConnectionFailed, true},
        {"certificate nobody trusts", QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(untrustedPort)),
         HttpFailure::SecureConnectionFailed, true},
        {"cancelled before the start", peer.url(QStringLiteral("/stall")), HttpFailure::Cancelled, true,
         Cancel::beforeTheStart},
        {"dropped once it arrived", peer.url(QStringLiteral("/drop")), HttpFailure::ConnectionLost, false},
        {"not HTTP back", peer.url(QStringLiteral("/garbage")), HttpFailure::ConnectionLost, false},
        {"no reply within the idle limit", peer.url(QStringLiteral("/stall")), HttpFailure::TimedOut, false, Cancel::no,
         true},
        {"cancelled once the peer has it", peer.url(QStringLiteral("/stall")), HttpFailure::Cancelled, false,
         Cancel::onceThePeerHasIt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest post = request(c.url, "POST");
        post.body = R"({"title":"IMG_0001.jpg"})";
        post.timeout = 60s;
        if (c.shortLimitOnAKeptConnection) {
            ASSERT_EQ(run(HttpClient::send(request(peer.url(QStringLiteral("/warm"))))).status, 200);
            // A POST would otherwise open its own connection, and the 300 ms would have to cover a
            // handshake too. If they ran out there, nothingSent would be true and the row would
            // fail.
            post.reuseConnection = true;
            post.timeout = 300ms;
        }
        if (c.cancel == Cancel::beforeTheStart)
            post.cancel.cancel();
        if (c.cancel == Cancel::onceThePeerHasIt)
            QObject::connect(&peer, &FakePeer::requestReceived, post.cancel.state(), [token = post.cancel] { token.cancel(); });
        const HttpResponse response = run(HttpClient::send(post));
        EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
        EXPECT_EQ(response.nothingSent, c.nothingSent);
    }

    // A secure channel that never comes ends at the idle limit, and nothing was sent.
    HttpRequest post = request(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort())), "POST");
    post.body = "{}";
    post.timeout = 300ms;
    const HttpResponse response = run(HttpClient::send(post));
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);
    EXPECT_TRUE(response.nothingSent);
}

// Four rules are tested: a bearer token is not taken to another origin, https never goes down to
// http, 303 changes a POST to a GET, and 307 repeats it as it was. A redirect that may not be
// followed comes back as the answer.
TEST(HttpClient, FollowsRedirectsOnlyWhereCredentialsAndSchemeStaySafe)
{
    FakePeer api(true);
    FakePeer other(true);
    FakePeer plain;
    ASSERT_TRUE(api.start());
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(plain.start());
    other.on("GET", QStringLiteral("/steal"), FakeReply::raw(200, "stolen"));
    plain.on("GET", QStringLiteral("/down"), FakeReply::raw(200, "in the clear"));
    api.on("GET", QStringLiteral("/away"), FakeReply::redirect(302, other.url(QStringLiteral("/steal")).toString()));
    // A relative target is resolved against the request's own URL and so stays in the same origin.
    api.on("GET", QStringLiteral("/moved"), FakeReply::redirect(301, QStringLiteral("/here")));
    api.on("GET", QStringLiteral("/here"), FakeReply::raw(200, "here"));
    api.on("GET", QStringLiteral("/downgrade"), FakeReply::redirect(302, plain.url(QStringLiteral("/down")).toString()));
    api.on("POST", QStringLiteral("/form"), FakeReply::redirect(303, QStringLiteral("/done")));
    api.on("GET", QStringLiteral("/done"), FakeReply::raw(200, "done"));
    api.on("POST", QStringLiteral("/keep"), FakeReply::redirect(307, QStringLiteral("/kept")));
    api.on("POST", QStringLiteral("/kept"), FakeReply::raw(201, "kept"));
    api.on("GET", QStringLiteral("/loop"), FakeReply::redirect(302, QStringLiteral("/loop")));

    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        bool bearer;
        int status;
        QByteArray body;
    };
    // The first and third rows ask for the same path: with the token the client stops at the 302,
    // and without it the client goes on to the other peer and gets its 200.
    const Case cases[] = {
        {"bearer stays home", "GET", QStringLiteral("/away"), true, 302, ""},
        {"bearer within the origin", "GET", QStringLiteral("/moved"), true, 200, "here"},
        {"no credentials, another origin", "GET", QStringLiteral("/away"), false, 200, "stolen"},
        {"never down to http", "GET", QStringLiteral("/downgrade"), false, 302, ""},
        {"303 goes on as a GET", "POST", QStringLiteral("/form"), false, 200, "done"},
        {"307 keeps the method and body", "POST", QStringLiteral("/keep"), false, 201, "kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r = request(api.url(c.path), c.method);
        if (c.method == "POST")
            r.body = "payload";
        if (c.bearer)
            r.header("Authorization", "Bearer secret");
        const HttpResponse response = run(HttpClient::send(r));
        EXPECT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // Of the two requests for /away only the one without credentials may arrive here, which makes
    // exactly one.
    EXPECT_EQ(other.count("GET", QStringLiteral("/steal")), 1);
    EXPECT_TRUE(plain.requests().isEmpty());
    // value(0) gives an empty record when there is none, so a request that never came fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(api.requests("GET", QStringLiteral("/here")).value(0).header("Authorization"), "Bearer secret");
    // Going on as a GET also means leaving the payload behind, while the 307 below must deliver it
    // a second time.
    EXPECT_TRUE(api.requests("GET", QStringLiteral("/done")).value(0).body.isEmpty());
    EXPECT_EQ(api.requests("POST", QStringLiteral("/kept")).value(0).body, "payload");

    // /loop redirects to itself, so the client has to give up by itself. It reports a failure with
    // status 0 and not the last 302.
    const HttpResponse loop = run(HttpClient::send(request(api.url(QStringLiteral("/loop")))));
    EXPECT_EQ(loop.failure, HttpFailure::Other);
    EXPECT_EQ(loop.status, 0);
}

// 24 uploads are in flight together and their replies come back out of order. Each task must still
// get the answer to its own request.
TEST(HttpClient, ParallelRequestsEachGetTheirOwnReply)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.onPrefix("PUT", QStringLiteral("/echo/"), [](const RecordedRequest &r) {
        // The reply names the request's path and body size, which identifies it. The delay follows
        // from the size: 1000 bytes for i = 0 gives 0 ms, 8919 for i = 1 gives 39 ms and 16838 for
        // i = 2 gives 38 ms, so later requests may finish before earlier ones.
        return FakeReply::raw(200, r.path.toUtf8() + ':' + QByteArray::number(r.body.size())).withDelay(std::chrono::milliseconds(r.body.size() % 40));
    });
    std::vector<QCoro::Task<HttpResponse>> tasks;
    for (int i = 0; i < 24; ++i) {
        HttpRequest put = request(peer.url(QStringLiteral("/echo/%1").arg(i)), "PUT");
        put.body = QByteArray(1000 + i * 7919, 'p');
        // A QCoro task starts running when it is created, so the requests are under way before the
        // second loop waits for the first of them.
        tasks.push_back(HttpClient::send(put));
    }
    for (int i = 0; i < 24; ++i) {
        // A task cannot be copied, so it is moved out of the vector. Waiting in order is enough,
        // as the others go on meanwhile.
        const HttpResponse response = run(std::move(tasks[i]));
        EXPECT_EQ(response.body, "/echo/" + QByteArray::number(i) + ':' + QByteArray::number(1000 + i * 7919));
    }
}

// The value holds characters with a meaning of their own in a URL. It is checked twice, as the
// encoded text of the URL and as what the peer decodes from it.
TEST(HttpClient, QueryValuesAreEncodedInFull)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/q"), FakeReply::raw(200, "{}"));
    const QUrl url = withQuery(peer.url(QStringLiteral("/q")),
                               {{QStringLiteral("tag_id"), QStringLiteral("a&b=c/d?e#f+g h%")},
                                {QStringLiteral("limit"), QStringLiteral("10")}});
    // Left as they are, & would start a new parameter and # would cut the query off, while + is
    // read as a space by many servers. Encoding them as %26, %23 and %2B, and the percent sign
    // itself as %25, keeps the value in one piece.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("tag_id=a%26b%3Dc%2Fd%3Fe%23f%2Bg%20h%25&limit=10"));
    run(HttpClient::send(request(url)));
    const auto recorded = peer.requests("GET", QStringLiteral("/q"));
    ASSERT_EQ(recorded.size(), 1);
    // The full round trip must give back the original text, which double encoding would not.
    EXPECT_EQ(recorded[0].query.queryItemValue(QStringLiteral("tag_id"), QUrl::FullyDecoded),
              QStringLiteral("a&b=c/d?e#f+g h%"));
    EXPECT_EQ(recorded[0].query.queryItemValue(QStringLiteral("limit")), QStringLiteral("10"));
}

// The three cases are a base without a path, a slash on both sides and a slash on neither; each
// must end up with one. The base's own /v1 is kept even when the added path starts with a slash,
// unlike in ordinary URL resolution, which would replace it.
TEST(HttpClient, AppendPathJoinsWithOneSlash)
{
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example")), QStringLiteral("/a/b")).toString(),
              QStringLiteral("https://api.example/a/b"));
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example/v1/")), QStringLiteral("/a")).toString(),
              QStringLiteral("https://api.example/v1/a"));
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example/v1")), QStringLiteral("a")).toString(),
              QStringLiteral("https://api.example/v1/a"));
}
