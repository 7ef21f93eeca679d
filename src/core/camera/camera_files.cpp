/*
 * Names and stores the files that come from a camera so that a finished name never shows a
 * half-written file. A device's name is first reduced to a usable one; the bytes then go to a
 * hidden scratch file, which is moved to the first free name once it is complete. The scratch file
 * sits in the target folder because neither a rename nor a hard link can cross file systems.
 * Failures come back as status text in Written, and no state is kept between calls.
 */
#include "core/camera/camera_files.h"

#include "core/common/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trovara::CameraFiles {

namespace {

// A dot that starts or ends the name does not count: "a.tar.gz" gives "gz", while ".jpg" and
// "photo." give nothing.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

bool hasExtension(const QString &name, std::initializer_list<const char *> extensions)
{
    const QString extension = extensionOf(QFileInfo(name).fileName()).toLower();
    for (const char *candidate : extensions) {
        if (extension == QLatin1String(candidate))
            return true;
    }
    return false;
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool exists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

QString downloadFolder(const QString &leaf)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/Trovara/") + leaf;
}

} // namespace

bool isTetherPhoto(const QString &name)
{
    return hasExtension(name, {"jpg", "jpeg", "heic", "heif", "png", "tif", "tiff"});
}

bool isMTPMedia(const QString &name)
{
    return hasExtension(name, {"jpg", "jpeg", "heic", "heif", "png", "mp4", "mov", "m4v"});
}

std::optional<QString> safeName(const QString &deviceName)
{
    // Tested on the raw name, before the clean-up can drop the NUL. Passed to a system call, such
    // a name would end at the NUL.
    if (deviceName.contains(QChar(0)))
        return std::nullopt;
    const QString safe = AppPaths::safeFileName(deviceName);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return std::nullopt;
    return safe;
}

QString downloadName(const QString &deviceName)
{
    if (const auto safe = safeName(deviceName))
        return *safe;
    // Names rejected for a NUL arrive here as well, so it is removed first and the extension after
    // it can still be kept.
    QString extension = extensionOf(AppPaths::safeFileName(QString(deviceName).remove(QChar(0))));
    const bool usable = !extension.isEmpty() && extension.size() <= 8
        && std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (!usable)
        extension = QStringLiteral("JPG");
    return QStringLiteral("IMG_") + newUuidText() + QLatin1Char('.') + extension;
}

// With "a.jpg" taken and '-' as separator, this tries "a-1.jpg", "a-2.jpg" and so on. The result
// is not reserved: another writer can take it before the caller does, which is why moveIntoPlace
// asks again on each attempt.
QString uniqueDestinationPath(const QString &directory, const QString &fileName, QChar separator, int limit)
{
    const QString first = directory + QLatin1Char('/') + fileName;
    if (!exists(first))
        return first;
    const QString extension = extensionOf(fileName);
    const QString base = extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
    for (int n = 1; n <= limit; ++n) {
        QString candidate = directory + QLatin1Char('/') + base + separator + QString::number(n);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!exists(candidate))
            return candidate;
    }
    return directory + QLatin1Char('/') + newUuidText() + QLatin1Char('-') + fileName;
}

QString scratchPath(const QString &directory)
{
    return directory + QStringLiteral("/.trovara-") + newUuidText() + QStringLiteral(".part");
}

Written moveIntoPlace(const QString &scratch, const QString &directory, const QString &fileName, QChar separator,
                      int limit)
{
    const QByteArray from = QFile::encodeName(scratch);
    Written out;
    // Another writer may take a name between the look and the move: look again and retry.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString target = uniqueDestinationPath(directory, fileName, separator, limit);
        const QByteArray to = QFile::encodeName(target);
        // The check for an existing target and the move are one step here; a plain rename would
        // silently replace a file that appeared after the look.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            out.path = target;
            return out;
        }
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // File systems without the no-replace move still refuse a link onto an existing name.
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                out.path = target;
                return out;
            }
            // The link's own error now decides: EEXIST leads to another attempt with a new name,
            // anything else gives up.
            error = errno;
        }
        if (error != EEXIST) {
            ::unlink(from.constData());
            out.error = fileErrorText(error);
            return out;
        }
    }
    ::unlink(from.constData());
    out.error = fileErrorText(EEXIST);
    return out;
}

Written writeExclusively(const QString &directory, const QString &fileName, const QByteArray &data, QChar separator,
                         int limit)
{
    Written out;
    if (!QDir().mkpath(directory)) {
        out.error = fileErrorText(errno ? errno : EACCES);
        return out;
    }
    const QString scratch = scratchPath(directory);
    const QByteArray scratchName = QFile::encodeName(scratch);
    // O_EXCL makes the open fail if the name exists, even as a link, so the bytes cannot land in
    // someone else's file.
    const int fd = ::open(scratchName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.error = fileErrorText(errno);
        return out;
    }
    const char *cursor = data.constData();
    qint64 left = data.size();
    int error = 0;
    // One write may take fewer bytes than asked: if 6 of 10 are taken, the next round sends the
    // last 4. Empty data skips the loop and yields an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, cursor, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        cursor += n;
        left -= n;
    }
    // EINVAL means the file system cannot sync this descriptor, which does not count as a failed
    // write. After a write error the sync is skipped, so the first cause is the one reported.
    if (!error && ::fdatasync(fd) != 0 && errno != EINVAL)
        error = errno;
    // The close stands first in the condition so that it runs even after an error. It can also
    // report a write that failed late, so the move has to wait for its result.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        ::unlink(scratchName.constData());
        out.error = fileErrorText(error);
        return out;
    }
    return moveIntoPlace(scratch, directory, fileName, separator, limit);
}

QString fileErrorText(int errnum)
{
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ruang disk penuh");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("folder unduhan tidak dapat ditulisi");
    case EEXIST:
        return QStringLiteral("tidak ada nama file yang bebas");
    default:
        // The system's text comes in the locale's encoding, hence the conversion.
        return QStringLiteral("file tidak dapat ditulis (") + QString::fromLocal8Bit(std::strerror(errnum))
            + QLatin1Char(')');
    }
}

QString tetherDirectory()
{
    return downloadFolder(QStringLiteral("Tether"));
}

QString mtpDirectory()
{
    return downloadFolder(QStringLiteral("TetherMTP"));
}

} // namespace trovara::CameraFiles
