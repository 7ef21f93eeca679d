/*
 * Drives the step that asks the server for a video upload link, against a fake HTTP peer and a
 * manual clock, and checks the requests sent, the log printed and the outcome returned. The
 * signature is tried in up to two forms, the zip's MD5 and then the prepared one: a refusal moves
 * on to the next, while a usable link or a transport failure ends the step. When the refusal
 * speaks of a size or duration limit, eleven extra diagnostic requests follow. Peer, clock and
 * progress live in the fixture, so each test starts with fresh ones.
 */
#include "core/lumora/video_link_request.h"

#include "fake_peer.h"
#include "manual_clock.h"
#include "test_util.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

const QString kLink = QStringLiteral("/gs/v3/creations/videos/link");
// Two different values, so a test can tell from the request body which candidate was sent.
const QString kZipMD5 = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kPreparedMD5 = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

QJsonObject message(const QString &text)
{
    return QJsonObject{{QStringLiteral("message"), text}};
}

FakeReply linkReply(const QString &link)
{
    return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("video_link"), link}}}});
}

class VideoLinkRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }

    VideoLinkInput input(int width = 1920, int height = 1080, int duration = 15000) const
    {
        VideoLinkInput in;
        in.zipBytes = 5000;
        in.zipMD5 = kZipMD5;
        in.width = width;
        in.height = height;
        in.durationMilliseconds = duration;
        in.preparedSignature = kPreparedMD5;
        in.locationJSON = QStringLiteral(R"({"name":"GBK","latitude":-6.2,"longitude":106.8})");
        in.accessToken = QStringLiteral("tok");
        return in;
    }
    // Runs the coroutine to its end before returning, so the local service stays valid throughout.
    // Progress steps pile up in the member across the calls of one test.
    LumoraUploadService::Outcome<VideoLink> request(const VideoLinkInput &in)
    {
        const LumoraUploadService service(peer.url(), QStringLiteral("https://www.lumora.example"));
        return run(VideoLinkRequest::requestVideoLink(service, in, VideoUploadLog(),
                                                      [this](double value, QString text) { progress.append({value, text}); }));
    }

    // Sleeps are recorded here and move this clock instead of real time, which is why the logs can
    // be compared with exact elapsed values such as 0.000s and 1.500s.
    ManualClock clock;
    FakePeer peer{true};
    QList<QPair<double, QString>> progress;
};

} // namespace

TEST_F(VideoLinkRequestTest, SecondCandidateAccepted)
{
    peer.onSequence("POST", kLink,
                    {FakeReply::json(400, message(QStringLiteral("signature ditolak"))),
                     linkReply(QStringLiteral("https://storage.example/v/1.zip?X-Amz-Signature=secret"))});
    CapturedStdout log;
    const auto link = request(input());
    const QStringList lines = log.lines();
    ASSERT_TRUE(link.ok()) << link.error().errorDescription().toStdString();
    EXPECT_EQ(link->url, QUrl(QStringLiteral("https://storage.example/v/1.zip?X-Amz-Signature=secret")));
    EXPECT_EQ(link->signature, kPreparedMD5);

    const auto sent = peer.requests("POST", kLink);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value(QStringLiteral("signature")).toString(), kZipMD5);
    EXPECT_EQ(sent[1].json().value(QStringLiteral("signature")).toString(), kPreparedMD5);
    EXPECT_EQ(sent[0].json().value(QStringLiteral("video")).toObject(),
              (QJsonObject{{QStringLiteral("extension"), QStringLiteral("zip")}, {QStringLiteral("height"), 1080},
                           {QStringLiteral("size"), 5000}, {QStringLiteral("width"), 1920}, {QStringLiteral("duration"), 15000}}));
    for (const auto &r : sent) {
        EXPECT_EQ(r.header("x-location-lat"), "-6.2");
        EXPECT_EQ(r.header("x-location-long"), "106.8");
        EXPECT_EQ(r.header("x-unique-id").size(), 36);
    }

    const QStringList wanted{
        "VIDEO LINK request attempt=1 source=zip-md5 signature=" + kZipMD5,
        "VIDEO LINK payload={",
        "VIDEO LINK response attempt=1 HTTP=400 elapsed=0.000s bytes=",
        "VIDEO LINK rejected attempt=1 HTTP=400 message=signature ditolak",
        "VIDEO LINK request attempt=2 source=prepared-md5 signature=" + kPreparedMD5,
        "VIDEO LINK SUCCESS HTTP=200 source=prepared-md5 responseBytes=",
        "VIDEO LINK response={",
        "VIDEO LINK video_link received host=storage.example path=/v/1.zip queryPresent=true",
    };
    // Finds the wanted lines in order but lets others stand between them. After a match at index 3
    // the next search begins at 4, so one log line can't satisfy two entries.
    qsizetype at = 0;
    for (const QString &line : wanted) {
        const auto it = std::find_if(lines.begin() + at, lines.end(), [&](const QString &l) { return l.contains(line); });
        ASSERT_NE(it, lines.end()) << "missing in order: " << line.toStdString();
        EXPECT_TRUE(it->startsWith(QStringLiteral("[VIDEO UPLOAD] +0.000s "))) << it->toStdString();
        at = it - lines.begin() + 1;
    }
    // The caller gets the full link including its query, yet the query's value must not reach the
    // log.
    EXPECT_FALSE(log.text().contains(QStringLiteral("secret"))) << "storage signature masked";
    // Progress is reported per step, not per attempt: two attempts still give just 0.20 and 0.25.
    EXPECT_EQ(progress, (QList<QPair<double, QString>>{{0.20, QStringLiteral("Meminta video link Lumora")},
                                                       {0.25, QStringLiteral("Mengunggah video ke storage Lumora")}}));
}

TEST_F(VideoLinkRequestTest, LimitRefusalRunsBoundaryProbes)
{
    peer.on("POST", kLink, FakeReply::json(400, message(QStringLiteral("video height must be lte 1080"))));
    CapturedStdout log;
    const auto link = request(input());
    const QString text = log.text();
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error(), LumoraUploadError::http(400, QStringLiteral("POST /gs/v3/creations/videos/link: video height must be lte 1080")));

    const auto sent = peer.requests("POST", kLink);
    ASSERT_EQ(sent.size(), 2 + 11);
    // Indexes 0 and 1 are the real attempts; from 2 on come the probes, which leave out the
    // identity and location headers and carry the prepared hash.
    for (int i = 2; i < sent.size(); ++i) {
        EXPECT_FALSE(sent[i].hasHeader("x-unique-id"));
        EXPECT_FALSE(sent[i].hasHeader("x-location-lat"));
        EXPECT_EQ(sent[i].json().value(QStringLiteral("signature")).toString(), kPreparedMD5);
    }
    // The probe at index 6 caps the height at 1080 and the duration at 12000 ms. The input is
    // 1920x1080 already, so the size stays and only 15000 ms becomes 12000.
    const QJsonObject probe12000 = sent[2 + 6].json().value(QStringLiteral("video")).toObject();
    EXPECT_EQ(probe12000.value(QStringLiteral("height")).toInt(), 1080);
    EXPECT_EQ(probe12000.value(QStringLiteral("width")).toInt(), 1920);
    EXPECT_EQ(probe12000.value(QStringLiteral("duration")).toInt(), 12000);

    const qsizetype failed = text.indexOf(QStringLiteral("VIDEO LINK FAILED allAttempts=2 lastHTTP=400 lastError=video height must be lte 1080 zipBytes=5000 dimensions=1920x1080 durationMs=15000"));
    const qsizetype probes = text.indexOf(QStringLiteral("VIDEO LIMIT DIAGNOSTIC probes=11 mode=BOUNDARY_PROBE no-S3-upload"));
    const qsizetype summary = text.indexOf(QStringLiteral("========== FAILED total=0.000s stage=VIDEO LINK =========="));
    // indexOf gives -1 for absent text. As failed must be at least 0 and each later position
    // greater than the one before, this line proves that all three are there and in order.
    EXPECT_TRUE(failed >= 0 && probes > failed && summary > probes) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("VIDEO LIMIT DIAGNOSTIC name=")), 11);
    EXPECT_EQ(text.count(QStringLiteral("VIDEO LIMIT DIAGNOSTIC payload=")), 11);
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO LIMIT DIAGNOSTIC name=height-1080-duration-12000 HTTP=400 elapsed=0.000s dimensions=1920x1080 durationMs=12000")));
}

TEST_F(VideoLinkRequestTest, RefusalsWithoutALimitAndOtherEndings)
{
    struct Case
    {
        const char *what;
        QList<FakeReply> replies;
        LumoraUploadError error;
        // How many requests the case costs: 2 where a refusal makes the step try the second hash,
        // 1 where a 200 reply ends it, even with an unusable body.
        int requests;
    };
    const Case cases[] = {
        {"plain refusal: no probes", {FakeReply::json(403, message(QStringLiteral("akun dibekukan")))},
         LumoraUploadError::http(403, QStringLiteral("POST /gs/v3/creations/videos/link: akun dibekukan")), 2},
        {"refusal without any message", {FakeReply::raw(400, "", "text/plain")},
         LumoraUploadError::http(400, QStringLiteral("POST /gs/v3/creations/videos/link: Bad Request")), 2},
        {"ftp link", {linkReply(QStringLiteral("ftp://storage.example/v.zip"))}, LumoraUploadError::missingUploadURL(), 1},
        {"not JSON", {FakeReply::raw(200, "OK", "text/plain")},
         LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca.")), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The peer outlives the passes of the loop, so its record is emptied to make the count
        // belong to one case.
        peer.clearRequests();
        peer.onSequence("POST", kLink, c.replies);
        CapturedStdout log;
        const auto link = request(input());
        ASSERT_FALSE(link.ok());
        EXPECT_EQ(link.error(), c.error);
        EXPECT_EQ(peer.count("POST", kLink), c.requests);
        EXPECT_FALSE(log.text().contains(QStringLiteral("LIMIT DIAGNOSTIC")));
    }

    peer.on("POST", kLink, linkReply(QStringLiteral("HTTPS://storage.example/v.zip")));
    EXPECT_TRUE(request(input()).ok()) << "scheme in capitals";
}

TEST_F(VideoLinkRequestTest, OneCandidateAndNone)
{
    peer.on("POST", kLink, FakeReply::json(400, message(QStringLiteral("Duration too long"))));
    VideoLinkInput same = input();
    // Equal hashes collapse into one candidate, so the probes follow after a single attempt: 1 +
    // 11 = 12 requests.
    same.preparedSignature = kZipMD5;
    CapturedStdout log;
    ASSERT_FALSE(request(same).ok());
    EXPECT_TRUE(log.text().contains(QStringLiteral("attempt=1 source=zip-md5")));
    EXPECT_EQ(peer.count("POST", kLink), 1 + 11) << "a capital D still names a limit";

    peer.clearRequests();
    VideoLinkInput none = input();
    // Without any hash there is no candidate and nothing is sent. The step still fails as a
    // refusal, with HTTP 0 and the default text Bad Request, and as that names no limit no probes
    // run.
    none.zipMD5.clear();
    none.preparedSignature.clear();
    CapturedStdout log2;
    const auto failed = request(none);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), LumoraUploadError::http(0, QStringLiteral("POST /gs/v3/creations/videos/link: Bad Request")));
    EXPECT_TRUE(log2.text().contains(QStringLiteral("VIDEO LINK FAILED allAttempts=0 lastHTTP=0 lastError=Bad Request")));
    EXPECT_EQ(peer.count("POST", kLink), 0);
}

// Transient statuses are retried inside one candidate; a transport failure ends the step at once.
TEST_F(VideoLinkRequestTest, RetriesAndTransportFailure)
{
    peer.onSequence("POST", kLink, {FakeReply::json(503, message(QStringLiteral("sibuk"))),
                                    linkReply(QStringLiteral("https://storage.example/v.zip"))});
    CapturedStdout log;
    ASSERT_TRUE(request(input()).ok());
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{500ms}));

    clock.sleeps.clear();
    peer.on("POST", kLink, FakeReply::drop());
    const auto failed = request(input());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, LumoraUploadError::Kind::network);
    // Waits of 500 and 1000 ms lie between the three sends and add up to the elapsed 1.500s in the
    // log line below.
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{500ms, 1000ms})) << "three sends of the first candidate";
    const QString text = log.text();
    EXPECT_FALSE(text.contains(QStringLiteral("VIDEO LINK request attempt=2"))) << "the second candidate is not tried";
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO LINK network/error attempt=1 elapsed=1.500s error=Koneksi Lumora gagal")));
    EXPECT_FALSE(text.contains(QStringLiteral("========== FAILED")));
}

TEST(VideoLinkProbes, CappedValues)
{
    struct Case
    {
        int width, height, duration;
        int probe;
        int wantWidth, wantHeight, wantDuration;
    };
    // Values already under a probe's caps stay as they are. The second row, 1080x1920 under a
    // height cap of 1440, scales by 0.75 to 810x1440. The third scales 2x4000 by 0.27, which would
    // give a width of 0.54, so the width is held at 2; its 3000 ms are under the cap of 4000.
    const Case cases[] = {
        {1920, 1080, 15000, 6, 1920, 1080, 12000},
        {1080, 1920, 5000, 1, 810, 1440, 4000},
        {2, 4000, 3000, 0, 2, 1080, 3000},
    };
    const auto &probes = VideoLinkRequest::boundaryProbes();
    ASSERT_EQ(probes.size(), 11);
    EXPECT_EQ(probes.at(0).name, QStringLiteral("height-1080-duration-4000"));
    EXPECT_EQ(probes.at(10).name, QStringLiteral("height-1080-duration-12500"));
    for (const Case &c : cases) {
        VideoLinkInput in;
        in.width = c.width;
        in.height = c.height;
        in.durationMilliseconds = c.duration;
        const QJsonObject v = VideoLinkRequest::probeVideoObject(in, probes.at(c.probe));
        EXPECT_EQ(v.value(QStringLiteral("width")).toInt(), c.wantWidth);
        EXPECT_EQ(v.value(QStringLiteral("height")).toInt(), c.wantHeight);
        EXPECT_EQ(v.value(QStringLiteral("duration")).toInt(), c.wantDuration);
    }
    // The match is by substring: filter contains lte, and that is enough. With no message, the raw
    // body is searched.
    EXPECT_TRUE(VideoLinkRequest::mentionsLimit(std::nullopt, "apply a filter"));
    EXPECT_TRUE(VideoLinkRequest::mentionsLimit(QStringLiteral("Duration too long"), {}));
    // The word height stands in this body, but after two bytes that are not valid UTF-8 it does
    // not count.
    EXPECT_FALSE(VideoLinkRequest::mentionsLimit(QStringLiteral("ditolak"), "\xff\xfe height"));
}
