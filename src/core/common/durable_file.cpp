#include "core/common/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovara {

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

QString StorageFailure::folder() const
{
    return QFileInfo(path).absolutePath();
}

QString StorageFailure::description() const
{
    switch (kind) {
    case Kind::full:
        return QStringLiteral("Disk penuh: data tidak dapat disimpan di folder %1.").arg(folder());
    case Kind::notWritable:
        return QStringLiteral("Folder %1 tidak dapat ditulis: data tidak dapat disimpan.").arg(folder());
    case Kind::failed:
        break;
    }
    const QString reason = errorNumber != 0 ? QString::fromLocal8Bit(std::strerror(errorNumber))
                                            : QStringLiteral("isi file di disk tidak sesuai");
    return QStringLiteral("Data tidak dapat disimpan di folder %1 (%2).").arg(folder(), reason);
}

namespace DurableFile {

namespace {

// Writes all of `bytes`, going on after a partial write; false with errno set otherwise.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

QByteArray temporaryName(const QByteArray &target)
{
    return target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

Result<void, StorageFailure> write(const QString &path, const QByteArray &bytes, Durability durability)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat existing{};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Err{StorageFailure::fromErrorNumber(EISDIR, path)};

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Err{StorageFailure::fromErrorNumber(errno, path)};
    }
    if (fd < 0)
        return Err{StorageFailure::fromErrorNumber(EEXIST, path)};

    const auto fail = [&](int error) -> Result<void, StorageFailure> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return Err{StorageFailure::fromErrorNumber(error, path)};
    };
    // The replacement keeps the old file's permissions.
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        return fail(errno);
    if (durability == Durability::survivesCrash && ::fsync(fd) != 0)
        return fail(errno);
    struct stat written{};
    if (::fstat(fd, &written) != 0)
        return fail(errno);
    if (written.st_size != bytes.size())
        return fail(0);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    if (durability == Durability::survivesCrash)
        syncFolder(QFileInfo(path).absolutePath());
    return {};
}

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
