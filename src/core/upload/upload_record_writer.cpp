#include "core/upload/upload_record_writer.h"

#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_record_journal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trovara {

QString UnreadableRecord::reasonText() const
{
    switch (reason) {
    case Reason::refused:
        return QStringLiteral("izin ditolak");
    case Reason::readError:
        return QStringLiteral("kesalahan baca");
    case Reason::unknownForm:
        return QStringLiteral("bentuk tidak dikenal");
    case Reason::damaged:
        break;
    }
    return QStringLiteral("rusak");
}

namespace {

// The journal is folded into the records once it holds a quarter of their size, and never for
// less than this: a fold rewrites every record.
constexpr qint64 kSmallestFold = 1 << 20;
// Records this small are folded as the program ends: it takes a few tens of milliseconds.
constexpr qint64 kQuickFold = 4 << 20;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A fold that failed is tried again after this long, twice as long after each failure, at most
// the longest: each try reads and writes every record.
constexpr std::chrono::seconds kFirstFoldRetry{2};
constexpr std::chrono::seconds kLongestFoldRetry{30};

// Stored bytes this build does not understand, which nothing may replace before a copy of them is
// kept: a record file, or the journal lines a fold covers.
struct NotUnderstood
{
    QString path;
    QByteArray bytes;
    // What must be in a copy already kept for this one to be needless: the lines not understood,
    // or the whole file.
    QList<QByteArray> digests;
    UnreadableRecord::Reason reason = UnreadableRecord::Reason::damaged;
};

// What reading the stored records found besides their entries.
struct StoredReading
{
    // The three record files' size on disk.
    qint64 bytes = 0;
    QList<NotUnderstood> notUnderstood;
    // Files that are there and could not be read at all.
    QList<UnreadableRecord> unread;
};

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

UnreadableRecord::Reason reasonFor(int errorNumber)
{
    return errorNumber == EACCES || errorNumber == EPERM ? UnreadableRecord::Reason::refused
                                                         : UnreadableRecord::Reason::readError;
}

// Text this build cannot take in: another form when it is JSON still, else damage.
UnreadableRecord::Reason reasonFor(QByteArrayView bytes)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bytes.toByteArray(), &error);
    return error.error == QJsonParseError::NoError ? UnreadableRecord::Reason::unknownForm
                                                   : UnreadableRecord::Reason::damaged;
}

// A record file's bytes; none when there is no such file. Fails with the errno of the open or read.
Result<std::optional<QByteArray>, int> readStored(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return Err{errno};
    }
    QByteArray bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return Err{error};
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return std::optional<QByteArray>(std::move(bytes));
}

// Reads the three records and replays the journal's `lines` over them.
StoredReading readRecords(UploadRecordMaps &maps, const QString &journalPath, const QByteArray &lines)
{
    StoredReading reading;
    const auto readRecord = [&reading](const QString &key, const auto &decode) {
        const QString path = TrovaraLargeDataStore::filePath(key);
        auto stored = readStored(path);
        if (!stored) {
            reading.unread.append({path, reasonFor(stored.error()), {}});
            return;
        }
        if (!*stored)
            return;
        const QByteArray &bytes = **stored;
        reading.bytes += bytes.size();
        if (!decode(bytes))
            reading.notUnderstood.append({path, bytes, {digest(bytes)}, reasonFor(bytes)});
    };
    readRecord(UploadRecords::fingerprintDefaultsKey,
               [&maps](const QByteArray &bytes) { return UploadRecords::readStringMaps(bytes, maps.fingerprints); });
    readRecord(UploadRecords::remoteOriginalMapKey,
               [&maps](const QByteArray &bytes) { return UploadRecords::readStringMaps(bytes, maps.originals); });
    readRecord(UploadRecords::uploadedCanopyMetadataKey,
               [&maps](const QByteArray &bytes) { return UploadRecords::readCanopyMetadata(bytes, maps.metadata); });
    // A line that does not read is passed over; the others still hold.
    QList<QByteArray> notUnderstood;
    auto reason = UnreadableRecord::Reason::unknownForm;
    UploadRecordJournal::forEachLine(lines, [&](QByteArrayView line) {
        if (line.isEmpty() || UploadRecords::applyLine(line, maps.fingerprints, maps.originals, maps.metadata))
            return;
        notUnderstood.append(digest(line));
        if (reasonFor(line) == UnreadableRecord::Reason::damaged)
            reason = UnreadableRecord::Reason::damaged;
    });
    if (!notUnderstood.isEmpty())
        reading.notUnderstood.append({journalPath, lines, notUnderstood, reason});
    return reading;
}

// What a copy holds, as the digests `NotUnderstood` asks for: the whole and each line.
QSet<QByteArray> digestsOf(const QByteArray &copy)
{
    QSet<QByteArray> digests{digest(copy)};
    UploadRecordJournal::forEachLine(copy, [&digests](QByteArrayView line) { digests.insert(digest(line)); });
    return digests;
}

// The copies kept beside `path` so far, oldest name first.
QStringList copiesBeside(const QString &path)
{
    const QFileInfo info(path);
    const QString prefix = info.completeBaseName() + QStringLiteral(".unreadable-");
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QStringList copies;
    for (const QString &name : info.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        if (name.endsWith(suffix))
            copies.append(info.dir().filePath(name));
    }
    return copies;
}

// A new copy of `bytes` beside `path`, named as the bib index names its own:
// name.journal -> name.unreadable-20260101-090000.journal, numbered when that name is taken.
Result<QString, StorageFailure> writeCopy(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString aside = stem + suffix;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n) + suffix;
    if (auto written = DurableFile::write(aside, bytes); !written)
        return Err{written.error()};
    TrovaraLogger::shared().log(QStringLiteral("[Upload] Catatan upload yang tidak dapat dibaca disimpan sebagai"),
                                aside);
    return aside;
}

// A record that could not be read, with the digests of what of it was not understood (none when
// nothing of it could be read).
struct Unread
{
    UnreadableRecord record;
    QList<QByteArray> digests;
    bool operator==(const Unread &) const = default;
};

// Only one fold at a time, also across programs sharing the folder; a second one is skipped.
class FoldLock
{
public:
    explicit FoldLock(const QString &journalPath)
        : m_fd(::open(QFile::encodeName(journalPath + QStringLiteral(".fold")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FoldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

struct UploadRecordWriter::Shared
{
    explicit Shared(const QString &journalPath) : journal(journalPath) {}

    QMutex mutex;
    // Handed in and not yet taken by the writer thread.
    Batch pending;
    bool requested = false;
    bool running = false;
    // When the oldest change not yet taken by a write was handed in.
    std::optional<std::chrono::steady_clock::time_point> pendingSince;
    // The ticket of the latest hand-in, and the latest whose changes are all on the disk.
    quint64 pendingTicket = 0;
    quint64 writtenTicket = 0;
    Statistics statistics;
    OutcomeHandler onOutcome;
    // Handed to the retry service with every failure to write.
    StorageNotices::Retry retry;
    // The file whose write made the last fold fail, told once a fold succeeds.
    QString foldFailedOn;
    // Why the last write failed.
    std::optional<StorageFailure> failure;
    // The records' size on disk when they were last read or written whole.
    qint64 recordBytes = 0;

    // The writer thread's own: lines whose write failed, and the history still to be written.
    UploadRecordJournal journal;
    QByteArray unsavedLines;
    std::optional<QList<UploadHistoryEntry>> history;

    // Folds run beside the writer thread, so that appends go on meanwhile.
    QThreadPool folder;
    std::atomic<bool> folding{false};
    // A fold is owed: the last one failed, or the photographer let go of what this build does
    // not understand. One that failed is tried again from `foldNotBefore` on.
    std::atomic<bool> foldOwed{false};
    std::chrono::steady_clock::time_point foldNotBefore;
    std::chrono::seconds foldRetryDelay{0};
    FoldHandler onFold;
    // Where the copy of what was kept aside is, by digest (`NotUnderstood::digests`).
    QHash<QByteArray, QString> kept;
    // What the last reading could not read, and the digests of what the photographer let go: only
    // that may a fold leave out of the records it writes.
    QList<Unread> unread;
    QSet<QByteArray> letGo;
};

namespace {

StorageNotices::Retry retryOf(UploadRecordWriter::Shared &shared)
{
    QMutexLocker lock(&shared.mutex);
    return shared.retry;
}

// The copy kept of `stored`: one kept before, by this program or an earlier start, that holds
// everything not understood, or else a new one. Empty when none could be made.
QString keepAside(UploadRecordWriter::Shared &shared, const NotUnderstood &stored)
{
    {
        QMutexLocker lock(&shared.mutex);
        const QString first = shared.kept.value(stored.digests.constFirst());
        if (!first.isEmpty() && std::all_of(stored.digests.cbegin(), stored.digests.cend(), [&](const QByteArray &d) {
                return shared.kept.value(d) == first;
            }))
            return first;
    }
    const auto remember = [&shared, &stored](const QString &copy) {
        QMutexLocker lock(&shared.mutex);
        for (const QByteArray &d : stored.digests)
            shared.kept.insert(d, copy);
        return copy;
    };
    for (const QString &copy : copiesBeside(stored.path)) {
        const auto bytes = readStored(copy);
        if (!bytes || !*bytes)
            continue;
        const QSet<QByteArray> held = digestsOf(**bytes);
        if (std::all_of(stored.digests.cbegin(), stored.digests.cend(), [&held](const QByteArray &d) { return held.contains(d); }))
            return remember(copy);
    }
    const auto written = writeCopy(stored.path, stored.bytes);
    if (!written) {
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Salinan catatan upload yang tidak dapat dibaca tidak tersimpan:"),
                                    written.error().description());
        return {};
    }
    return remember(*written);
}

// What a reading could not read, a copy kept of whatever it could.
QList<Unread> unreadOf(UploadRecordWriter::Shared &shared, const StoredReading &reading)
{
    QList<Unread> unread;
    for (const UnreadableRecord &record : reading.unread)
        unread.append({record, {}});
    for (const NotUnderstood &stored : reading.notUnderstood)
        unread.append({{stored.path, stored.reason, keepAside(shared, stored)}, stored.digests});
    return unread;
}

// Takes what a reading found as what stands now, and says whether that changed.
bool settleUnread(UploadRecordWriter::Shared &shared, QList<Unread> unread)
{
    QMutexLocker lock(&shared.mutex);
    if (shared.unread == unread)
        return false;
    shared.unread = std::move(unread);
    return true;
}

// A fold can do nothing while a record cannot be read, or holds what the photographer has not let
// go yet.
bool foldWaits(UploadRecordWriter::Shared &shared)
{
    QMutexLocker lock(&shared.mutex);
    return std::any_of(shared.unread.cbegin(), shared.unread.cend(), [&shared](const Unread &u) {
        return u.digests.isEmpty()
            || !std::all_of(u.digests.cbegin(), u.digests.cend(), [&shared](const QByteArray &d) { return shared.letGo.contains(d); });
    });
}

template<typename T>
void appendAll(QList<T> &to, QList<T> &from)
{
    if (to.isEmpty())
        to = std::move(from);
    else
        to.append(std::move(from));
    from.clear();
}

} // namespace

bool UploadRecordWriter::Batch::isEmpty() const
{
    return fingerprints.isEmpty() && originals.isEmpty() && metadata.isEmpty() && !history;
}

QString UploadRecordWriter::defaultJournalPath()
{
    return TrovaraLargeDataStore::directory() + QStringLiteral("/Trovara.uploadRecords.v1.journal");
}

UploadRecordWriter::UploadRecordWriter()
    : m_shared(std::make_shared<Shared>(defaultJournalPath()))
{
    m_thread.setMaxThreadCount(1);
    m_shared->folder.setMaxThreadCount(1);
}

UploadRecordWriter::~UploadRecordWriter()
{
    m_thread.waitForDone();
    m_shared->folder.waitForDone();
}

std::shared_ptr<UploadRecordMaps> UploadRecordWriter::read(Shared &shared, bool *unreadChanged)
{
    auto maps = std::make_shared<UploadRecordMaps>();
    UploadRecordJournal &journal = shared.journal;
    const auto readJournal = [&journal] {
        const UploadRecordJournal::Lock lock(journal, false);
        return journal.readFrom(0);
    };
    auto bytes = readJournal();
    // What someone else left at the end without a line feed becomes a line of its own, read
    // (and kept) like any other.
    if (bytes && !UploadRecordJournal::isCutLine(QByteArrayView(*bytes).sliced(bytes->lastIndexOf('\n') + 1)) &&
        journal.endLastLine())
        bytes = readJournal();
    QByteArray lines;
    if (bytes) {
        lines = std::move(*bytes);
        lines.truncate(lines.lastIndexOf('\n') + 1);
    }
    // The lines are read first: a fold of another window puts what it took off the journal
    // into the records before it takes it off, so the records read after hold it.
    StoredReading reading = readRecords(*maps, journal.path(), lines);
    if (!bytes)
        reading.unread.prepend({journal.path(), reasonFor(bytes.error().errorNumber), {}});
    for (const UnreadableRecord &record : std::as_const(reading.unread))
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Catatan upload tidak dapat dibaca:"), record.path,
                                    QStringLiteral("(") + record.reasonText() + QStringLiteral(")"));
    {
        QMutexLocker lock(&shared.mutex);
        shared.recordBytes = reading.bytes;
    }
    // What was not understood stays where it is until the photographer lets it go; a copy of it
    // is kept at once, so the photographer learns where.
    const bool changed = settleUnread(shared, unreadOf(shared, reading));
    if (unreadChanged)
        *unreadChanged = changed;
    return maps;
}

QFuture<std::shared_ptr<UploadRecordMaps>> UploadRecordWriter::load()
{
    return QtConcurrent::run(&m_thread, [shared = m_shared] { return read(*shared, nullptr); });
}

QFuture<std::shared_ptr<UploadRecordMaps>> UploadRecordWriter::reread()
{
    return QtConcurrent::run(&m_thread, [shared = m_shared] {
        bool changed = false;
        auto maps = read(*shared, &changed);
        // Readable again, and the journal may have grown meanwhile.
        if (!foldWaits(*shared) && (shared->foldOwed || changed))
            startFoldIfDue(shared);
        return maps;
    });
}

QList<UnreadableRecord> UploadRecordWriter::unreadable() const
{
    QMutexLocker lock(&m_shared->mutex);
    QList<UnreadableRecord> records;
    for (const Unread &unread : std::as_const(m_shared->unread))
        records.append(unread.record);
    return records;
}

void UploadRecordWriter::letGo(const QList<UnreadableRecord> &records)
{
    bool owed = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        for (const Unread &unread : std::as_const(m_shared->unread)) {
            if (unread.digests.isEmpty() || !records.contains(unread.record))
                continue;
            for (const QByteArray &d : unread.digests)
                m_shared->letGo.insert(d);
            owed = true;
        }
    }
    if (!owed)
        return;
    m_shared->foldOwed = true;
    if (!foldWaits(*m_shared))
        startFold(m_shared);
}

void UploadRecordWriter::setFingerprint(const QString &account, const QString &fingerprint, const QString &fileName)
{
    m_buffer.fingerprints.append({account, fingerprint, fileName});
}

void UploadRecordWriter::setOriginal(const QString &account, const QString &remoteID, const QString &path)
{
    m_buffer.originals.append({account, remoteID, path});
}

void UploadRecordWriter::setMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record)
{
    m_buffer.metadata.append({account, key, record});
}

void UploadRecordWriter::removeMetadata(const QString &account, const QString &key)
{
    m_buffer.metadata.append({account, key, std::nullopt});
}

void UploadRecordWriter::setHistory(const QList<UploadHistoryEntry> &history)
{
    m_buffer.history = history;
}

quint64 UploadRecordWriter::schedule()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->pendingTicket = ++m_tickets;
    Batch &pending = m_shared->pending;
    appendAll(pending.fingerprints, m_buffer.fingerprints);
    appendAll(pending.originals, m_buffer.originals);
    appendAll(pending.metadata, m_buffer.metadata);
    if (m_buffer.history)
        pending.history = std::exchange(m_buffer.history, std::nullopt);
    m_shared->requested = true;
    if (!m_shared->pendingSince)
        m_shared->pendingSince = std::chrono::steady_clock::now();
    if (m_shared->running)
        return m_tickets;
    m_shared->running = true;
    m_thread.start([shared = m_shared] { drain(shared); });
    return m_tickets;
}

bool UploadRecordWriter::isWritten(quint64 ticket) const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->writtenTicket >= ticket;
}

void UploadRecordWriter::drain(const std::shared_ptr<Shared> &shared)
{
    for (;;) {
        Batch batch;
        std::chrono::steady_clock::time_point since;
        quint64 ticket = 0;
        {
            QMutexLocker lock(&shared->mutex);
            if (!shared->requested) {
                shared->running = false;
                return;
            }
            shared->requested = false;
            batch = std::exchange(shared->pending, Batch{});
            since = shared->pendingSince.value_or(std::chrono::steady_clock::now());
            shared->pendingSince.reset();
            ticket = shared->pendingTicket;
        }
        // Lines that failed earlier go with this write, so its success covers every ticket so far.
        const auto written = [&shared, ticket] {
            QMutexLocker lock(&shared->mutex);
            shared->writtenTicket = std::max(shared->writtenTicket, ticket);
        };
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNs();
        QByteArray lines = std::exchange(shared->unsavedLines, QByteArray());
        for (const auto &change : std::as_const(batch.fingerprints))
            lines += UploadRecords::fingerprintLine(change.account, change.key, change.value.value_or(QString()));
        for (const auto &change : std::as_const(batch.originals))
            lines += UploadRecords::originalLine(change.account, change.key, change.value.value_or(QString()));
        for (const auto &change : std::as_const(batch.metadata))
            lines += UploadRecords::metadataLine(change.account, change.key, change.value);
        if (batch.history)
            shared->history = std::move(batch.history);
        if (lines.isEmpty() && !shared->history) {
            written();
            continue;
        }

        // What fails stays and goes again with the next write.
        std::optional<StorageFailure> failure;
        if (const auto appended = shared->journal.append(lines); !appended) {
            failure = appended.error();
            shared->unsavedLines = std::move(lines);
        }
        const StorageNotices::Retry retry = retryOf(*shared);
        if (!lines.isEmpty() || failure)
            StorageNotices::shared().report(shared->journal.path(), failure, failure ? retry : StorageNotices::Retry());
        if (shared->history) {
            const auto written = TrovaraLargeDataStore::write(UploadRecords::encodeHistory(*shared->history),
                                                              UploadRecords::uploadHistoryDefaultsKey);
            if (written) {
                shared->history.reset();
            } else {
                StorageNotices::shared().report(written.error().path, written.error(), retry);
                if (!failure)
                    failure = written.error();
            }
        }
        report(*shared, failure);
        if (!failure) {
            written();
            startFoldIfDue(shared);
        }

        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double cpuSeconds = double(threadCpuNs() - cpuStart) / 1e9;
        const double unsaved = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        QMutexLocker lock(&shared->mutex);
        ++shared->statistics.writes;
        shared->statistics.busySeconds += seconds;
        shared->statistics.busyCpuSeconds += cpuSeconds;
        shared->statistics.longestSeconds = std::max(shared->statistics.longestSeconds, seconds);
        shared->statistics.longestUnsavedSeconds = std::max(shared->statistics.longestUnsavedSeconds, unsaved);
    }
}

void UploadRecordWriter::startFoldIfDue(const std::shared_ptr<Shared> &shared)
{
    if (foldWaits(*shared))
        return;
    qint64 recordBytes = 0;
    {
        QMutexLocker lock(&shared->mutex);
        if (std::chrono::steady_clock::now() < shared->foldNotBefore)
            return;
        recordBytes = shared->recordBytes;
    }
    if (shared->foldOwed || shared->journal.size() >= std::max(kSmallestFold, recordBytes / 4))
        startFold(shared);
}

void UploadRecordWriter::startFold(const std::shared_ptr<Shared> &shared)
{
    if (shared->folding.exchange(true))
        return;
    shared->folder.start([shared] {
        fold(*shared);
        shared->folding = false;
    });
}

void UploadRecordWriter::retryOwedFold()
{
    if (m_shared->foldOwed)
        startFoldIfDue(m_shared);
}

bool UploadRecordWriter::foldOwed() const
{
    return m_shared->foldOwed;
}

void UploadRecordWriter::fold(Shared &shared)
{
    QElapsedTimer timer;
    timer.start();
    const FoldLock foldLock(shared.journal.path());
    if (!foldLock.held())
        return;
    // A descriptor of its own, so that its lock keeps the writer thread's appends out.
    UploadRecordJournal journal(shared.journal.path());
    // Under the lock only which lines the fold covers is settled; the records are read and
    // written outside it, so that appends go on meanwhile.
    qint64 folded = 0;
    const auto lines = [&journal, &folded] {
        const UploadRecordJournal::Lock lock(journal, false);
        return journal.read(0, &folded);
    }();
    enum class Outcome { folded, failed, waits };
    std::optional<StorageFailure> failure;
    bool unreadChanged = false;
    const Outcome outcome = [&]() -> Outcome {
        UploadRecordMaps maps;
        StoredReading reading = lines ? readRecords(maps, journal.path(), *lines) : StoredReading{};
        if (!lines)
            reading.unread.prepend({journal.path(), reasonFor(lines.error().errorNumber), {}});
        // Nothing is written over what could not be read, nor over what the photographer has not
        // let go: that waits for the photographer, or until it reads.
        unreadChanged = settleUnread(shared, unreadOf(shared, reading));
        if (!reading.unread.isEmpty() || foldWaits(shared))
            return Outcome::waits;
        {
            // Let go, but its copy could not be kept: tried again.
            QMutexLocker lock(&shared.mutex);
            for (const NotUnderstood &stored : std::as_const(reading.notUnderstood)) {
                if (shared.kept.value(stored.digests.constFirst()).isEmpty())
                    return Outcome::failed;
            }
        }
        const QByteArray fingerprints = UploadRecords::encodeStringMaps(maps.fingerprints);
        const QByteArray originals = UploadRecords::encodeStringMaps(maps.originals);
        const QByteArray metadata = UploadRecords::encodeCanopyMetadata(maps.metadata);
        maps = UploadRecordMaps();
        for (const auto &[bytes, key] : {std::pair{&fingerprints, &UploadRecords::fingerprintDefaultsKey},
                                         std::pair{&originals, &UploadRecords::remoteOriginalMapKey},
                                         std::pair{&metadata, &UploadRecords::uploadedCanopyMetadataKey}}) {
            if (auto stored = TrovaraLargeDataStore::write(*bytes, *key); !stored) {
                failure = stored.error();
                return Outcome::failed;
            }
        }
        {
            const UploadRecordJournal::Lock lock(journal, true);
            if (auto dropped = journal.dropBefore(folded); !dropped) {
                failure = dropped.error();
                return Outcome::failed;
            }
        }
        // What was let go is in the copies and out of the records now.
        settleUnread(shared, {});
        unreadChanged = true;
        QMutexLocker lock(&shared.mutex);
        shared.recordBytes = fingerprints.size() + originals.size() + metadata.size();
        return Outcome::folded;
    }();

    FoldHandler handler;
    const bool owedBefore = shared.foldOwed;
    const bool owed = outcome == Outcome::failed || (outcome == Outcome::waits && owedBefore);
    {
        QMutexLocker lock(&shared.mutex);
        if (outcome == Outcome::folded) {
            shared.foldRetryDelay = std::chrono::seconds(0);
            shared.foldNotBefore = {};
            ++shared.statistics.folds;
            shared.statistics.foldSeconds += double(timer.nsecsElapsed()) / 1e9;
        } else if (outcome == Outcome::failed) {
            // The journal still holds every line; the records are whole either way.
            shared.foldRetryDelay = std::clamp(shared.foldRetryDelay * 2, std::chrono::seconds(kFirstFoldRetry),
                                               std::chrono::seconds(kLongestFoldRetry));
            shared.foldNotBefore = std::chrono::steady_clock::now() + shared.foldRetryDelay;
        }
        shared.foldOwed = owed;
        handler = shared.onFold;
    }
    if (failure) {
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Catatan upload belum dipadatkan:"), failure->description());
        // Tried again by the retry service: once its folder takes a write, or after a pause.
        StorageNotices::shared().report(failure->path, failure, retryOf(shared));
        QMutexLocker lock(&shared.mutex);
        shared.foldFailedOn = failure->path;
    } else if (outcome == Outcome::folded) {
        QString failedOn;
        {
            QMutexLocker lock(&shared.mutex);
            failedOn = std::exchange(shared.foldFailedOn, QString());
        }
        if (!failedOn.isEmpty())
            StorageNotices::shared().report(failedOn, std::nullopt);
    }
    if (handler && unreadChanged)
        handler(FoldOutcome{unreadChanged});
}

void UploadRecordWriter::report(Shared &shared, const std::optional<StorageFailure> &failure)
{
    OutcomeHandler handler;
    {
        QMutexLocker lock(&shared.mutex);
        if (shared.failure == failure)
            return;
        shared.failure = failure;
        handler = shared.onOutcome;
    }
    if (handler)
        handler(failure);
}

void UploadRecordWriter::waitForDone()
{
    m_thread.waitForDone();
    m_shared->folder.waitForDone();
}

void UploadRecordWriter::foldIfSmall()
{
    waitForDone();
    if (foldWaits(*m_shared))
        return;
    qint64 recordBytes = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        recordBytes = m_shared->recordBytes;
    }
    const qint64 journal = QFileInfo(m_shared->journal.path()).size();
    if (journal > 0 && recordBytes + journal <= kQuickFold)
        fold(*m_shared);
}

bool UploadRecordWriter::hasUnsavedChanges() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->running || m_shared->requested || m_shared->failure || !m_buffer.isEmpty();
}

void UploadRecordWriter::setRetry(StorageNotices::Retry retry)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->retry = std::move(retry);
}

bool UploadRecordWriter::hasFailedWrite() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->failure.has_value();
}

void UploadRecordWriter::setOutcomeHandler(OutcomeHandler handler)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->onOutcome = std::move(handler);
}

void UploadRecordWriter::setFoldHandler(FoldHandler handler)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->onFold = std::move(handler);
}

UploadRecordWriter::Statistics UploadRecordWriter::statistics() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->statistics;
}

} // namespace trovara
