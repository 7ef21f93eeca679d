#include "core/upload/upload_store.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/local_files.h"
#include "core/common/service_call_log.h"
#include "core/common/storage_notices.h"
#include "core/common/time_budget.h"
#include "core/common/trovara_logger.h"
#include "core/upload/process_activity.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_client.h"

#include <QFileInfo>
#include <QFuture>
#include <QSignalBlocker>

#include <QCoroTimer>

#include <algorithm>
#include <ctime>

namespace trovara {

namespace {

QPointer<UploadStore> &sharedStore()
{
    static QPointer<UploadStore> store;
    return store;
}

// Files are read and queued this many at a time, so the first ones reach the queue (and a run)
// long before a big folder has been read.
constexpr qsizetype kAddingBatchSize = 30;
// After the first batch, what is read in a hand-over interval, at most this many files, is handed
// over at once, to land in GUI steps bounded by time.
constexpr qsizetype kAddingChunkLimit = 2500;
// A step lands this many files or fingerprints at a time, one change of `items` each, and looks at
// the time between them: a change costs its listeners some bookkeeping whatever its size, and this
// many take a few milliseconds even on a busy machine.
constexpr qsizetype kGuiStepPiece = 250;
// The share of the GUI thread's time long work leaves itself, as a divisor; and the longest a
// step waits, in lengths of the step before and in time.
constexpr qint64 kGuiShareDivisor = 5;
constexpr qint64 kLongestGuiWaitSteps = 16;
constexpr qint64 kLongestGuiWaitNs = 250'000'000;

// Standardises, drops later repeats of a path and sorts by name (stable).
QStringList normalizedPaths(const QList<QUrl> &urls, bool sortByName)
{
    QStringList paths;
    paths.reserve(urls.size());
    QSet<QString> seen;
    seen.reserve(urls.size());
    for (const QUrl &url : urls) {
        const QString path = QueueOrder::standardizedPath(url);
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        paths.append(path);
    }
    if (sortByName) {
        // Each name's key is made once, not at every comparison.
        std::vector<std::pair<QString, qsizetype>> keys;
        keys.reserve(size_t(paths.size()));
        for (qsizetype i = 0; i < paths.size(); ++i)
            keys.emplace_back(QueueOrder::sortKey(QFileInfo(paths.at(i)).fileName()), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList sorted;
        sorted.reserve(paths.size());
        for (const auto &key : keys)
            sorted.append(paths.at(key.second));
        return sorted;
    }
    return paths;
}

// Moves `size` items from `from` on out of `items`, which the caller no longer reads there; the
// whole list is taken as it is.
QList<UploadItem> takeItems(QList<UploadItem> &items, qsizetype from, qsizetype size)
{
    if (from == 0 && size == items.size())
        return std::move(items);
    QList<UploadItem> taken;
    taken.reserve(size);
    for (qsizetype i = from; i < from + size; ++i)
        taken.append(std::move(items[i]));
    return taken;
}

} // namespace

UploadStore::UploadStore(QObject *parent)
    : QObject(parent)
    , m_uploadClientFactory(defaultUploadClientFactory())
{
    sharedStore() = this;
    m_guiClock.start();
    // The first step does not wait.
    m_guiStepWallNs = -kLongestGuiWaitNs;
    ServiceCallLog::record(QStringLiteral("UploadStore.init"));
    // Told on the writer thread, acted on here. The writer stops before this object goes.
    m_records.setWriteOutcomeHandler([this](const std::optional<StorageFailure> &failure) {
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                m_journalWriteFailure = failure;
                recordWritesChanged();
            },
            Qt::QueuedConnection);
    });
    m_records.setUnreadableHandler([this] { recordsUnreadableChanged(); });
    // The retry service writes what failed again; what it wrote lifts the hold.
    connect(&StorageNotices::shared(), &StorageNotices::changed, this, &UploadStore::recordWritesChanged);
    m_records.load();
    m_unsettledRegistrations.load();
    m_completedRegistrationsCheck.setInterval(50);
    connect(&m_completedRegistrationsCheck, &QTimer::timeout, this, &UploadStore::dropWrittenRegistrations);
    setUpAutoIntake();
}

UploadStore::~UploadStore()
{
    // What completed is written before the stored registrations it settles are dropped; nobody
    // is told of it any more.
    const QSignalBlocker quiet(this);
    m_records.flush();
    m_records.waitForWrites();
    dropWrittenRegistrations();
    followAutoIntake();
    if (m_uploadTask)
        m_uploadTask->cancel();
    if (m_fingerprintPreparationTask)
        m_fingerprintPreparationTask->cancel();
    // A scheduled automatic start is a queued call on this object and dies with it.
    m_autoUploadStartScheduled = false;
}

UploadStore *UploadStore::shared()
{
    return sharedStore().data();
}

// ---- publishing

void UploadStore::markChanged()
{
    m_changes.mark();
}

void UploadStore::publishItems()
{
    Q_EMIT itemsChanged();
    markChanged();
}

void UploadStore::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    if (!m_recordWriteNotice.isEmpty() || !m_recordReadNotice.isEmpty())
        return;
    Q_EMIT statusMessageChanged();
    markChanged();
}

// ---- records that cannot be written

namespace {

QString recordWriteNotice(const StorageFailure &failure)
{
    switch (failure.kind) {
    case StorageFailure::Kind::full:
        return QStringLiteral("Disk penuh: catatan upload tidak dapat disimpan di folder %1. Upload ditahan sampai "
                              "catatan tersimpan; kosongkan ruang disk, upload lanjut sendiri.")
            .arg(failure.folder());
    case StorageFailure::Kind::notWritable:
        if (failure.fileRefused)
            return QStringLiteral("File %1 tidak dapat ditulis (izin ditolak): catatan upload tidak dapat disimpan. "
                                  "Upload ditahan sampai catatan tersimpan; periksa izin file itu, upload lanjut "
                                  "sendiri.")
                .arg(failure.path);
        return QStringLiteral("Folder %1 tidak dapat ditulis: catatan upload tidak dapat disimpan. Upload ditahan "
                              "sampai catatan tersimpan; periksa izin folder itu, upload lanjut sendiri.")
            .arg(failure.folder());
    case StorageFailure::Kind::failed:
    case StorageFailure::Kind::unreadable:
        break;
    }
    return failure.description() + QStringLiteral(" Upload ditahan sampai catatan upload tersimpan.");
}

} // namespace

void UploadStore::recordWritesChanged()
{
    const std::optional<StorageFailure> failure =
        m_journalWriteFailure ? m_journalWriteFailure : m_unsettledRegistrations.writeFailure();
    m_recordWriteFailure = failure;
    const QString notice = failure ? recordWriteNotice(*failure) : QString();
    if (notice == m_recordWriteNotice)
        return;
    if (failure)
        TrovaraLogger::shared().log(QStringLiteral("[Upload]"), failure->description());
    m_recordWriteNotice = notice;
    Q_EMIT statusMessageChanged();
    markChanged();
}

// ---- records that cannot be read

namespace {

QString unreadableNotice(const QList<UnreadableRecord> &records)
{
    QStringList files;
    for (const UnreadableRecord &record : records) {
        QString file = record.path + QStringLiteral(" (") + record.reasonText();
        if (!record.copy.isEmpty())
            file += QStringLiteral("; salinannya disimpan sebagai ") + record.copy;
        else if (record.reason == UnreadableRecord::Reason::refused || record.reason == UnreadableRecord::Reason::readError)
            file += QStringLiteral("; file dibiarkan apa adanya");
        files.append(file + QLatin1Char(')'));
    }
    return QStringLiteral("Upload ditahan: catatan upload tidak dapat dibaca: %1. Foto yang tercatat di sana tidak "
                          "dikenali sebagai sudah di-upload. Pilih Lanjutkan untuk meng-upload ulang foto yang tidak "
                          "dikenali, atau hentikan upload dan perbaiki file itu; upload lanjut sendiri begitu file "
                          "terbaca.")
        .arg(files.join(QStringLiteral(", ")));
}

} // namespace

void UploadStore::recordsUnreadableChanged()
{
    // Photos the records know now are duplicates before any run takes them.
    QList<FingerprintResult> known;
    for (qsizetype index = 0; index < m_queue.size(); ++index) {
        const UploadItem &item = m_queue.at(index);
        if (item.status == UploadStatus::pending && item.fingerprint && !item.fingerprint->isEmpty())
            known.append({item.id, *item.fingerprint, index});
    }
    applyFingerprintResults(known);

    const QString notice = m_records.holdsUploads() ? unreadableNotice(m_records.unreadable()) : QString();
    if (notice == m_recordReadNotice)
        return;
    if (!notice.isEmpty())
        TrovaraLogger::shared().log(QStringLiteral("[Upload]"), notice);
    m_recordReadNotice = notice;
    Q_EMIT statusMessageChanged();
    markChanged();
    if (notice.isEmpty())
        scheduleAutoUploadIfNeeded();
}

void UploadStore::stopUpload()
{
    if (m_uploadTask)
        m_uploadTask->cancel();
    // What is still looked for stays unsettled, and is looked for again by the next run.
    m_lostReplies.stop();
    m_lostReplyItems.clear();
}

// ---- pacing long work on the GUI thread

namespace {

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

QCoro::Task<> UploadStore::waitForGuiTurn(QPointer<UploadStore> self)
{
    // At least one turn of the event loop, so input and painting come between two steps. Other
    // work keeping the thread busy holds the next step back only so long: at most a few times
    // the last step's own length, and a quarter of a second.
    qint64 waitNs = 0;
    for (;;) {
        co_await QCoro::sleepFor(std::chrono::milliseconds((waitNs + 999'999) / 1'000'000));
        if (!self)
            co_return;
        const qint64 wall = self->m_guiClock.nsecsElapsed() - self->m_guiStepWallNs;
        const qint64 busy = threadCpuNs() - self->m_guiStepCpuNs;
        const qint64 longest = std::min(self->m_guiStepLengthNs * kLongestGuiWaitSteps, kLongestGuiWaitNs);
        waitNs = std::min(busy * kGuiShareDivisor, longest) - wall;
        if (waitNs <= 0)
            co_return;
    }
}

void UploadStore::beginGuiStep()
{
    m_guiStepWallNs = m_guiClock.nsecsElapsed();
    m_guiStepCpuNs = threadCpuNs();
    m_guiStep = TimeBudget::onProcessClock(guiStepTime);
}

void UploadStore::endGuiStep()
{
    m_guiStepLengthNs = m_guiClock.nsecsElapsed() - m_guiStepWallNs;
}

QCoro::Task<bool> UploadStore::landInSteps(QPointer<UploadStore> self, qsizetype count, const Landing &land, Pacing pacing)
{
    // The time covers what the listeners of each change do too (the queue screen's rows): a step
    // looks at it only between pieces, and always lands one, so every step moves on.
    qsizetype landed = 0;
    do {
        if (pacing == Pacing::paced)
            co_await waitForGuiTurn(self);
        else
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return false;
        self->beginGuiStep();
        do {
            const qsizetype size = std::min(kGuiStepPiece, count - landed);
            land(landed, size);
            landed += size;
        } while (landed < count && !self->m_guiStep.isSpent());
        self->endGuiStep();
    } while (landed < count);
    co_return true;
}

void UploadStore::setIsUploading(bool value)
{
    if (m_isUploading == value)
        return;
    m_isUploading = value;
    markChanged();
}

void UploadStore::setIsDiscoveringFiles(bool value)
{
    if (m_isDiscoveringFiles == value)
        return;
    m_isDiscoveringFiles = value;
    markChanged();
}

void UploadStore::setIsPreparingUpload(bool value)
{
    if (m_isPreparingUpload == value)
        return;
    m_isPreparingUpload = value;
    markChanged();
}

void UploadStore::setExpectedTotalCount(int value)
{
    if (m_expectedTotalCount == value)
        return;
    m_expectedTotalCount = value;
    markChanged();
}

void UploadStore::recomputeExpectedTotalCount()
{
    setExpectedTotalCount(int(m_queue.size() + m_expectedPaths.size()));
}

void UploadStore::setDashboardItems(QList<UploadItem> items)
{
    m_dashboardItems = std::move(items);
    Q_EMIT dashboardItemsChanged();
    markChanged();
}

// ---- folder choice and queue edits

void UploadStore::setSelectedFolder(const QUrl &url)
{
    const QString path = QueueOrder::standardizedPath(url);
    m_selectedFolderURL = QUrl::fromLocalFile(path);
    m_selectedFolderPath = path;
    markChanged();
}

void UploadStore::clearSelectedFolder()
{
    m_selectedFolderURL.reset();
    m_selectedFolderPath = QStringLiteral("Belum ada folder dipilih");
    markChanged();
}

void UploadStore::remove(const UploadItem &item)
{
    // The queue's own item decides: the copy handed in may predate an upload that started since.
    if (const UploadItem *queued = m_queue.find(item.id)) {
        if (queued->status == UploadStatus::uploading || queued->status == UploadStatus::preparing)
            return;
        const UploadItem gone = *queued;
        m_queue.retain([&item](const UploadItem &i) { return i.id != item.id; });
        publishItems();
        handBackCopiesWaitingFor({gone});
    }
    recomputeExpectedTotalCount();
}

void UploadStore::beginUploadPreparation(int total, const QString &mediaTitle)
{
    setIsPreparingUpload(true);
    m_uploadPreparationTotal = total;
    m_uploadPreparationMediaTitle = mediaTitle;
    m_uploadPreparationStartedAt = now();
    markChanged();
}

void UploadStore::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("UploadStore.stopForApplicationTermination"));
    m_records.flush();
    m_records.finishWrites();
    dropWrittenRegistrations();
    followAutoIntake();
    m_autoIntake.finish();

    m_autoUploadArmed = false;
    m_autoUploadConfiguration.reset();
    m_autoUploadStartScheduled = false;
    if (m_uploadTask)
        m_uploadTask->cancel();
    m_lostReplies.stop();
    m_lostReplyItems.clear();
    endProcessActivity();
    setIsUploading(false);
    setIsDiscoveringFiles(false);
    setIsPreparingUpload(false);
    stopFolderScan();
    m_activeFileDiscoverySessionIDs.clear();
    m_expectedPaths.clear();
    m_pathsExpectedByMore.clear();
    if (m_fingerprintPreparationTask) {
        m_fingerprintPreparationTask->cancel();
        m_fingerprintPreparationTask.reset();
    }
    m_pendingFingerprints.clear();
    m_pendingFingerprintOffset = 0;
    m_pendingFingerprintsFresh = true;
    m_fingerprintingItemIDs.clear();
    m_adaptiveConcurrentUploads = 0;
    m_runProgress.end();
    m_activeUploadStartedAt.reset();
    m_uploadPreparationStartedAt.reset();
    markChanged();
    setStatusMessage(QStringLiteral("Trovara ditutup — proses background dihentikan."));
}

void UploadStore::endProcessActivity()
{
    m_uploadBackgroundActivity.reset();
}

// ---- adding files

void UploadStore::addFiles(const QList<QUrl> &urls)
{
    const QUuid sessionID = QUuid::createUuid();
    m_activeFileDiscoverySessionIDs.insert(sessionID);
    setIsDiscoveringFiles(true);
    addFilesTask(QPointer<UploadStore>(this), sessionID, urls);
}

QCoro::Task<> UploadStore::addFilesTask(QPointer<UploadStore> self, QUuid sessionID, QList<QUrl> urls)
{
    // A task of its own: nothing reaches the queue before addFiles returns.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // Lambdas are built before the co_await line: GCC 12 destroys a temporary one twice.
    auto normalizing = [urls] { return normalizedPaths(urls, true); };
    const QStringList paths = co_await onPool(std::move(normalizing));
    if (!self)
        co_return;
    if (!paths.isEmpty()) {
        self->reserveForAdding(paths.size());
        // The items' room is written through once on a pool, then taken before a batch lands: a
        // long list's fresh pages would otherwise each fault on the GUI thread as items move in.
        QFuture<QList<UploadItem>> room;
        if (paths.size() > kAddingBatchSize) {
            room = QtConcurrent::run(QThreadPool::globalInstance(), &UploadQueue::preparedRoom,
                                     self->m_queue.size() + paths.size());
        }
        // The whole list is announced before the first batch is queued.
        const bool announced = co_await announceInSteps(self, paths, sessionID);
        if (!announced)
            co_return;
        // The first batch lands alone, so the first files reach the queue (and a run) at once; the
        // rest is read on the pool a hand-over interval at a time and lands in steps bounded by
        // time, which keeps the GUI thread's share small however long the list is.
        for (qsizetype start = 0; start < paths.size();) {
            const bool first = start == 0;
            const QStringList chunk = paths.mid(start, first ? kAddingBatchSize : kAddingChunkLimit);
            // Handed back behind a pointer: a list copied out of the future would be shared with
            // it, and the queue would copy every item to take it.
            auto reading = [chunk, queuedAt = now(), budget = first ? TimeBudget() : TimeBudget(self->m_handOverInterval)] {
                return std::make_shared<ReadFiles>(readFileEntries(chunk, queuedAt, budget));
            };
            const std::shared_ptr<ReadFiles> read = co_await onFileWorkPool(std::move(reading));
            if (!self)
                co_return;
            start += read->pathsRead;
            // Lands on the GUI thread only, between turns in which the interface and a running
            // upload move on; `self` is checked before each piece.
            const Landing land = [self, read, &room](qsizetype from, qsizetype size) {
                if (room.isValid() && room.isFinished()) {
                    self->m_queue.adoptRoom(room.takeResult());
                    room = {};
                }
                self->queueEntries(takeItems(read->items, from, size), AddingMode::list);
            };
            const qsizetype count = read->items.size();
            const bool stillThere = co_await landInSteps(self, count, land);
            if (!stillThere)
                co_return;
        }
    }
    self->finishFileDiscovery(sessionID);
}

QCoro::Task<> UploadStore::addFilesBatch(QList<QUrl> urls)
{
    return addFilesBatchTask(QPointer<UploadStore>(this), std::move(urls), CancellationToken::none());
}

QCoro::Task<> UploadStore::addFilesBatchTask(QPointer<UploadStore> self, QList<QUrl> urls, CancellationToken withdraw)
{
    if (urls.isEmpty())
        co_return;
    const QStringList paths = normalizedPaths(urls, false);
    auto reading = [paths, queuedAt = now()] {
        return std::make_shared<ReadFiles>(readFileEntries(paths, queuedAt, TimeBudget()));
    };
    const std::shared_ptr<ReadFiles> read = co_await onFileWorkPool(std::move(reading));
    if (!self || withdraw.isCancelled())
        co_return;
    self->queueEntries(std::move(read->items), AddingMode::batch);
}

UploadStore::ReadFiles UploadStore::readFileEntries(const QStringList &paths, const QDateTime &queuedAt,
                                                    const TimeBudget &budget)
{
    ReadFiles read;
    read.items.reserve(paths.size());
    const auto addItem = [&read, &queuedAt](const QString &path, const QString &fileName, qint64 size,
                                            const QString &failure) {
        UploadItem item;
        item.createdAt = queuedAt;
        item.updatedAt = queuedAt;
        item.fileName = fileName;
        item.filePath = path;
        item.fileSize = size;
        if (!failure.isEmpty()) {
            item.status = UploadStatus::failed;
            item.errorMessage = failure;
        }
        read.items.append(std::move(item));
    };
    for (const QString &path : paths) {
        // Handed over a batch at a time, once the time is up.
        if (read.pathsRead > 0 && read.pathsRead % kAddingBatchSize == 0 && budget.isSpent())
            break;
        ++read.pathsRead;
        const QFileInfo info(path);
        if (!info.isFile()) {
            // A name that is not valid UTF-8 reads with U+FFFD and names no file as written: it is
            // reached through its link, or listed as failed with the reason, never dropped.
            if (const auto resolved = LocalFiles::resolveUnreadableName(path); resolved && resolved->isFile) {
                addItem(resolved->failure.isEmpty() ? resolved->path : path, resolved->fileName, resolved->size,
                        resolved->failure);
            }
            // Folders, sockets, devices and missing files are skipped without a word.
            continue;
        }
        addItem(path, info.fileName(), info.size(), {});
    }
    // In name order, equal names as handed in; sorted here rather than on the GUI thread.
    std::stable_sort(read.items.begin(), read.items.end(), [](const UploadItem &a, const UploadItem &b) {
        return QueueOrder::fileNameLess(a.fileName, b.fileName);
    });
    return read;
}

void UploadStore::queueEntries(QList<UploadItem> items, AddingMode mode)
{
    // The items come in name order, made and timed on the pool: only what depends on the queue is
    // done here. The queue leaves out paths it has, and when every one is new (most often) the
    // list goes into it uncopied.
    const qsizetype first = m_queue.size();
    if (m_queue.append(std::move(items)) == 0)
        return;
    publishItems();
    resolveExpectedPathsForQueuedItems(first);
    recomputeExpectedTotalCount();
    if (!m_isUploading) {
        if (mode == AddingMode::list) {
            setStatusMessage(QStringLiteral("Membaca file • %1/%2 masuk antrean").arg(m_queue.size()).arg(m_expectedTotalCount));
        } else {
            setStatusMessage(QStringLiteral("%1 file dalam antrean").arg(pendingCount()));
        }
    }
    QList<PendingFingerprint> pending;
    pending.reserve(m_queue.size() - first);
    QList<UploadItem> failed;
    for (qsizetype index = first; index < m_queue.size(); ++index) {
        const UploadItem &item = m_queue.at(index);
        if (item.status == UploadStatus::pending)
            pending.append({item.id, index});
        else
            failed.append(item);
    }
    archiveTerminalItemsForDashboard(failed);
    startFingerprintPreparationInBackground(pending);
    scheduleAutoUploadIfNeeded();
}

QUuid UploadStore::beginFileDiscovery()
{
    const QUuid id = QUuid::createUuid();
    m_activeFileDiscoverySessionIDs.insert(id);
    setIsDiscoveringFiles(true);
    return id;
}

void UploadStore::reserveForAdding(qsizetype count)
{
    m_queue.reserve(count);
    m_fingerprintingItemIDs.reserve(m_fingerprintingItemIDs.size() + count);
    m_pendingFingerprints.reserve(m_pendingFingerprints.size() + count);
    m_expectedPaths.reserve(m_expectedPaths.size() + count);
}

QCoro::Task<bool> UploadStore::announceInSteps(QPointer<UploadStore> self, QStringList paths, QUuid discoveryID)
{
    const Landing announce = [self, &paths, discoveryID](qsizetype from, qsizetype size) {
        self->registerExpectedPaths(paths.mid(from, size), discoveryID);
    };
    const qsizetype count = paths.size();
    co_return co_await landInSteps(self, count, announce, Pacing::nextTurn);
}

void UploadStore::registerExpectedFiles(const QList<QUrl> &urls, const QUuid &discoveryID)
{
    registerExpectedPaths(normalizedPaths(urls, false), discoveryID);
}

void UploadStore::registerExpectedPaths(const QStringList &paths, const QUuid &discoveryID)
{
    for (const QString &path : paths) {
        if (m_queue.containsPath(path))
            continue;
        const qsizetype before = m_expectedPaths.size();
        QUuid &expectedBy = m_expectedPaths[path];
        if (m_expectedPaths.size() != before) {
            expectedBy = discoveryID;
            continue;
        }
        // Expected already: by this discovery, or now by more than one.
        const auto more = m_pathsExpectedByMore.find(path);
        if (more != m_pathsExpectedByMore.end()) {
            if (!more->contains(discoveryID))
                more->append(discoveryID);
        } else if (expectedBy != discoveryID) {
            m_pathsExpectedByMore.insert(path, {expectedBy, discoveryID});
        }
    }
    recomputeExpectedTotalCount();
}

void UploadStore::resolveExpectedPathsForQueuedItems(qsizetype from)
{
    if (m_expectedPaths.isEmpty())
        return;
    for (qsizetype index = from; index < m_queue.size(); ++index) {
        const QString &path = m_queue.at(index).filePath;
        m_expectedPaths.remove(path);
        if (!m_pathsExpectedByMore.isEmpty())
            m_pathsExpectedByMore.remove(path);
    }
}

void UploadStore::finishFileDiscovery(const QUuid &discoveryID)
{
    if (!m_activeFileDiscoverySessionIDs.remove(discoveryID))
        return;
    // Paths other discoveries expect too stay, now expected by them alone; the discovery's own
    // paths that were not queued go. Queued paths are no longer expected by anyone.
    for (auto more = m_pathsExpectedByMore.begin(); more != m_pathsExpectedByMore.end();) {
        if (more->removeOne(discoveryID) && more->size() == 1) {
            m_expectedPaths[more.key()] = more->constFirst();
            more = m_pathsExpectedByMore.erase(more);
        } else {
            ++more;
        }
    }
    for (auto expected = m_expectedPaths.begin(); expected != m_expectedPaths.end();) {
        if (*expected == discoveryID && !m_pathsExpectedByMore.contains(expected.key()))
            expected = m_expectedPaths.erase(expected);
        else
            ++expected;
    }
    recomputeExpectedTotalCount();
    setIsDiscoveringFiles(!m_activeFileDiscoverySessionIDs.isEmpty());
    scheduleAutoUploadIfNeeded();
}

} // namespace trovara
