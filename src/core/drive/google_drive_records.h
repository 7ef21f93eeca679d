#pragma once

#include "core/drive/google_drive_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace trovara {

// The Google OAuth session. Stored as JSON in the keyring; every field is required when read back.
struct GoogleDriveTokens
{
    QString accessToken;
    // Empty when Google issued none.
    QString refreshToken;
    QString tokenType;
    // Granted scopes separated by spaces; empty when none were sent.
    QString scope;
    QDateTime expiresAt;

    QByteArray encode() const;
    static std::optional<GoogleDriveTokens> decode(const QByteArray &bytes);
    bool operator==(const GoogleDriveTokens &) const = default;
};

// The token broker's reply: "access_token" and "expires_in" required, the rest optional.
struct GoogleTokenResponse
{
    QString accessToken;
    qint64 expiresIn = 0;
    std::optional<QString> refreshToken;
    std::optional<QString> tokenType;
    std::optional<QString> scope;

    static DriveResult<GoogleTokenResponse> read(const QByteArray &body);
};

// The "email" of Google's user-information reply.
DriveResult<QString> readGoogleUserEmail(const QByteArray &body);

// A Drive folder as the interface lists it.
struct GoogleDriveFolder
{
    QString id;
    QString name;
    std::optional<QStringList> parents;

    static DriveResult<GoogleDriveFolder> fromJson(const QJsonObject &object);
    bool operator==(const GoogleDriveFolder &) const = default;
};

// An image file of a Drive folder as the originals index sees it; time and size as Drive writes them.
struct GoogleDriveIndexFile
{
    QString id;
    QString name;
    QString mimeType;
    std::optional<QString> modifiedTime;
    std::optional<QString> size;
    std::optional<QStringList> parents;

    static DriveResult<GoogleDriveIndexFile> fromJson(const QJsonObject &object);
    bool operator==(const GoogleDriveIndexFile &) const = default;
};

// One page of a Drive listing: "files" required, "nextPageToken" optional.
template<typename File>
struct GoogleDriveFilePage
{
    std::optional<QString> nextPageToken;
    QList<File> files;

    static DriveResult<GoogleDriveFilePage> read(const QByteArray &body);
};

// One file of the Drive upload queue. `status` is one of the texts below, compared literally.
struct GoogleDriveQueueItem
{
    static inline const QString waiting = QStringLiteral("Menunggu");
    static inline const QString uploading = QStringLiteral("Mengunggah");
    static inline const QString succeeded = QStringLiteral("Berhasil");
    static inline const QString failed = QStringLiteral("Gagal");
    static inline const QString duplicate = QStringLiteral("Duplikat — dilewati");

    GoogleDriveQueueItem(QString fileName, QString filePath, QString fingerprint, QString destinationFolderID,
                         QString status, QString detail, std::optional<QByteArray> securityScopedBookmark,
                         QString signature);

    QUuid id;
    QString fileName;
    QString filePath;
    QString fingerprint;
    // "" while no destination is chosen.
    QString destinationFolderID;
    // Size and modification time of the file when it was queued.
    QString signature;
    QString status;
    QString detail;
    // Access to a file chosen by hand; none for every other intake.
    std::optional<QByteArray> securityScopedBookmark;
    QDateTime createdAt;
};

// The outcome of one queue upload. `fingerprint` is the item's own, never the effective one.
struct GoogleDriveUploadBatchResult
{
    QUuid id;
    QString fingerprint;
    QString fileName;
    std::optional<QString> errorMessage;
    double transferBytesPerSecond = 0;
    std::optional<QString> remoteFileID;
    bool isDuplicate = false;
};

// A photo that reached Drive, as the bib analysis takes it.
struct GoogleDriveUploadedPhoto
{
    QUrl fileURL;
    QString fileName;
    std::optional<QUrl> remoteURL;
    std::optional<QUrl> previewURL;
    QString remoteID;
    QString treeName;
    QDateTime uploadedAt;
};

// A JSON object from a reply body, or the reading failure.
DriveResult<QJsonObject> readJsonObject(const QByteArray &body);

} // namespace trovara
