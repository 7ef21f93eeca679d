#include "core/common/local_files.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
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

// The link paths handed out in this run and the names they stand for, so that a path whose link
// could not be made is still known for what it is when it comes back (to try again, or to say why).
QHash<QString, QByteArray> &linkTargets()
{
    static QHash<QString, QByteArray> targets;
    return targets;
}

QMutex &linkTargetsMutex()
{
    static QMutex mutex;
    return mutex;
}

QString linkFailure(const QString &folder)
{
    return QStringLiteral("Nama file tidak dapat dibaca dan tautan penggantinya tidak dapat dibuat di ") + folder +
        QLatin1Char('.');
}

// Puts the link in place at once, never removing one first: two listings at the same time both
// succeed. An empty text when it is there, else why not.
QString makeLink(const QByteArray &rawTarget, const QString &link)
{
    const QByteArray nativeLink = QFile::encodeName(link);
    QByteArray current(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(nativeLink.constData(), current.data(), size_t(current.size()));
    if (length >= 0 && current.left(length) == rawTarget)
        return {};
    const QString folder = QFileInfo(link).path();
    // The sweep at start may take away an empty folder meanwhile: it is made again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QDir().mkpath(folder);
        // Named as the stored files' temporaries, so that the sweep knows it for one.
        const QByteArray temporary = nativeLink + ".tmp-" +
            QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (::symlink(rawTarget.constData(), temporary.constData()) != 0) {
            if (errno == ENOENT || errno == EEXIST)
                continue;
            return linkFailure(folder);
        }
        if (::rename(temporary.constData(), nativeLink.constData()) == 0)
            return {};
        const int error = errno;
        ::unlink(temporary.constData());
        if (error != ENOENT)
            return linkFailure(folder);
    }
    return linkFailure(folder);
}

// The link for the raw path: one folder per target, so names that read alike never collide, and
// the same file always gets the same path (the queue knows a file by its path). When the link
// cannot be made the entry keeps that path, which names no file, with the reason: a path of the
// same folder would name another file whose name reads alike.
Entry linkFor(const QByteArray &rawTarget, const QString &fileName, Entry entry)
{
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(rawTarget, QCryptographicHash::Sha256).toHex().left(24));
    const QString link = linkDirectory() + QLatin1Char('/') + hash + QLatin1Char('/') + fileName;
    {
        QMutexLocker lock(&linkTargetsMutex());
        linkTargets().insert(link, rawTarget);
    }
    entry.path = link;
    entry.failure = makeLink(rawTarget, link);
    return entry;
}

void describe(Entry &entry, const struct stat *link, const struct stat *target)
{
    if (link)
        entry.isSymLink = S_ISLNK(link->st_mode);
    if (target) {
        entry.isFile = S_ISREG(target->st_mode);
        entry.isDir = S_ISDIR(target->st_mode);
        entry.size = qint64(target->st_size);
        entry.modified = double(target->st_mtim.tv_sec) + double(target->st_mtim.tv_nsec) / 1e9;
    }
}

Entry entryFor(int dirFd, const QString &folder, const QByteArray &rawFolder, const char *rawName)
{
    const QByteArray raw(rawName);
    Entry entry;
    entry.fileName = QFile::decodeName(raw);
    entry.isHidden = raw.startsWith('.');
    struct stat link = {};
    struct stat target = {};
    const bool linkRead = ::fstatat(dirFd, rawName, &link, AT_SYMLINK_NOFOLLOW) == 0;
    const bool targetRead = ::fstatat(dirFd, rawName, &target, 0) == 0;
    describe(entry, linkRead ? &link : nullptr, targetRead ? &target : nullptr);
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

int removeStaleLinks()
{
    const QByteArray root = QFile::encodeName(linkDirectory());
    std::unique_ptr<DIR, DirCloser> top(::opendir(root.constData()));
    if (!top)
        return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent *item = ::readdir(top.get())) {
        const QByteArray name(item->d_name);
        struct stat folderInfo = {};
        if (name == "." || name == ".." ||
            ::fstatat(::dirfd(top.get()), item->d_name, &folderInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(folderInfo.st_mode))
            continue;
        const QByteArray folder = root + '/' + name;
        std::unique_ptr<DIR, DirCloser> links(::opendir(folder.constData()));
        if (!links)
            continue;
        const int fd = ::dirfd(links.get());
        while (const dirent *link = ::readdir(links.get())) {
            struct stat info = {};
            if (::fstatat(fd, link->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
                continue;
            bool stale = false;
            if (DurableFile::isTemporaryName(link->d_name)) {
                // Renamed into place a moment after it was made: one a minute old was left by a kill.
                stale = now - info.st_mtim.tv_sec > 60;
            } else {
                struct stat target = {};
                stale = ::fstatat(fd, link->d_name, &target, 0) != 0 && (errno == ENOENT || errno == ENOTDIR);
            }
            if (stale && ::unlinkat(fd, link->d_name, 0) == 0)
                ++removed;
        }
        links.reset();
        // Only an empty folder goes.
        ::rmdir(folder.constData());
    }
    return removed;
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
    QByteArray rawTarget;
    {
        QMutexLocker lock(&linkTargetsMutex());
        rawTarget = linkTargets().value(path);
    }
    if (!rawTarget.isEmpty()) {
        // A link that could not be made when its folder was listed: tried again.
        Entry entry;
        entry.fileName = info.fileName();
        entry.isHidden = entry.fileName.startsWith(QLatin1Char('.'));
        struct stat link = {};
        struct stat target = {};
        const bool linkRead = ::lstat(rawTarget.constData(), &link) == 0;
        const bool targetRead = ::stat(rawTarget.constData(), &target) == 0;
        if (!linkRead)
            return std::nullopt;
        describe(entry, &link, targetRead ? &target : nullptr);
        return linkFor(rawTarget, entry.fileName, entry);
    }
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
