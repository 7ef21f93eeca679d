#include "core/upload/upload_store.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/upload/media_fingerprint_service.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <QCoroTimer>

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace trovara {

namespace {

// The consumed head of the preparation queue is dropped once it is this long.
constexpr qsizetype kCompactAfter = 120;
// After a fresh queue's first item, which is resolved alone so a run can start after one file,
// slices take what is hashed in a hand-over interval, at most this many files: the GUI thread
// takes results a few times a second, not per file.
constexpr qsizetype kSliceLimit = 2500;

QString hashFile(const QString &path)
{
    const auto digest = MediaFingerprintService::sha256(path);
    return digest ? digest.value() : QString();
}

// The niceness of the reader's and the hashing's threads. They still take every core the GUI
// thread leaves.
constexpr int kFileWorkNice = 10;

// How many files are hashed at once: the cores there are, at most five.
int hashWidth()
{
    return std::clamp(QThread::idealThreadCount(), 1, 5);
}

// Static, so a hashing going on at exit is waited for.
QThreadPool &hashHelperPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(1, hashWidth() - 1));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// Hashes the files in order, `hashWidth` at once, each worker taking the next file as it
// finishes one; once the budget is spent no file is started any more. Returns the fingerprints of
// the leading files that were taken (empty where a file could not be read).
QStringList hashLeadingFiles(const QStringList &paths, const TimeBudget &budget)
{
    const qsizetype count = paths.size();
    std::vector<QString> digests(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (;;) {
            const qsizetype index = next.fetch_add(1);
            if (index >= count)
                return;
            digests[size_t(index)] = hashFile(paths.at(index));
            if (budget.isSpent())
                return;
        }
    };
    // This thread hashes too, with helpers on a pool of their own.
    const int helpers = int(std::min<qsizetype>(hashWidth() - 1, count - 1));
    QSemaphore finished;
    for (int i = 0; i < helpers; ++i) {
        hashHelperPool().start([&work, &finished] {
            UploadStore::yieldToGuiThread();
            work();
            finished.release();
        });
    }
    work();
    finished.acquire(helpers);
    // Every index handed out was hashed: the taken ones are a leading run.
    const qsizetype taken = std::min(next.load(), count);
    QStringList result;
    result.reserve(taken);
    for (qsizetype i = 0; i < taken; ++i)
        result.append(std::move(digests[size_t(i)]));
    return result;
}

struct Candidate
{
    qsizetype index = -1;
    QUuid id;
    QString path;
    std::optional<QString> existingFingerprint;
};

} // namespace

QThreadPool &UploadStore::fileWorkPool()
{
    // The file reader and the hashing, each at most one at a time. Made after the hashing helpers'
    // pool, on the GUI thread, so at exit it waits for a hashing before its helpers' pool goes.
    hashHelperPool();
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

void UploadStore::yieldToGuiThread()
{
    // Against the process's own niceness (its first thread's): a thread started by a lowered one
    // is lowered already.
    thread_local const bool lowered = [] {
        const int nice = std::min(getpriority(PRIO_PROCESS, getpid()) + kFileWorkNice, 19);
        return nice <= getpriority(PRIO_PROCESS, gettid()) || setpriority(PRIO_PROCESS, gettid(), nice) == 0;
    }();
    Q_UNUSED(lowered);
}

void UploadStore::setActiveRemoteAccountID(const std::optional<QString> &remoteID)
{
    QString id = remoteID.value_or(QString()).trimmed();
    if (id.isEmpty())
        id = defaultAccountID;
    if (id == m_records.account())
        return;
    m_records.setAccount(id);
    markChanged();
    QList<PendingFingerprint> pending;
    for (qsizetype index = 0; index < m_queue.size(); ++index) {
        if (m_queue.statusAt(index) == UploadStatus::pending)
            pending.append({m_queue.at(index).id, index});
    }
    if (!pending.isEmpty())
        startFingerprintPreparationInBackground(pending);
}

void UploadStore::startFingerprintPreparationInBackground(const QList<QUuid> &ids)
{
    QList<PendingFingerprint> items;
    items.reserve(ids.size());
    for (const QUuid &id : ids)
        items.append({id});
    startFingerprintPreparationInBackground(items);
}

void UploadStore::startFingerprintPreparationInBackground(const QList<PendingFingerprint> &items)
{
    for (const PendingFingerprint &item : items) {
        // One look-up: the set grows only for an item not being fingerprinted yet.
        const qsizetype before = m_fingerprintingItemIDs.size();
        m_fingerprintingItemIDs.insert(item.id);
        if (m_fingerprintingItemIDs.size() != before)
            m_pendingFingerprints.append(item);
    }
    if (m_fingerprintPreparationTask || m_pendingFingerprints.isEmpty())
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

    while (!token.isCancelled() && self->m_pendingFingerprintOffset < self->m_pendingFingerprints.size()) {
        const qsizetype offset = self->m_pendingFingerprintOffset;
        const bool alone = self->m_pendingFingerprintsFresh;
        const qsizetype end = std::min(offset + (alone ? 1 : kSliceLimit), self->m_pendingFingerprints.size());
        const QList<PendingFingerprint> slice = self->m_pendingFingerprints.mid(offset, end - offset);
        self->m_pendingFingerprintOffset = end;
        self->m_pendingFingerprintsFresh = false;

        const QList<PendingFingerprint> left =
            co_await resolveFingerprints(self, slice, alone ? TimeBudget() : TimeBudget(self->m_handOverInterval));
        if (!self)
            co_return;
        // Termination emptied the queue; a slice that finished after it leaves it alone.
        if (token.isCancelled())
            break;

        // What the time did not reach goes back to the head of what is not taken yet.
        QSet<QUuid> notReached;
        for (const PendingFingerprint &item : left)
            notReached.insert(item.id);
        for (const PendingFingerprint &item : slice) {
            if (!notReached.contains(item.id))
                self->m_fingerprintingItemIDs.remove(item.id);
        }
        self->m_pendingFingerprintOffset = end - left.size();
        std::copy(left.cbegin(), left.cend(), self->m_pendingFingerprints.begin() + self->m_pendingFingerprintOffset);
        if (self->m_pendingFingerprintOffset >= self->m_pendingFingerprints.size()) {
            self->m_pendingFingerprints.clear();
            self->m_pendingFingerprintOffset = 0;
            self->m_pendingFingerprintsFresh = true;
        } else if (self->m_pendingFingerprintOffset >= kCompactAfter) {
            self->m_pendingFingerprints.remove(0, self->m_pendingFingerprintOffset);
            self->m_pendingFingerprintOffset = 0;
        }
    }

    // A newer task may already own the handle (termination cleared this one).
    if (self->m_fingerprintPreparationTask && self->m_fingerprintPreparationTask->state() == token.state())
        self->m_fingerprintPreparationTask.reset();
    if (!self->m_fingerprintPreparationTask && !self->m_pendingFingerprints.isEmpty())
        self->startFingerprintPreparationTask();
}

QCoro::Task<QList<UploadStore::PendingFingerprint>>
UploadStore::resolveFingerprints(QPointer<UploadStore> self, QList<PendingFingerprint> slice, TimeBudget budget)
{
    if (slice.isEmpty())
        co_return {};
    // Looked up by identifier and taken in queue order: the slice's items, never the queue.
    QList<Candidate> candidates;
    candidates.reserve(slice.size());
    for (const auto &[id, at] : std::as_const(slice)) {
        // Items only move when others are removed: where it was is most often where it is.
        const bool stayed = at >= 0 && at < self->m_queue.size() && self->m_queue.at(at).id == id;
        const qsizetype index = stayed ? at : self->m_queue.indexOf(id);
        if (index < 0)
            continue;
        const UploadItem &item = self->m_queue.at(index);
        if (item.status == UploadStatus::pending)
            candidates.append(Candidate{index, item.id, item.filePath, item.fingerprint});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) { return a.index < b.index; });
    if (candidates.isEmpty())
        co_return {};

    // A candidate that carries its fingerprint already is not read again.
    QList<qsizetype> toCompute;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates.at(i);
        if (!candidate.existingFingerprint || candidate.existingFingerprint->isEmpty())
            toCompute.append(i);
    }

    // One pool job for the slice, its files hashed side by side: each job costs the GUI thread a
    // wake-up, and at 100,000 files per-file wake-ups were most of its work.
    QStringList computed;
    if (!toCompute.isEmpty()) {
        QStringList paths;
        paths.reserve(toCompute.size());
        for (const qsizetype i : std::as_const(toCompute))
            paths.append(candidates.at(i).path);
        auto hashing = [paths, budget] { return hashLeadingFiles(paths, budget); };
        computed = co_await onFileWorkPool(std::move(hashing));
        if (!self)
            co_return {};
    }

    // Applied in queue order, whatever order the files finished in, in GUI steps bounded by time,
    // each piece checked against the queue as it is then; what the hashing's time did not reach
    // is left for the next slice.
    QList<FingerprintResult> results;
    results.reserve(candidates.size());
    QList<PendingFingerprint> left;
    qsizetype next = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates.at(i);
        if (next >= toCompute.size() || toCompute.at(next) != i) {
            results.append({candidate.id, *candidate.existingFingerprint, candidate.index});
            continue;
        }
        if (next >= computed.size())
            left.append({candidate.id, candidate.index});
        else if (!computed.at(next).isEmpty())
            results.append({candidate.id, computed.at(next), candidate.index});
        ++next;
    }
    const Landing land = [self, &results](qsizetype from, qsizetype size) {
        self->applyFingerprintResults(results.mid(from, size));
    };
    const qsizetype count = results.size();
    const bool stillThere = co_await landInSteps(self, count, land);
    if (!stillThere)
        co_return {};
    co_return left;
}

void UploadStore::applyFingerprintResults(const QList<FingerprintResult> &results)
{
    if (results.isEmpty())
        return;
    // Each result looks up its item and the fingerprint's holder in the queue's indexes, so a
    // slice costs the same at 100,000 items as at ten; the slice is one change, and its duplicates
    // go to the dashboard together.
    bool changed = false;
    QList<qsizetype> duplicates;
    for (const auto &[id, fingerprint, asked] : results) {
        // Items only move when others are removed: the index asked with is most often still true.
        const bool stayed = asked >= 0 && asked < m_queue.size() && m_queue.at(asked).id == id;
        const qsizetype index = stayed ? asked : m_queue.indexOf(id);
        if (index < 0 || m_queue.statusAt(index) != UploadStatus::pending)
            continue;
        // The holder before this item takes the fingerprint: the first carrier in queue order
        // that is not a duplicate, or none.
        const UploadItem *holder = m_queue.fingerprintHolder(fingerprint);
        const std::optional<QString> holderName =
            holder && holder->id != id ? std::optional<QString>(holder->fileName) : std::nullopt;
        // Until the holder is uploaded, its copies wait for it; none of them is on the Canopy yet.
        const bool holderInWork = holder && holder->status != UploadStatus::completed;
        m_queue.editAt(index, [&fingerprint](UploadItem &item) { item.fingerprint = fingerprint; });
        changed = true;
        if (const auto uploaded = m_records.uploadedFileName(fingerprint)) {
            setDuplicate(index, *uploaded);
            duplicates.append(index);
        } else if (holderName) {
            setDuplicate(index, *holderName, holderInWork);
            duplicates.append(index);
        }
    }
    if (!changed)
        return;
    publishItems();
    QList<UploadItem> archived;
    archived.reserve(duplicates.size());
    for (const qsizetype index : std::as_const(duplicates))
        archived.append(m_queue.at(index));
    archiveTerminalItemsForDashboard(archived);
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
    QList<qsizetype> copies;
    for (const qsizetype index : m_queue.fingerprintCarriers(fingerprint)) {
        if (m_queue.statusAt(index) == UploadStatus::duplicate)
            copies.append(index);
    }
    reopenCopies(copies, fingerprint);
}

void UploadStore::handBackCopiesWaitingFor(const QList<UploadItem> &gone)
{
    // Only the copies that say they wait for it: one that names an upload stands. Should the item
    // that went have a registration whose outcome never came, the copy looks for its creation
    // before it registers, as the item's own retry would.
    for (const UploadItem &item : gone) {
        if (!item.fingerprint || item.fingerprint->isEmpty())
            continue;
        const QString waiting = duplicateMessage(item.fileName, true);
        QList<qsizetype> copies;
        for (const qsizetype index : m_queue.fingerprintCarriers(*item.fingerprint)) {
            if (m_queue.statusAt(index) == UploadStatus::duplicate && m_queue.at(index).errorMessage == waiting)
                copies.append(index);
        }
        reopenCopies(copies, *item.fingerprint);
    }
}

void UploadStore::reopenCopies(const QList<qsizetype> &indexes, const QString &fingerprint)
{
    QList<FingerprintResult> reopened;
    for (const qsizetype index : indexes) {
        m_queue.editAt(index, [](UploadItem &item) {
            item.status = UploadStatus::pending;
            item.progress = 0;
            item.errorMessage.reset();
            item.updatedAt = now();
        });
        reopened.append({m_queue.at(index).id, fingerprint, index});
    }
    if (reopened.isEmpty())
        return;
    applyFingerprintResults(reopened);
    // A run that had taken a copy takes it again.
    for (const FingerprintResult &copy : std::as_const(reopened))
        watchRetriedItem(copy.id);
    publishItems();
    scheduleAutoUploadIfNeeded();
}

void UploadStore::holdCopiesBack(QList<qsizetype> &indexes)
{
    QList<UploadItem> held;
    indexes.removeIf([this, &held](qsizetype index) {
        const UploadItem &item = m_queue.at(index);
        if (!item.fingerprint || item.fingerprint->isEmpty())
            return false;
        const QString fingerprint = *item.fingerprint;
        if (const auto uploaded = m_records.uploadedFileName(fingerprint)) {
            setDuplicate(index, *uploaded);
        } else {
            // Another item with the content being uploaded, or uploaded, stands for it; else the
            // holder, when that is not this item.
            const UploadItem *original = nullptr;
            for (const qsizetype other : m_queue.fingerprintCarriers(fingerprint)) {
                const UploadStatus status = m_queue.statusAt(other);
                if (other != index && (status == UploadStatus::preparing || status == UploadStatus::uploading
                                       || status == UploadStatus::completed)) {
                    original = &m_queue.at(other);
                    break;
                }
            }
            if (!original) {
                original = m_queue.fingerprintHolder(fingerprint);
                if (original && original->id == item.id)
                    return false;
            }
            if (!original)
                return false;
            setDuplicate(index, original->fileName, original->status != UploadStatus::completed);
        }
        m_runProgress.finish(m_queue.at(index).id);
        held.append(m_queue.at(index));
        return true;
    });
    if (held.isEmpty())
        return;
    publishItems();
    archiveTerminalItemsForDashboard(held);
}

} // namespace trovara
