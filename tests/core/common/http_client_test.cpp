#include "fake_peer.h"
#include "test_util.h"

#include "core/common/http_client.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

HttpRequest get(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

} // namespace

TEST(HttpClient, StatusFirstForErrorRepliesOverTls)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/x"), FakeReply::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}}));
    const HttpResponse response = run(HttpClient::send(get(peer.url(QStringLiteral("/x")))));
    EXPECT_FALSE(response.isTransportFailure()) << response.failureDescription.toStdString();
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, QByteArray(R"({"message":"busy"})"));
    EXPECT_FALSE(response.isSuccess());
}

TEST(HttpClient, SendsMethodHeadersAndBody)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("PUT", QStringLiteral("/up"), FakeReply::raw(201, "done", "text/plain"));
    HttpRequest request = get(peer.url(QStringLiteral("/up")));
    request.method = "PUT";
    request.body = QByteArray(300 * 1024, 'x');
    request.header("Content-Type", "image/jpeg").header("X-Trace", "1");
    qint64 lastSent = 0;
    request.uploadProgress = [&](qint64 sent, qint64 total) {
        EXPECT_EQ(total, 300 * 1024);
        lastSent = sent;
    };
    const HttpResponse response = run(HttpClient::send(request));
    ASSERT_EQ(response.status, 201);
    EXPECT_EQ(lastSent, 300 * 1024);
    const auto recorded = peer.requests("PUT", QStringLiteral("/up"));
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].header("Content-Type"), "image/jpeg");
    EXPECT_EQ(recorded[0].header("X-Trace"), "1");
    EXPECT_EQ(recorded[0].body.size(), 300 * 1024);
}

TEST(HttpClient, TransportFailuresHaveNoStatus)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/drop"), FakeReply::drop());
    peer.on("GET", QStringLiteral("/garbage"), FakeReply::garbage());
    peer.on("GET", QStringLiteral("/half"), FakeReply::truncated(QByteArray(4096, 'a')));

    for (const QString path : {QStringLiteral("/drop"), QStringLiteral("/garbage"), QStringLiteral("/half")}) {
        const HttpResponse response = run(HttpClient::send(get(peer.url(path))));
        EXPECT_TRUE(response.isTransportFailure()) << path.toStdString();
        EXPECT_EQ(response.status, 0) << path.toStdString();
        EXPECT_FALSE(response.failureDescription.isEmpty());
    }

    // Nothing listens on a port that was just released.
    FakePeer gone;
    ASSERT_TRUE(gone.start());
    const QUrl url = gone.url(QStringLiteral("/"));
    gone.stop();
    const HttpResponse refused = run(HttpClient::send(get(url)));
    EXPECT_EQ(refused.failure, HttpFailure::CannotConnect);
}

TEST(HttpClient, IdleAndTotalTimeouts)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/stall"), FakeReply::stall());

    HttpRequest idle = get(peer.url(QStringLiteral("/stall")));
    idle.timeout = 150ms;
    HttpResponse response = run(HttpClient::send(idle));
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);
    EXPECT_TRUE(response.failureDescription.contains(QLatin1String("timed out")));

    HttpRequest total = get(peer.url(QStringLiteral("/stall")));
    total.timeout = 10s;
    total.totalTimeout = 150ms;
    response = run(HttpClient::send(total));
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);
}

TEST(HttpClient, BodyCapIsEnforcedWhileReadingAndExactSizeAccepted)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/exact"), FakeReply::raw(200, QByteArray(2 * 1024 * 1024, 'a')));
    peer.on("GET", QStringLiteral("/over"), FakeReply::raw(200, QByteArray(2 * 1024 * 1024 + 1, 'a')));

    HttpRequest exact = get(peer.url(QStringLiteral("/exact")));
    exact.maxBodyBytes = 2 * 1024 * 1024;
    const HttpResponse ok = run(HttpClient::send(exact));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body.size(), 2 * 1024 * 1024);

    HttpRequest over = get(peer.url(QStringLiteral("/over")));
    over.maxBodyBytes = 2 * 1024 * 1024;
    const HttpResponse tooLarge = run(HttpClient::send(over));
    EXPECT_EQ(tooLarge.failure, HttpFailure::BodyTooLarge);
    EXPECT_TRUE(tooLarge.body.isEmpty());
}

TEST(HttpClient, CancellationAbortsTheReplyInFlight)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/stall"), FakeReply::stall());
    HttpRequest request = get(peer.url(QStringLiteral("/stall")));
    CancellationToken token;
    request.cancel = token;
    QTimer::singleShot(50, [token] { token.cancel(); });
    const HttpResponse response = run(HttpClient::send(request));
    EXPECT_EQ(response.failure, HttpFailure::Cancelled);
    EXPECT_EQ(response.failureDescription, QStringLiteral("cancelled"));

    // Already cancelled: nothing is sent.
    peer.clearRequests();
    const HttpResponse early = run(HttpClient::send(request));
    EXPECT_EQ(early.failure, HttpFailure::Cancelled);
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST(HttpClient, BearerRequestsNeverFollowRedirectsToAnotherOrigin)
{
    FakePeer api;
    FakePeer other;
    ASSERT_TRUE(api.start());
    ASSERT_TRUE(other.start());
    other.on("GET", QStringLiteral("/steal"), FakeReply::raw(200, "stolen"));
    api.on("GET", QStringLiteral("/away"), FakeReply::redirect(302, other.url(QStringLiteral("/steal")).toString()));
    api.on("GET", QStringLiteral("/moved"), FakeReply::redirect(301, api.url(QStringLiteral("/here")).toString()));
    api.on("GET", QStringLiteral("/here"), FakeReply::raw(200, "here"));

    HttpRequest away = get(api.url(QStringLiteral("/away")));
    away.header("Authorization", "Bearer secret");
    const HttpResponse refused = run(HttpClient::send(away));
    EXPECT_EQ(refused.status, 302);
    EXPECT_FALSE(refused.isTransportFailure());
    EXPECT_TRUE(other.requests().isEmpty());

    HttpRequest moved = get(api.url(QStringLiteral("/moved")));
    moved.header("Authorization", "Bearer secret");
    const HttpResponse followed = run(HttpClient::send(moved));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "here");
    EXPECT_EQ(api.requests("GET", QStringLiteral("/here")).value(0).header("Authorization"), "Bearer secret");

    // Without credentials a redirect elsewhere is followed.
    const HttpResponse plain = run(HttpClient::send(get(api.url(QStringLiteral("/away")))));
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "stolen");
}

TEST(HttpClient, QueryValuesAreEncodedInFull)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/q"), FakeReply::raw(200, "{}"));
    const QUrl url = withQuery(peer.url(QStringLiteral("/q")),
                               {{QStringLiteral("tag_id"), QStringLiteral("a&b=c/d?e#f+g h%")},
                                {QStringLiteral("limit"), QStringLiteral("10")}});
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("tag_id=a%26b%3Dc%2Fd%3Fe%23f%2Bg%20h%25&limit=10"));
    run(HttpClient::send(get(url)));
    const auto recorded = peer.requests("GET", QStringLiteral("/q"));
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].query.queryItemValue(QStringLiteral("tag_id"), QUrl::FullyDecoded),
              QStringLiteral("a&b=c/d?e#f+g h%"));
    EXPECT_EQ(recorded[0].query.queryItemValue(QStringLiteral("limit")), QStringLiteral("10"));
}

TEST(HttpClient, AppendPathJoinsWithOneSlash)
{
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example")), QStringLiteral("/a/b")).toString(),
              QStringLiteral("https://api.example/a/b"));
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example/v1/")), QStringLiteral("/a")).toString(),
              QStringLiteral("https://api.example/v1/a"));
    EXPECT_EQ(appendPath(QUrl(QStringLiteral("https://api.example/v1")), QStringLiteral("a")).toString(),
              QStringLiteral("https://api.example/v1/a"));
}
