#pragma once

#include "core/common/raw_enum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// Where a queue item stands.
enum class UploadStatus { pending, preparing, uploading, completed, failed, duplicate };

template<>
struct RawEnum<UploadStatus>
{
    static constexpr std::array<std::pair<UploadStatus, const char *>, 6> cases{{
        {UploadStatus::pending, "pending"},
        {UploadStatus::preparing, "preparing"},
        {UploadStatus::uploading, "uploading"},
        {UploadStatus::completed, "completed"},
        {UploadStatus::failed, "failed"},
        {UploadStatus::duplicate, "duplicate"},
    }};
};

// The Indonesian label the queue and upload screens show.
QString displayName(UploadStatus status);
// The name of the symbol shown beside it.
QString iconName(UploadStatus status);

// One file in the upload queue.
struct UploadItem
{
    QUuid id = QUuid::createUuid();
    QString fileName;
    QString filePath;
    qint64 fileSize = 0;
    UploadStatus status = UploadStatus::pending;
    double progress = 0;
    std::optional<QString> errorMessage;
    std::optional<QString> remoteURL;
    std::optional<QString> remotePhotoID;
    std::optional<QString> remoteCreationID;
    std::optional<QString> remoteFileID;
    std::optional<QString> thumbnailURL;
    std::optional<QString> videoURL;
    std::optional<QUuid> batchID;
    std::optional<QUuid> accountID;
    std::optional<QString> fingerprint;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> uploadStartedAt;
    std::optional<double> uploadDuration;

    // A new pending item for a file; created and updated now.
    static UploadItem make(const QString &fileName, const QString &filePath, qint64 fileSize = 0,
                           UploadStatus status = UploadStatus::pending);

    bool operator==(const UploadItem &) const = default;

    QJsonObject toJson() const;
    static std::optional<UploadItem> fromJson(const QJsonObject &object);
};

// A named group of files of one account. Nothing creates or stores one today.
struct UploadBatch
{
    QUuid id = QUuid::createUuid();
    QString name;
    QUuid accountID;
    int totalFiles = 0;
    int completedFiles = 0;
    int failedFiles = 0;
    UploadStatus status = UploadStatus::pending;
    QDateTime createdAt;
    QDateTime updatedAt;

    static UploadBatch make(const QString &name, const QUuid &accountID);

    bool operator==(const UploadBatch &) const = default;

    QJsonObject toJson() const;
    static std::optional<UploadBatch> fromJson(const QJsonObject &object);
};

} // namespace trovara
