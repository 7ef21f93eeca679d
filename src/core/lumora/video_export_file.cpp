#include "core/lumora/video_export_file.h"

#include "core/common/json_util.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovara {

namespace {

const QString kPrefix = QStringLiteral("Trovara-");
const QString kLockSuffix = QStringLiteral(".lock");

// Opens and locks the lock file at `path`. With `wait` false a lock held elsewhere gives -1. The
// descriptor is only returned while the path still names the locked file: a lock taken on a file
// that another process removed meanwhile protects nothing.
int lockFile(const QString &path, bool wait)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

VideoExportFile::VideoExportFile(const QString &folder, const QString &extension)
{
    const QString base = folder + QLatin1Char('/') + kPrefix + json::uuidText(QUuid::createUuid());
    m_path = base + QLatin1Char('.') + extension;
    m_lockPath = m_path + kLockSuffix;
    // Without the lock the export still works; a later start may then take it for stale only once
    // this process is gone or no longer holds it.
    m_lockDescriptor = lockFile(m_lockPath, true);
}

VideoExportFile::~VideoExportFile()
{
    QFile::remove(m_path);
    // The export goes first: a lock file without its export is harmless, the reverse is not.
    QFile::remove(m_lockPath);
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

int VideoExportFile::removeStale(const QString &folder)
{
    static const QRegularExpression exportName(
        QStringLiteral("^Trovara-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.[A-Za-z0-9]{1,8}(\\.lock)?$"));
    const QDir dir(folder);
    const QStringList names = dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : names) {
        if (!exportName.match(name).hasMatch() || name.endsWith(kLockSuffix))
            continue;
        const QString path = dir.filePath(name);
        const QString lockPath = path + kLockSuffix;
        const int fd = lockFile(lockPath, false);
        if (fd < 0)
            continue; // held by a running instance (or not lockable here): left alone
        if (QFile::remove(path))
            ++removed;
        QFile::remove(lockPath);
        ::close(fd);
    }
    // Locks whose export is already gone.
    for (const QString &name : names) {
        if (!exportName.match(name).hasMatch() || !name.endsWith(kLockSuffix))
            continue;
        const QString lockPath = dir.filePath(name);
        if (QFile::exists(lockPath.chopped(kLockSuffix.size())))
            continue;
        const int fd = lockFile(lockPath, false);
        if (fd < 0)
            continue;
        QFile::remove(lockPath);
        ::close(fd);
    }
    return removed;
}

} // namespace trovara
