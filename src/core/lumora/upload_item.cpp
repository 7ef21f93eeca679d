/*
 * Gives upload statuses their label and symbol, and carries queue items and batches to and from
 * JSON. New records come from make, which stamps them; stored ones come from fromJson, which takes
 * their identifier and times from the JSON instead. Both fromJson methods read all fields through
 * one ObjectReader and judge its state at the end, so a record is returned whole or not at all.
 * They share readStatus, so items and batches accept the same status names.
 */
#include "core/lumora/upload_item.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"

namespace trovara {

using json::ObjectReader;
using json::ObjectWriter;

QString displayName(UploadStatus status)
{
    // There is no default branch, so a compiler can warn when a new status lacks a label. The
    // return after the switch serves a value outside the enumerators and gives an empty string.
    switch (status) {
    case UploadStatus::pending: return QStringLiteral("Menunggu");
    case UploadStatus::preparing: return QStringLiteral("Menyiapkan");
    case UploadStatus::uploading: return QStringLiteral("Uploading");
    case UploadStatus::completed: return QStringLiteral("Selesai");
    case UploadStatus::failed: return QStringLiteral("Gagal");
    case UploadStatus::duplicate: return QStringLiteral("Duplikat");
    }
    return {};
}

QString iconName(UploadStatus status)
{
    // Follows the same pattern as displayName: a new status needs a case here too, or it gets an
    // empty symbol name.
    switch (status) {
    case UploadStatus::pending: return QStringLiteral("clock");
    case UploadStatus::preparing: return QStringLiteral("gearshape.2");
    case UploadStatus::uploading: return QStringLiteral("arrow.up.circle");
    case UploadStatus::completed: return QStringLiteral("checkmark.circle");
    case UploadStatus::failed: return QStringLiteral("exclamationmark.triangle");
    case UploadStatus::duplicate: return QStringLiteral("doc.on.doc");
    }
    return {};
}

namespace {

// Reads the status and reports trouble in two ways: an empty result, and a failed reader. The
// result is also empty when a field read earlier through the same reader had failed, even if the
// status itself is fine, so callers should treat empty as "refuse the record" and not as "no
// status".
std::optional<UploadStatus> readStatus(ObjectReader &r)
{
    const QString raw = r.string(QStringLiteral("status"));
    if (!r.ok())
        return std::nullopt;
    const auto status = fromRawValue<UploadStatus>(raw);
    // A readable string that names no status, such as "paused", must fail the reader explicitly,
    // because reading it as a string succeeded.
    if (!status)
        r.fail(QStringLiteral("unknown status"));
    return status;
}

} // namespace

// The identifier is not set here: the member's default creates a fresh one for each item, so two
// calls for the same file give two distinct items.
UploadItem UploadItem::make(const QString &fileName, const QString &filePath, qint64 fileSize, UploadStatus status)
{
    UploadItem item;
    item.fileName = fileName;
    item.filePath = filePath;
    item.fileSize = fileSize;
    item.status = status;
    item.createdAt = now();
    // Copied rather than read from the clock again, so a new item's two times are exactly equal.
    item.updatedAt = item.createdAt;
    return item;
}

QJsonObject UploadItem::toJson() const
{
    // The status is stored by its string in the RawEnum table, not by its number. Reordering the
    // enumerators therefore leaves stored items readable, while changing a string there makes
    // readStatus refuse items stored under the old one.
    return ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("fileName"), fileName)
        .set(QStringLiteral("filePath"), filePath)
        .set(QStringLiteral("fileSize"), fileSize)
        .set(QStringLiteral("status"), rawValue(status))
        .set(QStringLiteral("progress"), progress)
        .setOptional(QStringLiteral("errorMessage"), errorMessage)
        .setOptional(QStringLiteral("remoteURL"), remoteURL)
        .setOptional(QStringLiteral("remotePhotoID"), remotePhotoID)
        .setOptional(QStringLiteral("remoteCreationID"), remoteCreationID)
        .setOptional(QStringLiteral("remoteFileID"), remoteFileID)
        .setOptional(QStringLiteral("thumbnailURL"), thumbnailURL)
        .setOptional(QStringLiteral("videoURL"), videoURL)
        .setOptional(QStringLiteral("batchID"), batchID)
        .setOptional(QStringLiteral("accountID"), accountID)
        .setOptional(QStringLiteral("fingerprint"), fingerprint)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .setOptional(QStringLiteral("uploadStartedAt"), uploadStartedAt)
        .setOptional(QStringLiteral("uploadDuration"), uploadDuration)
        .object();
}

std::optional<UploadItem> UploadItem::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    UploadItem item;
    // Replaces the random identifier the default member just created, so a restored item keeps its
    // identity.
    item.id = r.uuid(QStringLiteral("id"));
    item.fileName = r.string(QStringLiteral("fileName"));
    item.filePath = r.string(QStringLiteral("filePath"));
    item.fileSize = r.integer(QStringLiteral("fileSize"));
    // Kept aside as an optional until the final check, since item.status can hold no "unknown".
    const auto status = readStatus(r);
    item.progress = r.number(QStringLiteral("progress"));
    item.errorMessage = r.optString(QStringLiteral("errorMessage"));
    item.remoteURL = r.optString(QStringLiteral("remoteURL"));
    item.remotePhotoID = r.optString(QStringLiteral("remotePhotoID"));
    item.remoteCreationID = r.optString(QStringLiteral("remoteCreationID"));
    item.remoteFileID = r.optString(QStringLiteral("remoteFileID"));
    item.thumbnailURL = r.optString(QStringLiteral("thumbnailURL"));
    item.videoURL = r.optString(QStringLiteral("videoURL"));
    item.batchID = r.optUuid(QStringLiteral("batchID"));
    item.accountID = r.optUuid(QStringLiteral("accountID"));
    item.fingerprint = r.optString(QStringLiteral("fingerprint"));
    item.createdAt = r.date(QStringLiteral("createdAt"));
    item.updatedAt = r.date(QStringLiteral("updatedAt"));
    item.uploadStartedAt = r.optDate(QStringLiteral("uploadStartedAt"));
    item.uploadDuration = r.optNumber(QStringLiteral("uploadDuration"));
    // One unreadable required field refuses the item; no half-filled item with default values gets
    // out.
    if (!r.ok() || !status)
        return std::nullopt;
    item.status = *status;
    return item;
}

// The three file counts start at 0 and the status at pending, from the member defaults; only the
// name, the account and the times are set.
UploadBatch UploadBatch::make(const QString &name, const QUuid &accountID)
{
    UploadBatch batch;
    batch.name = name;
    batch.accountID = accountID;
    batch.createdAt = now();
    batch.updatedAt = batch.createdAt;
    return batch;
}

QJsonObject UploadBatch::toJson() const
{
    // Every field is written with set: unlike an item, a batch has no optional ones, and its
    // account is required.
    return ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("accountID"), accountID)
        .set(QStringLiteral("totalFiles"), totalFiles)
        .set(QStringLiteral("completedFiles"), completedFiles)
        .set(QStringLiteral("failedFiles"), failedFiles)
        .set(QStringLiteral("status"), rawValue(status))
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

std::optional<UploadBatch> UploadBatch::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    UploadBatch b;
    b.id = r.uuid(QStringLiteral("id"));
    b.name = r.string(QStringLiteral("name"));
    b.accountID = r.uuid(QStringLiteral("accountID"));
    // The counts are taken as stored; nothing here checks that completed and failed files add up
    // to no more than the total.
    b.totalFiles = int(r.integer(QStringLiteral("totalFiles")));
    b.completedFiles = int(r.integer(QStringLiteral("completedFiles")));
    b.failedFiles = int(r.integer(QStringLiteral("failedFiles")));
    const auto status = readStatus(r);
    b.createdAt = r.date(QStringLiteral("createdAt"));
    b.updatedAt = r.date(QStringLiteral("updatedAt"));
    // Checked before the status is dereferenced on the next step.
    if (!r.ok() || !status)
        return std::nullopt;
    b.status = *status;
    return b;
}

} // namespace trovara
