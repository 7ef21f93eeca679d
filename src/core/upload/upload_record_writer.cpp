#include "core/upload/upload_record_writer.h"

#include "core/session/trovara_large_data_store.h"

#include <QElapsedTimer>
#include <QMutex>

#include <chrono>

namespace trovara {

struct UploadRecordWriter::Shared
{
    QMutex mutex;
    // Handed in and not yet taken by the writer thread.
    Batch pending;
    bool requested = false;
    bool running = false;
    // When the oldest change not yet taken by a write was handed in.
    std::optional<std::chrono::steady_clock::time_point> pendingSince;
    Statistics statistics;

    // The writer thread's own: the maps as written, and what still has to reach the disk.
    AccountStringMaps fingerprints;
    AccountStringMaps originals;
    AccountCanopyMetadata metadata;
    std::optional<QList<UploadHistoryEntry>> history;
    bool fingerprintsDirty = false;
    bool originalsDirty = false;
    bool metadataDirty = false;

    OutcomeHandler onOutcome;
    // Why the last write failed; under the mutex.
    std::optional<StorageFailure> failure;
};

namespace {

template<typename Value, typename ChangeList>
bool apply(QHash<QString, QHash<QString, Value>> &maps, const ChangeList &changes)
{
    for (const auto &change : changes) {
        if (change.value)
            maps[change.account].insert(change.key, *change.value);
        else if (const auto inner = maps.find(change.account); inner != maps.end())
            inner->remove(change.key);
    }
    return !changes.isEmpty();
}

// A copy that shares nothing with the original, so the GUI thread's next edit does not copy.
template<typename Value>
QHash<QString, QHash<QString, Value>> unshared(QHash<QString, QHash<QString, Value>> maps)
{
    maps.detach();
    for (auto &inner : maps)
        inner.detach();
    return maps;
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

UploadRecordWriter::UploadRecordWriter()
    : m_shared(std::make_shared<Shared>())
{
    m_thread.setMaxThreadCount(1);
}

UploadRecordWriter::~UploadRecordWriter()
{
    m_thread.waitForDone();
}

void UploadRecordWriter::load(const AccountStringMaps &fingerprints, const AccountStringMaps &originals,
                              const AccountCanopyMetadata &metadata)
{
    m_thread.start([shared = m_shared, fingerprints, originals, metadata] {
        shared->fingerprints = unshared(fingerprints);
        shared->originals = unshared(originals);
        shared->metadata = unshared(metadata);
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

void UploadRecordWriter::schedule()
{
    QMutexLocker lock(&m_shared->mutex);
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
        return;
    m_shared->running = true;
    m_thread.start([shared = m_shared] { drain(shared); });
}

void UploadRecordWriter::drain(const std::shared_ptr<Shared> &shared)
{
    for (;;) {
        Batch batch;
        std::chrono::steady_clock::time_point since;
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
        }
        QElapsedTimer timer;
        timer.start();
        shared->fingerprintsDirty |= apply(shared->fingerprints, batch.fingerprints);
        shared->originalsDirty |= apply(shared->originals, batch.originals);
        shared->metadataDirty |= apply(shared->metadata, batch.metadata);
        if (batch.history)
            shared->history = std::move(batch.history);

        // A record that fails stays due and goes again with the next write.
        const bool due = shared->fingerprintsDirty || shared->originalsDirty || shared->metadataDirty || shared->history;
        if (!due)
            continue;
        std::optional<StorageFailure> failure;
        const auto write = [&failure](const QByteArray &bytes, const QString &key) {
            const auto written = TrovaraLargeDataStore::write(bytes, key);
            if (!written && !failure)
                failure = written.error();
            return written.ok();
        };
        if (shared->fingerprintsDirty)
            shared->fingerprintsDirty = !write(UploadRecords::encodeStringMaps(shared->fingerprints),
                                               UploadRecords::fingerprintDefaultsKey);
        if (shared->originalsDirty)
            shared->originalsDirty = !write(UploadRecords::encodeStringMaps(shared->originals),
                                            UploadRecords::remoteOriginalMapKey);
        if (shared->metadataDirty)
            shared->metadataDirty = !write(UploadRecords::encodeCanopyMetadata(shared->metadata),
                                           UploadRecords::uploadedCanopyMetadataKey);
        if (shared->history && write(UploadRecords::encodeHistory(*shared->history), UploadRecords::uploadHistoryDefaultsKey))
            shared->history.reset();
        report(*shared, failure);

        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double unsaved = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        QMutexLocker lock(&shared->mutex);
        ++shared->statistics.writes;
        shared->statistics.busySeconds += seconds;
        shared->statistics.longestSeconds = std::max(shared->statistics.longestSeconds, seconds);
        shared->statistics.longestUnsavedSeconds = std::max(shared->statistics.longestUnsavedSeconds, unsaved);
    }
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
