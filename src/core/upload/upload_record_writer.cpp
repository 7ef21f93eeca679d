#include "core/upload/upload_record_writer.h"

#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_record_journal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trovara {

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

// Reads the three records and replays `lines` over them; the records' size on disk.
qint64 readRecords(UploadRecordMaps &maps, const QByteArray &lines)
{
    qint64 bytes = 0;
    if (const auto stored = TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey)) {
        bytes += stored->size();
        UploadRecords::readStringMaps(*stored, maps.fingerprints);
    }
    if (const auto stored = TrovaraLargeDataStore::data(UploadRecords::remoteOriginalMapKey)) {
        bytes += stored->size();
        UploadRecords::readStringMaps(*stored, maps.originals);
    }
    if (const auto stored = TrovaraLargeDataStore::data(UploadRecords::uploadedCanopyMetadataKey)) {
        bytes += stored->size();
        UploadRecords::readCanopyMetadata(*stored, maps.metadata);
    }
    // A line that does not read is passed over; the others still hold.
    UploadRecordJournal::forEachLine(lines, [&maps](QByteArrayView line) {
        UploadRecords::applyLine(line, maps.fingerprints, maps.originals, maps.metadata);
    });
    return bytes;
}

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
    // A fold that failed is tried again once the journal has grown this far.
    std::atomic<qint64> nextFoldAt{0};
};

namespace {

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

QFuture<std::shared_ptr<UploadRecordMaps>> UploadRecordWriter::load()
{
    return QtConcurrent::run(&m_thread, [shared = m_shared] {
        auto maps = std::make_shared<UploadRecordMaps>();
        QByteArray lines;
        {
            const UploadRecordJournal::Lock lock(shared->journal, false);
            lines = shared->journal.read();
            const qint64 bytes = readRecords(*maps, lines);
            QMutexLocker locker(&shared->mutex);
            shared->recordBytes = bytes;
        }
        return maps;
    });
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
        if (!lines.isEmpty() || failure)
            StorageNotices::shared().report(shared->journal.path(), failure);
        if (shared->history) {
            const auto written = TrovaraLargeDataStore::write(UploadRecords::encodeHistory(*shared->history),
                                                              UploadRecords::uploadHistoryDefaultsKey);
            if (written)
                shared->history.reset();
            else if (!failure)
                failure = written.error();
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
    qint64 recordBytes = 0;
    {
        QMutexLocker lock(&shared->mutex);
        recordBytes = shared->recordBytes;
    }
    const qint64 size = shared->journal.size();
    if (size < std::max({kSmallestFold, recordBytes / 4, shared->nextFoldAt.load()}) || shared->folding.exchange(true))
        return;
    shared->folder.start([shared] {
        fold(*shared);
        shared->folding = false;
    });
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
    UploadRecordMaps maps;
    qint64 folded = 0;
    {
        const UploadRecordJournal::Lock lock(journal, false);
        readRecords(maps, journal.read(0, &folded));
    }
    const QByteArray fingerprints = UploadRecords::encodeStringMaps(maps.fingerprints);
    const QByteArray originals = UploadRecords::encodeStringMaps(maps.originals);
    const QByteArray metadata = UploadRecords::encodeCanopyMetadata(maps.metadata);
    maps = UploadRecordMaps();
    auto written = TrovaraLargeDataStore::write(fingerprints, UploadRecords::fingerprintDefaultsKey);
    if (written)
        written = TrovaraLargeDataStore::write(originals, UploadRecords::remoteOriginalMapKey);
    if (written)
        written = TrovaraLargeDataStore::write(metadata, UploadRecords::uploadedCanopyMetadataKey);
    if (written) {
        const UploadRecordJournal::Lock lock(journal, true);
        written = journal.dropBefore(folded);
    }
    if (!written) {
        // The journal still holds every line; the records are whole either way.
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Catatan upload belum dipadatkan:"), written.error().description());
        shared.nextFoldAt = shared.journal.size() + std::max(kSmallestFold, folded / 2);
        return;
    }
    QMutexLocker lock(&shared.mutex);
    shared.recordBytes = fingerprints.size() + originals.size() + metadata.size();
    shared.nextFoldAt = 0;
    ++shared.statistics.folds;
    shared.statistics.foldSeconds += double(timer.nsecsElapsed()) / 1e9;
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

void UploadRecordWriter::setOutcomeHandler(OutcomeHandler handler)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->onOutcome = std::move(handler);
}

UploadRecordWriter::Statistics UploadRecordWriter::statistics() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->statistics;
}

} // namespace trovara
