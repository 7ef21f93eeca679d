#include "core/upload/upload_store.h"

#include "core/common/bounded_task_group.h"
#include "core/common/clock.h"
#include "core/common/notification_hub.h"
#include "core/session/session_store.h"
#include "core/upload/process_activity.h"
#include "core/upload/upload_client.h"

#include <QCoroTimer>

#include <algorithm>

namespace trovara {

namespace {

constexpr qsizetype kFirstItems = 4;
constexpr qsizetype kLookAhead = 30;
constexpr qsizetype kBatchSize = 30;
constexpr std::chrono::milliseconds kFirstItemWait{25};
constexpr std::chrono::milliseconds kNextBatchWait{150};
constexpr std::chrono::milliseconds kRecordWriteCheck{250};

const QString kWaitingForSession = QStringLiteral("Upload otomatis menunggu sesi Lumora. Login dulu di tab Settings.");

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// The session's token in place of one Lumora refused, for the run's own account only.
QCoro::Task<std::optional<QString>> renewedRunToken(QString rejected, std::optional<QString> accountRemoteID)
{
    QPointer<SessionStore> sessions = SessionStore::shared();
    if (!sessions)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> renewing = sessions->renewedAccessToken(rejected);
    const std::optional<QString> token = co_await std::move(renewing);
    const std::optional<LumoraAccount> account = sessions ? sessions->currentAccount() : std::nullopt;
    if (!token || !account || (accountRemoteID && account->remoteID != accountRemoteID))
        co_return std::nullopt;
    co_return token;
}

} // namespace

struct UploadStore::ConcurrentUploadResult
{
    QUuid id;
    std::optional<LumoraUploadResult> result;
    std::optional<QString> errorMessage;
    bool cancelled = false;
    // Not attempted because the run's session is gone; the item stays pending.
    bool waitingForSession = false;

    static ConcurrentUploadResult notAttempted(const QUuid &id)
    {
        return {id, std::nullopt, QStringLiteral("Upload dibatalkan"), true};
    }
    static ConcurrentUploadResult noSession(const QUuid &id)
    {
        return {id, std::nullopt, std::nullopt, true, true};
    }
};

struct UploadStore::RunContext
{
    std::optional<QSet<QUuid>> retryOnlyIDs;
    UploadRunOptions options;
    QList<UploadItem> firstItems;
    std::shared_ptr<UploadClient> client;
    // The account current when the run started; its items are never sent as another account.
    std::optional<QString> accountRemoteID;
    // A session store was there at the start: each item then takes its token of the moment.
    bool followsSession = false;
    QDateTime runStartTime;
    CancellationToken token;
    bool waitingForSession = false;

    AdaptiveConcurrency concurrency;
    int uploadedCount = 0;
    int failedCount = 0;
    // Failed items whose lost registration turned out to have made the creation.
    int recoveredCount = 0;
    QSet<QUuid> firstBatchIDs;
    QSet<QUuid> scheduled;
    // Taken up for fingerprinting and not admitted yet, in the order taken.
    QList<QUuid> scheduledNotAdmitted;
    QSet<QUuid> admitted;
    // Admitted items that may still be pending: the candidates of the next batches. An item
    // leaves once finished and comes back when it is retried during the run.
    QList<QUuid> watched;

    bool takes(const QUuid &id) const { return !retryOnlyIDs || retryOnlyIDs->contains(id); }
};

// ---- starting a run

QList<qsizetype> UploadStore::pendingInQueueOrder(const std::function<bool(const UploadItem &)> &filter,
                                                  qsizetype limit) const
{
    // The queue's name order is kept as files arrive: a walk, never a sort of names.
    QList<qsizetype> indices;
    for (const int index : m_queue.nameOrder()) {
        if (limit >= 0 && indices.size() >= limit)
            break;
        if (m_queue.statusAt(index) == UploadStatus::pending && filter(m_queue.at(index)))
            indices.append(index);
    }
    return indices;
}

QList<UploadItem> UploadStore::firstItemsOf(const std::optional<QSet<QUuid>> &retryOnlyIDs) const
{
    QList<UploadItem> firstItems;
    const auto takes = [&retryOnlyIDs](const UploadItem &item) { return !retryOnlyIDs || retryOnlyIDs->contains(item.id); };
    for (const qsizetype index : pendingInQueueOrder(takes, kFirstItems))
        firstItems.append(m_queue.at(index));
    return firstItems;
}

void UploadStore::startUpload(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options)
{
    if (m_isUploading)
        return;
    const QList<UploadItem> firstItems = firstItemsOf(retryOnlyIDs);
    if (firstItems.isEmpty()) {
        tellNothingToUpload();
        return;
    }
    beginRun(retryOnlyIDs, options, firstItems);
}

void UploadStore::beginRun(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options,
                           const QList<UploadItem> &firstItems)
{
    setIsUploading(true);
    m_activeUploadStartedAt = now();
    m_runProgress.setOverall(0);
    m_runProgress.setSpeedMbps(0);
    m_adaptiveConcurrentUploads = 0;
    setStatusMessage(QStringLiteral("Membaca file untuk upload…"));
    beginUploadPreparation(int(firstItems.size()), title(options.mediaKind));
    m_lastUploadConfiguration = options.retryConfiguration();

    auto context = std::make_shared<RunContext>();
    context->retryOnlyIDs = retryOnlyIDs;
    context->options = options;
    context->firstItems = firstItems;
    context->runStartTime = *m_activeUploadStartedAt;
    context->client = m_uploadClientFactory();
    if (const SessionStore *session = SessionStore::shared()) {
        context->followsSession = true;
        if (const auto account = session->currentAccount())
            context->accountRemoteID = account->remoteID;
    }

    if (!m_uploadBackgroundActivity)
        m_uploadBackgroundActivity = ProcessActivity::begin(QStringLiteral("Trovara sedang mengunggah file ke Lumora"));
    m_uploadTask = context->token;
    m_run = context;
    markChanged();
    runUpload(QPointer<UploadStore>(this), context);
}

void UploadStore::setUploadClientFactory(UploadClientFactory factory)
{
    m_uploadClientFactory = std::move(factory);
}

std::optional<UploadCredentials> UploadStore::credentialsFor(const RunContext &context) const
{
    // Without a session store (the headless driver) the run's own token is all there is.
    if (!context.followsSession)
        return UploadCredentials{context.options.accessToken, context.accountRemoteID};
    const SessionStore *store = SessionStore::shared();
    const std::optional<LumoraSession> session = store ? store->currentSession() : std::nullopt;
    if (!session || session->accessToken.trimmed().isEmpty())
        return std::nullopt;
    // Another account signed in meanwhile: its session is not this run's.
    if (context.accountRemoteID && session->account.remoteID != context.accountRemoteID)
        return std::nullopt;
    return UploadCredentials{session->accessToken, session->account.remoteID};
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
        const UploadItem *item = self->m_queue.find(id);
        return item && item->status == UploadStatus::pending;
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
    QList<qsizetype> firstBatch;
    for (const QUuid &id : std::as_const(firstIDs)) {
        if (isReadyFirst(id))
            firstBatch.append(self->m_queue.indexOf(id));
    }
    std::sort(firstBatch.begin(), firstBatch.end(),
              [&self](qsizetype a, qsizetype b) { return self->m_queue.nameRank(a) < self->m_queue.nameRank(b); });
    const QSet<QUuid> firstIDSet(firstIDs.cbegin(), firstIDs.cend());
    const bool morePending = !self->pendingInQueueOrder(
                                      [&](const UploadItem &item) {
                                          return (!firstIDSet.contains(item.id)
                                                  || self->m_fingerprintingItemIDs.contains(item.id))
                                              && ctx->takes(item.id);
                                      },
                                      1)
                                  .isEmpty();
    if (firstBatch.isEmpty() && !morePending && !self->m_isDiscoveringFiles) {
        self->finishRunWithNothingToUpload();
        co_return;
    }

    self->m_adaptiveConcurrentUploads = AdaptiveConcurrency::starting;
    self->m_runProgress.begin();
    for (const qsizetype index : std::as_const(firstBatch)) {
        const UploadItem &item = self->m_queue.at(index);
        ctx->firstBatchIDs.insert(item.id);
        ctx->watched.append(item.id);
        self->m_runProgress.admit(item.id, item.fileSize);
    }
    ctx->scheduled = ctx->firstBatchIDs;
    ctx->admitted = ctx->firstBatchIDs;
    self->markChanged();

    while (!token.isCancelled()) {
        // Look ahead: the next files are fingerprinted while this batch uploads.
        const QList<qsizetype> remaining = self->pendingInQueueOrder(
            [&](const UploadItem &item) {
                return !ctx->scheduled.contains(item.id) && !self->m_fingerprintingItemIDs.contains(item.id)
                    && ctx->takes(item.id);
            },
            kLookAhead);
        if (!remaining.isEmpty()) {
            QList<QUuid> needFingerprint;
            for (const qsizetype index : remaining) {
                const UploadItem &item = self->m_queue.at(index);
                ctx->scheduled.insert(item.id);
                ctx->scheduledNotAdmitted.append(item.id);
                if (!item.fingerprint || item.fingerprint->isEmpty())
                    needFingerprint.append(item.id);
            }
            if (!needFingerprint.isEmpty())
                self->startFingerprintPreparationInBackground(needFingerprint);
            self->setStatusMessage(QStringLiteral("Upload berjalan • file berikutnya disiapkan di background"));
        }

        // Admit what is ready, in queue order.
        QList<qsizetype> ready;
        QList<QUuid> notYet;
        for (const QUuid &id : std::as_const(ctx->scheduledNotAdmitted)) {
            const qsizetype index = self->m_queue.indexOf(id);
            if (index < 0)
                continue;
            if (self->m_queue.statusAt(index) == UploadStatus::pending && !self->m_fingerprintingItemIDs.contains(id))
                ready.append(index);
            else
                notYet.append(id);
        }
        ctx->scheduledNotAdmitted = notYet;
        std::sort(ready.begin(), ready.end(),
                  [&self](qsizetype a, qsizetype b) { return self->m_queue.nameRank(a) < self->m_queue.nameRank(b); });
        for (const qsizetype index : std::as_const(ready)) {
            const UploadItem &item = self->m_queue.at(index);
            ctx->admitted.insert(item.id);
            ctx->watched.append(item.id);
            self->m_runProgress.admit(item.id, item.fileSize);
        }

        // The pending admitted items, in queue order; finished ones stop being watched.
        QList<qsizetype> pendingAdmitted;
        QList<QUuid> stillWatched;
        for (const QUuid &id : std::as_const(ctx->watched)) {
            const qsizetype index = self->m_queue.indexOf(id);
            if (index < 0 || isFinished(self->m_queue.statusAt(index)))
                continue;
            stillWatched.append(id);
            if (self->m_queue.statusAt(index) == UploadStatus::pending)
                pendingAdmitted.append(index);
        }
        ctx->watched = stillWatched;
        std::sort(pendingAdmitted.begin(), pendingAdmitted.end(),
                  [&self](qsizetype a, qsizetype b) { return self->m_queue.nameRank(a) < self->m_queue.nameRank(b); });
        // A file whose earlier registration's reply was lost waits for the creation list outside
        // the batches, so the files after it are not held behind the look.
        pendingAdmitted.removeIf([&self, &ctx](qsizetype index) {
            const UploadItem &item = self->m_queue.at(index);
            const UnsettledRegistrations::Entry file{self->m_records.account(), item.fingerprint.value_or(QString()),
                                                     item.filePath, {}};
            const auto earlier = self->m_unsettledRegistrations.find(file.account, file.fingerprint, file.path);
            if (!earlier)
                return false;
            UnsettledRegistrations::Entry entry = file;
            entry.registration = *earlier;
            self->lookForLostReply(*ctx, item.id, entry);
            return true;
        });
        // Fingerprinted before this run, a retried photo and its copy are both pending again: only
        // one of them goes.
        self->holdCopiesBack(pendingAdmitted);
        if (pendingAdmitted.isEmpty()) {
            const bool looking = self->m_lostReplies.hasOpenLooks();
            if (!self->m_isDiscoveringFiles && self->m_fingerprintingItemIDs.isEmpty() && !looking)
                break;
            if (looking)
                self->setStatusMessage(QStringLiteral("Memeriksa daftar creation di Lumora…"));
            else
                self->setStatusMessage(ctx->uploadedCount > 0 ? QStringLiteral("Upload berjalan • menunggu batch file berikutnya…")
                                                              : QStringLiteral("Menunggu batch file berikutnya…"));
            co_await Clock::current().sleep(kNextBatchWait, token);
            if (!self)
                co_return;
            continue;
        }
        // Records that cannot be written hold the run: nothing more is uploaded that could not be
        // recorded, and so would be uploaded again after a restart. Nor, while records cannot be
        // read, anything they may hold, until the photographer answers.
        if (self->recordsHoldRun()) {
            const bool released = co_await waitWhileRecordsHold(self, token);
            if (!self)
                co_return;
            if (!released)
                break;
            continue;
        }
        // The session went (or another account signed in): what is left waits for it.
        if (!self->credentialsFor(*ctx)) {
            ctx->waitingForSession = true;
            break;
        }

        const int batchLimit = int(std::min<qsizetype>(pendingAdmitted.size(), ctx->concurrency.limit));
        self->m_adaptiveConcurrentUploads = batchLimit;
        QList<UploadItem> batch;
        for (const qsizetype index : pendingAdmitted.first(std::min(kBatchSize, pendingAdmitted.size())))
            batch.append(self->m_queue.at(index));
        for (const auto &item : std::as_const(batch))
            self->m_runProgress.admit(item.id, item.fileSize);
        for (qsizetype i = 0; i < batchLimit; ++i)
            self->markPreparing(batch.at(i).id, 0);
        self->m_runProgress.resetPublishThrottle();
        self->m_runProgress.refresh();
        self->markChanged();

        const QList<ConcurrentUploadResult> results =
            co_await uploadBatch(self, ctx, batch, int(std::min<qsizetype>(batch.size(), batchLimit)));
        if (!self)
            co_return;

        self->m_records.flush();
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
        ctx->concurrency.afterBatch(batch.size(), failureMessages, AdaptiveConcurrency::batchSpeed(totalBytes, totalSeconds));
        self->m_adaptiveConcurrentUploads = ctx->concurrency.limit;
        self->markChanged();
        if (ctx->waitingForSession)
            break;
    }
    // Nor is the run over while what it uploaded cannot be recorded.
    if (self->m_recordWriteFailure && !token.isCancelled()) {
        co_await waitWhileRecordsHold(self, token);
        if (!self)
            co_return;
    }

    self->finishRun(ctx, token.isCancelled());
}

QCoro::Task<bool> UploadStore::waitWhileRecordsHold(QPointer<UploadStore> self, CancellationToken token)
{
    while (self && self->recordsHoldRun()) {
        const bool slept = co_await Clock::current().sleep(kRecordWriteCheck, token);
        if (!slept)
            co_return false;
    }
    co_return self && !token.isCancelled();
}

QCoro::Task<QList<UploadStore::ConcurrentUploadResult>> UploadStore::uploadBatch(QPointer<UploadStore> self,
                                                                                 std::shared_ptr<RunContext> ctx,
                                                                                 QList<UploadItem> batch, int startCount)
{
    BoundedTaskGroup<ConcurrentUploadResult> group(startCount);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const bool startedByRun = i < startCount;
        const QUuid id = batch.at(i).id;
        // A client that throws fails its item with the error's description.
        group.add([self, ctx, item = batch.at(i), startedByRun] { return uploadItem(self, ctx, item, startedByRun); },
                  [id](const QString &description) {
                      return ConcurrentUploadResult{id, std::nullopt,
                                                    description.isEmpty() ? std::nullopt : std::optional<QString>(description),
                                                    false};
                  });
    }
    QList<ConcurrentUploadResult> outcomes;
    outcomes.reserve(batch.size());
    const auto batchItem = [&batch](const QUuid &id) {
        return *std::find_if(batch.cbegin(), batch.cend(), [&id](const UploadItem &item) { return item.id == id; });
    };
    while (auto outcome = co_await group.next()) {
        if (!self) {
            group.dropQueued();
            co_return outcomes;
        }
        outcomes.append(*outcome);
        if (outcome->waitingForSession) {
            ctx->waitingForSession = true;
            group.dropQueued();
        }
        if (outcome->cancelled)
            continue;
        if (const auto &result = outcome->result) {
            self->markCompleted(outcome->id, result->remoteURL,
                                result->photoID.isEmpty() ? std::nullopt : std::optional<QString>(result->photoID),
                                result->creationID, result->fileID, result->thumbnailURL, result->videoURL,
                                ctx->options.tree);
            self->settleRegistration(batchItem(outcome->id), true);
        } else {
            // A refused registration is dropped first: copies of the file, held back while it might
            // be on the Canopy, are then tried on their own.
            const UploadItem &item = batchItem(outcome->id);
            self->settleRegistration(item, false);
            self->markFailed(outcome->id, outcome->errorMessage.value_or(QStringLiteral("Upload gagal.")));
            // Its reply was lost: looked for at once, while its creation is near the top of the list.
            UnsettledRegistrations::Entry file{self->m_records.account(), item.fingerprint.value_or(QString()),
                                               item.filePath, {}};
            if (const auto lost = self->m_unsettledRegistrations.find(file.account, file.fingerprint, file.path)) {
                file.registration = *lost;
                self->lookForLostReply(*ctx, outcome->id, file);
            }
        }
        self->m_runProgress.finish(outcome->id);
        self->m_runProgress.refresh();
        self->markChanged();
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
        if (self->recordsHoldRun()) {
            const CancellationToken token = ctx->token;
            const bool released = co_await waitWhileRecordsHold(self, token);
            if (!released)
                co_return ConcurrentUploadResult::notAttempted(item.id);
        }
        const UploadItem *current = self->m_queue.find(item.id);
        if (!current || current->status != UploadStatus::pending)
            co_return ConcurrentUploadResult::notAttempted(item.id);
        if (!self->credentialsFor(*ctx))
            co_return ConcurrentUploadResult::noSession(item.id);
        self->m_runProgress.setFraction(item.id, 0);
        self->markPreparing(item.id, 0);
    }
    if (ctx->token.isCancelled())
        co_return ConcurrentUploadResult::notAttempted(item.id);
    // The token and member of this moment: a session refreshed during the run is followed.
    const std::optional<UploadCredentials> credentials = self ? self->credentialsFor(*ctx) : std::nullopt;
    if (!credentials) {
        if (self)
            self->returnToPending(item.id);
        co_return ConcurrentUploadResult::noSession(item.id);
    }
    LumoraUploadArguments arguments = ctx->options.uploadArguments(QUrl::fromLocalFile(item.filePath), *credentials);
    // What earlier uploads created, by any account, is never taken for this one's creation.
    arguments.isKnownCreation = [self](const QString &id) { return self && self->m_records.isKnownRemoteID(id); };
    const QUuid id = item.id;
    self->m_undecidedRegistrations.remove(id);
    // A registration of this file whose reply never came: its creation is looked for first.
    UnsettledRegistrations::Entry file{self->m_records.account(), item.fingerprint.value_or(QString()), item.filePath, {}};
    arguments.unsettledRegistration = self->m_unsettledRegistrations.find(file.account, file.fingerprint, file.path);
    arguments.otherRegistrations = otherRegistrationsThan(self, file);
    arguments.beforeRegistration = [self, token = ctx->token, file](SentRegistration registration) {
        UnsettledRegistrations::Entry entry = file;
        entry.registration = std::move(registration);
        return storeRegistrationBeforeItLeaves(self, token, std::move(entry));
    };
    arguments.onRegistration = [self, id, file](RegistrationEvent event, const SentRegistration &registration) {
        UnsettledRegistrations::Entry entry = file;
        entry.registration = registration;
        if (self)
            self->noteRegistration(id, event, entry);
    };
    // A token Lumora ends early is renewed through the session, as the run follows it anyway.
    if (ctx->followsSession) {
        arguments.renewAccessToken = [account = ctx->accountRemoteID](QString rejected) {
            return renewedRunToken(std::move(rejected), account);
        };
        arguments.onRenewedTokenRefused = [](const QString &refused) {
            if (SessionStore *sessions = SessionStore::shared())
                sessions->renewedTokenRefused(refused);
        };
    }

    // Each report is applied on a later turn of the GUI thread, in the order they came.
    UploadProgressHandler onProgress = [self, id](double fraction, QString step) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, fraction, step] {
                if (self)
                    self->applyUploadProgress(id, fraction, step);
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<UploadClient> client = ctx->client;
    auto outcome = co_await client->upload(std::move(arguments), std::move(onProgress), ctx->token);
    if (outcome)
        co_return ConcurrentUploadResult{id, std::move(outcome).value(), std::nullopt, false};
    co_return ConcurrentUploadResult{id, std::nullopt, outcome.error(), false};
}

QCoro::Task<bool> UploadStore::storeRegistrationBeforeItLeaves(QPointer<UploadStore> self, CancellationToken token,
                                                               UnsettledRegistrations::Entry entry)
{
    if (!self || token.isCancelled())
        co_return false;
    // Stored before the request leaves: should the program die while it is out, the next start
    // looks for its creation before registering the file again.
    self->m_unsettledRegistrations.put(entry);
    self->recordWritesChanged();
    // Not on the disk: the registration waits in the hold with the items not started yet, while
    // the list is written again every few seconds.
    while (self->m_unsettledRegistrations.writeFailure()) {
        const bool slept = co_await Clock::current().sleep(kRecordWriteCheck, token);
        if (!self)
            co_return false;
        if (!slept) {
            // Never sent: there is nothing to look for.
            self->m_unsettledRegistrations.remove(entry.account, entry.fingerprint, entry.path);
            self->recordWritesChanged();
            co_return false;
        }
    }
    co_return true;
}

void UploadStore::lookForLostReply(const RunContext &context, const QUuid &id, const UnsettledRegistrations::Entry &entry)
{
    // Without a session the run stops; the next one looks.
    const std::optional<UploadCredentials> credentials = credentialsFor(context);
    if (!credentials)
        return;
    const bool known = std::any_of(m_lostReplyItems.cbegin(), m_lostReplyItems.cend(),
                                   [&](const QPair<QUuid, UnsettledRegistrations::Entry> &waiting) {
                                       return waiting.first == id && waiting.second == entry;
                                   });
    if (!known)
        m_lostReplyItems.append({id, entry});
    QPointer<UploadStore> self(this);
    // What earlier uploads created, by any account, is never taken for this registration's.
    const RecoveryGuard guard = RecoveryGuard::forRegistration(
        entry.registration, [self](const QString &remoteID) { return self && self->m_records.isKnownRemoteID(remoteID); },
        otherRegistrationsThan(self, entry));
    LostReplySearch::Walker walker = [client = context.client, token = credentials->accessToken](QList<OpenRegistration> open,
                                                                                                CancellationToken cancel) {
        return client->walkCreationList(std::move(open), token, std::move(cancel));
    };
    m_lostReplies.look(entry.account, OpenRegistration{entry.registration, guard}, std::move(walker));
}

OtherRegistrations UploadStore::otherRegistrationsThan(QPointer<UploadStore> self, const UnsettledRegistrations::Entry &file)
{
    // Every registration is stored before it leaves and dropped once its completion is on the disk:
    // the stored ones of the title are those whose creations the records may not hold yet.
    return [self, file](const QString &title) {
        return self ? self->m_unsettledRegistrations.othersTitled(file.account, file.fingerprint, file.path, title)
                    : QList<SentRegistration>();
    };
}

void UploadStore::settleLostReply(const QString &account, const SentRegistration &registration,
                                  const RegisteredCreationSearch::Look &look)
{
    QList<QUuid> waiting;
    std::optional<UnsettledRegistrations::Entry> entry;
    m_lostReplyItems.removeIf([&](const QPair<QUuid, UnsettledRegistrations::Entry> &item) {
        if (item.second.account != account || item.second.registration != registration)
            return false;
        if (!waiting.contains(item.first))
            waiting.append(item.first);
        entry = item.second;
        return true;
    });
    if (!entry)
        return;
    const std::shared_ptr<RunContext> run = m_run.lock();
    const auto inRun = [&run](const QUuid &id) { return run && run->admitted.contains(id); };
    if (!look.ok()) {
        const QString message = RegisteredCreationSearch::undecided(registration.mediaKind, look.error()).errorDescription();
        for (const QUuid &id : std::as_const(waiting)) {
            const UploadItem *item = m_queue.find(id);
            if (!item || (item->status != UploadStatus::pending && item->status != UploadStatus::failed))
                continue;
            // It waits for the photographer, who can look at the Canopy.
            m_undecidedRegistrations.insert(id, registration.mediaKind);
            if (item->status == UploadStatus::pending && inRun(id)) {
                ++run->failedCount;
                m_runProgress.finish(id);
            }
            markFailed(id, message);
        }
        m_runProgress.refresh();
        markChanged();
        return;
    }
    if (!*look) {
        // Certain: not on the Canopy. A file waiting for the look registers now; a failed one
        // with the next retry, and no longer says it may be there.
        m_unsettledRegistrations.remove(entry->account, entry->fingerprint, entry->path);
        recordWritesChanged();
        tellNotOnCanopy(waiting, registration.mediaKind);
        return;
    }
    const LumoraUploadResult &found = **look;
    bool completed = false;
    for (const QUuid &id : std::as_const(waiting)) {
        const UploadItem *item = m_queue.find(id);
        if (!item || (item->status != UploadStatus::pending && item->status != UploadStatus::failed))
            continue;
        if (inRun(id)) {
            if (item->status == UploadStatus::failed)
                ++run->recoveredCount;
            else
                m_runProgress.finish(id);
            ++run->uploadedCount;
        }
        const UploadItem before = *item;
        m_undecidedRegistrations.remove(id);
        markCompleted(id, found.remoteURL, found.photoID.isEmpty() ? std::nullopt : std::optional<QString>(found.photoID),
                      found.creationID, found.fileID, found.thumbnailURL, found.videoURL,
                      run ? std::optional<Canopy>(run->options.tree) : std::nullopt);
        settleRegistration(before, true);
        completed = true;
        // One creation completes one item; a copy becomes its duplicate.
        break;
    }
    // Nobody waits for it any more (taken out of the queue): the entry stays, so that the file,
    // queued again, takes this creation instead of registering twice.
    if (completed) {
        m_runProgress.refresh();
        markChanged();
    }
}

void UploadStore::tellNotOnCanopy(const QList<QUuid> &ids, QJMediaKind kind)
{
    const QString mayBeThere = RegisteredCreationSearch::mayAlreadyBeOnCanopy(kind);
    QList<UploadItem> told;
    for (const QUuid &id : ids) {
        const qsizetype index = m_queue.indexOf(id);
        if (index < 0 || m_queue.statusAt(index) != UploadStatus::failed)
            continue;
        const QString message = m_queue.at(index).errorMessage.value_or(QString());
        if (!message.endsWith(mayBeThere))
            continue;
        // What made the registration fail stays in front.
        const QString cause = message.chopped(mayBeThere.size()).trimmed();
        const QString truth = RegisteredCreationSearch::notOnCanopy(kind);
        m_queue.editAt(index, [&](UploadItem &item) {
            item.errorMessage = cause.isEmpty() ? truth : cause + QLatin1Char(' ') + truth;
            item.updatedAt = now();
        });
        told.append(m_queue.at(index));
    }
    if (told.isEmpty())
        return;
    publishItems();
    archiveTerminalItemsForDashboard(told);
    markChanged();
}

void UploadStore::noteRegistration(const QUuid &id, RegistrationEvent event, const UnsettledRegistrations::Entry &entry)
{
    switch (event) {
    case RegistrationEvent::sent:
        // Stored already (storeRegistrationBeforeItLeaves); it is out from now on.
        m_registrationsInFlight.insert(id, entry);
        break;
    case RegistrationEvent::unsettled:
        m_registrationsInFlight.remove(id);
        m_unsettledRegistrations.put(entry);
        break;
    case RegistrationEvent::notFound:
        m_unsettledRegistrations.remove(entry.account, entry.fingerprint, entry.path);
        break;
    case RegistrationEvent::notSent:
        // It never left: there is nothing to look for, unless it goes again.
        m_registrationsInFlight.remove(id);
        m_unsettledRegistrations.remove(entry.account, entry.fingerprint, entry.path);
        break;
    case RegistrationEvent::undecided:
        // It waits for the photographer, who can look at the Canopy.
        m_undecidedRegistrations.insert(id, entry.registration.mediaKind);
        markChanged();
        break;
    }
    recordWritesChanged();
}

void UploadStore::settleRegistration(const UploadItem &item, bool completed)
{
    // Still in flight here: its reply came and refused it, so no creation was made.
    const bool refused = m_registrationsInFlight.remove(item.id) && !completed;
    UnsettledRegistrations::Entry file{m_records.account(), item.fingerprint.value_or(QString()), item.filePath, {}};
    if (completed) {
        // Dropped only once the completion is on the disk: a kill before that leaves the file
        // neither recorded nor looked for, and it would be registered again.
        m_completedRegistrations.append({m_records.flush(), std::move(file)});
        if (!m_completedRegistrationsCheck.isActive())
            m_completedRegistrationsCheck.start();
    } else if (refused) {
        m_unsettledRegistrations.remove(file.account, file.fingerprint, file.path);
    }
    recordWritesChanged();
}

void UploadStore::dropWrittenRegistrations()
{
    QList<UnsettledRegistrations::Entry> written;
    m_completedRegistrations.removeIf([this, &written](const QPair<quint64, UnsettledRegistrations::Entry> &completed) {
        if (!m_records.isWritten(completed.first))
            return false;
        written.append(completed.second);
        return true;
    });
    if (m_completedRegistrations.isEmpty())
        m_completedRegistrationsCheck.stop();
    if (written.isEmpty())
        return;
    m_unsettledRegistrations.remove(written);
    recordWritesChanged();
}

QCoro::Task<> UploadStore::settleRegistrationsInFlight(std::chrono::milliseconds bound)
{
    return settleRegistrationsInFlightTask(QPointer<UploadStore>(this), bound);
}

QCoro::Task<> UploadStore::settleRegistrationsInFlightTask(QPointer<UploadStore> self, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (self && self->hasRegistrationsInFlight() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!self)
        co_return;
    for (const UnsettledRegistrations::Entry &entry : std::as_const(self->m_registrationsInFlight))
        self->m_unsettledRegistrations.put(entry);
    self->m_registrationsInFlight.clear();
    self->m_records.flush();
    self->m_records.waitForWrites();
    self->dropWrittenRegistrations();
}

void UploadStore::applyUploadProgress(const QUuid &id, double fraction, const QString &step)
{
    const qsizetype index = m_queue.indexOf(id);
    // A late report of an earlier run, or of an item that already has its outcome.
    if (index < 0 || isFinished(m_queue.statusAt(index)) || !m_runProgress.isAdmitted(id))
        return;
    if (fraction >= 0.999)
        return;
    if (!m_runProgress.takePublishSlot())
        return;
    setInFlight(id, fraction >= 0.2 ? UploadStatus::uploading : UploadStatus::preparing, fraction);
    m_runProgress.setFraction(id, fraction);
    m_runProgress.refresh();
    markChanged();
    const long percent = std::lround(m_runProgress.overall() * 100.0);
    setStatusMessage(QStringLiteral("Upload • %1 aktif • %2% • %3 Mbps • %4")
                         .arg(uploadingCount())
                         .arg(percent)
                         .arg(QString::asprintf("%.1f", m_runProgress.speedMbps()), step));
}

void UploadStore::finishRun(const std::shared_ptr<RunContext> &ctx, bool cancelled)
{
    m_records.flush();
    if (cancelled)
        setStatusMessage(QStringLiteral("Upload dihentikan. File yang belum diproses tetap Menunggu."));
    else if (!ctx->waitingForSession)
        m_runProgress.setOverall(1);
    setIsUploading(false);
    m_adaptiveConcurrentUploads = 0;
    m_runProgress.end();
    m_activeUploadStartedAt.reset();
    // Every duplicate skipped since the last summary: many are found before the run starts.
    const int newDuplicates = untoldDuplicates();
    const QDateTime finishedAt = now();

    const int uploaded = ctx->uploadedCount;
    if (uploaded > 0) {
        const double duration = std::max(0.0, secondsBetween(ctx->runStartTime, finishedAt));
        m_records.addHistoryEntry(UploadHistoryEntry::make(QUuid::createUuid(), ctx->runStartTime, finishedAt,
                                                           ctx->options.tree.name, uploaded, duration, ctx->options.price));
        Q_EMIT uploadHistoryChanged();
    }
    if (!cancelled && ctx->waitingForSession) {
        // What is left stays pending until a session is there again.
        setStatusMessage(kWaitingForSession);
    } else if (!cancelled) {
        const int failed = std::max(0, ctx->failedCount - ctx->recoveredCount);
        if (failed > 0) {
            setStatusMessage(QStringLiteral("Upload selesai: %1 berhasil, %2 duplikat, %3 gagal.")
                                 .arg(uploaded)
                                 .arg(newDuplicates)
                                 .arg(failed));
        } else if (newDuplicates > 0) {
            setStatusMessage(QStringLiteral("Upload selesai: %1 berhasil, %2 duplikat dilewati.").arg(uploaded).arg(newDuplicates));
        } else {
            setStatusMessage(QStringLiteral("Upload selesai: %1 %2 → %3")
                                 .arg(uploaded)
                                 .arg(title(ctx->options.mediaKind).toLower(), ctx->options.tree.name));
        }
        markDuplicatesTold();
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
    tellNothingToUpload();
    m_uploadTask.reset();
    endProcessActivity();
}

void UploadStore::tellNothingToUpload()
{
    if (duplicateCount() > 0) {
        setStatusMessage(QStringLiteral("Tidak ada foto baru untuk di-upload. Duplikat dilewati."));
        markDuplicatesTold();
    } else {
        setStatusMessage(QStringLiteral("Tidak ada foto pending untuk di-upload."));
    }
    NotificationHub::shared().post(Notifications::openQueue);
}

int UploadStore::untoldDuplicates() const
{
    int count = 0;
    for (qsizetype index = 0; index < m_queue.size(); ++index) {
        if (m_queue.statusAt(index) != UploadStatus::duplicate)
            continue;
        const UploadItem &item = m_queue.at(index);
        if (!m_duplicatesToldUntil.isValid() || item.updatedAt > m_duplicatesToldUntil ||
            (item.updatedAt == m_duplicatesToldUntil && !m_duplicatesToldAtTheEdge.contains(item.id)))
            ++count;
    }
    return count;
}

void UploadStore::markDuplicatesTold()
{
    // Those marked in the very moment of the summary are told by identity, so one marked in the
    // same millisecond after it still counts next time.
    m_duplicatesToldUntil = now();
    m_duplicatesToldAtTheEdge.clear();
    for (qsizetype index = 0; index < m_queue.size(); ++index) {
        if (m_queue.statusAt(index) == UploadStatus::duplicate && m_queue.at(index).updatedAt == m_duplicatesToldUntil)
            m_duplicatesToldAtTheEdge.insert(m_queue.at(index).id);
    }
}

void UploadStore::watchRetriedItem(const QUuid &id)
{
    // A run that already took the item takes it again, as it would any pending item it admitted.
    if (const auto run = m_run.lock(); run && run->admitted.contains(id) && !run->watched.contains(id))
        run->watched.append(id);
}

// ---- recording outcomes

void UploadStore::setInFlight(const QUuid &id, UploadStatus status, double progress)
{
    const bool found = m_queue.edit(id, [status, progress](UploadItem &item) {
        item.status = status;
        if (!item.uploadStartedAt)
            item.uploadStartedAt = now();
        item.uploadDuration.reset();
        item.progress = std::clamp(progress, 0.0, 1.0);
        item.errorMessage.reset();
        item.updatedAt = now();
    });
    if (found)
        publishItems();
}

void UploadStore::returnToPending(const QUuid &id)
{
    const bool found = m_queue.edit(id, [](UploadItem &item) {
        item.status = UploadStatus::pending;
        item.progress = 0;
        item.uploadStartedAt.reset();
        item.uploadDuration.reset();
        item.updatedAt = now();
    });
    if (found)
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
    const qsizetype index = m_queue.indexOf(id);
    if (index < 0)
        return;
    m_queue.editAt(index, [&](UploadItem &item) {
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
    });
    QList<UploadItem> finished{m_queue.at(index)};
    for (const qsizetype copy : tellCopiesTheyAreUploaded(index))
        finished.append(m_queue.at(copy));
    publishItems();
    archiveTerminalItemsForDashboard(finished);
    m_records.recordCompletion(finished.first(), tree);
}

QList<qsizetype> UploadStore::tellCopiesTheyAreUploaded(qsizetype index)
{
    const std::optional<QString> fingerprint = m_queue.at(index).fingerprint;
    QList<qsizetype> told;
    if (!fingerprint || fingerprint->isEmpty())
        return told;
    const QString waiting = duplicateMessage(m_queue.at(index).fileName, true);
    const QString uploaded = duplicateMessage(m_queue.at(index).fileName, false);
    for (const qsizetype copy : m_queue.fingerprintCarriers(*fingerprint)) {
        if (m_queue.statusAt(copy) != UploadStatus::duplicate || m_queue.at(copy).errorMessage != waiting)
            continue;
        m_queue.editAt(copy, [&uploaded](UploadItem &item) { item.errorMessage = uploaded; });
        told.append(copy);
    }
    return told;
}

void UploadStore::markFailed(const QUuid &id, const QString &message)
{
    const qsizetype index = m_queue.indexOf(id);
    if (index < 0)
        return;
    m_queue.editAt(index, [&message](UploadItem &item) {
        item.status = UploadStatus::failed;
        if (item.uploadStartedAt)
            item.uploadDuration = std::max(0.0, secondsBetween(*item.uploadStartedAt, now()));
        item.progress = 0;
        item.errorMessage = message;
        item.updatedAt = now();
    });
    publishItems();
    archiveTerminalItemsForDashboard({m_queue.at(index)});
    reopenCopiesOfFailedItem(id);
}

void UploadStore::markDuplicate(const QUuid &id, const std::optional<QString> &existingFileName)
{
    const qsizetype index = m_queue.indexOf(id);
    if (index < 0)
        return;
    setDuplicate(index, existingFileName);
    publishItems();
    archiveTerminalItemsForDashboard({m_queue.at(index)});
}

void UploadStore::setDuplicate(qsizetype index, const std::optional<QString> &existingFileName, bool originalInWork)
{
    std::optional<QString> name = existingFileName;
    if (!name) {
        if (const auto &fingerprint = m_queue.at(index).fingerprint)
            name = m_records.uploadedFileName(*fingerprint);
    }
    const QString message = duplicateMessage(name, originalInWork && name);
    m_queue.editAt(index, [&message](UploadItem &item) {
        item.status = UploadStatus::duplicate;
        item.progress = 1;
        item.errorMessage = message;
        item.updatedAt = now();
    });
}

QString UploadStore::duplicateMessage(const std::optional<QString> &originalName, bool originalInWork)
{
    if (!originalName)
        return QStringLiteral("Duplikat: file ini sudah pernah di-upload ke Lumora. File tidak di-upload ulang.");
    if (originalInWork)
        return QStringLiteral("Duplikat: menunggu %1 (isi sama) selesai di-upload ke Lumora. File ini tidak di-upload "
                              "terpisah.")
            .arg(*originalName);
    return QStringLiteral("Duplikat: %1 sudah pernah di-upload ke Lumora. File tidak di-upload ulang.").arg(*originalName);
}

// ---- automatic upload

void UploadStore::armAutoUpload(const AutoUploadConfiguration &configuration)
{
    m_autoUploadConfiguration = configuration;
    m_autoUploadArmed = true;
    // The photographer's start ends the word about photos brought back, whether or not a run can begin now
    // (an item still being checked, or a hold): it is not left to whatever change comes next.
    if (!m_foundFilesBackMessage.isEmpty())
        markChanged();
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
    // Waits for the photographer's answer, or for the records to read; its notice stands.
    if (isHeldByUnreadableRecords())
        return;
    // The token captured at arming may have been refreshed or signed out since: each start takes
    // the session's current one.
    const SessionStore *session = SessionStore::shared();
    const std::optional<QString> accessToken = session ? session->userAccessToken() : std::nullopt;
    if (!accessToken || accessToken->trimmed().isEmpty()) {
        setStatusMessage(kWaitingForSession);
        return;
    }
    UploadRunOptions options = *m_autoUploadConfiguration;
    options.accessToken = *accessToken;
    const auto account = session->currentAccount();
    options.currencyID = account ? account->currencyID : std::nullopt;

    setStatusMessage(QStringLiteral("Foto baru terdeteksi • upload otomatis dimulai…"));
    beginRun(std::nullopt, options, firstItemsOf(std::nullopt));
}

} // namespace trovara
