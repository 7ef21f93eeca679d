#include "core/upload/upload_store.h"

#include "core/common/bounded_task_group.h"
#include "core/common/clock.h"
#include "core/common/notification_hub.h"
#include "core/session/session_store.h"
#include "core/upload/process_activity.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_client.h"

#include <QCoroTimer>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {

constexpr int kFirstItems = 4;
constexpr int kStartingLimit = 4;
constexpr int kMinLimit = 2;
constexpr int kMaxLimit = 10;
constexpr qsizetype kLookAhead = 30;
constexpr qsizetype kBatchSize = 30;
constexpr std::chrono::milliseconds kFirstItemWait{25};
constexpr std::chrono::milliseconds kNextBatchWait{150};
constexpr qsizetype kHistoryLimit = 100;
constexpr double kProgressPublishInterval = 0.1;
constexpr double kSpeedSampleInterval = 0.25;

const QStringList kTransientMarkers = {
    QStringLiteral("http 408"),         QStringLiteral("http 429"),          QStringLiteral("http 500"),
    QStringLiteral("http 502"),         QStringLiteral("http 503"),          QStringLiteral("http 504"),
    QStringLiteral("timed out"),        QStringLiteral("timeout"),           QStringLiteral("connection reset"),
    QStringLiteral("network connection was lost"),
};

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

struct UploadStore::ConcurrentUploadResult
{
    QUuid id;
    std::optional<LumoraUploadResult> result;
    std::optional<QString> errorMessage;
    bool cancelled = false;

    static ConcurrentUploadResult notAttempted(const QUuid &id)
    {
        return {id, std::nullopt, QStringLiteral("Upload dibatalkan"), true};
    }
};

struct UploadStore::RunContext
{
    std::optional<QSet<QUuid>> retryOnlyIDs;
    UploadRunOptions options;
    QList<UploadItem> firstItems;
    std::shared_ptr<UploadClient> client;
    std::optional<QString> accountRemoteID;
    int duplicatesAtStart = 0;
    QDateTime runStartTime;
    CancellationToken token;

    int concurrencyLimit = kStartingLimit;
    int uploadedCount = 0;
    int failedCount = 0;
    double lastBatchSpeed = 0;
    bool noSpeedYet = true;
    QSet<QUuid> firstBatchIDs;
    QSet<QUuid> scheduled;
    QSet<QUuid> admitted;
    QList<ProgressEntry> progressList;

    bool takes(const QUuid &id) const { return !retryOnlyIDs || retryOnlyIDs->contains(id); }
};

int UploadStore::adaptedConcurrencyLimit(int limit, qsizetype batchSize, const QStringList &failureMessages,
                                         double batchSpeed, double lastBatchSpeed, bool noSpeedYet)
{
    const qsizetype n = std::max<qsizetype>(1, batchSize);
    const qsizetype k = failureMessages.size();
    const bool transient = std::any_of(failureMessages.cbegin(), failureMessages.cend(), [](const QString &message) {
        const QString lower = message.toLower();
        return std::any_of(kTransientMarkers.cbegin(), kTransientMarkers.cend(),
                           [&lower](const QString &marker) { return lower.contains(marker); });
    });
    const qsizetype required = std::max<qsizetype>(2, qsizetype(std::ceil(double(n) * 0.35)));
    if (transient || k >= required)
        return std::max(kMinLimit, limit - 2);
    if (k > 0)
        return limit;
    if (noSpeedYet || lastBatchSpeed <= 0 || batchSpeed <= 0)
        return std::min(kMaxLimit, limit + 1);
    const double ratio = batchSpeed / lastBatchSpeed;
    if (ratio >= 1.08)
        return std::min(kMaxLimit, limit + 2);
    if (ratio < 0.88)
        return std::max(kMinLimit, limit - 2);
    return std::min(kMaxLimit, limit + 1);
}

// ---- starting a run

QList<qsizetype> UploadStore::pendingInQueueOrder(const std::function<bool(const UploadItem &)> &filter) const
{
    QList<qsizetype> indices;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const UploadItem &item = m_items.at(i);
        if (item.status == UploadStatus::pending && filter(item))
            indices.append(i);
    }
    std::stable_sort(indices.begin(), indices.end(), [this](qsizetype a, qsizetype b) {
        return QueueOrder::fileNameLess(m_items.at(a).fileName, m_items.at(b).fileName);
    });
    return indices;
}

void UploadStore::startUpload(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options)
{
    if (m_isUploading)
        return;
    const QList<qsizetype> candidates =
        pendingInQueueOrder([&retryOnlyIDs](const UploadItem &item) { return !retryOnlyIDs || retryOnlyIDs->contains(item.id); });
    if (candidates.isEmpty()) {
        setStatusMessage(duplicateCount() > 0 ? QStringLiteral("Tidak ada foto baru untuk di-upload. Duplikat dilewati.")
                                              : QStringLiteral("Tidak ada foto pending untuk di-upload."));
        NotificationHub::shared().post(Notifications::openQueue);
        return;
    }
    QList<UploadItem> firstItems;
    for (qsizetype i = 0; i < std::min<qsizetype>(kFirstItems, candidates.size()); ++i)
        firstItems.append(m_items.at(candidates.at(i)));
    beginRun(retryOnlyIDs, options, firstItems);
}

void UploadStore::beginRun(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options,
                           const QList<UploadItem> &firstItems)
{
    setIsUploading(true);
    m_activeUploadStartedAt = now();
    m_overallUploadProgress = 0;
    m_uploadSpeedMbps = 0;
    m_adaptiveConcurrentUploads = 0;
    m_lastProgressSampleAt = now();
    m_lastProgressSampleValue = 0;
    setStatusMessage(QStringLiteral("Membaca file untuk upload…"));
    beginUploadPreparation(int(firstItems.size()), title(options.mediaKind));

    RetryUploadConfiguration configuration;
    configuration.tree = options.tree;
    configuration.price = int(options.price);
    configuration.description = options.description;
    configuration.usePhotoDate = options.usePhotoDate;
    configuration.originalDate = options.originalDate;
    configuration.maxDimension = options.maxDimension;
    configuration.jpegQuality = options.jpegQuality;
    configuration.mediaKind = options.mediaKind;
    configuration.autoRotateVideo = options.autoRotateVideo;
    configuration.videoResizeProfile = options.videoResizeProfile;
    configuration.videoMaxDimension = options.videoMaxDimension;
    configuration.watermark = options.watermark;
    m_lastUploadConfiguration = configuration;

    auto context = std::make_shared<RunContext>();
    context->retryOnlyIDs = retryOnlyIDs;
    context->options = options;
    context->firstItems = firstItems;
    context->runStartTime = *m_activeUploadStartedAt;
    context->client = m_uploadClientFactory();
    if (const SessionStore *session = SessionStore::shared()) {
        if (const auto account = session->currentAccount())
            context->accountRemoteID = account->remoteID;
    }
    context->duplicatesAtStart = duplicateCount();

    if (!m_uploadBackgroundActivity)
        m_uploadBackgroundActivity = ProcessActivity::begin(QStringLiteral("Trovara sedang mengunggah file ke Lumora"));
    m_uploadTask = context->token;
    markChanged();
    runUpload(QPointer<UploadStore>(this), context);
}

void UploadStore::setUploadClientFactory(UploadClientFactory factory)
{
    m_uploadClientFactory = std::move(factory);
}

// ---- the run

QCoro::Task<> UploadStore::runUpload(QPointer<UploadStore> self, std::shared_ptr<RunContext> ctx)
{
    // The run is a task of its own: it begins after the caller's turn.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const CancellationToken token = ctx->token;

    QList<QUuid> firstIDs;
    for (const auto &item : std::as_const(ctx->firstItems))
        firstIDs.append(item.id);
    QList<QUuid> toFingerprint;
    for (const QUuid &id : std::as_const(firstIDs)) {
        if (!self->m_fingerprintingItemIDs.contains(id))
            toFingerprint.append(id);
    }
    if (!toFingerprint.isEmpty())
        self->startFingerprintPreparationInBackground(toFingerprint);

    const auto isReadyFirst = [&self](const QUuid &id) {
        if (self->m_fingerprintingItemIDs.contains(id))
            return false;
        const qsizetype index = self->indexOf(id);
        return index >= 0 && self->m_items.at(index).status == UploadStatus::pending;
    };
    // Uploading starts as soon as one of the first items has its fingerprint.
    while (!token.isCancelled()) {
        const bool anyReady = std::any_of(firstIDs.cbegin(), firstIDs.cend(), isReadyFirst);
        const bool anyFingerprinting = std::any_of(firstIDs.cbegin(), firstIDs.cend(), [&self](const QUuid &id) {
            return self->m_fingerprintingItemIDs.contains(id);
        });
        if (anyReady || !anyFingerprinting)
            break;
        const bool slept = co_await Clock::current().sleep(kFirstItemWait, token);
        if (!self)
            co_return;
        if (!slept)
            break;
    }

    self->setIsPreparingUpload(false);
    QSet<QUuid> readyIDs;
    for (const QUuid &id : std::as_const(firstIDs)) {
        if (isReadyFirst(id))
            readyIDs.insert(id);
    }
    const QSet<QUuid> firstIDSet(firstIDs.cbegin(), firstIDs.cend());
    QList<ProgressEntry> firstBatch;
    for (const qsizetype index : self->pendingInQueueOrder([&readyIDs](const UploadItem &item) { return readyIDs.contains(item.id); })) {
        const UploadItem &item = self->m_items.at(index);
        firstBatch.append(ProgressEntry{item.id, item.fileSize});
    }
    const bool morePending = std::any_of(self->m_items.cbegin(), self->m_items.cend(), [&](const UploadItem &item) {
        return item.status == UploadStatus::pending
            && (!firstIDSet.contains(item.id) || self->m_fingerprintingItemIDs.contains(item.id)) && ctx->takes(item.id);
    });
    if (firstBatch.isEmpty() && !morePending && !self->m_isDiscoveringFiles) {
        self->finishRunWithNothingToUpload();
        co_return;
    }

    self->m_adaptiveConcurrentUploads = kStartingLimit;
    for (const auto &entry : std::as_const(firstBatch))
        ctx->firstBatchIDs.insert(entry.id);
    ctx->scheduled = ctx->firstBatchIDs;
    ctx->admitted = ctx->firstBatchIDs;
    ctx->progressList = firstBatch;
    self->m_activeUploadProgressByID.clear();
    for (const auto &entry : std::as_const(firstBatch))
        self->m_activeUploadProgressByID.insert(entry.id, 0);
    self->m_activeUploadFinishedCount = 0;
    self->m_activeUploadLastSampleAt = now();
    self->m_activeUploadLastSampleBytes = 0;
    self->markChanged();

    while (!token.isCancelled()) {
        // Look ahead: the next files are fingerprinted while this batch uploads.
        const QList<qsizetype> remaining = self->pendingInQueueOrder([&](const UploadItem &item) {
            return !ctx->scheduled.contains(item.id) && !self->m_fingerprintingItemIDs.contains(item.id)
                && ctx->takes(item.id);
        });
        if (!remaining.isEmpty()) {
            QList<QUuid> needFingerprint;
            for (const qsizetype index : remaining.first(std::min(kLookAhead, remaining.size()))) {
                const UploadItem &item = self->m_items.at(index);
                ctx->scheduled.insert(item.id);
                if (!item.fingerprint || item.fingerprint->isEmpty())
                    needFingerprint.append(item.id);
            }
            if (!needFingerprint.isEmpty())
                self->startFingerprintPreparationInBackground(needFingerprint);
            self->setStatusMessage(QStringLiteral("Upload berjalan • file berikutnya disiapkan di background"));
        }

        // Admit what is ready.
        for (const qsizetype index : self->pendingInQueueOrder([&](const UploadItem &item) {
                 return ctx->scheduled.contains(item.id) && !ctx->firstBatchIDs.contains(item.id)
                     && !ctx->admitted.contains(item.id) && !self->m_fingerprintingItemIDs.contains(item.id);
             })) {
            const UploadItem &item = self->m_items.at(index);
            ctx->progressList.append(ProgressEntry{item.id, item.fileSize});
            ctx->admitted.insert(item.id);
            self->m_activeUploadProgressByID.insert(item.id, 0);
        }

        const QList<qsizetype> pendingAdmitted =
            self->pendingInQueueOrder([&ctx](const UploadItem &item) { return ctx->admitted.contains(item.id); });
        if (pendingAdmitted.isEmpty()) {
            if (!self->m_isDiscoveringFiles && self->m_fingerprintingItemIDs.isEmpty())
                break;
            self->setStatusMessage(ctx->uploadedCount > 0 ? QStringLiteral("Upload berjalan • menunggu batch file berikutnya…")
                                                          : QStringLiteral("Menunggu batch file berikutnya…"));
            co_await Clock::current().sleep(kNextBatchWait, token);
            if (!self)
                co_return;
            continue;
        }

        const int batchLimit = int(std::min<qsizetype>(pendingAdmitted.size(), ctx->concurrencyLimit));
        self->m_adaptiveConcurrentUploads = batchLimit;
        QList<UploadItem> batch;
        for (const qsizetype index : pendingAdmitted.first(std::min(kBatchSize, pendingAdmitted.size())))
            batch.append(self->m_items.at(index));
        for (const auto &item : std::as_const(batch))
            self->m_activeUploadProgressByID.insert(item.id, 0);
        for (qsizetype i = 0; i < batchLimit; ++i)
            self->markPreparing(batch.at(i).id, 0);
        self->m_lastUIProgressPublishUptime = 0;
        self->refreshConcurrentUploadProgress(ctx->progressList);

        const QList<ConcurrentUploadResult> results =
            co_await uploadBatch(self, ctx, batch, int(std::min<qsizetype>(batch.size(), batchLimit)));
        if (!self)
            co_return;

        self->persistSuccessfulUploadMetadataIfNeeded(true);
        qint64 totalBytes = 0;
        double totalSeconds = 0;
        QStringList failureMessages;
        for (const auto &outcome : results) {
            if (outcome.cancelled)
                continue;
            if (outcome.result) {
                ++ctx->uploadedCount;
                totalBytes += std::max<qint64>(0, outcome.result->uploadedBytes);
                totalSeconds += std::max(0.0, outcome.result->storageTransferDuration);
            } else {
                ++ctx->failedCount;
                if (outcome.errorMessage)
                    failureMessages.append(*outcome.errorMessage);
            }
        }
        const double batchSpeed = totalSeconds > 0 ? double(totalBytes) * 8.0 / 1'000'000.0 / totalSeconds : 0;

        ctx->concurrencyLimit = adaptedConcurrencyLimit(ctx->concurrencyLimit, batch.size(), failureMessages,
                                                        batchSpeed, ctx->lastBatchSpeed, ctx->noSpeedYet);
        const int limit = ctx->concurrencyLimit;
        self->m_adaptiveConcurrentUploads = limit;
        if (batchSpeed > 0) {
            ctx->lastBatchSpeed = batchSpeed;
            ctx->noSpeedYet = false;
        }
        self->markChanged();
    }

    self->finishRun(ctx, token.isCancelled());
}

QCoro::Task<QList<UploadStore::ConcurrentUploadResult>> UploadStore::uploadBatch(QPointer<UploadStore> self,
                                                                                 std::shared_ptr<RunContext> ctx,
                                                                                 QList<UploadItem> batch, int startCount)
{
    BoundedTaskGroup<ConcurrentUploadResult> group(startCount);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const bool startedByRun = i < startCount;
        group.add([self, ctx, item = batch.at(i), startedByRun] { return uploadItem(self, ctx, item, startedByRun); });
    }
    QList<ConcurrentUploadResult> outcomes;
    outcomes.reserve(batch.size());
    while (auto outcome = co_await group.next()) {
        if (!self) {
            group.dropQueued();
            co_return outcomes;
        }
        outcomes.append(*outcome);
        if (outcome->cancelled)
            continue;
        if (const auto &result = outcome->result) {
            self->markCompleted(outcome->id, result->remoteURL,
                                result->photoID.isEmpty() ? std::nullopt : std::optional<QString>(result->photoID),
                                result->creationID, result->fileID, result->thumbnailURL, result->videoURL,
                                ctx->options.tree);
        } else {
            self->markFailed(outcome->id, outcome->errorMessage.value_or(QStringLiteral("Upload gagal.")));
        }
        self->m_activeUploadProgressByID.insert(outcome->id, 1.0);
        ++self->m_activeUploadFinishedCount;
        self->refreshConcurrentUploadProgress(ctx->progressList);
    }
    co_return outcomes;
}

QCoro::Task<UploadStore::ConcurrentUploadResult> UploadStore::uploadItem(QPointer<UploadStore> self,
                                                                         std::shared_ptr<RunContext> ctx,
                                                                         UploadItem item, bool startedByRun)
{
    if (!startedByRun) {
        // A slot freed up: the next item starts, unless the run stopped or the photographer
        // removed the item from the queue meanwhile.
        if (!self || ctx->token.isCancelled())
            co_return ConcurrentUploadResult::notAttempted(item.id);
        const qsizetype index = self->indexOf(item.id);
        if (index < 0 || self->m_items.at(index).status != UploadStatus::pending)
            co_return ConcurrentUploadResult::notAttempted(item.id);
        self->m_activeUploadProgressByID.insert(item.id, 0);
        self->markPreparing(item.id, 0);
    }
    if (ctx->token.isCancelled())
        co_return ConcurrentUploadResult::notAttempted(item.id);

    const UploadRunOptions &o = ctx->options;
    LumoraUploadArguments arguments;
    arguments.fileURL = QUrl::fromLocalFile(item.filePath);
    arguments.tree = o.tree;
    arguments.basePrice = o.price;
    arguments.description = o.description;
    arguments.accessToken = o.accessToken;
    arguments.currencyID = o.currencyID;
    arguments.expectedMemberID = ctx->accountRemoteID;
    arguments.originalDate = o.usePhotoDate ? std::nullopt : std::optional<QDateTime>(o.originalDate);
    arguments.maxDimension = o.maxDimension;
    arguments.jpegQuality = o.jpegQuality;
    arguments.lutURL = o.lutURL;
    arguments.lutData = o.lutData;
    arguments.developSettings = o.developSettings;
    arguments.watermark = o.watermark;
    arguments.mediaKind = o.mediaKind;
    arguments.autoRotateVideo = o.autoRotateVideo;
    arguments.videoMaxDimension = o.videoResizeProfile == QJVideoResizeProfile::original ? 1920 : o.videoMaxDimension;
    // What earlier uploads created, by any account, is never taken for this one's creation.
    arguments.isKnownCreation = [self](const QString &id) {
        if (!self)
            return false;
        const AccountStringMaps &records = self->remoteOriginalPathByAccount();
        return std::any_of(records.cbegin(), records.cend(),
                           [&id](const QHash<QString, QString> &originals) { return originals.contains(id); });
    };

    const QUuid id = item.id;
    // Each report is applied on a later turn of the GUI thread, in the order they came.
    UploadProgressHandler onProgress = [self, ctx, id](double fraction, QString step) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, ctx, id, fraction, step] {
                if (self)
                    self->applyUploadProgress(ctx, id, fraction, step);
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<UploadClient> client = ctx->client;
    auto outcome = co_await client->upload(std::move(arguments), std::move(onProgress), ctx->token);
    if (outcome)
        co_return ConcurrentUploadResult{id, std::move(outcome).value(), std::nullopt, false};
    co_return ConcurrentUploadResult{id, std::nullopt, outcome.error(), false};
}

void UploadStore::applyUploadProgress(const std::shared_ptr<RunContext> &context, const QUuid &id, double fraction,
                                      const QString &step)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || isFinished(m_items.at(index).status))
        return;
    if (fraction >= 0.999)
        return;
    const double uptime = double(Clock::current().monotonic().count()) / 1000.0;
    if (uptime - m_lastUIProgressPublishUptime < kProgressPublishInterval)
        return;
    m_lastUIProgressPublishUptime = uptime;
    setInFlight(id, fraction >= 0.2 ? UploadStatus::uploading : UploadStatus::preparing, fraction);
    m_activeUploadProgressByID.insert(id, clamp01(fraction));
    refreshConcurrentUploadProgress(context->progressList);
    const long percent = std::lround(m_overallUploadProgress * 100.0);
    setStatusMessage(QStringLiteral("Upload • %1 aktif • %2% • %3 Mbps • %4")
                         .arg(uploadingCount())
                         .arg(percent)
                         .arg(QString::asprintf("%.1f", m_uploadSpeedMbps), step));
}

void UploadStore::refreshConcurrentUploadProgress(const QList<ProgressEntry> &pending)
{
    markChanged();
    if (pending.isEmpty()) {
        m_overallUploadProgress = 0;
        return;
    }
    double total = 0;
    double done = 0;
    for (const auto &entry : pending) {
        const double size = double(std::max<qint64>(0, entry.fileSize));
        total += size;
        done += size * clamp01(m_activeUploadProgressByID.value(entry.id, 0));
    }
    m_overallUploadProgress =
        total > 0 ? clamp01(done / total) : double(m_activeUploadFinishedCount) / double(pending.size());

    const QDateTime sampleTime = now();
    const double elapsed = secondsBetween(m_activeUploadLastSampleAt, sampleTime);
    if (elapsed < kSpeedSampleInterval)
        return;
    const double delta = done - m_activeUploadLastSampleBytes;
    if (delta > 0) {
        const double rate = delta * 8.0 / 1'000'000.0 / elapsed;
        m_uploadSpeedMbps = m_uploadSpeedMbps != 0 ? rate * 0.3 + m_uploadSpeedMbps * 0.7 : rate;
    }
    m_activeUploadLastSampleBytes = done;
    m_activeUploadLastSampleAt = sampleTime;
}

void UploadStore::finishRun(const std::shared_ptr<RunContext> &ctx, bool cancelled)
{
    persistSuccessfulUploadMetadataIfNeeded(true);
    if (cancelled)
        setStatusMessage(QStringLiteral("Upload dihentikan. File yang belum diproses tetap Menunggu."));
    else
        m_overallUploadProgress = 1;
    setIsUploading(false);
    m_adaptiveConcurrentUploads = 0;
    m_activeUploadProgressByID.clear();
    m_activeUploadFinishedCount = 0;
    m_activeUploadLastSampleBytes = 0;
    m_activeUploadLastSampleAt = now();
    m_activeUploadStartedAt.reset();
    m_lastProgressSampleAt.reset();
    m_lastProgressSampleValue = 0;
    const int newDuplicates = duplicateCount() - ctx->duplicatesAtStart;
    const QDateTime finishedAt = now();

    const int uploaded = ctx->uploadedCount;
    if (uploaded > 0) {
        const double duration = std::max(0.0, secondsBetween(ctx->runStartTime, finishedAt));
        m_uploadHistory.prepend(UploadHistoryEntry::make(QUuid::createUuid(), ctx->runStartTime, finishedAt,
                                                         ctx->options.tree.name, uploaded, duration, ctx->options.price));
        if (m_uploadHistory.size() > kHistoryLimit)
            m_uploadHistory.resize(kHistoryLimit);
        Q_EMIT uploadHistoryChanged();
        saveUploadHistory();
    }
    if (!cancelled) {
        const int failed = ctx->failedCount;
        if (failed > 0) {
            setStatusMessage(QStringLiteral("Upload selesai: %1 berhasil, %2 duplikat, %3 gagal.")
                                 .arg(uploaded)
                                 .arg(std::max(0, newDuplicates))
                                 .arg(failed));
        } else if (newDuplicates > 0) {
            setStatusMessage(QStringLiteral("Upload selesai: %1 berhasil, %2 duplikat dilewati.").arg(uploaded).arg(newDuplicates));
        } else {
            setStatusMessage(QStringLiteral("Upload selesai: %1 foto → %2").arg(uploaded).arg(ctx->options.tree.name));
        }
    }
    markChanged();
    NotificationHub::shared().post(Notifications::openQueue);
    if (m_uploadTask && m_uploadTask->state() == ctx->token.state())
        m_uploadTask.reset();
    scheduleAutoUploadIfNeeded();
    endProcessActivity();
}

void UploadStore::finishRunWithNothingToUpload()
{
    setIsUploading(false);
    m_activeUploadStartedAt.reset();
    setStatusMessage(duplicateCount() > 0 ? QStringLiteral("Tidak ada foto baru untuk di-upload. Duplikat dilewati.")
                                          : QStringLiteral("Tidak ada foto pending untuk di-upload."));
    NotificationHub::shared().post(Notifications::openQueue);
    m_uploadTask.reset();
    endProcessActivity();
}

// ---- recording outcomes

void UploadStore::setInFlight(const QUuid &id, UploadStatus status, double progress)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    UploadItem &item = m_items[index];
    item.status = status;
    if (!item.uploadStartedAt)
        item.uploadStartedAt = now();
    item.uploadDuration.reset();
    item.progress = clamp01(progress);
    item.errorMessage.reset();
    item.updatedAt = now();
    publishItems();
}

void UploadStore::markPreparing(const QUuid &id, double progress)
{
    setInFlight(id, UploadStatus::preparing, progress);
}

void UploadStore::markUploading(const QUuid &id, double progress)
{
    setInFlight(id, UploadStatus::uploading, progress);
}

void UploadStore::markCompleted(const QUuid &id, const std::optional<QString> &remoteURL,
                                const std::optional<QString> &remotePhotoID,
                                const std::optional<QString> &remoteCreationID,
                                const std::optional<QString> &remoteFileID, const std::optional<QString> &thumbnailURL,
                                const std::optional<QString> &videoURL, const std::optional<Canopy> &tree)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    {
        UploadItem &item = m_items[index];
        item.status = UploadStatus::completed;
        if (item.uploadStartedAt)
            item.uploadDuration = std::max(0.0, secondsBetween(*item.uploadStartedAt, now()));
        item.progress = 1;
        item.errorMessage.reset();
        item.remoteURL = remoteURL;
        if (remotePhotoID)
            item.remotePhotoID = remotePhotoID;
        if (remoteCreationID)
            item.remoteCreationID = remoteCreationID;
        if (remoteFileID)
            item.remoteFileID = remoteFileID;
        if (thumbnailURL)
            item.thumbnailURL = thumbnailURL;
        if (videoURL)
            item.videoURL = videoURL;
        item.updatedAt = now();
    }
    publishItems();
    const UploadItem item = m_items.at(index);
    archiveTerminalItemsForDashboard({item});

    const QString account = m_activeRemoteAccountID;
    if (item.fingerprint && !item.fingerprint->isEmpty()) {
        m_uploadedFingerprintsByAccount[account].insert(*item.fingerprint, item.fileName);
        m_recordWriter.setFingerprint(account, *item.fingerprint, item.fileName);
    }

    QStringList remoteIDs;
    for (const auto &value : {item.remotePhotoID, item.remoteCreationID, item.remoteFileID}) {
        if (!value)
            continue;
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            remoteIDs.append(trimmed);
    }
    // Edited in place: a copy of an account's map would be a copy of every entry.
    QHash<QString, QString> &originals = m_remoteOriginalPathByAccount[account];
    for (const QString &remoteID : std::as_const(remoteIDs)) {
        originals.insert(remoteID, item.filePath);
        m_recordWriter.setOriginal(account, remoteID, item.filePath);
    }

    if (tree && !tree->id.trimmed().isEmpty() && !tree->name.trimmed().isEmpty()) {
        const UploadedCanopyMetadata metadata = UploadedCanopyMetadata::forCanopy(*tree, now());
        for (const QString &remoteID : std::as_const(remoteIDs))
            setCanopyMetadata(account, QStringLiteral("remote:") + remoteID.toLower(), metadata);
        setCanopyMetadata(account, QStringLiteral("path:") + QueueOrder::standardizedPath(item.filePath), metadata);
        const QString stem = normalizedRecapFilename(item.fileName);
        if (!stem.isEmpty())
            setCanopyMetadata(account, QStringLiteral("filename:") + stem, metadata);
    }

    ++m_pendingSuccessfulMetadataPersistenceCount;
    persistSuccessfulUploadMetadataIfNeeded(false);
}

void UploadStore::markFailed(const QUuid &id, const QString &message)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    UploadItem &item = m_items[index];
    item.status = UploadStatus::failed;
    if (item.uploadStartedAt)
        item.uploadDuration = std::max(0.0, secondsBetween(*item.uploadStartedAt, now()));
    item.progress = 0;
    item.errorMessage = message;
    item.updatedAt = now();
    publishItems();
    archiveTerminalItemsForDashboard({m_items.at(index)});
}

void UploadStore::markDuplicate(const QUuid &id, const std::optional<QString> &existingFileName)
{
    const qsizetype index = indexOf(id);
    std::optional<QString> name = existingFileName;
    if (!name && index >= 0) {
        const auto &fingerprint = m_items.at(index).fingerprint;
        const auto account = m_uploadedFingerprintsByAccount.constFind(m_activeRemoteAccountID);
        if (fingerprint && account != m_uploadedFingerprintsByAccount.cend() && account->contains(*fingerprint))
            name = account->value(*fingerprint);
    }
    if (index < 0)
        return;
    UploadItem &item = m_items[index];
    item.status = UploadStatus::duplicate;
    item.progress = 1;
    item.errorMessage = name ? QStringLiteral("Duplikat: %1 sudah pernah di-upload ke Lumora. File tidak di-upload ulang.").arg(*name)
                             : QStringLiteral("Duplikat: file ini sudah pernah di-upload ke Lumora. File tidak di-upload ulang.");
    item.updatedAt = now();
    publishItems();
    archiveTerminalItemsForDashboard({m_items.at(index)});
}

// ---- automatic upload

void UploadStore::armAutoUpload(const AutoUploadConfiguration &configuration)
{
    m_autoUploadConfiguration = configuration;
    m_autoUploadArmed = true;
    scheduleAutoUploadIfNeeded();
}

void UploadStore::disarmAutoUpload()
{
    m_autoUploadArmed = false;
    m_autoUploadConfiguration.reset();
    m_autoUploadStartScheduled = false;
}

void UploadStore::scheduleAutoUploadIfNeeded()
{
    if (!m_autoUploadArmed || !m_autoUploadConfiguration || m_isUploading || !hasPendingItem()
        || m_autoUploadStartScheduled)
        return;
    m_autoUploadStartScheduled = true;
    // Queued on this object: calls in the same turn coalesce, and destroying the store drops it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_autoUploadStartScheduled = false;
            startAutoUploadIfNeeded();
        },
        Qt::QueuedConnection);
}

void UploadStore::startAutoUploadIfNeeded()
{
    if (!m_autoUploadArmed || m_isUploading || !hasPendingItem() || !m_autoUploadConfiguration)
        return;
    // The token captured at arming may have been refreshed or signed out since: each start takes
    // the session's current one.
    const SessionStore *session = SessionStore::shared();
    const std::optional<QString> accessToken = session ? session->userAccessToken() : std::nullopt;
    if (!accessToken || accessToken->trimmed().isEmpty()) {
        setStatusMessage(QStringLiteral("Upload otomatis menunggu sesi Lumora. Login dulu di tab Settings."));
        return;
    }
    UploadRunOptions options = *m_autoUploadConfiguration;
    options.accessToken = *accessToken;
    const auto account = session->currentAccount();
    options.currencyID = account ? account->currencyID : std::nullopt;

    setStatusMessage(QStringLiteral("Foto baru terdeteksi • upload otomatis dimulai…"));
    const QList<qsizetype> candidates = pendingInQueueOrder([](const UploadItem &) { return true; });
    QList<UploadItem> firstItems;
    for (qsizetype i = 0; i < std::min<qsizetype>(kFirstItems, candidates.size()); ++i)
        firstItems.append(m_items.at(candidates.at(i)));
    beginRun(std::nullopt, options, firstItems);
}

} // namespace trovara
