#include "core/upload/auto_intake_backlog.h"

#include "core/common/json_util.h"
#include "core/session/trovara_large_data_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace trovara {

namespace {

// Reads the whole file; none with the errno when it is there and cannot be read, and empty bytes
// when it is not there.
Result<QByteArray, int> readWhole(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Result<QByteArray, int>(QByteArray()) : Result<QByteArray, int>(Err{errno});
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return Err{error};
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

// name.json -> name.unreadable-20260101-090000.json, numbered when that name is taken.
QString asideName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString aside = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    return aside;
}

} // namespace

QByteArray AutoIntakeBacklog::encode(const QStringList &paths)
{
    QJsonArray array;
    for (const QString &path : paths)
        array.append(json::ObjectWriter().set(QStringLiteral("path"), path).object());
    return json::compact(array);
}

std::optional<QStringList> AutoIntakeBacklog::decode(const QByteArray &bytes)
{
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue &value : parsed->toArray()) {
        const QJsonValue path = value.toObject().value(QStringLiteral("path"));
        if (!path.isString() || path.toString().isEmpty())
            return std::nullopt;
        paths.append(path.toString());
    }
    return paths;
}

void AutoIntakeBacklog::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QString path = TrovaraLargeDataStore::filePath(storageKey);
    const Result<QByteArray, int> read = readWhole(path);
    std::optional<QStringList> paths;
    UnreadableRecord unreadable{path, UnreadableRecord::Reason::damaged, {}};
    if (!read) {
        unreadable.reason = read.error() == EACCES || read.error() == EPERM ? UnreadableRecord::Reason::refused
                                                                            : UnreadableRecord::Reason::readError;
    } else if (read.value().isEmpty()) {
        return;
    } else {
        paths = decode(read.value());
        // JSON of another form is a newer build's list, or somebody's; anything else is damage.
        if (!paths && json::parse(read.value()))
            unreadable.reason = UnreadableRecord::Reason::unknownForm;
    }
    if (paths) {
        for (const QString &found : std::as_const(*paths)) {
            if (!m_index.contains(found)) {
                m_index.insert(found);
                m_paths.append(found);
            }
        }
        return;
    }
    // Moved aside, it is kept as it is for the photographer to look at; a list this launch writes
    // then takes its place.
    const QString aside = asideName(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        unreadable.copy = aside;
    else
        m_writable = false;
    m_unreadable = unreadable;
}

void AutoIntakeBacklog::add(const QStringList &paths)
{
    bool added = false;
    for (const QString &path : paths) {
        if (path.isEmpty() || m_index.contains(path))
            continue;
        m_index.insert(path);
        m_paths.append(path);
        added = true;
    }
    if (added)
        save();
}

void AutoIntakeBacklog::remove(const QStringList &paths)
{
    bool removed = false;
    for (const QString &path : paths) {
        if (m_index.remove(path)) {
            m_queued.remove(path);
            removed = true;
        }
    }
    if (!removed)
        return;
    m_paths.removeIf([this](const QString &path) { return !m_index.contains(path); });
    m_unwritten = true;
}

void AutoIntakeBacklog::flush()
{
    if (m_unwritten)
        save();
}

void AutoIntakeBacklog::save()
{
    m_unwritten = false;
    if (!m_writable)
        return;
    // Failed writes are kept and written again by the retry service, which also tells the
    // photographer which folder refuses them.
    if (m_paths.isEmpty())
        TrovaraLargeDataStore::remove(storageKey);
    else
        TrovaraLargeDataStore::set(encode(m_paths), storageKey);
}

bool AutoIntakeBacklog::follow(const UploadQueue &queue, const std::function<bool(const UploadItem &)> &settled)
{
    const UploadQueue::Changes changes = queue.changesSince(m_cursor);
    if (m_paths.isEmpty())
        return false;
    QStringList leaving;
    const auto look = [&](const UploadItem &item) {
        if (!m_index.contains(item.filePath))
            return;
        m_queued.insert(item.filePath);
        if (settled(item))
            leaving.append(item.filePath);
    };
    if (changes.reset) {
        QSet<QString> present;
        for (const UploadItem &item : queue.items()) {
            if (m_index.contains(item.filePath)) {
                present.insert(item.filePath);
                look(item);
            }
        }
        // Taken out of the queue by the photographer.
        for (const QString &path : std::as_const(m_queued)) {
            if (!present.contains(path))
                leaving.append(path);
        }
    } else {
        for (const int index : changes.edited)
            look(queue.at(index));
        for (qsizetype index = changes.appendedFrom; index < queue.size(); ++index)
            look(queue.at(index));
    }
    remove(leaving);
    return !leaving.isEmpty();
}

} // namespace trovara
