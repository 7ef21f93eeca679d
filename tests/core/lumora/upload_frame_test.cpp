/*
 * Tests the lower layer of the Lumora client: request headers and timeouts, retries, redirects,
 * reading of messages from reply bodies, and error texts. The fixture pairs a local fake HTTP
 * peer, which replays set replies and records requests, with a manual clock that records the retry
 * pauses. The tests after the fixture call static readers and error factories directly and need
 * neither. A reply with an error status still counts as a successful request at this level; only
 * failures to get a reply become errors.
 */
#include "fake_peer.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/lumora/lumora_upload_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;
using Kind = LumoraUploadError::Kind;

namespace {

// Accepts an object or an array at the top level. Text that is neither gives an empty array, so a
// typo in a test row shows up as a value not found.
QJsonValue parse(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

class UploadFrameTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    LumoraUploadService service() const
    {
        return LumoraUploadService(peer.url(), QStringLiteral("https://www.lumora.example"));
    }

    ManualClock clock;
    FakePeer peer{true};
};

} // namespace

// Checks which side wins when a header is set twice: the caller's extras replace the default
// Accept, but a request with a body is sent as application/json whatever the extras say.
TEST_F(UploadFrameTest, RequestSendsFixedHeadersThatExtrasAndBodyOverride)
{
    peer.on("POST", QStringLiteral("/x"), FakeReply::json(418, QJsonObject{{QStringLiteral("a"), 1}}));
    // The lower-case content-type is deliberate. Header names don't depend on case, so it has to
    // be replaced by the JSON type, not sent beside it.
    const auto withBody = run(service().request(peer.url(QStringLiteral("/x")), "POST", QByteArray(R"({"k":1})"),
                                                QStringLiteral("tok"),
                                                {{"Accept", "text/csv"}, {"content-type", "text/plain"}}, 60));
    ASSERT_TRUE(withBody.ok());
    EXPECT_EQ(withBody->status, 418); // not judged here
    EXPECT_EQ(withBody->body, R"({"a":1})");
    const auto sent = peer.requests().last();
    EXPECT_EQ(sent.header("Accept"), "text/csv");
    EXPECT_EQ(sent.header("Origin"), "https://www.lumora.example");
    EXPECT_EQ(sent.header("Referer"), "https://www.lumora.example/");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"k":1})");

    peer.on("GET", QStringLiteral("/x"), FakeReply::json(200, QJsonObject{}));
    ASSERT_TRUE(run(service().request(peer.url(QStringLiteral("/x")), "GET", std::nullopt, QStringLiteral("tok"),
                                      {{"Content-Type", "text/plain"}}, 60))
                    .ok());
    const auto get = peer.requests().last();
    EXPECT_EQ(get.header("Accept"), "application/json, text/plain, */*");
    // Without a body the caller's Content-Type is kept, and Accept falls back to the default
    // because the extras don't set it.
    EXPECT_EQ(get.header("Content-Type"), "text/plain");

    // A timeout of 0.2 seconds is raised to the minimum of one second, while the total limit is
    // 900 seconds. An empty token still produces an Authorization header with nothing after
    // "Bearer ".
    const HttpRequest built = service().makeRequest(peer.url(), "GET", std::nullopt, QString(), {}, 0.2);
    EXPECT_EQ(built.timeout, 1000ms);
    EXPECT_EQ(built.totalTimeout, 900s);
    EXPECT_EQ(built.headerValue("Authorization"), "Bearer ");
}

// Checks how many requests are made, how long the pauses are, and that the final reply is handed
// back even when its status is still an error.
TEST_F(UploadFrameTest, TransientRetryPausesAndReturnsTheLastReply)
{
    struct Case
    {
        int maxAttempts;
        QList<int> statuses;
        int requests;
        QList<std::chrono::milliseconds> sleeps;
        int status;
    };
    // A limit of 0 still makes one request. Pauses fall between attempts and double from 500 to
    // 1000 ms, so three attempts have two. After three 502 replies the caller gets the last 502,
    // and a 404 is returned at once, leaving the 200 behind it unused.
    const Case cases[] = {
        {0, {503}, 1, {}, 503},
        {1, {503}, 1, {}, 503},
        {3, {503, 503, 200}, 3, {500ms, 1000ms}, 200},
        {3, {502, 502, 502}, 3, {500ms, 1000ms}, 502},
        {3, {404, 200}, 1, {}, 404},
    };
    for (const Case &c : cases) {
        QList<FakeReply> replies;
        for (int status : c.statuses)
            replies.append(FakeReply::json(status, QJsonObject{{QStringLiteral("n"), status}}));
        peer.onSequence("POST", QStringLiteral("/r"), replies);
        // The peer and the clock are shared by all cases, so both logs are emptied before each one
        // to make the counts its own.
        peer.clearRequests();
        clock.sleeps.clear();
        const auto reply = run(service().requestWithTransientRetry(peer.url(QStringLiteral("/r")), "POST",
                                                                   QByteArray("{}"), QStringLiteral("t"), {},
                                                                   c.maxAttempts));
        ASSERT_TRUE(reply.ok()) << c.maxAttempts;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(peer.count("POST", QStringLiteral("/r")), c.requests);
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
}

// Here no reply arrives at all, so the outcome is an error and not a status, yet the attempts and
// pauses are the same as for a 503.
TEST_F(UploadFrameTest, TransportFailuresAreRetriedUntilCancelled)
{
    // Starting and then stopping a second peer yields a well-formed address with nobody listening,
    // so the connection fails without a fixed port number.
    FakePeer gone{true};
    ASSERT_TRUE(gone.start());
    const QUrl unreachable = gone.url(QStringLiteral("/r"));
    gone.stop();
    const auto failed = run(service().requestWithTransientRetry(unreachable, "POST", QByteArray("{}"),
                                                                QStringLiteral("t"), {}, 3));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, Kind::network);
    EXPECT_TRUE(failed.error().errorDescription().startsWith(QStringLiteral("Koneksi Lumora gagal: ")));
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{500ms, 1000ms}));

    // A cancelled pause ends the loop: cancellation is not transient.
    CancellationToken cancel;
    // The token is cancelled before the call, so no request reaches the peer. One pause is
    // recorded, and it ends the loop as cancelled instead of leading to a second attempt.
    cancel.cancel();
    clock.sleeps.clear();
    const auto cancelled = run(service().requestWithTransientRetry(peer.url(QStringLiteral("/r")), "POST",
                                                                   QByteArray("{}"), QStringLiteral("t"), {}, 3, cancel));
    EXPECT_EQ(cancelled.error().kind, Kind::cancelled);
    EXPECT_EQ(clock.sleeps.size(), 1);
    EXPECT_EQ(peer.requests().size(), 0);
}

// Following the redirect would hand the bearer token to another server. The 307 itself is
// returned, so the caller sees a status that is not a success.
TEST_F(UploadFrameTest, BearerCallsDoNotFollowRedirectsToAnotherOrigin)
{
    FakePeer elsewhere{true};
    ASSERT_TRUE(elsewhere.start());
    // The target would answer with 200, so a followed redirect would show up both in the status
    // and in this peer's request log.
    elsewhere.on("GET", QStringLiteral("/steal"), FakeReply::json(200, QJsonObject{}));
    peer.on("GET", QStringLiteral("/x"), FakeReply::redirect(307, elsewhere.url(QStringLiteral("/steal")).toString()));
    const auto reply = run(service().request(peer.url(QStringLiteral("/x")), "GET", std::nullopt, QStringLiteral("secret"),
                                             {}, 60));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 307);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Covers the search for a message in parsed JSON and the two functions that turn a raw reply body
// into text.
TEST(UploadReaders, FindStringValueAndMessageExtractors)
{
    const QStringList keys{QStringLiteral("message"), QStringLiteral("error"), QStringLiteral("detail")};
    struct Case
    {
        const char *json;
        std::optional<QString> found;
    };
    // Text is returned untrimmed, but a blank value is skipped and the search goes on inside
    // nested values. Keys on the current level come before deeper ones, so "outer" wins over
    // "deep". Numbers become text, while null and an object under a matching key don't count as
    // text.
    const Case cases[] = {
        {R"({"message":"  spaced  "})", QStringLiteral("  spaced  ")},
        {R"({"message":"  ","nested":{"detail":"inner"}})", QStringLiteral("inner")},
        {R"({"error":42})", QStringLiteral("42")},
        {R"({"data":{"message":"deep"},"detail":"outer"})", QStringLiteral("outer")},
        {R"([{"x":1},{"error":"second"}])", QStringLiteral("second")},
        {R"({"message":{"text":"no"},"error":null})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LumoraUploadService::findStringValue(keys, parse(c.json)), c.found) << c.json;
    // A string that happens to contain JSON is not parsed again.
    EXPECT_EQ(LumoraUploadService::findStringValue(keys, QJsonValue(QStringLiteral(R"({"message":"x"})"))), std::nullopt);

    const QString longText(5000, QLatin1Char('a'));
    struct MessageCase
    {
        QByteArray body;
        std::optional<QString> http;
        std::optional<QString> safe;
    };
    // safeHTTPMessage falls back to the trimmed body when the JSON holds no usable message, while
    // safeMessage returns nothing then. The long row is trimmed before it is cut: 5000 letters
    // give exactly 4000, with no leading spaces among them. Blank bodies and bytes that are not
    // valid UTF-8 give nothing from either.
    const MessageCase messages[] = {
        {R"({"data":{"message":"rusak"}})", QStringLiteral("rusak"), QStringLiteral("rusak")},
        {"  " + longText.toUtf8() + "\n", longText.left(4000), std::nullopt},
        {R"({"message":""})", QStringLiteral(R"({"message":""})"), std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" \n\t ", std::nullopt, std::nullopt},
        {"plain text", QStringLiteral("plain text"), std::nullopt},
        {"\xff\xfe", std::nullopt, std::nullopt},
    };
    for (const MessageCase &m : messages) {
        EXPECT_EQ(LumoraUploadService::safeHTTPMessage(m.body), m.http) << m.body.left(40).toStdString();
        EXPECT_EQ(LumoraUploadService::safeMessage(m.body), m.safe) << m.body.left(40).toStdString();
    }

    // The length is given because the data starts with a NUL. Each byte becomes two lower-case
    // digits, so 0x0f keeps its leading zero.
    EXPECT_EQ(trovaraFastHex(QByteArray("\x00\xab\x0f", 3)), QStringLiteral("00ab0f"));
    EXPECT_EQ(trovaraFastHex(QByteArray()), QString());
}

// Ties each error's user-visible text to whether it may be retried.
TEST(UploadErrors, DescriptionsAndTransientCases)
{
    struct Case
    {
        LumoraUploadError error;
        QString description;
        bool transient;
    };
    // Statuses 429 and 503 are transient but 501 is not, so the decision isn't made for the whole
    // 5xx range. Timeouts and lost connections can be retried, whereas a failed TLS setup and a
    // cancellation are final. A transport error shows its text unchanged, while a network error
    // puts "Koneksi Lumora gagal: " in front.
    const Case cases[] = {
        {LumoraUploadError::http(503, QStringLiteral("Upload ke storage ditolak.")),
         QStringLiteral("Lumora HTTP 503: Upload ke storage ditolak."), true},
        {LumoraUploadError::http(429, QStringLiteral("x")), QStringLiteral("Lumora HTTP 429: x"), true},
        {LumoraUploadError::http(501, QStringLiteral("x")), QStringLiteral("Lumora HTTP 501: x"), false},
        {LumoraUploadError::invalidResponse(QStringLiteral("Respons bukan HTTP.")),
         QStringLiteral("Respons Lumora tidak valid: Respons bukan HTTP."), false},
        {LumoraUploadError::network(HttpClient::describe(HttpFailure::TimedOut)),
         QStringLiteral("Koneksi Lumora gagal: Waktu permintaan habis."), true},
        {LumoraUploadError::videoIdentityMismatch(QStringLiteral("m1"), QStringLiteral("m2")),
         QStringLiteral("Identitas member Lumora tidak cocok. Session=m1, video=m2. Upload video dihentikan agar tidak "
                        "membuat video pada akun yang salah."),
         false},
        {LumoraUploadError::invalidFile(), QStringLiteral("File foto tidak valid."), false},
        {LumoraUploadError::imageReadFailed(), QStringLiteral("Foto tidak dapat dibaca atau dikonversi ke JPEG."), false},
        {LumoraUploadError::missingLocation(), QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid."),
         false},
        {LumoraUploadError::missingCurrency(),
         QStringLiteral("Currency ID Lumora tidak ditemukan dari session, fee response, maupun self-account. Upload "
                        "dihentikan agar tidak memakai currency ID tebakan."),
         false},
        {LumoraUploadError::missingUploadURL(), QStringLiteral("Lumora tidak memberikan upload URL."), false},
        {LumoraUploadError::missingUploadKey(), QStringLiteral("Lumora tidak memberikan upload key."), false},
        {LumoraUploadError::transport(HttpFailure::ConnectionLost, HttpClient::describe(HttpFailure::ConnectionLost)),
         QStringLiteral("Koneksi jaringan terputus."), true},
        {LumoraUploadError::transport(HttpFailure::SecureConnectionFailed, QStringLiteral("tls")), QStringLiteral("tls"),
         false},
        {LumoraUploadError::cancelled(), QStringLiteral("Upload dibatalkan."), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(LumoraUploadService::isTransientNetworkFailure(c.error), c.transient) << c.description.toStdString();
    }
    // The upload queue lowers its concurrency on these markers, matched in lower case.
    EXPECT_TRUE(cases[0].description.toLower().contains(QLatin1String("http 503")));
}
