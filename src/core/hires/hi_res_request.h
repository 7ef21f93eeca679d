#pragma once

#include "core/common/raw_enum.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// One hi-res request of Lumora as the engine keeps it. Its JSON form is the stored request list's
// element, so every reader and writer of "Trovara.hiRes.requests.v2" goes through toJson/fromJson.
struct HiResRequest
{
    // The order is significant: everything before `completed` is pending.
    enum class Status { waiting, retry, preparing, requestingLink, uploading, verifying, completed, failed };

    QString id = newID();
    QString contentID;
    std::optional<QString> remotePhotoID;
    std::optional<QString> fileName;
    std::optional<QString> treeEventName;
    std::optional<QString> treeEventID;
    std::optional<QString> treeEventCoverURL;
    std::optional<QString> localFilePath;
    std::optional<QByteArray> localFileBookmarkData;
    std::optional<QString> remotePhotoURL;
    std::optional<QString> remoteThumbnailURL;
    std::optional<qint64> imageWidth;
    std::optional<qint64> imageHeight;
    std::optional<QString> remoteCaptureDate;
    std::optional<QString> remoteCameraMake;
    std::optional<QString> remoteCameraModel;
    bool requiresManualSend = false;
    bool autoSendWhenMatched = true;
    QDateTime requestedAt;
    std::optional<QDateTime> completedAt;
    Status status = Status::waiting;
    QString message = defaultMessage();
    std::optional<QString> remoteUploadURL;
    std::optional<qint64> bytesUploaded;
    std::optional<QUuid> hiResLUTID;

    // A fresh identifier: a random UUID in upper-case canonical text.
    static QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
    static QString defaultMessage() { return QStringLiteral("Menunggu pengiriman Hi-Res"); }

    // A new request: fresh id, the current time as `requestedAt`, and a completed request always
    // carries a completion time.
    static HiResRequest make(QString contentID, Status status = Status::waiting);
    // The completion rule of every construction and read: a completed request without a
    // completion time takes `requestedAt`.
    void applyCompletionRule();

    // `completedAt`, else `requestedAt`: the time the 24-hour windows measure from.
    QDateTime completionTime() const { return completedAt.value_or(requestedAt); }
    QString displayName() const { return fileName.value_or(contentID); }

    static bool isPending(Status status) { return int(status) < int(Status::completed); }
    static bool isInFlight(Status status)
    {
        return status == Status::preparing || status == Status::requestingLink || status == Status::uploading
               || status == Status::verifying;
    }
    static bool isSendable(Status status)
    {
        return status == Status::waiting || status == Status::retry || status == Status::failed;
    }

    bool operator==(const HiResRequest &) const = default;

    QJsonObject toJson() const;
    // No member is required; a present member of the wrong type, an unknown status, bad Base64 or
    // a malformed LUT identifier fails the record.
    static std::optional<HiResRequest> fromJson(const QJsonObject &object, QString *error = nullptr);
};

template<>
struct RawEnum<HiResRequest::Status>
{
    using S = HiResRequest::Status;
    static constexpr std::array<std::pair<S, const char *>, 8> cases{{
        {S::waiting, "waiting"},
        {S::retry, "retry"},
        {S::preparing, "preparing"},
        {S::requestingLink, "requestingLink"},
        {S::uploading, "uploading"},
        {S::verifying, "verifying"},
        {S::completed, "completed"},
        {S::failed, "failed"},
    }};
};

} // namespace trovara
