/*
 * Runs whole video uploads through LumoraUploadService against a fake Lumora and judges them by
 * the outcome, the requests the fake recorded, the progress reports and the log on standard
 * output. A test first scripts the fake (listed videos, registration answers, replaced routes),
 * then alters the baseline from arguments() and calls upload(), which returns the finished
 * outcome. The log has to be captured before upload() starts and is read before the assertions, so
 * that their messages reach the real output. Much of the file deals with a registration answered
 * by a 504, where the creation may or may not exist and the list has to settle it.
 */
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/stored_zip.h"

#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "lumora/fake_lumora_video.h"
#include "manual_clock.h"
#include "test_util.h"
#include "video_test_support.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using Registration = FakeLumoraVideos::Registration;

namespace {

const QString kRegister = QStringLiteral("/gs/v2/creations/videos");
const QString kVideoLink = QStringLiteral("/gs/v3/creations/videos/link");
const QString kList = QStringLiteral("/gs/v5/creations");
// Handed over as text and expected back as the same text in the registration body, not as a nested
// object. Its latitude also has to turn up in the x-location-lat header.
const QString kLocation = QStringLiteral(R"({"name":"Gelora Bung Karno","latitude":-6.2186,"longitude":106.8026})");

// GoogleTest builds a new fixture object for each test, so the fake, the clock and the progress
// list start fresh, while the static clip is shared and must not be changed by a test.
class VideoUploadFlowTest : public ::testing::Test
{
protected:
    // Encodes the clip once for the whole suite, since running ffmpeg for each test would be slow.
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder is created when the suite starts and removed at a set
        // moment: QTemporaryDir deletes its folder in its destructor.
        clipDir = new QTemporaryDir;
        // The file name doubles as the title sent to Lumora and looked for in its list. The listed
        // videos in the tests below repeat or vary exactly this name, so a change here has to be
        // made there too.
        clip = clipDir->filePath(QStringLiteral("lari pagi.mp4"));
        // Both sides are even, which yuv420p encoding needs. The same 64 and 36 are expected in
        // the registration body and in the log.
        ASSERT_TRUE(makeClip(clip, 64, 36, 1.0));
    }
    static void TearDownTestSuite() { delete clipDir; }

    // Runs before the test body, so the fake is up by the time upload() asks for its URL.
    void SetUp() override { ASSERT_TRUE(lumora.start()); }

    // A set of arguments that uploads successfully; a test changes just the field it is about. The
    // expected member matches the owner of the fake's token, acc-1001, so the identity check
    // passes unless a test alters it.
    LumoraUploadArguments arguments() const
    {
        LumoraUploadArguments a;
        a.fileURL = QUrl::fromLocalFile(clip);
        a.tree.id = QStringLiteral("tree-42");
        a.tree.locationJSON = kLocation;
        // The price sent to Lumora differs from this one: 10000 here is expected as 12000 in both
        // the registration body and the log.
        a.basePrice = 10000;
        a.description = QStringLiteral("Lari pagi");
        a.accessToken = lumora.accessToken;
        a.currencyID = QStringLiteral("IDR");
        a.expectedMemberID = QStringLiteral("acc-1001");
        // The milliseconds show the two forms of the date apart: original_at keeps them
        // (03:04:05.678Z), while unix_original_at is whole seconds, 1714532645.
        a.originalDate = QDateTime(QDate(2024, 5, 1), QTime(3, 4, 5, 678), QTimeZone::utc());
        a.mediaKind = QJMediaKind::video;
        a.videoMaxDimension = std::nullopt; // the short clip goes as it is
        return a;
    }
    // Builds a new service for each call, so a second upload in the same test can rely only on
    // what its arguments carry over. Progress reports are appended to the fixture's list, and a
    // test with several uploads has to clear it to see one run alone.
    LumoraUploadService::Outcome<LumoraUploadResult> upload(const LumoraUploadArguments &a)
    {
        const LumoraUploadService service(lumora.api().url(), QStringLiteral("https://www.lumora.example"));
        return run(service.upload(a, [this](double value, QString text) { progress.append({value, text}); }));
    }
    // Read from disk so that a test can rebuild the archive the service should have made from the
    // same bytes.
    QByteArray clipBytes() const
    {
        QFile f(clip);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Null until SetUpTestSuite() has run.
    static inline QTemporaryDir *clipDir = nullptr;
    static inline QString clip;
    ManualClock clock;
    FakeLumora lumora;
    QList<QPair<double, QString>> progress;
};

// Finds `wanted` in order among the log's lines; each flow line carries the elapsed seconds.
void expectLinesInOrder(const QStringList &lines, const QStringList &wanted)
{
    // Matches a prefix such as "[VIDEO UPLOAD] +0.250s ", with exactly three decimals. Static, so
    // the pattern is built once.
    static const QRegularExpression stamped(QStringLiteral(R"(^\[VIDEO UPLOAD\] \+\d+\.\d{3}s )"));
    qsizetype at = 0;
    for (const QString &w : wanted) {
        // The search starts after the previous hit, and other lines may lie between two wanted
        // ones.
        const auto it = std::find_if(lines.begin() + at, lines.end(), [&](const QString &l) { return l.contains(w); });
        // A fatal assertion returns from this helper alone; the calling test goes on after it.
        ASSERT_NE(it, lines.end()) << "missing in order: " << w.toStdString();
        EXPECT_TRUE(stamped.match(*it).hasMatch()) << it->toStdString();
        // Steps past the hit so that one line cannot serve two wanted texts: a hit at index 4
        // makes the next search begin at 5.
        at = it - lines.begin() + 1;
    }
}

} // namespace

// Follows one successful upload from every side: the result, the stored object, the registration
// body and headers, the progress milestones and the log.
TEST_F(VideoUploadFlowTest, RegistersOnceAndCollectsPreviews)
{
    CapturedStdout log;
    const auto result = upload(arguments());
    // Reading the lines also gives standard output back, so the assertions below print normally.
    const QStringList lines = log.lines();
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();

    // Rebuilds the expected archive from the same bytes and name. The MD5 comparisons hold only
    // while makeSingleFileZip() yields identical bytes for identical input, so nothing such as the
    // current time may enter the archive.
    const QByteArray zip = *StoredZip::makeSingleFileZip(clipBytes(), QStringLiteral("lari pagi.mp4"));
    const QString zipMD5 = QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex());
    const auto videos = lumora.videos().videos();
    ASSERT_EQ(videos.size(), 1);
    const auto &video = videos.first();
    EXPECT_EQ(result->photoID, video.contentID);
    EXPECT_EQ(result->creationID, video.creationID);
    EXPECT_EQ(result->fileID, video.fileID);
    EXPECT_EQ(result->videoURL, QStringLiteral("https://cdn.lumora.example/hls/") + video.contentID + QStringLiteral("/index.m3u8"));
    // For a video the remote URL is the preview picture; the stream has its own field. Equality
    // alone does not show that a preview was found, hence the next check.
    EXPECT_EQ(result->remoteURL, result->thumbnailURL);
    EXPECT_TRUE(result->thumbnailURL);
    // Counts the bytes of the archive, which differ from the size of the clip.
    EXPECT_EQ(result->uploadedBytes, zip.size());
    EXPECT_GE(result->storageTransferDuration, 0.001);

    // Storage received the archive, not the bare video.
    const auto objects = lumora.uploads().objects();
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects.begin()->md5, zipMD5);
    EXPECT_EQ(objects.begin()->contentType, "application/zip");
    EXPECT_EQ(objects.begin()->width, 64);

    // Fatal, because first() on the next line needs a recorded request.
    ASSERT_EQ(lumora.api().count("POST", kRegister), 1);
    const RecordedRequest sent = lumora.api().requests("POST", kRegister).first();
    const QJsonObject body = sent.json();
    // The 15 fields compared below plus content and exif, which are matched by pattern. The exact
    // count makes an added field fail the test as well.
    EXPECT_EQ(body.size(), 17);
    // The signature and size describe the archive, while width, height and title describe the clip
    // inside it.
    const QJsonObject expected{
        {QStringLiteral("currency_id"), QStringLiteral("IDR")}, {QStringLiteral("description"), QStringLiteral("Lari pagi")},
        {QStringLiteral("height"), 36}, {QStringLiteral("width"), 64}, {QStringLiteral("is_parent"), true},
        {QStringLiteral("location"), kLocation}, {QStringLiteral("nickname"), QString()},
        {QStringLiteral("original_at"), QStringLiteral("2024-05-01T03:04:05.678Z")}, {QStringLiteral("price"), 12000},
        {QStringLiteral("resend"), true}, {QStringLiteral("signature"), zipMD5}, {QStringLiteral("size"), zip.size()},
        {QStringLiteral("tag_ids"), QJsonArray{QStringLiteral("tree-42")}}, {QStringLiteral("title"), QStringLiteral("lari pagi.mp4")},
        {QStringLiteral("unix_original_at"), 1714532645}};
    // A field missing from the body reads as undefined and so differs from its expected value.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(body.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(body.value(QStringLiteral("content")).toString().contains(QStringLiteral("/storage/videos/acc-1001/")));
    // The exif field is a string that itself holds JSON. The number is left open because the
    // encoded clip need not last exactly one second.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\{"duration":\d+\}$)")).match(body.value(QStringLiteral("exif")).toString()).hasMatch());
    EXPECT_EQ(sent.header("x-location-lat"), "-6.2186");
    EXPECT_EQ(sent.header("x-unique-id").size(), 36);

    // The fractions are compared exactly, without a tolerance, so the service has to report these
    // very values with these very texts.
    const QList<QPair<double, QString>> milestones{
        {0.05, QStringLiteral("Menyiapkan video")}, {0.10, QStringLiteral("Menghitung harga Lumora")},
        {0.15, QStringLiteral("Menyiapkan video Lumora")}, {0.20, QStringLiteral("Meminta video link Lumora")},
        {0.25, QStringLiteral("Mengunggah video ke storage Lumora")}, {0.75, QStringLiteral("Mengunggah video")},
        {0.80, QStringLiteral("Mendaftarkan video Lumora")}, {0.83, QStringLiteral("Menunggu pemrosesan video Lumora")},
        {0.92, QStringLiteral("Mengambil preview video Lumora")}, {1.0, QStringLiteral("Selesai")}};
    qsizetype at = 0;
    for (const auto &m : milestones) {
        // The search resumes at the previous hit, which enforces the order while allowing other
        // reports in between. A missing milestone gives -1.
        at = progress.indexOf(m, at);
        ASSERT_GE(at, 0) << m.second.toStdString() << " " << m.first;
    }
    // Reports made during the transfer have to stay within the share of the bar set aside for it,
    // from 0.25 to 0.75.
    for (const auto &p : progress) {
        if (p.second == QLatin1String("Mengunggah video"))
            EXPECT_TRUE(p.first >= 0.25 && p.first <= 0.75) << p.first;
    }

    const QString size = QString::number(zip.size());
    // Texts that end in "=" stop before a value the test does not fix, such as an elapsed time or
    // the length of a payload. Values that can be worked out, such as the archive's size and MD5,
    // are written in full.
    expectLinesInOrder(
        lines,
        {QStringLiteral("========== START =========="),
         QStringLiteral("file=lari pagi.mp4 extension=mp4 preparedBytes=%1 dimensions=64x36 durationMs=").arg(clipBytes().size()),
         QStringLiteral("treeID=tree-42 currencyID=IDR basePrice=12000"),
         QStringLiteral("flow=ZIP -> /gs/v3/creations/videos/link -> S3 PUT -> /gs/v2/creations/videos -> /gs/v4/creations/details -> /gs/v5/creations"),
         QStringLiteral("VIDEO AUTH expectedMemberID=acc-1001 selfMemberID=acc-1001 creatorID=nil tokenSub=acc-1001"),
         QStringLiteral("ZIP ready zipBytes=%1 zipMD5=%2 preparedMD5=").arg(size, zipMD5),
         QStringLiteral("VIDEO LINK request attempt=1 source=zip-md5"),
         QStringLiteral("VIDEO LINK SUCCESS HTTP=200 source=zip-md5"),
         QStringLiteral("S3 ZIP PUT SUCCESS bytes=%1 elapsed=").arg(size),
         QStringLiteral("S3 upload completed; proceeding to POST /gs/v2/creations/videos"),
         QStringLiteral("VIDEO REGISTER request endpoint=POST /gs/v2/creations/videos payloadBytes="),
         QStringLiteral("VIDEO REGISTER payload={"),
         QStringLiteral("VIDEO REGISTER response HTTP=200 elapsed="),
         QStringLiteral("VIDEO REGISTER success contentID=%1 creationID=%2 fileID=%3 expectedActiveMember=acc-1001")
             .arg(video.contentID, video.creationID, video.fileID),
         QStringLiteral("VIDEO FINAL contentID=%1 robofind=processed done=true thumbnail=true hls=true thumbnailURL=https://").arg(video.contentID),
         QStringLiteral("========== UPLOAD REGISTERED status=PROCESSED total=1.000s uploadedBytes=%1 ==========").arg(size)});
    // The captured file can be read again after lines(): standard output is restored once, and
    // later calls skip that step.
    EXPECT_FALSE(log.text().contains(QStringLiteral("X-Amz-Signature=0"))) << "storage signature masked";
}

// After a gateway time-out the creation is looked up instead of registered again; an older one of
// the same name that our records hold is passed over. Lumora's clock, an hour behind ours, is the
// one the creation is placed by.
TEST_F(VideoUploadFlowTest, GatewayTimeoutRecovery)
{
    const QDateTime sent = clock.now();
    // If our clock says 12:00, the fake stamps the new creation 11:00. Set against our own clock
    // it would look an hour older than its registration and be rejected, so the service has to
    // reckon in Lumora's time.
    lumora.videos().now = [sent] { return sent.addSecs(-3600); };
    FakeLumoraVideos::Video similar;
    similar.contentID = QStringLiteral("old-1");
    // Shares the beginning of the name but is a different title, so a loose match would pick the
    // wrong video.
    similar.title = QStringLiteral("lari pagi (1).mp4");
    lumora.videos().addListed(similar);
    FakeLumoraVideos::Video earlier;
    earlier.contentID = QStringLiteral("old-2");
    earlier.title = QStringLiteral("lari pagi.mp4");
    lumora.videos().addListed(earlier);
    // The fake creates the video but answers with a gateway time-out, so the client does not learn
    // the identifiers from the reply.
    lumora.videos().scriptRegistrations({Registration::createdBehindGatewayTimeout});
    LumoraUploadArguments a = arguments();
    // Stands for our upload records. The title of old-2 is identical, and this answer marks it as
    // an earlier upload.
    a.isKnownCreation = [](const QString &id) { return id == QLatin1String("old-2"); };
    CapturedStdout log;
    const auto recovered = upload(a);
    const QString text = log.text();
    ASSERT_TRUE(recovered.ok()) << recovered.error().errorDescription().toStdString();
    // The fake puts a newly registered video ahead of those listed before, so first() is the one
    // this upload made.
    const auto made = lumora.videos().videos().first();
    EXPECT_EQ(recovered->photoID, made.contentID);
    EXPECT_EQ(recovered->creationID, made.creationID);
    EXPECT_TRUE(recovered->videoURL);
    // Registering again could create a duplicate, so the recovery has to manage with reading the
    // list.
    EXPECT_EQ(lumora.api().count("POST", kRegister), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO REGISTER HTTP 504 gateway timeout; attempting safe recovery via /gs/v5/creations without repeating POST")));
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO REGISTER 504 RECOVERY found contentID=%1 creationID=%2 memberID=acc-1001")
                                  .arg(made.contentID, made.creationID)));
    // The line break is part of the expected text: in a recovery the line ends after hls=true,
    // whereas the ordinary final line goes on with the thumbnail's URL.
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO FINAL (504 RECOVERY) contentID=%1 robofind=processed done=true thumbnail=true hls=true\n")
                                  .arg(made.contentID)));
}

// A gateway time-out that made nothing fails with the 504, never with an invented identifier nor
// with an older creation of the same name (camera names repeat on every card).
TEST_F(VideoUploadFlowTest, GatewayTimeoutWithoutCreationFails)
{
    const QDateTime sent = clock.now();
    struct Case
    {
        const char *what;
        QString contentID;
        QString title;
        // Left unset where the case turns on the title or our records rather than on time.
        std::optional<QDateTime> createdAt;
    };
    // Each case adds its creation to the list; the earlier ones stay listed.
    const Case cases[] = {
        {"a similar name", QStringLiteral("old-1"), QStringLiteral("lari pagi - copy.mp4"), std::nullopt},
        {"the same name, an earlier upload in our records", QStringLiteral("known"), QStringLiteral("lari pagi.mp4"), std::nullopt},
        {"the same name, made an hour before the registration", QStringLiteral("old-3"), QStringLiteral("Lari Pagi.mp4"),
         sent.addSecs(-3600)},
    };
    // By the last round the list holds all three videos, and the search has to turn down each of
    // them. The third has the same name in other capitals and a creation time 3600 seconds before
    // the registration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeLumoraVideos::Video listed;
        listed.contentID = c.contentID;
        listed.title = c.title;
        listed.createdAt = c.createdAt;
        lumora.videos().addListed(listed);
        // Unlike the time-out in the recovery test, this one creates nothing, so there is no right
        // answer to find.
        lumora.videos().scriptRegistrations({Registration::gatewayTimeout});
        // The fake and the progress list outlive a round; without clearing them the counts below
        // would include earlier rounds.
        lumora.api().clearRequests();
        progress.clear();
        LumoraUploadArguments a = arguments();
        a.isKnownCreation = [](const QString &id) { return id == QLatin1String("known"); };
        CapturedStdout log;
        const auto failed = upload(a);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().errorDescription(),
                  QStringLiteral(
                      "Lumora HTTP 504: POST /gs/v2/creations/videos: Gateway Timeout. Video ini mungkin sudah "
                      "masuk ke Canopy. Sebelum mendaftarkannya lagi, Trovara memeriksa daftar creation di Lumora."));
        EXPECT_EQ(lumora.api().count("POST", kRegister), 1);
        // 97 reads in all: one before the registration and 96 by the search, which runs to its end
        // before giving up.
        EXPECT_EQ(lumora.api().count("GET", kList), 1 + 12 * 8) << "the list before the registration, then the search";
        EXPECT_TRUE(log.text().contains(QStringLiteral("VIDEO REGISTER 504 RECOVERY did not find a matching creation")));
        // Progress stays at the registration step; the wait for processing, at 0.83, is not
        // reached.
        EXPECT_EQ(progress.last().first, 0.80);
    }
}

// Cameras repeat names and a team may share an account: a different video of the same name that
// another machine registered a minute before is not taken for this one when its registration made
// nothing, neither by the search after the gateway time-out nor by the list check after a
// restart, which then registers it.
TEST_F(VideoUploadFlowTest, AnotherVideoOfTheSameNameIsNeverTakenForThisOne)
{
    const QDateTime start = clock.now();
    lumora.videos().now = [start] { return start; };
    FakeLumoraVideos::Video theirs;
    theirs.contentID = QStringLiteral("vc-other-home");
    theirs.creationID = QStringLiteral("cr-other-home");
    theirs.title = QStringLiteral("lari pagi.mp4");
    // Only a minute older than our registration. What gives it away is that the list read before
    // registering already held it, as the check of listedBefore below shows.
    theirs.createdAt = start.addSecs(-60);
    lumora.videos().addListed(theirs);
    lumora.videos().scriptRegistrations({Registration::gatewayTimeout});
    QList<QPair<RegistrationEvent, SentRegistration>> events;
    LumoraUploadArguments a = arguments();
    // Keeps a copy of the registration with each event, as a caller would store it to survive a
    // restart. The list is captured by reference and has to outlive both uploads.
    a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &r) { events.append({event, r}); };

    const auto timedOut = upload(a);
    // The message is evaluated only if the assertion fails, that is, when there is a result to
    // read photoID from.
    ASSERT_FALSE(timedOut.ok()) << "took " << timedOut->photoID.toStdString();
    EXPECT_EQ(timedOut.error().kind, LumoraUploadError::Kind::unsettledRegistration);
    // Just the other home's video: the timed-out registration added nothing.
    EXPECT_EQ(lumora.videos().videos().size(), 1);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(1).first, RegistrationEvent::unsettled);
    // Copied out because the events are cleared before the second upload, which needs this record.
    const SentRegistration kept = events.at(1).second;
    ASSERT_TRUE(kept.listedBefore);
    EXPECT_TRUE(kept.listedBefore->sameTitle.contains(QStringLiteral("vc-other-home")));

    // The next start looks for it first, finds only the other home's video and one made since it
    // left, and registers it.
    clock.advance(std::chrono::minutes(10));
    FakeLumoraVideos::Video since;
    since.contentID = QStringLiteral("vc-since");
    // Made 300 seconds after the registration, so its time does not rule it out. Its name is
    // merely the tail of "lari pagi.mp4", so the titles have to be compared whole.
    since.title = QStringLiteral("pagi.mp4");
    since.createdAt = start.addSecs(300);
    lumora.videos().addListed(since);
    events.clear();
    // Carries the open registration into the next upload, which then checks the list before it
    // sends anything. The scripted time-out was used up by the first upload, so this registration
    // goes through.
    a.unsettledRegistration = kept;
    const auto registered = upload(a);
    ASSERT_TRUE(registered.ok()) << registered.error().errorDescription().toStdString();
    const auto videos = lumora.videos().videos();
    // The other home's video, the later one and the newly registered one.
    ASSERT_EQ(videos.size(), 3);
    EXPECT_EQ(registered->photoID, videos.first().contentID);
    EXPECT_NE(registered->photoID, QStringLiteral("vc-other-home"));
    ASSERT_FALSE(events.isEmpty());
    // The search has to report its failure before a new registration is sent; the other order
    // could register a video twice.
    EXPECT_EQ(events.first().first, RegistrationEvent::notFound);
}

// Where nothing tells a listed video of the same name apart from this one's (the list could not
// be read before the registration left, and names no creation times), a gateway time-out leaves
// the outcome unknown for the photographer to decide: the video is neither taken nor registered
// again.
TEST_F(VideoUploadFlowTest, AVideoThatCannotBeToldApartWaitsForThePhotographer)
{
    const QDateTime start = clock.now();
    lumora.videos().now = [start] { return start; };
    // Takes away the second means of telling videos apart: the creation time set on the video
    // below does not appear in the list.
    lumora.videos().listsNoCreationTimes = true;
    FakeLumoraVideos::Video theirs;
    theirs.contentID = QStringLiteral("vc-other-home");
    theirs.title = QStringLiteral("lari pagi.mp4");
    theirs.createdAt = start.addSecs(-60);
    lumora.videos().addListed(theirs);
    lumora.videos().scriptRegistrations({Registration::gatewayTimeout});
    // Fetched before the route is replaced, so that the new handler can pass requests on to the
    // original one.
    const FakePeer::Handler listing = lumora.api().routeHandler("GET", kList);
    // Shared by pointer because an atomic cannot be copied, while the handler holding it can be.
    auto refusals = std::make_shared<std::atomic<int>>(3);
    lumora.api().onHandler("GET", kList, [listing, refusals](const RecordedRequest &r) {
        // fetch_sub returns the value before the subtraction: 3, 2 and 1 answer 503, then 0 and
        // below reach the real list. The read before the registration thus fails, while the later
        // search does see the other video.
        return refusals->fetch_sub(1) > 0 ? FakeReply::json(503, {}) : listing(r);
    });
    QList<RegistrationEvent> events;
    LumoraUploadArguments a = arguments();
    a.onRegistration = [&events](RegistrationEvent event, const SentRegistration &) { events.append(event); };

    const auto held = upload(a);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(
        held.error().errorDescription(),
        QStringLiteral("Lumora HTTP 504: POST /gs/v2/creations/videos: Gateway Timeout. Lumora mencantumkan video "
                       "berjudul lari pagi.mp4 yang tidak dapat dibedakan dari video lama dengan judul yang sama. "
                       "Video ini mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi."));
    // The outcome goes from sent to unsettled to undecided, the last being the state left for a
    // person to settle. The extra parentheses keep the macro from splitting the list at its
    // commas.
    EXPECT_EQ(
        events,
        (QList<RegistrationEvent>{RegistrationEvent::sent, RegistrationEvent::unsettled, RegistrationEvent::undecided}));
    EXPECT_EQ(lumora.api().count("POST", kRegister), 1);
    EXPECT_EQ(lumora.videos().videos().size(), 1);
}

// Covers uploads that fail before the registration is sent, and one whose registration is plainly
// refused. The request counts show how far each got.
TEST_F(VideoUploadFlowTest, StopsBeforeRegistering)
{
    struct Case
    {
        const char *what;
        // Changes either the arguments or the fake's routes, depending on which side causes the
        // failure.
        std::function<void(LumoraUploadArguments &, FakeLumora &)> setUp;
        LumoraUploadError error;
        int linkRequests;
        int registrations;
        QStringList logged;
    };
    const Case cases[] = {
        {"another member owns the token",
         [](LumoraUploadArguments &a, FakeLumora &) { a.expectedMemberID = QStringLiteral("acc-2002"); },
         LumoraUploadError::videoIdentityMismatch(QStringLiteral("acc-2002"), QStringLiteral("acc-1001")), 0, 0,
         {QStringLiteral("VIDEO AUTH WARNING localSessionMemberID differs from /member/v1/gs/auth/self; using token identity=acc-1001"),
          QStringLiteral("VIDEO AUTH MISMATCH expectedMemberID=acc-2002 selfMemberID=acc-1001 -> ABORT BEFORE REGISTER")}},
        {"Canopy without location", [](LumoraUploadArguments &a, FakeLumora &) { a.tree.locationJSON.reset(); },
         LumoraUploadError::missingLocation(), 0, 0, {}},
        {"registration refused: no recovery",
         [](LumoraUploadArguments &, FakeLumora &l) {
             // A 500 counts as a definite refusal, unlike a 504, so no search of the list may
             // follow it.
             l.api().on("POST", kRegister, FakeReply::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server rusak")}}));
         },
         LumoraUploadError::http(500, QStringLiteral("POST /gs/v2/creations/videos: server rusak")), 1, 1,
         {QStringLiteral("VIDEO REGISTER response HTTP=500")}},
        {"storage refuses the archive",
         [](LumoraUploadArguments &, FakeLumora &l) {
             // Matched by prefix because the rest of the object's path is chosen during the
             // upload.
             l.api().onPrefix("PUT", QStringLiteral("/storage/"), [](const RecordedRequest &) { return FakeReply::json(403, {}); });
         },
         LumoraUploadError::http(403, QStringLiteral("Upload ke storage ditolak.")), 1, 0, {QStringLiteral("S3 ZIP PUT FAILED elapsed=")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the routes replaced by the round before; otherwise the refused registration would
        // still be in place for the storage case. It has to come before setUp, which would lose
        // its own changes.
        lumora.installDefaultRoutes();
        lumora.api().clearRequests();
        LumoraUploadArguments a = arguments();
        c.setUp(a, lumora);
        CapturedStdout log;
        const auto failed = upload(a);
        const QString text = log.text();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_EQ(lumora.api().count("POST", kVideoLink), c.linkRequests);
        EXPECT_EQ(lumora.api().count("POST", kRegister), c.registrations);
        // One read for each registration sent, so none at all where the upload stopped earlier,
        // and no further reads after the 500.
        EXPECT_EQ(lumora.api().count("GET", kList), c.registrations) << "read only before a registration";
        for (const QString &line : c.logged)
            EXPECT_TRUE(text.contains(line)) << line.toStdString();
    }
}

// Once registered, the waits only add to the result: a mismatch in the details or an empty
// expected member does not fail the upload.
TEST_F(VideoUploadFlowTest, WaitsOnlyEnrich)
{
    // The details name acc-9 as the owner, while the token belongs to acc-1001. That ends the
    // polling of the details, not the upload.
    lumora.api().on("GET", QStringLiteral("/gs/v4/creations/details"),
                    FakeReply::json(200, QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("member_id"), QStringLiteral("acc-9")}}}}));
    LumoraUploadArguments a = arguments();
    // With no expected member to compare, the upload warns and goes on with the token's identity,
    // which is why the details line below expects acc-1001.
    a.expectedMemberID = QString();
    CapturedStdout log;
    const auto result = upload(a);
    const QString text = log.text();
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result->photoID, lumora.videos().videos().first().contentID) << "from the registration and the list";
    EXPECT_TRUE(text.contains(QStringLiteral("VIDEO AUTH WARNING")));
    EXPECT_FALSE(text.contains(QStringLiteral("VIDEO AUTH MISMATCH")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] MEMBER MISMATCH expected=acc-1001 actual=acc-9 -> stop polling")));
    // The details gave no usable state, so the final line says unknown and the status is
    // PROCESSING instead of PROCESSED, though the upload counts as a success.
    EXPECT_TRUE(text.contains(QStringLiteral("robofind=unknown done=unknown")));
    EXPECT_TRUE(text.contains(QStringLiteral("UPLOAD REGISTERED status=PROCESSING")));
}
