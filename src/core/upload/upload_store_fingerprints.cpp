#include "core/upload/upload_store.h"

#include "core/common/clock.h"
#include "core/upload/media_fingerprint_service.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>

namespace trovara {

namespace {

// The consumed head of the preparation queue is dropped once it is this long.
constexpr qsizetype kCompactAfter = 120;
// A fresh queue resolves its first item alone so a run can start after one file.
// Also how many files are hashed at once.
constexpr qsizetype kSliceSize = 5;

QString hashFile(const QString &path)
{
    const auto digest = MediaFingerprintService::sha256(path);
    return digest ? digest.value() : QString();
}

struct Candidate
{
    QUuid id;
    QString path;
    std::optional<QString> existingFingerprint;
};

} // namespace

void UploadStore::setActiveRemoteAccountID(const std::optional<QString> &remoteID)
{
    QString id = remoteID.value_or(QString()).trimmed();
    if (id.isEmpty())
        id = defaultAccountID;
    if (id == m_records.account())
        return;
    m_records.setAccount(id);
    markChanged();
    QList<QUuid> pending;
    for (const auto &item : m_queue.items()) {
        if (item.status == UploadStatus::pending)
            pending.append(item.id);
    }
    if (!pending.isEmpty())
        startFingerprintPreparationInBackground(pending);
}

void UploadStore::startFingerprintPreparationInBackground(const QList<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        if (m_fingerprintingItemIDs.contains(id))
            continue;
        m_fingerprintingItemIDs.insert(id);
        m_pendingFingerprintIDs.append(id);
    }
    if (m_fingerprintPreparationTask || m_pendingFingerprintIDs.isEmpty())
        return;
    startFingerprintPreparationTask();
}

void UploadStore::startFingerprintPreparationTask()
{
    CancellationToken token;
    m_fingerprintPreparationTask = token;
    fingerprintPreparationTask(QPointer<UploadStore>(this), token);
}

QCoro::Task<> UploadStore::fingerprintPreparationTask(QPointer<UploadStore> self, CancellationToken token)
{
    // Begins on a later turn, as a task would, so the caller finishes what it is doing first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || token.isCancelled())
        co_return;

    while (!token.isCancelled() && self->m_pendingFingerprintOffset < self->m_pendingFingerprintIDs.size()) {
        const qsizetype offset = self->m_pendingFingerprintOffset;
        const qsizetype size = offset == 0 ? 1 : kSliceSize;
        const qsizetype end = std::min(offset + size, self->m_pendingFingerprintIDs.size());
        const QList<QUuid> slice = self->m_pendingFingerprintIDs.mid(offset, end - offset);
        self->m_pendingFingerprintOffset = end;

        co_await resolveFingerprints(self, slice);
        if (!self)
            co_return;
        // Termination empties the queue; a slice that finished after it leaves it alone.
        if (token.isCancelled() && self->m_pendingFingerprintIDs.isEmpty())
            break;

        for (const QUuid &id : slice)
            self->m_fingerprintingItemIDs.remove(id);
        if (self->m_pendingFingerprintOffset >= self->m_pendingFingerprintIDs.size()) {
            self->m_pendingFingerprintIDs.clear();
            self->m_pendingFingerprintOffset = 0;
        } else if (self->m_pendingFingerprintOffset >= kCompactAfter) {
            self->m_pendingFingerprintIDs.remove(0, self->m_pendingFingerprintOffset);
            self->m_pendingFingerprintOffset = 0;
        }
    }

    // A newer task may already own the handle (termination cleared this one).
    if (self->m_fingerprintPreparationTask && self->m_fingerprintPreparationTask->state() == token.state())
        self->m_fingerprintPreparationTask.reset();
    if (!self->m_fingerprintPreparationTask && !self->m_pendingFingerprintIDs.isEmpty())
        self->startFingerprintPreparationTask();
}

QCoro::Task<> UploadStore::resolveFingerprints(QPointer<UploadStore> self, QList<QUuid> slice)
{
    if (slice.isEmpty())
        co_return;
    // Looked up by identifier and taken in queue order: the slice's few items, never the queue.
    QList<QPair<qsizetype, Candidate>> found;
    for (const QUuid &id : std::as_const(slice)) {
        const qsizetype index = self->m_queue.indexOf(id);
        if (index < 0)
            continue;
        const UploadItem &item = self->m_queue.at(index);
        if (item.status == UploadStatus::pending)
            found.append({index, Candidate{item.id, item.filePath, item.fingerprint}});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Candidate> candidates;
    for (const auto &entry : std::as_const(found))
        candidates.append(entry.second);
    if (candidates.isEmpty())
        co_return;

    QList<QPair<QUuid, QString>> results;
    QList<Candidate> toCompute;
    for (const auto &candidate : std::as_const(candidates)) {
        if (candidate.existingFingerprint && !candidate.existingFingerprint->isEmpty())
            results.append({candidate.id, *candidate.existingFingerprint});
        else
            toCompute.append(candidate);
    }

    // One mapped job for the slice, not a task per file: each task costs the GUI thread a wake-up
    // and a watcher, and at 100,000 files those wake-ups are most of its work. The slice's files
    // are still hashed side by side on the pool.
    if (!toCompute.isEmpty()) {
        QStringList paths;
        paths.reserve(toCompute.size());
        for (const auto &candidate : std::as_const(toCompute))
            paths.append(candidate.path);
        const QFuture<QString> hashing = QtConcurrent::mapped(QThreadPool::globalInstance(), std::move(paths), hashFile);
        co_await hashing;
        if (!self)
            co_return;
        const QList<QString> fingerprints = hashing.results();
        for (qsizetype i = 0; i < fingerprints.size(); ++i) {
            if (!fingerprints.at(i).isEmpty())
                results.append({toCompute.at(i).id, fingerprints.at(i)});
        }
    }

    // Applied in queue order, whatever order the files finished in.
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        position.insert(candidates.at(i).id, i);
    std::stable_sort(results.begin(), results.end(), [&position](const auto &a, const auto &b) {
        return position.value(a.first, std::numeric_limits<qsizetype>::max())
            < position.value(b.first, std::numeric_limits<qsizetype>::max());
    });
    self->applyFingerprintResults(results);
}

void UploadStore::applyFingerprintResults(const QList<QPair<QUuid, QString>> &results)
{
    if (results.isEmpty())
        return;
    // Each result looks up its item and the fingerprint's holder in the queue's indexes, so a
    // slice costs the same at 100,000 items as at ten.
    bool changed = false;
    for (const auto &[id, fingerprint] : results) {
        const qsizetype index = m_queue.indexOf(id);
        if (index < 0 || m_queue.statusAt(index) != UploadStatus::pending)
            continue;
        // The holder before this item takes the fingerprint: the first carrier in queue order
        // that is not a duplicate, or none.
        const UploadItem *holder = m_queue.fingerprintHolder(fingerprint);
        const std::optional<QString> holderName =
            holder && holder->id != id ? std::optional<QString>(holder->fileName) : std::nullopt;
        m_queue.editAt(index, [&fingerprint](UploadItem &item) { item.fingerprint = fingerprint; });
        changed = true;
        if (const auto uploaded = m_records.uploadedFileName(fingerprint)) {
            markDuplicate(id, *uploaded);
            continue;
        }
        if (holderName)
            markDuplicate(id, *holderName);
    }
    if (changed)
        publishItems();
}

void UploadStore::reopenCopiesOfFailedItem(const QUuid &failedID)
{
    const UploadItem *failed = m_queue.find(failedID);
    if (!failed || failed->status != UploadStatus::failed || !failed->fingerprint || failed->fingerprint->isEmpty())
        return;
    const QString fingerprint = *failed->fingerprint;
    // Uploaded once, another copy still on its way, or perhaps on the Canopy already (its
    // registration's outcome never came back): the duplicates stand.
    if (m_records.uploadedFileName(fingerprint) || m_queue.fingerprintHolder(fingerprint)
        || m_unsettledRegistrations.find(m_records.account(), fingerprint, failed->filePath))
        return;
    QList<QPair<QUuid, QString>> reopened;
    for (const qsizetype index : m_queue.fingerprintCarriers(fingerprint)) {
        if (m_queue.statusAt(index) != UploadStatus::duplicate)
            continue;
        m_queue.editAt(index, [](UploadItem &item) {
            item.status = UploadStatus::pending;
            item.progress = 0;
            item.errorMessage.reset();
            item.updatedAt = now();
        });
        reopened.append({m_queue.at(index).id, fingerprint});
    }
    if (reopened.isEmpty())
        return;
    // The first copy now holds the content; the others are its duplicates again.
    applyFingerprintResults(reopened);
    publishItems();
    scheduleAutoUploadIfNeeded();
}

} // namespace trovara
