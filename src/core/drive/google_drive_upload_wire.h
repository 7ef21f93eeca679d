#pragma once

#include "core/drive/google_drive_error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace trovara {

// What a probe of a resumable session found: the file complete, the bytes Drive holds, or the
// session gone.
struct GoogleDriveResumableSessionStatus
{
    qint64 confirmedOffset = 0;
    std::optional<QString> completedFileID;
    bool isExpired = false;

    static GoogleDriveResumableSessionStatus completed(QString id) { return {0, std::move(id), false}; }
    static GoogleDriveResumableSessionStatus inProgress(qint64 offset) { return {offset, std::nullopt, false}; }
    static GoogleDriveResumableSessionStatus expired() { return {0, std::nullopt, true}; }
};

// Checksum token to Drive file identifier, for the files directly inside one folder.
using GoogleDriveDuplicateInventory = QHash<QString, QString>;

// The bytes the Drive upload exchanges and how its replies are read. Pure functions.
namespace GoogleDriveUploadWire {

inline constexpr qint64 multipartLimit = 4'194'304;

// {"name":…,"parents":[…],"appProperties":{"trovaraFingerprint":…}}, compact.
QByteArray uploadMetadata(const QString &name, const QString &parentID, const QString &fingerprint);

// "TrovaraBoundary-" and a new upper-case UUID.
QByteArray newBoundary();
// The multipart/related body around the file's bytes: the metadata part and the file part's header
// before them, the closing boundary after. The file itself is streamed between the two.
struct MultipartFraming
{
    QByteArray head;
    QByteArray tail;
};
MultipartFraming multipartFraming(const QByteArray &boundary, const QByteArray &metadata, const QString &mimeType);

// The non-empty "id" of a JSON object reply, else `failure` as a message.
DriveResult<QString> fileID(const QByteArray &body, const QString &failure);

// The bytes Drive confirms from a 308's "Range" ("bytes=0-524287" gives 524288); 0 for a value that is
// not two plain numbers or whose last byte lies past the file.
qint64 acknowledgedOffset(const QByteArray &rangeHeader, qint64 fileSize);

// 250 ms × 2^min(max(attempt−1, 0), 4).
std::chrono::milliseconds retryDelay(int attempt);

// Chunks of at least 8 MiB in 256 KiB steps, bounded by 2 % of memory shared among the parallel
// uploads and by the measured throughput (8, 16 or 32 MiB).
qint64 chunkSize(double smoothedThroughput, qint64 physicalMemory, int concurrencyLimit);

// The machine's memory in bytes.
qint64 physicalMemory();

// One page of the folder listing added to `inventory`; the next page token, if any.
DriveResult<std::optional<QString>> readInventoryPage(const QByteArray &body, const QString &folderID,
                                                      GoogleDriveDuplicateInventory &inventory);

// The destination test's reply: the shared drive's id, or none for My Drive.
DriveResult<std::optional<QString>> readDestinationFolder(const QByteArray &body, const QString &folderID);

// The verification read: passes when the reply names `fileID` with `folderID` among its parents.
DriveResult<void> readVerification(const QByteArray &body, const QString &fileID, const QString &folderID);

} // namespace GoogleDriveUploadWire

} // namespace trovara
