#include "core/upload/auto_intake_backlog.h"

#include "core/common/json_util.h"
#include "core/common/storage_notices.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_record_journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace trovara {

namespace {

// The list is written whole once the journal holds as many lines as the list has paths, and
// never for fewer lines than this: a photo costs one line on average, whatever the list's size.
constexpr qsizetype kSmallestFold = 256;

const QList<QByteArray> &lineStarts()
{
    static const QList<QByteArray> starts{"[\"+\",\"", "[\"-\",\""};
    return starts;
}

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

// name.json -> name.unreadable-20260101-090000.json (its own suffix kept), numbered when that name
// is taken.
QString asideName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString suffix = QLatin1Char('.') + info.suffix();
    QString aside = stem + suffix;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return aside;
}

UnreadableRecord::Reason readFailure(int error)
{
    return error == EACCES || error == EPERM ? UnreadableRecord::Reason::refused : UnreadableRecord::Reason::readError;
}

// Keeps what could not be read as it is, under another name, for the photographer to look at;
// false when it could not be moved.
bool setAside(UnreadableRecord &record)
{
    const QString aside = asideName(record.path);
    if (::rename(QFile::encodeName(record.path).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    record.copy = aside;
    return true;
}

} // namespace

QString AutoIntakeBacklog::listPath()
{
    return TrovaraLargeDataStore::filePath(storageKey);
}

QString AutoIntakeBacklog::journalPath()
{
    QString path = listPath();
    path.chop(int(QStringLiteral(".json").size()));
    return path + QStringLiteral(".journal");
}

// ---- the paths

bool AutoIntakeBacklog::Paths::insert(const QString &path)
{
    if (m_order.contains(path))
        return false;
    m_order.insert(path, m_next++);
    return true;
}

QStringList AutoIntakeBacklog::Paths::ordered() const
{
    QList<std::pair<quint64, QString>> entries;
    entries.reserve(m_order.size());
    for (auto it = m_order.cbegin(); it != m_order.cend(); ++it)
        entries.append({it.value(), it.key()});
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList paths;
    paths.reserve(entries.size());
    for (auto &entry : entries)
        paths.append(std::move(entry.second));
    return paths;
}

// ---- stored forms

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

QByteArray AutoIntakeBacklog::line(bool added, const QString &path)
{
    return json::compact(QJsonArray{added ? QStringLiteral("+") : QStringLiteral("-"), path}) + '\n';
}

bool AutoIntakeBacklog::replay(const QByteArray &journal, Paths &paths)
{
    bool ok = true;
    UploadRecordJournal::forEachLine(journal, [&](QByteArrayView line) {
        if (!ok)
            return;
        const auto parsed = json::parse(line.toByteArray());
        const QJsonArray array = parsed && parsed->isArray() ? parsed->toArray() : QJsonArray();
        const QString kind = array.size() == 2 ? array.at(0).toString() : QString();
        const QString path = array.size() == 2 ? array.at(1).toString() : QString();
        if (path.isEmpty() || (kind != QStringLiteral("+") && kind != QStringLiteral("-"))) {
            ok = false;
            return;
        }
        if (kind == QStringLiteral("+"))
            paths.insert(path);
        else
            paths.remove(path);
    });
    return ok;
}

// ---- the writer

struct AutoIntakeBacklog::Writer
{
    Writer(Paths onDisk, bool writable, QThreadPool *thread, QObject *context)
        : thread(thread)
        , context(context)
        , writable(writable)
        , onDisk(std::move(onDisk))
        , journal(journalPath(), lineStarts())
    {
    }

    std::mutex mutex;
    // Cleared when the list goes: a retry then finds nothing to do.
    QThreadPool *thread;
    QObject *context;
    // Handed in and not on the disk yet, and who waits for them.
    QByteArray pending;
    qsizetype pendingLines = 0;
    QList<std::function<void()>> waiting;
    bool draining = false;

    // The writer thread's own.
    const bool writable;
    // What the list file and the journal hold together.
    Paths onDisk;
    qsizetype journalLines = 0;
    bool failing = false;
    UploadRecordJournal journal;

    // Starts a drain unless one runs; false when there is nothing to write or nobody to write it.
    // Holds the mutex.
    bool startLocked(const std::shared_ptr<Writer> &self)
    {
        if (!thread || (pending.isEmpty() && waiting.isEmpty()))
            return false;
        if (!draining) {
            draining = true;
            thread->start([self] { drain(self); });
        }
        return true;
    }

    static void drain(const std::shared_ptr<Writer> &self);
    void fold();
};

void AutoIntakeBacklog::Writer::drain(const std::shared_ptr<Writer> &self)
{
    Writer &w = *self;
    for (;;) {
        QByteArray lines;
        qsizetype count = 0;
        QList<std::function<void()>> told;
        {
            const std::lock_guard lock(w.mutex);
            if (w.pending.isEmpty() && w.waiting.isEmpty()) {
                w.draining = false;
                return;
            }
            lines.swap(w.pending);
            std::swap(count, w.pendingLines);
            told.swap(w.waiting);
        }
        if (!w.writable)
            continue;
        if (!lines.isEmpty()) {
            const Result<void, StorageFailure> written = w.journal.append(lines);
            if (!written) {
                {
                    const std::lock_guard lock(w.mutex);
                    w.pending.prepend(lines);
                    w.pendingLines += count;
                    w.waiting = told + w.waiting;
                    w.draining = false;
                }
                w.failing = true;
                // Tried again by the retry service, and with the next change handed in.
                StorageNotices::shared().report(journalPath(), written, [weak = std::weak_ptr<Writer>(self)] {
                    const std::shared_ptr<Writer> writer = weak.lock();
                    if (!writer)
                        return false;
                    const std::lock_guard lock(writer->mutex);
                    return writer->startLocked(writer);
                });
                return;
            }
            if (w.failing) {
                w.failing = false;
                StorageNotices::shared().report(journalPath(), std::nullopt);
            }
            replay(lines, w.onDisk);
            w.journalLines += count;
        }
        if (!told.isEmpty()) {
            const std::lock_guard lock(w.mutex);
            if (w.context) {
                QMetaObject::invokeMethod(
                    w.context,
                    [told] {
                        for (const auto &tell : told)
                            tell();
                    },
                    Qt::QueuedConnection);
            }
        }
        if (w.journalLines >= std::max(kSmallestFold, w.onDisk.size()))
            w.fold();
    }
}

void AutoIntakeBacklog::Writer::fold()
{
    if (!writable || journalLines == 0)
        return;
    const QString list = listPath();
    const QStringList paths = onDisk.ordered();
    if (paths.isEmpty()) {
        if (::unlink(QFile::encodeName(list).constData()) != 0 && errno != ENOENT)
            return;
        DurableFile::syncFolder(QFileInfo(list).absolutePath());
    } else if (!DurableFile::write(list, encode(paths))) {
        // The journal still holds every change: the list is written whole at a later line.
        return;
    }
    // A crash before the journal is emptied replays it over the list it was folded into: each
    // path ends as its last line left it, as before.
    const UploadRecordJournal::Lock lock(journal, true);
    if (journal.dropBefore(journal.size()))
        journalLines = 0;
}

// ---- the list

AutoIntakeBacklog::AutoIntakeBacklog()
{
    m_thread.setMaxThreadCount(1);
}

AutoIntakeBacklog::~AutoIntakeBacklog()
{
    if (m_writer) {
        const std::lock_guard lock(m_writer->mutex);
        m_writer->thread = nullptr;
        m_writer->context = nullptr;
    }
    m_thread.waitForDone();
}

AutoIntakeBacklog::Stored AutoIntakeBacklog::readStored()
{
    Stored stored;
    UnreadableRecord list{listPath(), UnreadableRecord::Reason::damaged, {}};
    const Result<QByteArray, int> listBytes = readWhole(list.path);
    std::optional<QStringList> listed;
    if (!listBytes) {
        list.reason = readFailure(listBytes.error());
    } else if (listBytes.value().isEmpty()) {
        listed = QStringList();
    } else {
        listed = decode(listBytes.value());
        // JSON of another form is a newer build's list, or somebody's; anything else is damage.
        if (!listed && json::parse(listBytes.value()))
            list.reason = UnreadableRecord::Reason::unknownForm;
    }
    if (listed) {
        for (const QString &path : std::as_const(*listed))
            stored.paths.insert(path);
    } else {
        stored.unreadable.append(list);
    }

    // The journal's changes count over what could be read of the list: a path it adds is a photo
    // found, whatever became of the list.
    UnreadableRecord journal{journalPath(), UnreadableRecord::Reason::damaged, {}};
    Result<QByteArray, int> journalBytes = readWhole(journal.path);
    if (!journalBytes) {
        journal.reason = readFailure(journalBytes.error());
        stored.unreadable.append(journal);
        return stored;
    }
    QByteArray &lines = journalBytes.value();
    // A last line a crash cut is left out (and taken off at the next append); anything else after
    // the last line feed is somebody's line.
    const qsizetype tail = lines.size() - (lines.lastIndexOf('\n') + 1);
    if (tail > 0 && !UploadRecordJournal::isCutLine(QByteArrayView(lines).last(tail), lineStarts()))
        lines.append('\n');
    else
        lines.chop(tail);
    if (!replay(lines, stored.paths)) {
        // Lines of JSON that are not ours are a newer build's.
        bool json = true;
        UploadRecordJournal::forEachLine(lines, [&json](QByteArrayView line) {
            json = json && json::parse(line.toByteArray());
        });
        if (json)
            journal.reason = UnreadableRecord::Reason::unknownForm;
        stored.unreadable.append(journal);
    }
    return stored;
}

void AutoIntakeBacklog::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Stored stored = readStored();
    m_paths = std::move(stored.paths);
    // Set aside, a list this launch writes takes its place; one that cannot be moved is left as
    // it is, and nothing is written over it.
    bool writable = true;
    for (UnreadableRecord &unreadable : stored.unreadable) {
        writable = setAside(unreadable) && writable;
        m_unreadable.append(unreadable);
    }
    m_writer = std::make_shared<Writer>(m_paths, writable, &m_thread, &m_context);
}

void AutoIntakeBacklog::hand(const QByteArray &lines, qsizetype count, std::function<void()> stored)
{
    const std::lock_guard lock(m_writer->mutex);
    m_writer->pending += lines;
    m_writer->pendingLines += count;
    if (stored)
        m_writer->waiting.append(std::move(stored));
    m_writer->startLocked(m_writer);
}

void AutoIntakeBacklog::add(const QStringList &paths, std::function<void()> stored)
{
    load();
    QByteArray lines;
    qsizetype count = 0;
    for (const QString &path : paths) {
        if (path.isEmpty() || !m_paths.insert(path))
            continue;
        lines += line(true, path);
        ++count;
    }
    if (count > 0 || stored)
        hand(lines, count, std::move(stored));
}

void AutoIntakeBacklog::remove(const QStringList &paths)
{
    load();
    QByteArray lines;
    qsizetype count = 0;
    for (const QString &path : paths) {
        if (!m_paths.remove(path))
            continue;
        m_queued.remove(path);
        lines += line(false, path);
        ++count;
    }
    if (count > 0)
        hand(lines, count, {});
}

void AutoIntakeBacklog::waitForWrites()
{
    m_thread.waitForDone();
}

void AutoIntakeBacklog::finish()
{
    if (!m_writer)
        return;
    m_thread.waitForDone();
    m_thread.start([writer = m_writer] { writer->fold(); });
    m_thread.waitForDone();
}

bool AutoIntakeBacklog::follow(const UploadQueue &queue, const std::function<bool(const UploadItem &)> &settled)
{
    const UploadQueue::Changes changes = queue.changesSince(m_cursor);
    if (m_paths.isEmpty())
        return false;
    QStringList leaving;
    const auto look = [&](const UploadItem &item) {
        if (!m_paths.contains(item.filePath))
            return;
        m_queued.insert(item.filePath);
        if (settled(item))
            leaving.append(item.filePath);
    };
    if (changes.reset) {
        QSet<QString> present;
        for (const UploadItem &item : queue.items()) {
            if (m_paths.contains(item.filePath)) {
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
