/*
 * Exercises the two network steps of an upload, asking for an upload link and putting the bytes
 * into storage, against a local FakePeer. Each fixture test scripts the peer's replies, runs a
 * step to its end through link() or put(), and then inspects the outcome, the recorded requests or
 * the pauses noted by the ManualClock. Both keep their records across calls within a test, so they
 * are cleared in between where exact counts matter. The last test needs no peer and checks how a
 * signed address decides a header.
 */
#include "fake_peer.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;
using Kind = LumoraUploadError::Kind;

namespace {

const QString kLink = QStringLiteral("/gs/v3/creations/link");
const QString kStorage = QStringLiteral("/bucket/obj.jpg");

QJsonObject obj(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

class UploadTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    LumoraUploadService service() const
    {
        return LumoraUploadService(peer.url(), QStringLiteral("https://www.lumora.example"));
    }
    // The fixed arguments reappear in the expected request body of the first test, 640, 480 and
    // 1234 included, so the two have to change together.
    LumoraUploadService::Outcome<UploadLink> link()
    {
        return run(service().requestUploadLink(640, 480, 1234, QStringLiteral("0123456789abcdef0123456789abcdef"),
                                               QStringLiteral("a.jpg"), QStringLiteral("jpg"), QStringLiteral("tok")));
    }
    LumoraUploadService::Outcome<void> put(const QByteArray &data, QList<double> *progress = nullptr,
                                           CancellationToken cancel = CancellationToken::none())
    {
        return run(service().putBinary(
            data, peer.url(kStorage + QStringLiteral("?X-Amz-Signature=abc")), 640, 480, QStringLiteral("image/jpeg"),
            [progress](double f) {
                // Progress has to arrive on the application object's thread; this is checked even
                // when the caller passes no list to fill.
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                if (progress)
                    progress->append(f);
            },
            cancel));
    }

    // The service is not handed this clock, yet the pauses between its attempts land in sleeps, so
    // the clock has to exist while calls run.
    ManualClock clock;
    FakePeer peer{true};
};

} // namespace

TEST_F(UploadTransferTest, LinkRequestBodyAndReplyKeys)
{
    struct Case
    {
        const char *reply;
        std::optional<QString> url;
        std::optional<Kind> error;
        // Defaults to none, so a row that leaves it out also asserts that no signature was read.
        std::optional<QString> signature = std::nullopt;
    };
    // With both uploadUrl and url present, uploadUrl wins, and keys are read from a data object as
    // well as from the top level. An http address passes, while ftp and plain text count as a
    // missing address, and a key of three spaces counts as a missing key.
    const Case cases[] = {
        {R"({"data":{"uploadUrl":"https://s/u","url":"https://s/other","key":"k","signature":"sg"}})",
         QStringLiteral("https://s/u"), std::nullopt, QStringLiteral("sg")},
        {R"({"link":"http://s/l","upload_key":"k"})", QStringLiteral("http://s/l"), std::nullopt},
        {R"({"upload_url":"ftp://s/u","upload_key":"k"})", std::nullopt, Kind::missingUploadURL},
        {R"({"upload_url":"not a url","upload_key":"k"})", std::nullopt, Kind::missingUploadURL},
        {R"({"upload_key":"k"})", std::nullopt, Kind::missingUploadURL},
        {R"({"upload_url":"https://s/u"})", std::nullopt, Kind::missingUploadKey},
        {R"({"upload_url":"https://s/u","uploadKey":"   "})", std::nullopt, Kind::missingUploadKey},
    };
    for (const Case &c : cases) {
        peer.on("POST", kLink, FakeReply::json(200, obj(c.reply)));
        const auto result = link();
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.reply;
            EXPECT_EQ(result.error().kind, *c.error) << c.reply;
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.reply;
        EXPECT_EQ(result->uploadURL.toString(), *c.url);
        EXPECT_EQ(result->uploadKey, QStringLiteral("k"));
        EXPECT_EQ(result->signature, c.signature);
    }
    peer.on("POST", kLink, FakeReply::raw(200, "<html>"));
    EXPECT_EQ(link().error(), LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca.")));

    const auto sent = peer.requests("POST", kLink).first();
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Whole objects are compared, so an unexpected extra member fails too, while key order does
    // not matter. The file name a.jpg given to link() is not part of the body.
    const QJsonObject expected = obj(R"({"contents":[{"width":640,"height":480,"size":1234,"extension":"jpg","file":{},
                                          "signature":"0123456789abcdef0123456789abcdef"}]})");
    EXPECT_EQ(sent.json(), expected);
}

TEST_F(UploadTransferTest, LinkStatusesRetryThreeTimesThenFail)
{
    peer.on("POST", kLink, FakeReply::json(503, obj(R"({"error":{"message":"sibuk"}})")));
    auto failed = link();
    EXPECT_EQ(peer.count("POST", kLink), 3);
    // Three attempts have two pauses between them, the second twice as long, and there is none
    // after the last failure.
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{500ms, 1000ms}));
    EXPECT_EQ(failed.error(), LumoraUploadError::http(503, QStringLiteral("POST /gs/v3/creations/link: sibuk")));
    EXPECT_EQ(failed.error().errorDescription(), QStringLiteral("Lumora HTTP 503: POST /gs/v3/creations/link: sibuk"));

    struct Case
    {
        FakeReply reply;
        QString message;
    };
    // A 400 is not retried. Its text comes from the reply's message if there is one; a plain text
    // body or a JSON array falls back to Bad Request.
    const Case cases[] = {
        {FakeReply::json(400, obj(R"({"message":"size terlalu besar"})")), QStringLiteral("size terlalu besar")},
        {FakeReply::raw(400, "oops", "text/plain"), QStringLiteral("Bad Request")},
        {FakeReply::json(400, QJsonArray{QStringLiteral("x")}), QStringLiteral("Bad Request")},
    };
    for (const Case &c : cases) {
        peer.clearRequests();
        peer.on("POST", kLink, c.reply);
        EXPECT_EQ(link().error(), LumoraUploadError::http(400, QStringLiteral("POST /gs/v3/creations/link: ") + c.message));
        EXPECT_EQ(peer.count("POST", kLink), 1);
    }

    peer.clearRequests();
    clock.sleeps.clear();
    // A 502 and a dropped connection each use up one attempt, so success comes on the third, the
    // last one allowed.
    peer.onSequence("POST", kLink, {FakeReply::json(502, QJsonObject{}), FakeReply::drop(),
                                    FakeReply::json(200, obj(R"({"url":"https://s/u","key":"k"})"))});
    EXPECT_TRUE(link().ok());
    EXPECT_EQ(peer.count("POST", kLink), 3);
}

TEST_F(UploadTransferTest, StoragePutCarriesOnlyItsOwnHeadersAndRetriesTransientStatuses)
{
    const QByteArray data(200 * 1024, 'j');
    peer.onSequence("PUT", kStorage, {FakeReply::raw(503, "busy", "text/plain"), FakeReply::raw(503, ""),
                                      FakeReply::raw(200, "")});
    QList<double> progress;
    ASSERT_TRUE(put(data, &progress).ok());
    EXPECT_EQ(peer.count("PUT", kStorage), 3);
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{700ms, 1400ms}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);

    // The last request is the successful third attempt; its body shows that a retry sends all
    // 204800 bytes again from the start.
    const auto sent = peer.requests("PUT", kStorage).last();
    EXPECT_EQ(sent.body, data);
    EXPECT_EQ(sent.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(sent.header("x-amz-meta-imagewidth"), "640");
    EXPECT_EQ(sent.header("x-amz-meta-imageheight"), "480");
    EXPECT_EQ(sent.query.queryItemValue(QStringLiteral("X-Amz-Signature")), QStringLiteral("abc"));
    // The storage address carries its own signature in the query, so the account token and the
    // site headers stay out of this request.
    for (const QByteArray name : {"Authorization", "Origin", "Referer"})
        EXPECT_FALSE(sent.hasHeader(name)) << name.toStdString();

    peer.clearRequests();
    clock.sleeps.clear();
    peer.on("PUT", kStorage, FakeReply::raw(403, "<Error/>", "application/xml"));
    const auto refused = put(data);
    EXPECT_EQ(refused.error(), LumoraUploadError::http(403, QStringLiteral("Upload ke storage ditolak.")));
    EXPECT_EQ(peer.count("PUT", kStorage), 1);
    EXPECT_TRUE(clock.sleeps.isEmpty());

    // Transport failures pass through with their own text; a lost connection is retried (the
    // network layer may itself resend an idempotent PUT once per attempt).
    peer.on("PUT", kStorage, FakeReply::drop());
    const auto dropped = put(data);
    EXPECT_EQ(dropped.error().kind, Kind::transport);
    EXPECT_EQ(dropped.error().errorDescription(), QStringLiteral("Koneksi jaringan terputus."));
    // The list was still empty after the 403, so these two pauses belong to the dropped connection
    // alone and stand for three attempts. Requests are not counted here because of the possible
    // resends.
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{700ms, 1400ms}));
}

TEST_F(UploadTransferTest, StorageProgressIsSampledAndCancellationStopsRetries)
{
    // A slow reply keeps the transfer open long enough for several 100 ms samples.
    peer.on("PUT", kStorage, FakeReply::raw(200, "").withDelay(450ms));
    QList<double> progress;
    ASSERT_TRUE(put(QByteArray(64 * 1024, 'x'), &progress).ok());
    // About four samples fit into 450 ms, and the first 0.0 and the final 1.0 make that roughly
    // six; the bounds leave room for uneven timing.
    EXPECT_GE(progress.size(), 4);
    EXPECT_LE(progress.size(), 9);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);

    peer.clearRequests();
    CancellationToken before;
    before.cancel();
    EXPECT_EQ(put("x", nullptr, before).error().kind, Kind::cancelled);
    EXPECT_TRUE(peer.requests().isEmpty());

    // Cancelled while an attempt runs: the attempt ends on its own and is not retried.
    CancellationToken during;
    // The handler holds a copy of the token, so this relies on copies sharing one cancelled state.
    peer.onHandler("PUT", kStorage, [during](const RecordedRequest &) {
        during.cancel();
        return FakeReply::raw(503, "");
    });
    // The running attempt's own 503 is reported, not a cancellation, although the token is
    // cancelled by then.
    EXPECT_EQ(put("x", nullptr, during).error(), LumoraUploadError::http(503, QStringLiteral("Upload ke storage ditolak.")));
    EXPECT_EQ(peer.count("PUT", kStorage), 1);
}

TEST(UploadSignedHeaders, ContentTypeOnlyWhenTheAddressSignsIt)
{
    const auto value = [](const char *url, std::optional<QString> preferred) {
        return LumoraUploadService::signedHeaderValue(QStringLiteral("Content-Type"), QUrl(QString::fromLatin1(url)),
                                                      preferred);
    };
    // The encoded %3B is decoded to a semicolon before the list is split, and the preferred value
    // is used because content-type is in that list.
    EXPECT_EQ(value("https://s/k?X-Amz-SignedHeaders=host%3Bcontent-type", QStringLiteral("application/zip")),
              QStringLiteral("application/zip"));
    // Parameter and header names match in any letter case, empty list entries are skipped, and
    // image/jpeg is the value when no preference is given.
    EXPECT_EQ(value("https://s/k?x-amz-signedheaders=CONTENT-TYPE;;host", std::nullopt), QStringLiteral("image/jpeg"));
    EXPECT_EQ(value("https://s/k?X-Amz-SignedHeaders=host", QStringLiteral("image/jpeg")), std::nullopt);
    EXPECT_EQ(value("https://s/k", QStringLiteral("image/jpeg")), std::nullopt);
}
