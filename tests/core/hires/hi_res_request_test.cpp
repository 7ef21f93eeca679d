/*
 * Checks how a Hi-Res request is read from JSON and written back, and how a stored list of them is
 * decoded. Missing members take fallbacks, whereas a member of the wrong type rejects the whole
 * record; in a list, that costs only the one element. Tests that compare times hold a manual
 * clock, so the current time used as a fallback can be matched exactly.
 */
#include "manual_clock.h"

#include "core/common/json_util.h"
#include "core/hires/hi_res_persistence.h"
#include "core/hires/hi_res_request.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace trovara;
using Status = HiResRequest::Status;

namespace {

// Text that is not a JSON object yields an empty one, which reads as a valid request made of
// fallbacks. A mistyped literal among the rejected records would therefore make that test fail,
// not pass unnoticed.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(HiResRequestRecord, MissingMembersTakeTheirFallbacks)
{
    test::ManualClock clock;
    const auto empty = HiResRequest::fromJson(QJsonObject());
    ASSERT_TRUE(empty);
    // A generated identifier is a UUID in capitals without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(empty->id.size(), 36);
    EXPECT_EQ(empty->id, empty->id.toUpper());
    EXPECT_TRUE(empty->contentID.isEmpty());
    EXPECT_FALSE(empty->requiresManualSend);
    EXPECT_TRUE(empty->autoSendWhenMatched);
    EXPECT_EQ(empty->requestedAt, clock.now());
    EXPECT_EQ(empty->status, Status::waiting);
    EXPECT_FALSE(empty->completedAt);
    EXPECT_EQ(empty->message, QStringLiteral("Menunggu pengiriman Hi-Res"));

    // The remote photo identifier fills in for a missing content ID but gives way when both are
    // present.
    EXPECT_EQ(HiResRequest::fromJson(parse(R"({"remotePhotoID":"ph-9"})"))->contentID, QStringLiteral("ph-9"));
    EXPECT_EQ(HiResRequest::fromJson(parse(R"({"remotePhotoID":"ph-9","contentID":"c-1"})"))->contentID, QStringLiteral("c-1"));
    // An explicit null is treated like a missing member, not like a wrong type.
    EXPECT_EQ(HiResRequest::fromJson(parse(R"({"status":null})"))->status, Status::waiting);

    // A completed request always has a completion time; a failed one does not get one.
    const auto completed = HiResRequest::fromJson(parse(R"({"status":"completed","requestedAt":800000000})"));
    // The completion time is borrowed from the request time, since the record has none of its own.
    EXPECT_EQ(completed->completedAt, json::fromReferenceSeconds(800000000));
    EXPECT_FALSE(HiResRequest::fromJson(parse(R"({"status":"failed","requestedAt":800000000})"))->completedAt);
}

TEST(HiResRequestRecord, AWrongTypeOrUnknownStatusFailsTheRecord)
{
    // Statuses are case-sensitive, numbers and booleans are not taken from strings, and a width
    // must be whole. Base64 is read strictly: "AAE" lacks its padding, "AA E=" has a blank and
    // "AA-_" uses the URL alphabet. In "AAF=", F is 000101, and its last two bits belong to no
    // byte and must be zero.
    for (const char *bad : {R"({"status":"Completed"})", R"({"status":"sent"})", R"({"contentID":42})",
                            R"({"imageWidth":"1200"})", R"({"imageWidth":12.5})", R"({"requiresManualSend":"true"})",
                            R"({"requestedAt":"2026-01-01"})", R"({"localFileBookmarkData":"***"})",
                            R"({"localFileBookmarkData":"AAE"})", R"({"localFileBookmarkData":"AA E="})",
                            R"({"localFileBookmarkData":"AAF="})", R"({"localFileBookmarkData":"AA-_"})",
                            R"({"hiResLUTID":"not-a-uuid"})"}) {
        EXPECT_FALSE(HiResRequest::fromJson(parse(bad))) << bad;
    }
}

TEST(HiResRequestRecord, WritesOnlyPresentMembersAndReadsBackEqual)
{
    test::ManualClock clock;
    HiResRequest bare = HiResRequest::make(QStringLiteral("c-1"));
    // Unset optional members are left out, not written as null. QJsonObject returns its keys
    // sorted, so the list does not depend on the order of writing.
    EXPECT_EQ(bare.toJson().keys(), (QStringList{QStringLiteral("autoSendWhenMatched"), QStringLiteral("contentID"),
                                                 QStringLiteral("id"), QStringLiteral("message"), QStringLiteral("requestedAt"),
                                                 QStringLiteral("requiresManualSend"), QStringLiteral("status")}));

    HiResRequest full = HiResRequest::make(QStringLiteral("c-2"), Status::verifying);
    full.remotePhotoID = QStringLiteral("c-2");
    full.fileName = QStringLiteral("IMG_0001.JPG");
    full.treeEventName = QStringLiteral("Jakarta Marathon");
    full.treeEventID = QStringLiteral("t-1");
    full.treeEventCoverURL = QStringLiteral("https://cdn.example/c.jpg");
    full.localFilePath = QStringLiteral("/photos/IMG_0001.JPG");
    // The length is explicit and counts two control bytes and seven characters. Such bytes are no
    // valid text to rely on, so they travel through JSON as Base64.
    full.localFileBookmarkData = QByteArray("\x01\x02/photos", 9);
    full.imageWidth = 6000;
    full.imageHeight = 4000;
    full.remoteCaptureDate = QStringLiteral("2026:01:01 08:30:00");
    full.remoteCameraMake = QStringLiteral("Canon");
    full.remoteCameraModel = QStringLiteral("Canon EOS R6");
    full.requiresManualSend = true;
    full.autoSendWhenMatched = false;
    full.completedAt = clock.now().addSecs(90);
    full.message = QStringLiteral("Verifikasi");
    full.remoteUploadURL = QStringLiteral("https://storage.example/o.jpg");
    // Does not fit in 32 bits, so a narrower integer anywhere on the way would change it.
    full.bytesUploaded = 5'000'000'000LL;
    full.hiResLUTID = QUuid::createUuid();
    const QJsonObject written = full.toJson();
    EXPECT_EQ(written.value(QStringLiteral("hiResLUTID")).toString(), json::uuidText(*full.hiResLUTID));
    EXPECT_EQ(HiResRequest::fromJson(written), full);

    // A completed record written without a completion time comes back with its request time.
    HiResRequest completed = HiResRequest::make(QStringLiteral("c-3"));
    // Sets the status without a completion time, so the record read back differs from the one
    // written and only the time is compared.
    completed.status = Status::completed;
    const auto back = HiResRequest::fromJson(completed.toJson());
    EXPECT_EQ(back->completedAt, completed.requestedAt);
}

TEST(HiResRequestRecord, PendingAreTheStatusesBeforeCompleted)
{
    // Goes through all statuses, so one added later counts as expected pending unless it is
    // excluded here.
    for (Status s : allCases<Status>())
        EXPECT_EQ(HiResRequest::isPending(s), s != Status::completed && s != Status::failed) << rawValue(s).toStdString();
    EXPECT_EQ(fromRawValue<Status>(QStringLiteral("requestingLink")), Status::requestingLink);
    EXPECT_FALSE(fromRawValue<Status>(QStringLiteral("Waiting")));
}

TEST(HiResStoredRequests, ABadElementIsSkippedAndTheRestKept)
{
    // An unknown status and a bare number are each skipped and counted, and the element after them
    // is still read.
    const auto decoded = HiResStoredValues::decodeRequests(
        R"([{"contentID":"a"},{"contentID":"b","status":"lost"},7,{"contentID":"c"}])");
    ASSERT_EQ(decoded.requests.size(), 2);
    EXPECT_EQ(decoded.requests[0].contentID, QStringLiteral("a"));
    EXPECT_EQ(decoded.requests[1].contentID, QStringLiteral("c"));
    EXPECT_EQ(decoded.skipped, 2);
    EXPECT_FALSE(decoded.unreadableAsAWhole);
    // The closing brace is missing, so nothing can be parsed; this is reported apart from skipped
    // elements.
    EXPECT_TRUE(HiResStoredValues::decodeRequests("{\"contentID\":\"a\"").unreadableAsAWhole);
}

TEST(HiResStoredRequests, TheSnapshotNeverCarriesTheRemoteImageAddresses)
{
    HiResRequest r = HiResRequest::make(QStringLiteral("c-1"));
    r.remotePhotoURL = QStringLiteral("https://cdn.example/p.jpg");
    r.remoteThumbnailURL = QStringLiteral("https://cdn.example/t.jpg");
    // The same request is passed twice, and both must be written: the snapshot does not merge
    // duplicates. The count below also keeps the two searches from passing on empty output.
    const QByteArray bytes = *HiResStoredValues::encodeRequestSnapshot({r, r});
    EXPECT_FALSE(bytes.contains("remotePhotoURL"));
    EXPECT_FALSE(bytes.contains("remoteThumbnailURL"));
    EXPECT_EQ(QJsonDocument::fromJson(bytes).array().size(), 2);
}
