/*
 * Replaces a file's content in one step, so a reader finds either the old bytes or the new ones,
 * and turns system error numbers into messages for the user. A write resolves symbolic links,
 * fills a locked temporary beside the target, checks it and renames it over the target. The sweep
 * of leftovers takes the same lock before it deletes, which is how writers and sweeps in different
 * processes keep out of each other's way. Errors travel as errno values up to the write, which
 * wraps them in a failure holding the caller's path.
 */
#include "core/common/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovara {

// Sorts an error by what the user can do about it: make room, change permissions, or neither. A
// used-up quota and a file over the size limit count as full too. Whatever is not listed,
// including 0 and EISDIR, becomes `failed`, and the description then goes by the number.
StorageFailure StorageFailure::fromErrorNumber(int errorNumber, const QString &path)
{
    StorageFailure failure;
    failure.errorNumber = errorNumber;
    failure.path = path;
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        failure.kind = Kind::full;
        break;
    case EROFS:
    case EACCES:
    case EPERM:
        failure.kind = Kind::notWritable;
        break;
    default:
        failure.kind = Kind::failed;
    }
    return failure;
}

// For a file written directly rather than replaced. Replacing needs a writable folder, writing in
// place needs a writable file, so the folder is probed to see which one refused: EACCES on
// /a/b.json with /a writable blames the file. EROFS concerns the whole file system and keeps the
// folder message.
StorageFailure StorageFailure::ofFileInPlace(int errorNumber, const QString &path)
{
    StorageFailure failure = fromErrorNumber(errorNumber, path);
    failure.fileRefused = failure.kind == Kind::notWritable && errorNumber != EROFS
        && ::access(QFile::encodeName(failure.folder()).constData(), W_OK) == 0;
    return failure;
}

// Sets the kind directly: by its number alone, an EACCES from reading would be sorted as
// `notWritable`.
StorageFailure StorageFailure::unreadableFile(int errorNumber, const QString &path)
{
    return StorageFailure{Kind::unreadable, errorNumber, path};
}

// Works on the path's text, so the file need not exist: /a/b.json gives /a. A relative path is
// resolved against the current directory.
QString StorageFailure::folder() const
{
    return QFileInfo(path).absolutePath();
}

namespace {

// Why a read or a write failed, in the photographer's words; the system's own text (in English)
// only for what is rare.
QString reasonText(int errorNumber, bool reading)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("izin ditolak");
    case EIO:
        return reading ? QStringLiteral("kesalahan baca") : QStringLiteral("kesalahan tulis di disk");
    case EISDIR:
        return QStringLiteral("yang ada di sana folder, bukan file");
    case ENOENT:
        return QStringLiteral("folder itu tidak ada");
    case ENOTDIR:
        return QStringLiteral("sebagian jalurnya bukan folder");
    case ENAMETOOLONG:
        return QStringLiteral("namanya terlalu panjang");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("terlalu banyak file terbuka");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("file sedang dipakai");
    // Not a system error: the write passes 0 when the size on disk differs from what it wrote.
    case 0:
        return QStringLiteral("isi file di disk tidak sesuai");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

} // namespace

QString StorageFailure::description() const
{
    switch (kind) {
    case Kind::full:
        return QStringLiteral("Disk penuh: data tidak dapat disimpan di folder %1.").arg(folder());
    case Kind::notWritable:
        if (fileRefused)
            return QStringLiteral("File %1 tidak dapat ditulis (izin ditolak): data tidak dapat disimpan.").arg(path);
        return QStringLiteral("Folder %1 tidak dapat ditulis: data tidak dapat disimpan.").arg(folder());
    case Kind::unreadable:
        return QStringLiteral("File %1 tidak dapat dibaca (%2), jadi tidak ditimpa: perubahan belum disimpan.")
            .arg(path, reasonText(errorNumber, true));
    case Kind::failed:
        break;
    }
    // The folder is fine: a folder stands where the file goes.
    if (errorNumber == EISDIR)
        return QStringLiteral("File %1 tidak dapat ditulis karena di tempatnya ada folder: data tidak dapat disimpan. "
                              "Pindahkan atau ganti nama folder itu.")
            .arg(path);
    return QStringLiteral("Data tidak dapat disimpan di folder %1 (%2).").arg(folder(), reasonText(errorNumber, false));
}

namespace DurableFile {

namespace {

constexpr char temporaryMarker[] = ".tmp-";

// Writes all of `bytes`, going on after a partial write; false with errno set otherwise.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // A single call is capped at 1 GiB, so 3 GiB takes at least three rounds. Empty input
        // never gets here and counts as written.
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // No progress and no errno: without this the loop could spin forever, and the caller would
        // read a stale error number.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The temporary shares the target's folder because a rename cannot cross file systems. The random
// 64-bit number is written in base 36, lower case, and `isTemporaryName` relies on that form.
QByteArray temporaryName(const QByteArray &target)
{
    return target + temporaryMarker + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// The file a write of `path` replaces: a symbolic link is written through to its target, as an
// editor would, so that a settings file kept elsewhere and linked in stays where it is.
QByteArray finalTarget(QByteArray path)
{
    // The hop limit ends a cycle of links. A dangling link gives its missing target, which the
    // write then creates.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link = {};
        if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return path;
        // Some file systems report a link size of 0, hence the fallback. `readlink` adds no
        // terminating zero, so its return value sets the length.
        QByteArray target(qsizetype(link.st_size > 0 ? link.st_size : PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length <= 0)
            return path;
        target.truncate(length);
        // A relative target counts from the link's own folder: /a/s.json pointing to ../b/s.json
        // becomes /a/../b/s.json.
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : path.left(slash + 1));
        }
        path = target;
    }
    return path;
}

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates a temporary beside `target`, locked for as long as the write holds `fd` (or a copy of
// it): the sweep of leftovers passes over a temporary whose lock is held. A sweep that took the
// lock between the creation and the lock here has removed the file; another name is tried then.
int openTemporary(const QByteArray &target, QByteArray &temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = temporaryName(target);
        // O_EXCL makes a name already taken fail instead of opening someone else's file. The umask
        // applies to 0666, which decides the permissions of a new file.
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat opened = {};
        struct stat named = {};
        // Compares the locked file with what the name leads to now. Had a sweep unlinked it, the
        // bytes would go to a file without a name and the rename would fail.
        if (::fstat(fd, &opened) == 0 && ::stat(temporary.constData(), &named) == 0 && sameFile(opened, named))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

Result<void, StorageFailure> write(const QString &path, const QByteArray &bytes, Durability durability)
{
    const QByteArray target = finalTarget(QFile::encodeName(path));
    struct stat existing = {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Err{StorageFailure::fromErrorNumber(EISDIR, path)};

    QByteArray temporary;
    int fd = openTemporary(target, temporary);
    if (fd < 0)
        return Err{StorageFailure::fromErrorNumber(errno, path)};
    // Holds the lock from the close, which is checked, until the rename.
    int lockFd = -1;

    // Callers pass errno by value, so the close and unlink here cannot overwrite it. The temporary
    // is unlinked before `lockFd` is closed.
    const auto fail = [&](int error) -> Result<void, StorageFailure> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        if (lockFd >= 0)
            ::close(lockFd);
        return Err{StorageFailure::fromErrorNumber(error, path)};
    };
    // The replacement keeps the old file's permissions.
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        return fail(errno);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file with missing content.
    if (durability == Durability::survivesCrash && ::fsync(fd) != 0)
        return fail(errno);
    struct stat written = {};
    if (::fstat(fd, &written) != 0)
        return fail(errno);
    if (written.st_size != bytes.size())
        return fail(0);
    // An flock lock belongs to the open file description, which the duplicate shares, so closing
    // `fd` does not release it.
    lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0)
        return fail(errno);
    // Some file systems report a failed write only at close. `fd` is cleared at once so that
    // `fail` does not close the number again.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    // Until this point the target is untouched, so any earlier failure leaves the old content in
    // place.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    ::close(lockFd);
    // Makes the rename itself last through a crash. The new content is already in place, so a
    // failure here is not reported.
    if (durability == Durability::survivesCrash)
        syncFolder(QFileInfo(QFile::decodeName(target)).absolutePath());
    return {};
}

bool isTemporaryName(const QByteArray &name)
{
    // The marker must be present and have something before it: -1 and 0 are both refused.
    const qsizetype marker = name.lastIndexOf(temporaryMarker);
    if (marker <= 0)
        return false;
    const QByteArray suffix = name.mid(marker + qsizetype(std::strlen(temporaryMarker)));
    // The largest 64-bit number takes 13 digits in base 36, so a longer suffix cannot come from
    // `temporaryName`.
    if (suffix.isEmpty() || suffix.size() > 13)
        return false;
    return std::all_of(suffix.cbegin(), suffix.cend(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Returns how many files were removed, 0 if the folder cannot be opened. With `onlyOf` empty,
// temporaries of every target are swept; otherwise it is a bare file name, compared with the start
// of each entry.
int removeLeftovers(const QString &folder, const QString &onlyOf)
{
    const QByteArray raw = QFile::encodeName(folder);
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(raw.constData()), ::closedir);
    if (!dir)
        return 0;
    const QByteArray only = QFile::encodeName(onlyOf);
    int removed = 0;
    while (const dirent *item = ::readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat entry = {};
        if (::fstatat(::dirfd(dir.get()), item->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Links are never followed: whatever they lead to is not the program's.
        if (!S_ISREG(entry.st_mode) || !isTemporaryName(name))
            continue;
        if (!only.isEmpty() && !name.startsWith(QByteArray(only + temporaryMarker)))
            continue;
        // The entry may have changed since it was examined: O_NOFOLLOW refuses a link, and
        // O_NONBLOCK keeps a pipe from hanging the sweep.
        const int fd = ::openat(::dirfd(dir.get()), item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer still holds its temporary locked, in this program or another.
        struct stat opened = {};
        struct stat named = {};
        // LOCK_NB skips a busy temporary instead of waiting for its writer. Once locked, the name
        // is checked again, since the writer may have renamed the file in between. Unlinking under
        // the lock lets `openTemporary` notice the loss when its own lock comes through.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::fstatat(::dirfd(dir.get()), item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named) &&
            ::unlinkat(::dirfd(dir.get()), item->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// Flushes the folder's entries, where a rename is recorded; syncing the file alone does not cover
// them.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace DurableFile

} // namespace trovara
