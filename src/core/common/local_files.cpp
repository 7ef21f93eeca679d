#include "core/common/local_files.h"

#include "core/common/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace trovara::LocalFiles {

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

// The link for the raw path: one folder per target, so names that read alike never collide, and
// the same file always gets the same path (the queue knows a file by its path).
Entry linkFor(const QByteArray &rawTarget, const QString &fileName, Entry entry)
{
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(rawTarget, QCryptographicHash::Sha256).toHex().left(24));
    const QString folder = linkDirectory() + QLatin1Char('/') + hash;
    const QString link = folder + QLatin1Char('/') + fileName;
    const QByteArray nativeLink = QFile::encodeName(link);
    QByteArray current(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(nativeLink.constData(), current.data(), size_t(current.size()));
    if (length < 0 || current.left(length) != rawTarget) {
        QDir().mkpath(folder);
        ::unlink(nativeLink.constData());
        if (::symlink(rawTarget.constData(), nativeLink.constData()) != 0) {
            entry.failure = QStringLiteral("Nama file tidak dapat dibaca dan tautan penggantinya tidak dapat dibuat di ")
                            + folder + QLatin1Char('.');
            entry.path = joined(QFileInfo(QFile::decodeName(rawTarget)).path(), fileName);
            return entry;
        }
    }
    entry.path = link;
    return entry;
}

Entry entryFor(int dirFd, const QString &folder, const QByteArray &rawFolder, const char *rawName)
{
    const QByteArray raw(rawName);
    Entry entry;
    entry.fileName = QFile::decodeName(raw);
    entry.isHidden = raw.startsWith('.');
    struct stat link {};
    if (::fstatat(dirFd, rawName, &link, AT_SYMLINK_NOFOLLOW) == 0)
        entry.isSymLink = S_ISLNK(link.st_mode);
    struct stat target {};
    if (::fstatat(dirFd, rawName, &target, 0) == 0) {
        entry.isFile = S_ISREG(target.st_mode);
        entry.isDir = S_ISDIR(target.st_mode);
        entry.size = qint64(target.st_size);
        entry.modified = double(target.st_mtim.tv_sec) + double(target.st_mtim.tv_nsec) / 1e9;
    }
    if (QFile::encodeName(entry.fileName) == raw) {
        entry.path = joined(folder, entry.fileName);
        return entry;
    }
    const QByteArray rawPath = rawFolder.endsWith('/') ? QByteArray(rawFolder + raw) : QByteArray(rawFolder + '/' + raw);
    return linkFor(rawPath, entry.fileName, entry);
}

} // namespace

QString linkDirectory()
{
    return AppPaths::trovaraDirectory() + QStringLiteral("/FileNameLinks");
}

QList<Entry> list(const QString &folder)
{
    QList<Entry> entries;
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QByteArray rawFolder = QFile::encodeName(absolute);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(rawFolder.constData()));
    if (!dir)
        return entries;
    const int fd = ::dirfd(dir.get());
    while (const dirent *item = ::readdir(dir.get())) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        entries.append(entryFor(fd, absolute, rawFolder, item->d_name));
    }
    return entries;
}

std::optional<Entry> resolveUnreadableName(const QString &path)
{
    const QFileInfo info(path);
    if (!info.fileName().contains(QChar::ReplacementCharacter) || info.exists())
        return std::nullopt;
    std::optional<Entry> found;
    for (const Entry &entry : list(info.absolutePath())) {
        if (entry.fileName != info.fileName())
            continue;
        if (found) {
            Entry ambiguous = *found;
            ambiguous.failure = QStringLiteral("Nama file tidak dapat dibaca dan sama dengan nama file lain di folder yang sama. "
                                               "Ganti nama file lalu tambahkan lagi.");
            return ambiguous;
        }
        found = entry;
    }
    return found;
}

} // namespace trovara::LocalFiles
