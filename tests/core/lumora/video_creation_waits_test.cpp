/*
 * Checks how a registered video is found again on the server, first by parsing canned bytes
 * directly and then by polling a local FakePeer through a real service. Small builders make the
 * list and details replies for both. In the polling tests the ManualClock records the pauses, so a
 * request count and a list of sleeps together give the number of attempts and their spacing, and
 * captured output pins the log lines. The cancellation test runs two waits one after the other on
 * a shared token.
 */
#include "core/lumora/video_creation_waits.h"

#include "fake_peer.h"
#include "manual_clock.h"
#include "test_util.h"
#include "video_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

const QString kList = QStringLiteral("/gs/v5/creations");
const QString kDetails = QStringLiteral("/gs/v4/creations/details");

// The identifiers and links derive from id: c1 gives cr-c1, fi-c1 and links ending in /t/c1 and
// /h/c1, so a mixed-up field shows whose it is. Without links the item is still a video through
// its content_type, but an incomplete match for the index wait.
QJsonObject item(const QString &id, const QString &title, bool links = true)
{
    QJsonObject o{{QStringLiteral("content_id"), id}, {QStringLiteral("creation_id"), QString(QStringLiteral("cr-") + id)},
                  {QStringLiteral("file_id"), QString(QStringLiteral("fi-") + id)}, {QStringLiteral("title"), title},
                  {QStringLiteral("content_type"), QStringLiteral("video")}};
    if (links) {
        o.insert(QStringLiteral("url"), QString(QStringLiteral("https://cdn.example/t/") + id));
        o.insert(QStringLiteral("video_url"), QString(QStringLiteral("https://cdn.example/h/") + id));
    }
    return o;
}

// Leaves out total, so a list built here does not state whether it is complete; finding a video in
// it does not depend on that.
QByteArray list(const QJsonArray &items)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items}}}}).toJson();
}

// The whole list, saying so.
FakeReply listReply(const QJsonArray &items)
{
    // Here total equals the number of items, which is what marks the list as whole.
    return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items},
                                                                               {QStringLiteral("total"), items.size()}}}});
}

FakeReply detailsReply(const QJsonObject &result)
{
    return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("result"), result}}}});
}

// QList takes the count first, so repeat(500ms, 7) yields seven entries of 500 ms.
QList<std::chrono::milliseconds> repeat(std::chrono::milliseconds d, int n)
{
    return QList<std::chrono::milliseconds>(n, d);
}

} // namespace

TEST(VideoCreationMatching, FindLatestVideo)
{
    const QJsonArray items{item(QStringLiteral("c1"), QStringLiteral("My Video.mp4")), item(QStringLiteral("c2"), QStringLiteral("clip")),
                           QJsonObject{{QStringLiteral("content_id"), QStringLiteral("c3")}, {QStringLiteral("content_type"), QStringLiteral("VIDEO")},
                                       {QStringLiteral("title"), QStringLiteral("upright")}},
                           QJsonObject{{QStringLiteral("content_id"), QStringLiteral("c4")}, {QStringLiteral("content_type"), QStringLiteral("photo")},
                                       {QStringLiteral("title"), QStringLiteral("photo.jpg")}}};
    struct Case
    {
        const char *what;
        QString title;
        std::optional<QString> contentID;
        std::optional<QString> found;
    };
    // Titles are compared trimmed and without regard to case, and containment counts in either
    // direction: "my video" lies within "my video.mp4", and "clip.mp4" contains "clip". An
    // identifier replaces the title test altogether, so c9 finds nothing although the title clip
    // would have matched c2.
    const Case cases[] = {
        {"listed title contains the wanted one", QStringLiteral("  my video "), std::nullopt, QStringLiteral("c1")},
        {"wanted title contains the listed one", QStringLiteral("clip.mp4"), std::nullopt, QStringLiteral("c2")},
        {"content type VIDEO counts without a link", QStringLiteral("UPRIGHT"), std::nullopt, QStringLiteral("c3")},
        {"a photo is never a video item", QStringLiteral("photo.jpg"), std::nullopt, std::nullopt},
        {"identifier wins over the title", QStringLiteral("My Video.mp4"), QStringLiteral("c2"), QStringLiteral("c2")},
        {"unknown identifier matches nothing", QStringLiteral("clip"), QStringLiteral("c9"), std::nullopt},
        {"empty title takes the first video item", QString(), std::nullopt, QStringLiteral("c1")},
    };
    for (const Case &c : cases) {
        const auto found = VideoCreationWaits::findLatestVideo(list(items), c.title, c.contentID);
        // A found item without an identifier would read the same as no match; every listed item
        // carries one, so the two cannot be confused here.
        EXPECT_EQ(found ? found->contentID : std::nullopt, c.found) << c.what;
    }
    EXPECT_FALSE(VideoCreationWaits::findLatestVideo("not json", QString(), std::nullopt));
}

// The reply object holding the list is no item: an identifier of one creation is never joined
// with the links of another.
TEST(VideoCreationMatching, FieldsComeFromOneItem)
{
    // The first item has no links while the second does, so a search that gathered fields across
    // the whole reply would hand the links of old to new.
    const QJsonArray items{item(QStringLiteral("new"), QStringLiteral("a.mp4"), false), item(QStringLiteral("old"), QStringLiteral("b.mp4"))};
    const auto first = VideoCreationWaits::findLatestVideo(list(items), QString(), std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->contentID, QStringLiteral("new"));
    EXPECT_EQ(first->creationID, QStringLiteral("cr-new"));
    EXPECT_FALSE(first->thumbnailURL);
    EXPECT_FALSE(first->videoURL);

    // Looking up by identifier takes another route to the item and must not borrow links either.
    const auto byID = VideoCreationWaits::findLatestVideo(list(items), QString(), QStringLiteral("new"));
    ASSERT_TRUE(byID);
    EXPECT_FALSE(byID->videoURL);

    // Links nested in an object of the item still belong to it.
    const QJsonObject nested{{QStringLiteral("content_id"), QStringLiteral("n1")}, {QStringLiteral("title"), QStringLiteral("n.mp4")},
                             {QStringLiteral("media"), QJsonObject{{QStringLiteral("video_url"), QStringLiteral("https://h/n1")},
                                                                   {QStringLiteral("thumbnail_url"), QStringLiteral("https://t/n1")}}}};
    // This item has no content_type, yet it is accepted as a video. The identifiers it lacks stay
    // unset while its nested links are read.
    const auto withMedia = VideoCreationWaits::findLatestVideo(list({nested}), QStringLiteral("n.mp4"), std::nullopt);
    ASSERT_TRUE(withMedia);
    EXPECT_EQ(*withMedia, (IndexedVideo{QStringLiteral("n1"), std::nullopt, std::nullopt, QStringLiteral("https://t/n1"), QStringLiteral("https://h/n1")}));
}

// What the list shows just before a registration leaves: the identifiers of the creations of its
// title, Lumora's own time (the later of its reply's date and the newest creation listed), and
// whether the reply held the whole list.
TEST(VideoCreationMatching, TheListBeforeARegistration)
{
    const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    const auto at = [](QJsonObject item, const QDateTime &time) {
        item.insert(QStringLiteral("created_at"), time.toString(Qt::ISODateWithMs));
        return item;
    };
    // Differs from the title asked for only in case and a leading space, so it counts as the same.
    // The one marked (1) does not, and its identifier must stay out of the result.
    const QJsonObject same = at(item(QStringLiteral("vc-a"), QStringLiteral(" Lari Pagi.MP4")), noon.addSecs(-60));
    const QJsonObject other = at(item(QStringLiteral("vc-o"), QStringLiteral("lari pagi (1).mp4")), noon.addSecs(-30));
    // An undefined total is left out of the reply altogether instead of being written as null,
    // which gives the rows without a total.
    const auto page = [](const QJsonArray &items, const QJsonValue &total) {
        QJsonObject data{{QStringLiteral("items"), items}};
        if (!total.isUndefined())
            data.insert(QStringLiteral("total"), total);
        return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson();
    };
    struct Case
    {
        const char *what;
        QByteArray body;
        std::optional<QDateTime> date;
        std::optional<ListedBefore> expected;
    };
    // The listed times are 60 and 30 seconds before noon, and the later of the newest listed and
    // the reply's date wins: a date of noon beats them, while one 45 seconds before noon loses to
    // the item at 30. One item with a total of 21 is not whole, nor is one item with no total, yet
    // an empty list is whole without one.
    const Case cases[] = {
        {"the reply's date, later than any listed", page({other, same}, 2), noon,
         ListedBefore{noon, {QStringLiteral("vc-a")}, true}},
        {"a listed creation later than the reply's date", page({other, same}, 2), noon.addSecs(-45),
         ListedBefore{noon.addSecs(-30), {QStringLiteral("vc-a")}, true}},
        {"no date: the newest listed; no total: not whole", page({other}, QJsonValue::Undefined), std::nullopt,
         ListedBefore{noon.addSecs(-30), {}, false}},
        {"more in the list than on the page", page({other}, 21), noon, ListedBefore{noon, {}, false}},
        {"an empty list is whole", page({}, QJsonValue::Undefined), std::nullopt, ListedBefore{std::nullopt, {}, true}},
        {"not a list", "<html>ok</html>", noon, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An unreadable body has to yield no value at all, which is a different answer from a list
        // that was read and found empty.
        EXPECT_EQ(VideoCreationWaits::listedBefore({c.body, 200, c.date}, QStringLiteral("lari pagi.mp4")), c.expected);
    }

    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    EXPECT_EQ(LumoraUploadService::parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    // 15:49:37 at +0700 is 08:49:37 UTC, so both spellings must give the same moment.
    EXPECT_EQ(LumoraUploadService::parseHTTPDate("Sun, 06 Nov 1994 15:49:37 +0700"), expected);
    EXPECT_FALSE(LumoraUploadService::parseHTTPDate("kemarin"));
    EXPECT_FALSE(LumoraUploadService::parseHTTPDate(""));
}

TEST(VideoCreationMatching, ParseVideoDetails)
{
    // The numeric member_id 7 has to come out as text, the form in which members are compared
    // later.
    const auto details = VideoCreationWaits::parseVideoDetails(
        R"({"data":{"result":{"content_id":"c1","member_id":7,"content_type":"video","robofind_status":"Completed",
            "is_robofind_done":"true","isRobofindDone":1,"url":"https://t","video_url":"https://h"}}})");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->memberID, QStringLiteral("7"));
    EXPECT_EQ(details->isRobofindDone, true) << "a text is no flag; the next key's 1 is";
    EXPECT_TRUE(VideoCreationWaits::isProcessed(*details));

    // An array under result is not taken as the details itself, so c1 is not read. Its elements
    // are still searched, which is how the next case reaches c2 through x.
    EXPECT_FALSE(VideoCreationWaits::parseVideoDetails(R"({"result":[{"content_id":"c1"}]})"));
    const auto deeper = VideoCreationWaits::parseVideoDetails(R"({"result":[{"x":{"result":{"content_id":"c2"}}}]})");
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->contentID, QStringLiteral("c2"));
    EXPECT_FALSE(deeper->isRobofindDone);

    VideoDetails status;
    // Only the first entry spells out std::pair, because the element type is deduced from it.
    // Letter case is ignored in a status, but the leading space in " done" is not trimmed away and
    // makes it unprocessed.
    for (const auto &[text, processed] : {std::pair{"done", true}, {"PROCESSED", true}, {" done", false}, {"processing", false}}) {
        status.robofindStatus = QString::fromLatin1(text);
        EXPECT_EQ(VideoCreationWaits::isProcessed(status), processed) << text;
    }
}

// A video registration of that title sent at `sent`, with the list as it stood before: empty,
// as Lumora's clock read `before`.
SentRegistration videoRegistration(const QString &title, const QDateTime &sent, const QDateTime &before)
{
    // The earlier list is marked whole and holds no creation of the title, so one that turns up
    // later can be told apart as new.
    return {QJMediaKind::video, title, 9000, QString(), sent, ListedBefore{before, {}, true}};
}

// The service and the token are taken by value because the coroutine lives on after the call, when
// a temporary service would be gone. The two pointers must stay valid until recovery has been
// filled.
QCoro::Task<> bothWaits(LumoraUploadService service, CancellationToken cancel,
                        std::optional<LumoraUploadService::Outcome<std::optional<VideoDetails>>> *processing,
                        std::optional<VideoRecovery> *recovery)
{
    const QString id = QStringLiteral("c1"), token = QStringLiteral("tok");
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    const SentRegistration registration = videoRegistration(QStringLiteral("a.mp4"), sent, sent);
    // The recovery starts only after this wait has returned, whatever its outcome, so a
    // cancellation during the first wait leaves the second to start on an already cancelled token.
    processing->emplace(co_await VideoCreationWaits::waitForVideoProcessing(service, id, token, std::nullopt, cancel));
    QCoro::Task<VideoRecovery> recovering = VideoCreationWaits::recoverTimedOutVideoRegistration(
        service, registration, std::nullopt, token, RecoveryGuard::forRegistration(registration, {}), cancel);
    recovery->emplace(co_await std::move(recovering));
}

// GoogleTest builds a new fixture for each test, so the peer's records and the list of sleeps
// start out empty.
class VideoWaitTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    LumoraUploadService service() const { return LumoraUploadService(peer.url(), QStringLiteral("https://www.lumora.example")); }

    ManualClock clock;
    FakePeer peer{true};
};

TEST_F(VideoWaitTest, IndexWaitAttempts)
{
    // One capture spans all four waits below, so it has to exist before the first of them; the
    // text is read once at the end.
    CapturedStdout log;
    // A complete match ends the wait at once; the query asks for the newest page.
    peer.on("GET", kList, listReply({item(QStringLiteral("c1"), QStringLiteral("a.mp4"))}));
    auto found = run(VideoCreationWaits::waitForVideoCreation(service(), QStringLiteral("a.mp4"), std::nullopt, QStringLiteral("tok")));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->videoURL, QStringLiteral("https://cdn.example/h/c1"));
    EXPECT_EQ(peer.requests().at(0).rawQuery, QStringLiteral("page=1&limit=20&filter=all&sort_by=created_at&sort_dir=desc"));
    EXPECT_TRUE(clock.sleeps.isEmpty());

    // An incomplete match is kept through eight replies.
    peer.clearRequests();
    peer.on("GET", kList, listReply({item(QStringLiteral("c1"), QStringLiteral("a.mp4"), false)}));
    found = run(VideoCreationWaits::waitForVideoCreation(service(), QStringLiteral("a.mp4"), std::nullopt, QStringLiteral("tok")));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->contentID, QStringLiteral("c1"));
    EXPECT_EQ(peer.count("GET", kList), 8);
    // Eight attempts have seven pauses between them, 3.5 seconds in total. The first wait added
    // none, so the list needs no clearing before this one.
    EXPECT_EQ(clock.sleeps, repeat(500ms, 7));

    // Seven failures and a good eighth reply; then a failing eighth reply.
    peer.clearRequests();
    // Each failed GET uses up one of the eight attempts, and the last one decides the outcome: an
    // empty but readable list ends in success with nothing found, a failure ends in that error.
    QList<FakeReply> replies(7, FakeReply::json(502, {}));
    replies.append(listReply({}));
    peer.onSequence("GET", kList, replies);
    found = run(VideoCreationWaits::waitForVideoCreation(service(), QStringLiteral("a.mp4"), std::nullopt, QStringLiteral("tok")));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, IndexedVideo{});
    // This replaces the scripted sequence, so all eight attempts of the next wait fail.
    peer.on("GET", kList, FakeReply::json(500, {}));
    found = run(VideoCreationWaits::waitForVideoCreation(service(), QStringLiteral("a.mp4"), std::nullopt, QStringLiteral("tok")));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), LumoraUploadError::http(500, QStringLiteral("GET /gs/v5/creations gagal")));

    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO INDEX] start title=a.mp4 contentID=nil")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO INDEX] match attempt=1 contentID=c1 thumbnail=true hls=true")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO INDEX] finished without complete thumbnail/HLS metadata")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO INDEX] no matching video attempt=8")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO INDEX] attempt=8 ERROR=Lumora HTTP 500: GET /gs/v5/creations gagal")));
}

TEST_F(VideoWaitTest, ProcessingWait)
{
    CapturedStdout log;
    // An empty identifier is not an error: the call succeeds without details and sends no request.
    const auto skipped = run(VideoCreationWaits::waitForVideoProcessing(service(), QString(), QStringLiteral("tok"), std::nullopt));
    ASSERT_TRUE(skipped.ok());
    EXPECT_FALSE(*skipped);
    EXPECT_TRUE(peer.requests().isEmpty());

    // Processed without the HLS link keeps polling, and after thirty replies the last reading stands.
    peer.on("GET", kDetails, detailsReply({{QStringLiteral("content_id"), QStringLiteral("c 1")}, {QStringLiteral("is_robofind_done"), true},
                                           {QStringLiteral("url"), QStringLiteral("https://t")}}));
    const auto timedOut = run(VideoCreationWaits::waitForVideoProcessing(service(), QStringLiteral("c 1"), QStringLiteral("tok"), std::nullopt));
    // Running out of attempts is reported as success, so a caller has to look at the details
    // themselves to tell whether the video is ready.
    ASSERT_TRUE(timedOut.ok());
    ASSERT_TRUE(*timedOut);
    EXPECT_EQ((*timedOut)->thumbnailURL, QStringLiteral("https://t"));
    EXPECT_EQ(peer.count("GET", kDetails), 30);
    // The identifier contains a space to show that it is percent-encoded in the query.
    EXPECT_EQ(peer.requests().at(0).rawQuery, QStringLiteral("content_id=c%201"));
    // Thirty polls have twenty-nine pauses between them; the skipped call before did not sleep.
    EXPECT_EQ(clock.sleeps, repeat(1000ms, 29));

    // A member other than the expected one stops at once.
    peer.clearRequests();
    peer.on("GET", kDetails, detailsReply({{QStringLiteral("content_id"), QStringLiteral("c1")}, {QStringLiteral("member_id"), QStringLiteral("B")}}));
    const auto mismatch = run(VideoCreationWaits::waitForVideoProcessing(service(), QStringLiteral("c1"), QStringLiteral("tok"), QStringLiteral("A")));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), LumoraUploadError::videoIdentityMismatch(QStringLiteral("A"), QStringLiteral("B")));
    EXPECT_EQ(peer.count("GET", kDetails), 1);

    // Done with both links on the second reply.
    peer.clearRequests();
    // The 404 costs one attempt and does not end the wait. The second reply carries no done flag,
    // so its status Completed is what makes it count as processed.
    peer.onSequence("GET", kDetails, {FakeReply::json(404, {}),
                                      detailsReply({{QStringLiteral("robofind_status"), QStringLiteral("Completed")},
                                                    {QStringLiteral("member_id"), QStringLiteral("A")},
                                                    {QStringLiteral("url"), QStringLiteral("https://t")},
                                                    {QStringLiteral("video_url"), QStringLiteral("https://h")}})});
    const auto done = run(VideoCreationWaits::waitForVideoProcessing(service(), QStringLiteral("c1"), QStringLiteral("tok"), QStringLiteral("A")));
    ASSERT_TRUE(done.ok() && *done);
    EXPECT_EQ(peer.count("GET", kDetails), 2);

    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] skipped: missing contentID from register response")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] attempt=1 HTTP=200 contentID=c 1 memberID=nil robofind=nil done=true thumbnail=true hls=false")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] timeout after 30s contentID=c 1 returning last details; video may still be processing on Lumora")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] MEMBER MISMATCH expected=A actual=B -> stop polling")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] attempt=1 HTTP=404")));
    EXPECT_TRUE(text.contains(QStringLiteral("[VIDEO DETAILS] processed successfully attempt=2")));
}

// A recovery adopts only a creation with exactly the uploaded title, a content identifier, and
// what tells it apart as the registration's own; finding nothing is a failed recovery, however
// long the list.
TEST_F(VideoWaitTest, RecoveryAfterGatewayTimeout)
{
    CapturedStdout log;
    const QDateTime sent(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    const SentRegistration registration = videoRegistration(QStringLiteral("lari pagi.mp4"), sent, sent);
    // The guard is built from the same registration that is being recovered, so a changed copy
    // passed in brings a matching guard with it.
    const auto recover = [&](const SentRegistration &r) {
        return run(VideoCreationWaits::recoverTimedOutVideoRegistration(
            service(), r, QStringLiteral("A"), QStringLiteral("tok"), RecoveryGuard::forRegistration(r, {})));
    };
    // None of the three may be adopted: the first has a different title, the second has no
    // identifier at all, and the third has a creation_id but no content_id.
    peer.on("GET", kList,
            listReply({item(QStringLiteral("other"), QStringLiteral("lari pagi - copy.mp4")),
                       QJsonObject{{QStringLiteral("content_type"), QStringLiteral("video")},
                                   {QStringLiteral("title"), QStringLiteral("lari pagi.mp4")}},
                       QJsonObject{{QStringLiteral("creation_id"), QStringLiteral("cr-9")},
                                   {QStringLiteral("content_type"), QStringLiteral("video")},
                                   {QStringLiteral("title"), QStringLiteral("lari pagi.mp4")}}}));
    const VideoRecovery none = recover(registration);
    EXPECT_FALSE(none.found);
    // A miss is definite when the earlier list is known; the flag is set in the last case below,
    // where nothing can be decided.
    EXPECT_FALSE(none.cannotTell);
    // Twelve rounds, each a full index wait of eight requests, make 96.
    EXPECT_EQ(peer.count("GET", kList), 12 * 8);
    // Only the two-second pauses are counted, because the shorter ones between index requests land
    // in the same list. There are twelve for twelve rounds, not eleven.
    EXPECT_EQ(clock.sleeps.count(2000ms), 12);

    peer.clearRequests();
    // The 500 is absorbed by the index wait inside the first round, which is why the log still
    // says attempt=1 after two requests.
    peer.onSequence("GET", kList, {FakeReply::json(500, {}), listReply({item(QStringLiteral("c7"), QStringLiteral("Lari Pagi.mp4"))})});
    const VideoRecovery found = recover(registration);
    ASSERT_TRUE(found.found);
    // The item names no member, so A comes from the expected member passed in. Its title differs
    // from the registered one in case only, which still counts as exact.
    EXPECT_EQ(*found.found,
              (RecoveredVideoRegistration{QStringLiteral("c7"), QStringLiteral("cr-c7"), QStringLiteral("fi-c7"),
                                          QStringLiteral("A")}));
    EXPECT_EQ(peer.count("GET", kList), 2);
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("[VIDEO UPLOAD] VIDEO 504 RECOVERY attempt=1 title=lari pagi.mp4 contentID=c7")));

    // A registration kept before the list was read before it left: nothing tells an item of its
    // title apart from an older one, so the recovery takes none and says so.
    SentRegistration unread = registration;
    unread.listedBefore.reset();
    const VideoRecovery unknown = recover(unread);
    EXPECT_FALSE(unknown.found);
    EXPECT_TRUE(unknown.cannotTell);
}

TEST_F(VideoWaitTest, CancellationStopsPollingAtOnce)
{
    CapturedStdout log;
    // A held sleep does not finish by itself, so the first wait stays in its pause until the token
    // ends it.
    clock.holdSleeps = true;
    peer.on("GET", kDetails, detailsReply({{QStringLiteral("content_id"), QStringLiteral("c1")}}));
    peer.on("GET", kList, listReply({}));
    CancellationToken cancel;
    std::optional<LumoraUploadService::Outcome<std::optional<VideoDetails>>> processing;
    std::optional<VideoRecovery> recovery;
    // A QCoro task starts running at once and goes on while waitUntil turns the event loop; its
    // results arrive through the two pointers.
    auto waits = bothWaits(service(), cancel, &processing, &recovery);
    // Waiting for the pause as well as the request makes the cancellation fall into a sleep and
    // not into a running request.
    ASSERT_TRUE(waitUntil([&] { return peer.count("GET", kDetails) == 1 && clock.sleeps.size() == 1; }));
    cancel.cancel();
    // The recovery is stored last, so once it has a value the processing outcome has one too and
    // can be read.
    ASSERT_TRUE(waitUntil([&] { return recovery.has_value(); }));
    ASSERT_FALSE(processing->ok());
    EXPECT_EQ(processing->error().kind, LumoraUploadError::Kind::cancelled);
    EXPECT_FALSE(recovery->found);
    EXPECT_EQ(peer.count("GET", kDetails), 1);
    // A list reply was set up, so zero requests shows that the recovery stopped on the cancelled
    // token before asking for anything.
    EXPECT_EQ(peer.count("GET", kList), 0);
}
