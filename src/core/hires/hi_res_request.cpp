/*
 * Builds hi-res requests and converts them to and from the JSON objects of the stored request
 * list. toJson and fromJson mirror each other key by key, so a key added to one must be added to
 * the other or its value is lost on the next save. Both ways of creating a record here, make and
 * fromJson, apply the same completion rule once the status and dates are set.
 */
#include "core/hires/hi_res_request.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"

namespace trovara {

using json::ObjectReader;
using json::ObjectWriter;

HiResRequest HiResRequest::make(QString contentID, Status status)
{
    HiResRequest request;
    request.contentID = std::move(contentID);
    request.requestedAt = now();
    request.status = status;
    // Runs last because it reads the fields set above: with status completed, completedAt takes
    // the very requestedAt just stored, not a second reading of the clock.
    request.applyCompletionRule();
    return request;
}

// Only fills a gap: an existing completion time is kept, and one on a request that is not
// completed is not cleared.
void HiResRequest::applyCompletionRule()
{
    if (!completedAt && status == Status::completed)
        completedAt = requestedAt;
}

QJsonObject HiResRequest::toJson() const
{
    ObjectWriter w;
    w.set(QStringLiteral("id"), id)
        .set(QStringLiteral("contentID"), contentID)
        .setOptional(QStringLiteral("remotePhotoID"), remotePhotoID)
        .setOptional(QStringLiteral("fileName"), fileName)
        .setOptional(QStringLiteral("treeEventName"), treeEventName)
        .setOptional(QStringLiteral("treeEventID"), treeEventID)
        .setOptional(QStringLiteral("treeEventCoverURL"), treeEventCoverURL)
        .setOptional(QStringLiteral("localFilePath"), localFilePath);
    // Raw bytes have no JSON form, so the bookmark travels as padded Base64 text, the exact form
    // fromJson insists on.
    if (localFileBookmarkData)
        w.set(QStringLiteral("localFileBookmarkData"), QString::fromLatin1(localFileBookmarkData->toBase64()));
    w.setOptional(QStringLiteral("remotePhotoURL"), remotePhotoURL)
        .setOptional(QStringLiteral("remoteThumbnailURL"), remoteThumbnailURL)
        .setOptional(QStringLiteral("imageWidth"), imageWidth)
        .setOptional(QStringLiteral("imageHeight"), imageHeight)
        .setOptional(QStringLiteral("remoteCaptureDate"), remoteCaptureDate)
        .setOptional(QStringLiteral("remoteCameraMake"), remoteCameraMake)
        .setOptional(QStringLiteral("remoteCameraModel"), remoteCameraModel)
        .set(QStringLiteral("requiresManualSend"), requiresManualSend)
        .set(QStringLiteral("autoSendWhenMatched"), autoSendWhenMatched)
        .set(QStringLiteral("requestedAt"), requestedAt)
        .setOptional(QStringLiteral("completedAt"), completedAt)
        .set(QStringLiteral("status"), rawValue(status))
        .set(QStringLiteral("message"), message)
        .setOptional(QStringLiteral("remoteUploadURL"), remoteUploadURL)
        .setOptional(QStringLiteral("bytesUploaded"), bytesUploaded)
        .setOptional(QStringLiteral("hiResLUTID"), hiResLUTID);
    return w.object();
}

std::optional<HiResRequest> HiResRequest::fromJson(const QJsonObject &object, QString *error)
{
    ObjectReader r(object);
    HiResRequest out;
    // Without a stored id the record keeps the random one from its initialiser, so such a record
    // gets a different id at each read.
    if (auto id = r.optString(QStringLiteral("id")))
        out.id = *id;
    out.remotePhotoID = r.optString(QStringLiteral("remotePhotoID"));
    // remotePhotoID has to be read first, as it stands in for a missing contentID; with neither
    // present the contentID is empty and the record still loads.
    out.contentID = r.optString(QStringLiteral("contentID")).value_or(out.remotePhotoID.value_or(QString()));
    out.fileName = r.optString(QStringLiteral("fileName"));
    out.treeEventName = r.optString(QStringLiteral("treeEventName"));
    out.treeEventID = r.optString(QStringLiteral("treeEventID"));
    out.treeEventCoverURL = r.optString(QStringLiteral("treeEventCoverURL"));
    out.localFilePath = r.optString(QStringLiteral("localFilePath"));
    if (auto bookmark = r.optString(QStringLiteral("localFileBookmarkData"))) {
        // Standard alphabet with padding only: the decoder alone also takes unpadded text.
        auto decoded = QByteArray::fromBase64Encoding(bookmark->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Encoding the result again exposes text the decoder tolerates: "QQ" decodes to one byte
        // that encodes as "QQ==", so the two differ and the record fails.
        if (decoded && QLatin1String(decoded.decoded.toBase64()) == *bookmark)
            out.localFileBookmarkData = *decoded;
        else
            r.fail(QStringLiteral("\"localFileBookmarkData\" is not Base64"));
    }
    out.remotePhotoURL = r.optString(QStringLiteral("remotePhotoURL"));
    out.remoteThumbnailURL = r.optString(QStringLiteral("remoteThumbnailURL"));
    out.imageWidth = r.optInteger(QStringLiteral("imageWidth"));
    out.imageHeight = r.optInteger(QStringLiteral("imageHeight"));
    out.remoteCaptureDate = r.optString(QStringLiteral("remoteCaptureDate"));
    out.remoteCameraMake = r.optString(QStringLiteral("remoteCameraMake"));
    out.remoteCameraModel = r.optString(QStringLiteral("remoteCameraModel"));
    out.requiresManualSend = r.optBoolean(QStringLiteral("requiresManualSend")).value_or(false);
    out.autoSendWhenMatched = r.optBoolean(QStringLiteral("autoSendWhenMatched")).value_or(true);
    out.requestedAt = r.optDate(QStringLiteral("requestedAt")).value_or(now());
    // A missing status leaves the default, waiting; an unknown one fails the record.
    if (auto raw = r.optString(QStringLiteral("status"))) {
        if (auto status = fromRawValue<Status>(*raw))
            out.status = *status;
        else
            r.fail(QStringLiteral("unknown status \"%1\"").arg(*raw));
    }
    out.completedAt = r.optDate(QStringLiteral("completedAt"));
    // Needs status and both dates already read. A completed record with neither date ends up with
    // the time of this read in both.
    out.applyCompletionRule();
    out.message = r.optString(QStringLiteral("message")).value_or(defaultMessage());
    out.remoteUploadURL = r.optString(QStringLiteral("remoteUploadURL"));
    out.bytesUploaded = r.optInteger(QStringLiteral("bytesUploaded"));
    if (auto lut = r.optString(QStringLiteral("hiResLUTID"))) {
        if (auto uuid = json::parseUuid(*lut))
            out.hiResLUTID = *uuid;
        else
            r.fail(QStringLiteral("\"hiResLUTID\" is not a UUID"));
    }
    // Failures are gathered in the reader and judged once here, so a partly filled record is not
    // handed out.
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return out;
}

} // namespace trovara
