/*
 * Runs DirectHttpTransfer::send against FakePeer servers on the loopback interface and checks both
 * ends: the HttpResponse the caller gets and the requests the peer recorded. A typical test is a
 * table whose Case sets the peer's reply and the request's options; run() waits for the transfer,
 * then the outcome is compared. A transport failure is told by `failure` with status 0, while an
 * HTTP error such as 503 is an ordinary response. The connection tests depend on order: a first
 * request has to leave a connection behind before a second can use it, and a new peer per case
 * makes connection numbers start at 1.
 */
#include "fake_peer.h"
#include "test_util.h"

#include "core/common/direct_http_transfer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRandomGenerator>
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

// The fixed seed gives the same bytes for the same size in every run, so a failure can be
// repeated. bounded(256) yields 0 to 255, so zero bytes and line breaks occur in the body and a
// transfer that handled it as text would be caught.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

} // namespace

// The same checks run over TLS and plain HTTP, with the body in memory, in a device, or empty. The
// odd 3 bytes in 5 * 1024 * 1024 + 3 = 5242883 keep the size from being a multiple of any even
// block size, so a last partial block has to be sent too.
TEST(DirectHttpTransfer, PutsTheExactBodyWithProgressOnTheCallersThread)
{
    struct Case
    {
        const char *name;
        bool tls;
        qsizetype size;
        bool fromDevice;
    };
    const Case cases[] = {
        {"tls, 5 MB from memory", true, 5 * 1024 * 1024 + 3, false},
        {"plain, 700 KB from a device", false, 700 * 1024, true},
        {"tls, empty", true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(c.tls);
        ASSERT_TRUE(peer.start());
        // The route is registered under the decoded path, while the encoded form that went over
        // the wire is checked separately through rawPath below.
        peer.on("PUT", QStringLiteral("/bucket/a b.jpg"), FakeReply::raw(201, "stored", "text/plain").withHeader("ETag", "\"e1\""));

        const QByteArray data = randomBytes(c.size);
        // The query holds an encoded slash that has to arrive untouched. Decoding it to s/g or
        // encoding it again to s%252Fg would change a URL whose signature covers its exact text.
        HttpRequest put = request(peer.url(QStringLiteral("/bucket/a b.jpg?X-Amz-Signature=s%2Fg")), "PUT");
        if (c.fromDevice) {
            auto buffer = std::make_shared<QBuffer>();
            // The data must be set before open(), because QBuffer ignores setData() while it is
            // open.
            buffer->setData(data);
            buffer->open(QIODevice::ReadOnly);
            put.bodyDevice = buffer;
        } else {
            put.body = data;
        }
        put.header("Content-Type", "image/jpeg").header("x-amz-meta-imagewidth", "640");
        QList<qint64> sent;
        // The callback holds `c` and `sent` by reference, which is sound because run() below
        // returns before either goes out of scope. `total` must be the full body size from the
        // first call on, also when the body comes from a device.
        put.uploadProgress = [&](qint64 done, qint64 total) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_EQ(total, c.size);
            sent.append(done);
        };

        const HttpResponse response = run(DirectHttpTransfer::send(put));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.body, "stored");
        // The peer sent the name as ETag and it is looked up as etag, so the lookup has to ignore
        // case.
        EXPECT_EQ(response.headerValue("etag"), "\"e1\"");

        const auto recorded = peer.requests("PUT", QStringLiteral("/bucket/a b.jpg"));
        // Exactly one recorded request shows that the upload was not repeated behind the caller's
        // back.
        ASSERT_EQ(recorded.size(), 1);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
        EXPECT_TRUE(recorded[0].body == data);
        EXPECT_EQ(recorded[0].rawPath, QStringLiteral("/bucket/a%20b.jpg"));
        EXPECT_EQ(recorded[0].rawQuery, QStringLiteral("X-Amz-Signature=s%2Fg"));
        EXPECT_EQ(recorded[0].header("Content-Length"), QByteArray::number(c.size));
        EXPECT_EQ(recorded[0].header("Host"), "127.0.0.1:" + QByteArray::number(peer.port()));
        EXPECT_EQ(recorded[0].header("Content-Type"), "image/jpeg");
        EXPECT_EQ(recorded[0].header("x-amz-meta-imagewidth"), "640");
        // None of these may be added on the caller's behalf. A Transfer-Encoding header would also
        // contradict the Content-Length checked above.
        for (const QByteArray name : {"Authorization", "Origin", "Referer", "Transfer-Encoding"})
            EXPECT_FALSE(recorded[0].hasHeader(name)) << name.toStdString();

        // An empty body has no bytes to report, so the callback must stay silent. Otherwise the
        // counts may repeat but not go back, and the last one must equal the body size, or a
        // progress bar would never fill.
        if (c.size == 0) {
            EXPECT_TRUE(sent.isEmpty());
        } else {
            ASSERT_FALSE(sent.isEmpty());
            EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
            EXPECT_EQ(sent.last(), c.size);
        }
    }
}

// A reply's body may end by length, by chunks or by the connection closing, and the status must
// come out right in each form. A 503 or a 307 is an answer here, not a transport failure.
TEST(DirectHttpTransfer, ReadsStatusFirstWhateverTheBodyFraming)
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
    };
    // In the chunked case the sizes 4 and 5 give "Wiki" and "pedia", joined to "Wikipedia"; the
    // extension ;x=1 and the trailer must not leak into the body. In the interim case the 100 is
    // passed over and the 204 after it is the status returned.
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.on("PUT", QStringLiteral("/x"), c.reply);
        HttpRequest put = request(peer.url(QStringLiteral("/x")), "PUT");
        put.body = "body";
        const HttpResponse response = run(DirectHttpTransfer::send(put));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // The 307 pointed at this second peer, so an empty record proves that the redirect was handed
    // back and not followed.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Each case ends without a usable reply, and the response must then carry the right failure kind
// and status 0, even where a valid "200 OK" line had already arrived before the body went wrong.
TEST(DirectHttpTransfer, TransportFailuresHaveNoStatus)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    // The test certificate names 127.0.0.1 and localhost, not ::1: trusted, but not for that host.
    FakePeer misnamed(true);
    const quint16 misnamedPort = misnamed.listen(QHostAddress::LocalHostIPv6, 0);
    // Starting and stopping a peer yields a URL whose port was really assigned but no longer has a
    // listener, which makes the connection be refused.
    FakePeer gone;
    ASSERT_TRUE(gone.start());
    const QUrl refused = gone.url(QStringLiteral("/x"));
    gone.stop();

    struct Case
    {
        const char *name;
        FakeReply reply;
        HttpFailure failure;
        // An empty url means the case uses the shared peer's /x; the others bring an address of
        // their own, and their `reply` is then never asked for.
        QUrl url = {};
        qint64 maxBodyBytes = 64 * 1024;
    };
    // The chunk size 10000000000000000 is hexadecimal for 2^64, one more than an unsigned 64-bit
    // number holds, so a parser that wrapped round would read it as 0, the end of the body. The
    // twenty nines overflow in the same way as a decimal length. In the cap case a chunk of 6
    // bytes exceeds the limit of 5.
    const Case cases[] = {
        {"dropped", FakeReply::drop(), HttpFailure::ConnectionLost},
        {"not HTTP", FakeReply::garbage(), HttpFailure::ConnectionLost},
        {"body cut short", FakeReply::truncated(QByteArray(8192, 'a')), HttpFailure::ConnectionLost},
        {"bad chunk size", FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
         HttpFailure::ConnectionLost},
        {"conflicting lengths", FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"),
         HttpFailure::ConnectionLost},
        {"bad status line", FakeReply::verbatim("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"), HttpFailure::ConnectionLost},
        {"header without a colon", FakeReply::verbatim("HTTP/1.1 200 OK\r\nNoColon\r\nContent-Length: 0\r\n\r\n"),
         HttpFailure::ConnectionLost},
        {"chunk size past 64 bits",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nab\r\n"),
         HttpFailure::ConnectionLost},
        {"length past 64 bits", FakeReply::verbatim("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nab"),
         HttpFailure::ConnectionLost},
        {"chunked body over the cap",
         FakeReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n0\r\n\r\n"),
         HttpFailure::BodyTooLarge, {}, 5},
        {"nothing listening", FakeReply::drop(), HttpFailure::CannotConnect, refused},
        {"certificate for another host", FakeReply::drop(), HttpFailure::SecureConnectionFailed,
         QUrl(QStringLiteral("https://[::1]:%1/x").arg(misnamedPort))},
        {"not http or https", FakeReply::drop(), HttpFailure::Other, QUrl(QStringLiteral("ftp://127.0.0.1/x"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // listen() gave port 0 when the IPv6 address could not be used. The test on the failure
        // kind picks out the one case that needs that port.
        if (c.failure == HttpFailure::SecureConnectionFailed && misnamedPort == 0)
            continue; // no IPv6 loopback here
        peer.on("PUT", QStringLiteral("/x"), c.reply);
        HttpRequest put = request(c.url.isEmpty() ? peer.url(QStringLiteral("/x")) : c.url, "PUT");
        put.body = QByteArray(1000, 'b');
        put.maxBodyBytes = c.maxBodyBytes;
        const HttpResponse response = run(DirectHttpTransfer::send(put));
        EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
        EXPECT_EQ(response.status, 0);
        // Failures of kind Other are left out because their text need not be the general one for
        // the kind.
        if (c.failure != HttpFailure::Other) {
            EXPECT_EQ(response.failureDescription, HttpClient::describe(c.failure));
        }
    }
    EXPECT_EQ(HttpClient::describe(HttpFailure::ConnectionLost), QStringLiteral("The network connection was lost."));
    EXPECT_EQ(HttpClient::describe(HttpFailure::CannotConnect), QStringLiteral("Could not connect to the server."));
}

TEST(DirectHttpTransfer, TimeoutsAndCancellationEndAStalledRequest)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("PUT", QStringLiteral("/stall"), FakeReply::stall());
    // Builds a request that the peer takes and never answers. The 60 s idle limit is far longer
    // than the limits set below, so whichever limit or cancellation a test adds is what ends the
    // request.
    const auto stalled = [&] {
        HttpRequest put = request(peer.url(QStringLiteral("/stall")), "PUT");
        put.body = QByteArray(300 * 1024, 's');
        put.timeout = 60s;
        return put;
    };

    HttpRequest idle = stalled();
    idle.timeout = 150ms;
    HttpResponse response = run(DirectHttpTransfer::send(idle));
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);
    EXPECT_EQ(response.failureDescription, QStringLiteral("The request timed out."));

    // Here the idle limit stays at 60 s, so a quick TimedOut can come only from the limit on the
    // whole transfer.
    HttpRequest whole = stalled();
    whole.totalTimeout = 150ms;
    response = run(DirectHttpTransfer::send(whole));
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);

    // Cancelled once the server holds the whole request: nothing else would end it for a minute.
    HttpRequest cancelled = stalled();
    // The lambda holds a copy of the token, and cancelling that copy has to reach the transfer:
    // the two share one state. The state object is also the connection's context, which ties the
    // connection to its lifetime.
    QObject::connect(&peer, &FakePeer::requestReceived, cancelled.cancel.state(), [token = cancelled.cancel] { token.cancel(); });
    response = run(DirectHttpTransfer::send(cancelled));
    EXPECT_EQ(response.failure, HttpFailure::Cancelled);
    EXPECT_EQ(response.failureDescription, QStringLiteral("cancelled"));
    EXPECT_EQ(response.status, 0);

    // Cancelled before the start: nothing is sent.
    peer.clearRequests();
    HttpRequest early = stalled();
    early.cancel.cancel();
    EXPECT_EQ(run(DirectHttpTransfer::send(early)).failure, HttpFailure::Cancelled);
    // Gives a request sent by mistake time to arrive, since checking at once could pass before the
    // peer had seen it.
    spin(50);
    EXPECT_TRUE(peer.requests().isEmpty());
}

// The peer is destroyed from inside the progress callback, while the body is still being written.
// The caller must get ConnectionLost and not a hang or a made-up status.
TEST(DirectHttpTransfer, PeerGoingAwayMidUploadIsALostConnection)
{
    auto peer = std::make_unique<FakePeer>(true);
    ASSERT_TRUE(peer->start());
    peer->on("PUT", QStringLiteral("/x"), FakeReply::raw(200, {}));
    HttpRequest put = request(peer->url(QStringLiteral("/x")), "PUT");
    // 16 MB is meant to be far more than the buffers between the two sides take in, so the upload
    // is still under way at the first progress call.
    put.body = QByteArray(16 * 1024 * 1024, 'd');
    put.timeout = 10s;
    qint64 sentWhenDropped = -1;
    put.uploadProgress = [&](qint64 sent, qint64) {
        // Later progress calls may still come after the reset; the check keeps the first count and
        // avoids a second reset.
        if (peer) {
            sentWhenDropped = sent;
            peer.reset();
        }
    };
    const HttpResponse response = run(DirectHttpTransfer::send(put));
    // A drop at the full size would test a lost reply instead of a broken upload.
    EXPECT_LT(sentWhenDropped, put.body.size());
    EXPECT_EQ(response.failure, HttpFailure::ConnectionLost);
    EXPECT_EQ(response.failureDescription, QStringLiteral("The network connection was lost."));
    EXPECT_EQ(response.status, 0);
}

// A line break in a header would end it early and start another: the first value would add a line
// "X-Injected: 1". The second pair does the same through the name, with a bare \n. Both must fail
// before a byte leaves.
TEST(DirectHttpTransfer, LineBreaksInTheHeadAreRefusedBeforeSending)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    // The first element spells out the pair type, which the braced second element is then
    // converted to.
    for (const auto &[name, value] : {std::pair<QByteArray, QByteArray>{"Content-Type", "image/jpeg\r\nX-Injected: 1"},
                                      {"X-A\nX-Injected", "1"}}) {
        HttpRequest put = request(peer.url(QStringLiteral("/x")), "PUT");
        put.body = "abc";
        put.header(name, value);
        const HttpResponse response = run(DirectHttpTransfer::send(put));
        EXPECT_EQ(response.failure, HttpFailure::Other) << name.toStdString();
    }
    spin(50);
    EXPECT_TRUE(peer.requests().isEmpty());
}

// The peer numbers its connections, so the second request's number tells whether the first one's
// connection was used again. Reuse needs a reply read to its end: leftover bytes would be taken
// for the start of the next reply.
TEST(DirectHttpTransfer, ReusesAConnectionOnlyAfterAReplyReadToItsEnd)
{
    struct Case
    {
        const char *name;
        bool tls;
        FakeReply first;
        bool reused;
        qint64 maxBodyBytes = -1;
        std::chrono::milliseconds timeout = 60s;
        bool cancel = false;
    };
    // Over the cap, 4096 bytes come back against a limit of 10, so the rest is still on the way
    // when the transfer ends. After a time-out or a cancellation the reply is still owed, which
    // makes that connection just as unfit.
    const Case cases[] = {
        {"https", true, FakeReply::raw(200, "ok"), true},
        {"http", false, FakeReply::raw(200, "ok"), true},
        {"no body", true, FakeReply::raw(204, {}, {}), true},
        {"peer says close", true, FakeReply::raw(200, "ok").withHeader("Connection", "close"), false},
        {"body left unread over the cap", true, FakeReply::raw(200, QByteArray(4096, 'x')), false, 10},
        {"timed out", true, FakeReply::stall(), false, -1, 150ms},
        {"cancelled", true, FakeReply::stall(), false, -1, 60s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(c.tls);
        ASSERT_TRUE(peer.start());
        peer.on("PUT", QStringLiteral("/first"), c.first);
        peer.on("PUT", QStringLiteral("/second"), FakeReply::raw(201, "second"));

        HttpRequest first = request(peer.url(QStringLiteral("/first")), "PUT");
        first.body = "one";
        first.maxBodyBytes = c.maxBodyBytes;
        first.timeout = c.timeout;
        if (c.cancel)
            QObject::connect(&peer, &FakePeer::requestReceived, first.cancel.state(), [token = first.cancel] { token.cancel(); });
        // The result is dropped because several cases end the first request in a failure on
        // purpose; what counts is the connection it leaves.
        run(DirectHttpTransfer::send(first));

        HttpRequest second = request(peer.url(QStringLiteral("/second")), "PUT");
        second.body = "two";
        const HttpResponse response = run(DirectHttpTransfer::send(second));
        ASSERT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
        EXPECT_EQ(response.body, "second");

        const auto recorded = peer.requests();
        // Two records in total also rule out a hidden retry, which would add a third.
        ASSERT_EQ(recorded.size(), 2);
        EXPECT_EQ(recorded[0].connection, 1);
        EXPECT_EQ(recorded[1].connection, c.reused ? 1 : 2);
        EXPECT_EQ(recorded[1].body, "two");
    }
}

// `connections` lists the connection of every request the peer recorded. {1, 1, 2} means the first
// request used 1, the second was tried on 1, dropped, and sent again on 2. {1, 2} means the closed
// connection was noticed before anything was written to it.
TEST(DirectHttpTransfer, AKeptConnectionThePeerClosedIsRetriedOnceOnANewOne)
{
    const QByteArray data = randomBytes(300 * 1024);
    struct Case
    {
        const char *name;
        QList<FakeReply> replies; // to the first request, then to each attempt of the second
        HttpFailure failure;
        QList<int> connections;
    };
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
        // Replies are used up in order across both requests, so the third entry is reached only by
        // a retry.
        peer.onSequence("PUT", QStringLiteral("/x"), c.replies);

        HttpRequest first = request(peer.url(QStringLiteral("/x")), "PUT");
        first.body = "one";
        ASSERT_FALSE(run(DirectHttpTransfer::send(first)).isTransportFailure());

        // From a device that has to be read again from where it stood.
        auto buffer = std::make_shared<QBuffer>();
        // "skipped" is 7 bytes long and the device is moved past it. A retry that rewound to 0
        // instead of 7 would send those bytes too and fail the last check.
        buffer->setData("skipped" + data);
        buffer->open(QIODevice::ReadOnly);
        buffer->seek(7);
        HttpRequest second = request(peer.url(QStringLiteral("/x")), "PUT");
        second.bodyDevice = buffer;
        const HttpResponse response = run(DirectHttpTransfer::send(second));
        EXPECT_EQ(response.failure, c.failure) << response.failureDescription.toStdString();
        if (c.failure == HttpFailure::None) {
            EXPECT_EQ(response.status, 201);
            EXPECT_EQ(response.body, "stored");
        }

        const auto recorded = peer.requests();
        QList<int> connections;
        for (const RecordedRequest &r : recorded)
            connections.append(r.connection);
        EXPECT_EQ(connections, c.connections);
        // The last attempt must carry the whole 300 KB again, not just what the dropped attempt
        // had left unread.
        EXPECT_TRUE(recorded.last().body == data);
    }
}
