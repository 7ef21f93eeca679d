#include "core/common/user_defaults.h"

#include "core/common/settings_ini.h"
#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovara {

namespace {

// As with QSettings, a key also removes the keys of its group. True when anything went.
template<typename T>
bool removeWithGroup(QMap<QString, T> &map, const QString &key)
{
    const QString group = key + QLatin1Char('/');
    bool removed = map.remove(key) > 0;
    for (auto it = map.lowerBound(group); it != map.end() && it.key().startsWith(group);) {
        it = map.erase(it);
        removed = true;
    }
    return removed;
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/Trovara/Trovara.conf"));
    return defaults;
}

// One file's values, shared by every object over that file in this program, as QSettings shares
// them: a value set through one is seen at once through another.
struct UserDefaults::File : std::enable_shared_from_this<UserDefaults::File>
{
    // Which file on the disk the values were last read from or written to.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    QString path;
    QMap<QString, QVariant> values;
    // The keys changed here since the last write: true when set, false when removed with their
    // group. Only these win over what another program wrote to the file meanwhile.
    QMap<QString, bool> changes;
    std::optional<Stamp> stamp;
    // The file is there and could not be read: its values are not known, so it is not written.
    std::optional<StorageFailure> unreadable;
    bool dirty = false;
    bool writeScheduled = false;
    std::optional<StorageFailure> lastWriteFailure;

    void read();
    void noteChange(const QString &key, bool set);
    bool write();
};

namespace {

std::mutex &filesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, std::weak_ptr<UserDefaults::File>> &openFiles()
{
    static QHash<QString, std::weak_ptr<UserDefaults::File>> files;
    return files;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath)
{
    std::lock_guard lock(filesMutex());
    std::weak_ptr<File> &open = openFiles()[filePath];
    m_file = open.lock();
    if (m_file)
        return;
    m_file = std::make_shared<File>();
    m_file->path = filePath;
    m_file->read();
    open = m_file;
}

UserDefaults::~UserDefaults()
{
    sync();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_file->values.contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    return m_file->values.value(key);
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_file->values.insert(key, value);
    m_file->noteChange(key, true);
    scheduleWrite();
}

void UserDefaults::remove(const QString &key)
{
    if (removeWithGroup(m_file->values, key)) {
        m_file->noteChange(key, false);
        scheduleWrite();
    }
}

void UserDefaults::scheduleWrite()
{
    m_file->dirty = true;
    if (m_file->writeScheduled)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        sync();
        return;
    }
    m_file->writeScheduled = true;
    // Several changes in one turn of the event loop become one write.
    QMetaObject::invokeMethod(
        app,
        [file = std::weak_ptr<File>(m_file)] {
            if (const auto alive = file.lock()) {
                alive->writeScheduled = false;
                alive->write();
            }
        },
        Qt::QueuedConnection);
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerValue(const QString &key) const
{
    bool ok = false;
    const QVariant v = m_file->values.value(key);
    if (v.typeId() == QMetaType::QString && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false")))
        return v.toString() == QLatin1String("true") ? 1 : 0;
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    bool ok = false;
    const double d = m_file->values.value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QStringList
        || v.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant v = m_file->values.value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

QStringList UserDefaults::stringList(const QString &key) const
{
    return m_file->values.value(key).toStringList();
}

bool UserDefaults::sync()
{
    return m_file->write();
}

const std::optional<StorageFailure> &UserDefaults::lastWriteFailure() const
{
    return m_file->lastWriteFailure;
}

namespace {

std::optional<UserDefaults::File::Stamp> stampOf(const struct stat &info)
{
    return UserDefaults::File::Stamp{info.st_dev, info.st_ino, info.st_size,
                                     qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<UserDefaults::File::Stamp> stampOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

// The whole file behind `fd`; false with errno set when a read failed.
bool readAll(int fd, off_t sizeHint, QByteArray &bytes)
{
    bytes.reserve(qsizetype(std::max<off_t>(sizeHint, 0)) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, got);
    }
}

} // namespace

void UserDefaults::File::read()
{
    // Read here and parsed in memory: QSettings reads only a file, and a copy for it would need
    // room in a temporary folder that may have none.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        stamp = stampOf(path);
        // No file yet: the defaults hold and the first write makes it.
        if (error == ENOENT)
            unreadable.reset();
        else
            unreadable = StorageFailure::unreadableFile(error, path);
        return;
    }
    struct stat info = {};
    const bool stamped = ::fstat(fd, &info) == 0;
    QByteArray bytes;
    const bool read = readAll(fd, stamped ? info.st_size : 0, bytes);
    const int error = errno;
    ::close(fd);
    if (!read) {
        stamp = stamped ? stampOf(info) : std::nullopt;
        unreadable = StorageFailure::unreadableFile(error, path);
        return;
    }
    unreadable.reset();
    // What this program changed and has not written yet stays as it is.
    QMap<QString, QVariant> merged = SettingsIni::decode(bytes);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value()) {
            merged.insert(it.key(), values.value(it.key()));
            continue;
        }
        removeWithGroup(merged, it.key());
    }
    values = std::move(merged);
    stamp = stamped ? stampOf(info) : std::nullopt;
}

void UserDefaults::File::noteChange(const QString &key, bool set)
{
    // A removal takes the group's changes with it.
    if (!set)
        removeWithGroup(changes, key);
    changes.insert(key, set);
}

bool UserDefaults::File::write()
{
    if (!dirty)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Another program over the same file may have written it since: its keys are kept, and only
    // the keys changed here replace theirs.
    if (unreadable || stampOf(path) != stamp)
        read();
    // A file that could not be read is never replaced: it holds every setting not changed here.
    const Result<void, StorageFailure> written =
        unreadable ? Result<void, StorageFailure>(Err{*unreadable}) : DurableFile::write(path, SettingsIni::encode(values));
    StorageNotices::shared().report(path, written, [file = weak_from_this()] {
        const auto alive = file.lock();
        if (!alive || !alive->dirty)
            return false;
        alive->write();
        return true;
    });
    if (!written) {
        // Logged once per kind of failure; the changes stay, and StorageNotices tries them again
        // until there is room, or the file reads, not only with the next change.
        if (lastWriteFailure != written.error())
            TrovaraLogger::shared().log(QStringLiteral("[Settings]"), written.error().description());
        lastWriteFailure = written.error();
        return false;
    }
    dirty = false;
    changes.clear();
    stamp = stampOf(path);
    lastWriteFailure.reset();
    return true;
}

QString UserDefaults::filePath() const
{
    return m_file->path;
}

} // namespace trovara
