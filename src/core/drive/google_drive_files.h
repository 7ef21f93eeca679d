#pragma once

#include "core/drive/google_drive_error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace trovara {

// One media file found in a watched folder.
struct GoogleDriveScannedFile
{
    QUrl url;
    QString signature;
    bool operator==(const GoogleDriveScannedFile &) const = default;
};

// The MD5 and SHA-256 of a file's bytes as lowercase hexadecimal.
struct GoogleDriveChecksums
{
    QString md5;
    QString sha256;

    // "md5:<hex>" and "sha256:<hex>".
    QSet<QString> tokens() const;
};

// How the Drive path names and finds its files. Stateless; safe from any thread.
namespace GoogleDriveFiles {

// The 49 extensions the Drive path takes, the 30 of them that are photos, the 24 photo kinds taken
// from a camera, and the 9 that can be re-encoded smaller.
const QSet<QString> &supportedMediaExtensions();
const QSet<QString> &photoExtensions();
const QSet<QString> &cameraPhotoExtensions();
const QSet<QString> &compressibleExtensions();
// Photo extensions from dng onwards: camera RAW.
const QSet<QString> &rawExtensions();

// The path with "." and ".." components and doubled separators removed.
QString standardizedPath(const QString &path);
// The lowercased extension of a path's last component.
QString lowerExtension(const QString &path);

// "<size>|<seconds since 1970>" with the seconds in the shortest form that reads back to the same
// double, always with a fractional part ("1700000000.0", "1700000000.5").
QString signatureText(qint64 size, double secondsSince1970);
// The signature of a file, or none when its size or modification time cannot be read.
std::optional<QString> signature(const QString &path);
// Lowercase hexadecimal SHA-256 of "<destination>|<path>|<signature>".
QString fingerprint(const QString &path, const QString &signature, const QString &destinationID);
// The size at the front of a signature; 0 when it has none.
qint64 expectedSize(const QString &signature);

// Supported media files under `folder` (subfolders included; hidden entries skipped; regular
// files of size above 0), ordered by path with digit runs compared as numbers. Never fails.
QList<QUrl> mediaFiles(const QString &folder);
// mediaFiles() with their signatures; files whose signature cannot be read are left out.
QList<GoogleDriveScannedFile> scanSourceFiles(const QString &folder);

// The MD5 and SHA-256 of the file's bytes, read once. A file that changes while it is
// read (its size or time moves, or fewer bytes arrive than it had) is refused, so that the
// checksums always describe one version of the file.
DriveResult<GoogleDriveChecksums> contentChecksums(const QString &path);

// The media type sent for an upload file.
QString uploadMIMEType(const QString &path);

} // namespace GoogleDriveFiles

} // namespace trovara
