#pragma once

#include "core/common/async.h"
#include "core/common/change_coalescer.h"

#include "core/common/cancellation_token.h"
#include "core/common/time_budget.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/lumora/canopy.h"
#include "core/lumora/retry_upload_configuration.h"
#include "core/lumora/upload_item.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/upload_options.h"
#include "core/upload/upload_queue.h"
#include "core/upload/upload_record_book.h"
#include "core/upload/upload_records.h"
#include "core/upload/upload_run_options.h"
#include "core/upload/upload_run_progress.h"
#include "core/lumora/lost_reply_search.h"
#include "core/upload/unsettled_registrations.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

class ProcessActivity;
class UploadClient;

// The upload queue and its records, as the screens, the coordinator and the hi-res engine see them:
// a facade over the queue (UploadQueue, with its indexes and name order), the records
// (UploadRecordBook) and the run's figures (UploadRunProgress, AdaptiveConcurrency), which it
// drives through adding files, background fingerprinting, the upload run with its batches, the
// automatic upload, retry requests and the dashboard list. The coordinator creates the one
// instance at start-up; code without an injected store reaches it through `shared()`. Main
// thread only.
class UploadStore : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultAccountID = QStringLiteral("default");

    explicit UploadStore(QObject *parent = nullptr);
    // Cancels the run, the fingerprint work and a scheduled automatic start; saves nothing.
    ~UploadStore() override;

    // The most recently created live store, or null; never keeps it alive.
    static UploadStore *shared();

    // ---- published state
    const QList<UploadItem> &items() const { return m_queue.items(); }
    // The queue with its indexes and its feed of changes.
    const UploadQueue &queue() const { return m_queue; }
    const QList<UploadItem> &dashboardItems() const { return m_dashboardItems; }
    bool retryRequested() const { return m_retryRequested; }
    const QList<UploadHistoryEntry> &uploadHistory() const { return m_records.history(); }
    bool isPreparingUpload() const { return m_isPreparingUpload; }
    int uploadPreparationTotal() const { return m_uploadPreparationTotal; }
    const QString &uploadPreparationMediaTitle() const { return m_uploadPreparationMediaTitle; }
    const std::optional<QDateTime> &uploadPreparationStartedAt() const { return m_uploadPreparationStartedAt; }
    bool isUploading() const { return m_isUploading; }
    bool isDiscoveringFiles() const { return m_isDiscoveringFiles; }
    int expectedTotalCount() const { return m_expectedTotalCount; }
    // While the records cannot be read or written, what the photographer must know about that.
    const QString &statusMessage() const
    {
        return !m_recordReadNotice.isEmpty() ? m_recordReadNotice
             : !m_recordWriteNotice.isEmpty() ? m_recordWriteNotice
                                              : m_statusMessage;
    }
    const std::optional<QDateTime> &activeUploadStartedAt() const { return m_activeUploadStartedAt; }
    double overallUploadProgress() const { return m_runProgress.overall(); }
    double uploadSpeedMbps() const { return m_runProgress.speedMbps(); }
    int adaptiveConcurrentUploads() const { return m_adaptiveConcurrentUploads; }
    const std::optional<QUrl> &selectedFolderURL() const { return m_selectedFolderURL; }
    const QString &selectedFolderPath() const { return m_selectedFolderPath; }
    const std::optional<RetryUploadConfiguration> &lastUploadConfiguration() const { return m_lastUploadConfiguration; }
    const QString &activeRemoteAccountID() const { return m_records.account(); }

    void setStatusMessage(const QString &message);

    // ---- counts over `items`
    int pendingCount() const { return m_queue.count(UploadStatus::pending); }
    int uploadingCount() const { return m_queue.count(UploadStatus::uploading); }
    int completedCount() const { return m_queue.count(UploadStatus::completed); }
    int failedCount() const { return m_queue.count(UploadStatus::failed); }
    int duplicateCount() const { return m_queue.count(UploadStatus::duplicate); }
    int totalCount() const { return int(m_queue.size()); }

    // ---- folder choice and queue edits
    void setSelectedFolder(const QUrl &url);
    void clearSelectedFolder();
    // Refused for an item passed as preparing or uploading.
    void remove(const UploadItem &item);
    void beginUploadPreparation(int total, const QString &mediaTitle);

    // Saves pending records, disarms the automatic upload, cancels the run and the fingerprint
    // work and ends the process activity. Registrations already sent go on: see below.
    void stopForApplicationTermination();
    // Registrations sent whose outcome is not recorded yet: their creation may exist.
    bool hasRegistrationsInFlight() const { return !m_registrationsInFlight.isEmpty(); }
    // Waits, at most `bound`, for the registrations in flight to have their outcome recorded;
    // those still unanswered are then kept as unsettled, so the next start looks for their
    // creation before it registers the file again. The records are on disk when it resolves.
    QCoro::Task<> settleRegistrationsInFlight(std::chrono::milliseconds bound);

    // ---- adding files
    // Queues each regular file not yet queued, in file-name order, 30 at a time; returns at once.
    void addFiles(const QList<QUrl> &urls);
    // Queues the files in one batch; resolves once they are in `items`.
    QCoro::Task<> addFilesBatch(QList<QUrl> urls);
    QUuid beginFileDiscovery();
    void registerExpectedFiles(const QList<QUrl> &urls, const QUuid &discoveryID);
    void finishFileDiscovery(const QUuid &discoveryID);

    // ---- automatic intake
    // Files the watched folder or the camera found: queued as by `addFiles`, and kept on disk until
    // each is uploaded or taken out of the queue, so that a quit or a crash loses none of them.
    void addFoundFiles(const QList<QUrl> &urls);
    // Files found and not handed on yet (a photo still being copied, a download just written):
    // kept on disk for the next start, not queued. `stored` is called once they are on the disk.
    void keepFoundFiles(const QList<QUrl> &urls, std::function<void()> stored = {});
    // Found files that will not be handed on after all (gone before they were, watching stopped):
    // they leave the stored list unless they are queued.
    void forgetFoundFiles(const QList<QUrl> &urls);
    // At start: queues again what automatic intake found before and did not upload, and says so;
    // a file that is no longer there leaves the list with a word.
    void queueFoundFilesAgain();
    // What the start said of them, shown on its own beside any other notice until an upload
    // starts or none of them is left to upload: they wait for the photographer's start.
    const QString &foundFilesBackMessage() const { return m_foundFilesBackMessage; }

    // ---- folder scan
    // Reads the folder's top level (hidden files and subfolders left out), keeps the files whose
    // lower-cased extension is in `allowedTypes` and queues them in name order through a discovery
    // session, 30 at a time, with its progress in the status line. The store owns the scan, so it
    // goes on when the screen that started it is left. A newer scan stops this one at its next
    // check; the batch it is handing over at that moment still lands.
    void scanFolder(const QUrl &folder, const QStringList &allowedTypes, QJMediaKind kind);
    // Stops the scan, and the batch it is reading does not land either (another media kind).
    void stopFolderScan();
    bool isScanningFolder() const { return m_folderScan.has_value(); }
    // The files of a folder's top level with one of the extensions, hidden ones left out, in
    // natural name order.
    static QStringList listFolder(const QString &path, const QStringList &allowedTypes);

    // ---- the upload run
    // Starts a run over the pending items (only those in `retryOnlyIDs` when given); does nothing
    // while a run is going.
    void startUpload(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options);
    void markPreparing(const QUuid &id, double progress);
    void markUploading(const QUuid &id, double progress);
    void markCompleted(const QUuid &id, const std::optional<QString> &remoteURL,
                       const std::optional<QString> &remotePhotoID, const std::optional<QString> &remoteCreationID,
                       const std::optional<QString> &remoteFileID, const std::optional<QString> &thumbnailURL,
                       const std::optional<QString> &videoURL, const std::optional<Canopy> &tree);
    void markFailed(const QUuid &id, const QString &message);
    void markDuplicate(const QUuid &id, const std::optional<QString> &existingFileName);

    // The concurrency limit for the next batch (AdaptiveConcurrency::adapted).
    static int adaptedConcurrencyLimit(int limit, qsizetype batchSize, const QStringList &failureMessages,
                                       double batchSpeed, double lastBatchSpeed, bool noSpeedYet)
    {
        return AdaptiveConcurrency::adapted(limit, batchSize, failureMessages, batchSpeed, lastBatchSpeed, noSpeedYet);
    }

    // The client each run uploads through (one per run). The default talks to Lumora.
    using UploadClientFactory = std::function<std::shared_ptr<UploadClient>()>;
    void setUploadClientFactory(UploadClientFactory factory);

    // How long pool work on added files and on fingerprints goes on before the GUI thread takes
    // what it has (after the first batch of files and the first fingerprint, which land at once).
    // A tenth of a second unless a test wants one hand-over.
    void setHandOverInterval(std::chrono::milliseconds interval) { m_handOverInterval = interval; }
    // How long one step of that taking holds the GUI thread, on the process clock: a hand-over
    // lands a few hundred items at a time, each piece one change of `items`, and what is left
    // when the time is spent follows on a later turn. Bounded by time, not by a count of items:
    // the same count takes several times longer on a machine whose cores are busy.
    static constexpr std::chrono::milliseconds guiStepTime{12};
    // Runs `work` on the pool that reads added files and hashes them, below the GUI thread's
    // priority, and resumes the caller on its own thread with the result.
    template<typename F>
    static auto onFileWorkPool(F work)
    {
        return onPool(fileWorkPool(), [work = std::move(work)]() mutable {
            yieldToGuiThread();
            return work();
        });
    }
    // Lowers the calling pool thread's priority, once: at the same weight, the reader and five
    // hashing threads kept the GUI thread waiting for a core for tens of milliseconds at a time
    // on a machine whose cores were busy.
    static void yieldToGuiThread();

    // ---- fingerprints
    // Trimmed; "default" when empty or absent. A change re-checks every pending item.
    void setActiveRemoteAccountID(const std::optional<QString> &remoteID);

    // ---- automatic upload
    void armAutoUpload(const AutoUploadConfiguration &configuration);
    void disarmAutoUpload();
    bool isAutoUploadArmed() const { return m_autoUploadArmed; }

    // ---- retry
    void requestRetryFailed();
    void requestRetry(const QUuid &id);
    bool consumeRetryRequest();
    QSet<QUuid> consumeRetryItemIDs();
    void setRetryRequested(bool requested);

    // ---- dashboard list
    void purgeExpiredDashboardItems(const QDateTime &now);
    QList<UploadItem> dashboardVisibleItems() const;
    // Archives the finished items, then drops every item that is not being prepared or uploaded.
    void clearAll();

    // ---- remote originals and Canopy metadata (active account)
    std::optional<QString> findOriginalFile(const QString &remoteID) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForRemoteID(const QString &remoteID) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForOriginalPath(const QString &path) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForTreeID(const QString &treeID) const;
    // Learns a "filename:" entry when the queue answers.
    std::optional<UploadedCanopyMetadata> canopyMetadataForOriginalFilename(const QString &fileName);
    std::optional<UploadedCanopyMetadata> canopyMetadataForEventName(const QString &eventName) const;
    void cacheSearchedCanopies(const QList<Canopy> &canopies);

    // The stem of a file name, folded for matching: "/x/Foto É 01.JPG?a=1" gives "foto e 01".
    static QString normalizedRecapFilename(const QString &fileName)
    {
        return UploadRecordBook::normalizedRecapFilename(fileName);
    }

    // ---- records
    // The three per-account records are read after the window opens; everything that asks them
    // waits until they are in. Copies of them whole, for tests and tools:
    AccountStringMaps uploadedFingerprintsByAccount() const { return m_records.fingerprints(); }
    AccountStringMaps remoteOriginalPathByAccount() const { return m_records.remoteOriginals(); }
    AccountCanopyMetadata uploadedCanopyMetadataByAccount() const { return m_records.canopyMetadata(); }
    // What the three per-account records take in memory.
    qsizetype recordMemoryBytes() const { return m_records.memoryBytes(); }
    // Blocks until every record write handed to the writer has reached the disk (or failed).
    void waitForPendingRecordWrites() { m_records.waitForWrites(); }
    // Why the records cannot be written now; a run starts no item meanwhile.
    const std::optional<StorageFailure> &recordWriteFailure() const { return m_recordWriteFailure; }
    // What of the stored records cannot be read. Until the photographer answers, or it reads, a
    // run starts no item: any photo the records do not know may be one they hold.
    bool isHeldByUnreadableRecords() const { return !m_recordReadNotice.isEmpty(); }
    // Failed photos and videos whose earlier registration may have made a creation that the
    // creation list could not settle: they wait for the photographer.
    QList<UploadItem> itemsOfUnknownOutcome() const;
    // What the photographer is asked to answer (records that cannot be read, items of unknown
    // outcome); empty when nothing is asked.
    QString recordsQuestion() const;
    // The photographer's yes, having looked at the Canopy: records that cannot be read hold the
    // run no longer (the photos they may hold are uploaded again), and the items of unknown
    // outcome are pending again and will be registered without another look at the list.
    void uploadUnrecognisedAgain();
    // Stops the run; items not started stay pending.
    void stopUpload();
    UploadRecordWriter::Statistics recordWriterStatistics() const { return m_records.writerStatistics(); }

Q_SIGNALS:
    // Any published value changed; coalesced to one emission per event-loop turn.
    void changed();
    void itemsChanged();
    void dashboardItemsChanged();
    void statusMessageChanged();
    void retryRequestedChanged(bool requested);
    void uploadHistoryChanged();

private:
    struct RunContext;
    struct ConcurrentUploadResult;
    // New items read from the files, in name order; and how many of the paths given were read.
    struct ReadFiles
    {
        QList<UploadItem> items;
        qsizetype pathsRead = 0;
    };
    enum class AddingMode { list, batch };

    static bool isFinished(UploadStatus status)
    {
        return status == UploadStatus::completed || status == UploadStatus::failed || status == UploadStatus::duplicate;
    }
    bool hasPendingItem() const { return m_queue.count(UploadStatus::pending) > 0; }
    void markChanged();
    void publishItems();
    void setIsUploading(bool value);
    void setIsDiscoveringFiles(bool value);
    void setIsPreparingUpload(bool value);
    void setExpectedTotalCount(int value);
    void recomputeExpectedTotalCount();
    // Marks the item a duplicate without telling anyone yet. While the queue item it copies is
    // still to be uploaded (`originalInWork`), it says it waits for that one.
    void setDuplicate(qsizetype index, const std::optional<QString> &existingFileName, bool originalInWork = false);
    static QString duplicateMessage(const std::optional<QString> &originalName, bool originalInWork);
    // The copies that waited for the item at `index`, now uploaded, say so; returns where they are.
    QList<qsizetype> tellCopiesTheyAreUploaded(qsizetype index);
    void setDashboardItems(QList<UploadItem> items);

    // Adding files.
    static QCoro::Task<> addFilesTask(QPointer<UploadStore> self, QUuid sessionID, QList<QUrl> urls);
    // A cancelled `withdraw` keeps the batch from landing once its files are read.
    static QCoro::Task<> addFilesBatchTask(QPointer<UploadStore> self, QList<QUrl> urls, CancellationToken withdraw);
    // A folder's files as the scan queues them.
    struct Listing;
    struct FolderScan
    {
        QUuid id;
        CancellationToken stop;
        CancellationToken withdraw;
    };
    static QCoro::Task<> folderScanTask(QPointer<UploadStore> self, FolderScan scan, QUuid discoveryID, QUrl folder,
                                        QStringList allowedTypes, QJMediaKind kind);
    // Reads the paths in order into items queued at `queuedAt`; stops at a batch's end once the
    // budget is spent.
    static ReadFiles readFileEntries(const QStringList &paths, const QDateTime &queuedAt, const TimeBudget &budget);
    void registerExpectedPaths(const QStringList &paths, const QUuid &discoveryID);
    // Registers standardized paths in GUI steps, so a list of 100,000 does not hold up the
    // interface; false when the store went meanwhile.
    static QCoro::Task<bool> announceInSteps(QPointer<UploadStore> self, QStringList paths, QUuid discoveryID);
    // Room in the queue's indexes and the store's own tables for `count` more files, taken at
    // once: grown step by step, a table of 100,000 would be rebuilt whole at every doubling.
    void reserveForAdding(qsizetype count);
    void queueEntries(QList<UploadItem> items, AddingMode mode);
    // The items queued from `from` on are no longer expected.
    void resolveExpectedPathsForQueuedItems(qsizetype from);

    // Reading added files and hashing them: long pool work, kept off the global pool that Qt's
    // painting waits on. Its jobs go through `onFileWorkPool`.
    static QThreadPool &fileWorkPool();
    // Long work paces what it does on the GUI thread: a step of it waits until the thread has been
    // busy, with anything, at most a fifth of the time since the last step began, so a list of
    // 100,000 files leaves the interface room however fast the files are read. Other work holds
    // a step back at most 16 times the last step's length, and a quarter of a second. Resolves
    // when the next step may run, which is then bracketed by `beginGuiStep` and `endGuiStep`.
    static QCoro::Task<> waitForGuiTurn(QPointer<UploadStore> self);
    void beginGuiStep();
    void endGuiStep();
    // Hands `count` things to `land` in order, a piece (`from`, `size`) at a time, in GUI steps
    // that each end once `guiStepTime` is spent: paced by `waitForGuiTurn`, or one a turn for
    // short work that must be done before anything else. False when the store went meanwhile.
    // `land` is the awaiting caller's, and lives as long as it waits.
    using Landing = std::function<void(qsizetype from, qsizetype size)>;
    enum class Pacing { paced, nextTurn };
    static QCoro::Task<bool> landInSteps(QPointer<UploadStore> self, qsizetype count, const Landing &land,
                                         Pacing pacing = Pacing::paced);

    // Fingerprints. An item waiting for its fingerprint carries where it was when asked for, if
    // known: checked against its identifier, it spares a look-up in a long queue's index.
    struct PendingFingerprint
    {
        QUuid id;
        qsizetype at = -1;
    };
    void startFingerprintPreparationInBackground(const QList<QUuid> &ids);
    void startFingerprintPreparationInBackground(const QList<PendingFingerprint> &items);
    void startFingerprintPreparationTask();
    static QCoro::Task<> fingerprintPreparationTask(QPointer<UploadStore> self, CancellationToken token);
    // Applies what was hashed before the budget was spent; returns the items not reached.
    static QCoro::Task<QList<PendingFingerprint>> resolveFingerprints(QPointer<UploadStore> self,
                                                                      QList<PendingFingerprint> slice, TimeBudget budget);
    struct FingerprintResult
    {
        QUuid id;
        QString fingerprint;
        // Where the item was when the result was asked for: checked, and looked up when it moved.
        qsizetype index = -1;
    };
    void applyFingerprintResults(const QList<FingerprintResult> &results);
    // Copies held as duplicates of an item that then failed go back to pending: nothing of theirs
    // was uploaded, so each is tried (and fails, when it must) on its own.
    void reopenCopiesOfFailedItem(const QUuid &failedID);
    // Copies that waited for items taken out of the queue go back to pending, as after a failure.
    void handBackCopiesWaitingFor(const QList<UploadItem> &gone);
    // Puts the copies at `indexes` back to pending and checks them again: the first holds the
    // content unless another item does, the others are its duplicates.
    void reopenCopies(const QList<qsizetype> &indexes, const QString &fingerprint);
    // Leaves out of `indexes` the items about to start whose content is uploaded, or in work
    // under another item: each becomes that item's duplicate instead, so one content never goes
    // up twice, also when a retry puts an original and its copy back together.
    void holdCopiesBack(QList<qsizetype> &indexes);

    // The run.
    void setInFlight(const QUuid &id, UploadStatus status, double progress);
    void returnToPending(const QUuid &id);
    void watchRetriedItem(const QUuid &id);
    void beginRun(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options,
                  const QList<UploadItem> &firstItems);
    // The queue indexes of pending items `filter` accepts, in queue (natural name) order, at most
    // `limit` of them.
    QList<qsizetype> pendingInQueueOrder(const std::function<bool(const UploadItem &)> &filter,
                                         qsizetype limit = -1) const;
    QList<UploadItem> firstItemsOf(const std::optional<QSet<QUuid>> &retryOnlyIDs) const;
    // The token and member an item starting now uploads with; none while the run has no session.
    std::optional<UploadCredentials> credentialsFor(const RunContext &context) const;
    // Stores the registration before it leaves; resolves true once it is on the disk, false when
    // the run stopped first (it then never leaves, and is forgotten).
    static QCoro::Task<bool> storeRegistrationBeforeItLeaves(QPointer<UploadStore> self, CancellationToken token,
                                                             UnsettledRegistrations::Entry entry);
    // Looks for the creation of the item's lost registration in the next round of the creation
    // list, through the run's client and token; the item waits for the verdict outside the batches.
    void lookForLostReply(const RunContext &context, const QUuid &id, const UnsettledRegistrations::Entry &entry);
    // What a search for the file's creation must tell apart from: the store's other registrations.
    static OtherRegistrations otherRegistrationsThan(QPointer<UploadStore> self, const UnsettledRegistrations::Entry &file);
    // The verdict of the look: the items waiting for it complete with the creation found, go on
    // to register again (pending) or stay failed (none), or wait for the photographer (unknown).
    void settleLostReply(const QString &account, const SentRegistration &registration,
                         const RegisteredCreationSearch::Look &look);
    // The failed items among `ids` that said their file may be on the Canopy say instead that it
    // is not, and how to register it.
    void tellNotOnCanopy(const QList<QUuid> &ids, QJMediaKind kind);
    // What the upload of the item said of its registration.
    void noteRegistration(const QUuid &id, RegistrationEvent event, const UnsettledRegistrations::Entry &entry);
    // The outcome of the item is recorded: its registration is no longer in flight. A refusal
    // settles it at once; a success once the completion is on the disk.
    void settleRegistration(const UploadItem &item, bool completed);
    // Drops the stored registrations whose completions have been written since.
    void dropWrittenRegistrations();
    static QCoro::Task<> settleRegistrationsInFlightTask(QPointer<UploadStore> self, std::chrono::milliseconds bound);
    static QCoro::Task<> runUpload(QPointer<UploadStore> self, std::shared_ptr<RunContext> context);
    static QCoro::Task<QList<ConcurrentUploadResult>> uploadBatch(QPointer<UploadStore> self,
                                                                   std::shared_ptr<RunContext> context,
                                                                   QList<UploadItem> batch, int startCount);
    static QCoro::Task<ConcurrentUploadResult> uploadItem(QPointer<UploadStore> self,
                                                          std::shared_ptr<RunContext> context, UploadItem item,
                                                          bool startedByRun);
    void applyUploadProgress(const QUuid &id, double fraction, const QString &step);
    void finishRun(const std::shared_ptr<RunContext> &context, bool cancelled);
    void finishRunWithNothingToUpload();
    // "Nothing new to upload" (duplicates skipped) or "nothing pending", and the queue shown.
    void tellNothingToUpload();
    // Duplicates in the queue that no summary has counted yet; and marking them counted.
    int untoldDuplicates() const;
    void markDuplicatesTold();
    void endProcessActivity();

    void archiveTerminalItemsForDashboard(const QList<UploadItem> &items);

    // Records that cannot be written hold the run: it starts no item until a write succeeds (the
    // retry service writes them again). The upload records and the unsettled registrations count
    // alike: either one unsaved could make the next start upload a photo again.
    void recordWritesChanged();
    // What cannot be read changed, or the records took in more: the notice, and the duplicates
    // among the pending items.
    void recordsUnreadableChanged();
    // Records that cannot be written, or read and not answered: nothing more is uploaded.
    bool recordsHoldRun() { return m_recordWriteFailure || m_records.holdsUploads(); }
    // Resolves once the records no longer hold the run; false when the run stopped meanwhile.
    static QCoro::Task<bool> waitWhileRecordsHold(QPointer<UploadStore> self, CancellationToken token);

    // Automatic upload.
    void scheduleAutoUploadIfNeeded();
    void startAutoUploadIfNeeded();
    // Automatic intake: what the queue settled leaves the stored list, looked at once a turn.
    void setUpAutoIntake();
    void followAutoIntake();
    // Uploaded, or a duplicate of content that is uploaded (not one waiting for its original).
    bool isUploadedOrKnown(const UploadItem &item) const;
    static QCoro::Task<> queueFoundFilesAgainTask(QPointer<UploadStore> self, QStringList paths);

    UploadQueue m_queue;
    UploadRecordBook m_records;
    UnsettledRegistrations m_unsettledRegistrations;
    // By item: registrations sent and not answered yet.
    QHash<QUuid, UnsettledRegistrations::Entry> m_registrationsInFlight;
    // Registrations that made their creation, kept stored until the records' write with their
    // completion (the ticket) is on the disk.
    QList<QPair<quint64, UnsettledRegistrations::Entry>> m_completedRegistrations;
    QTimer m_completedRegistrationsCheck;
    UploadRunProgress m_runProgress;

    // Published.
    QList<UploadItem> m_dashboardItems;
    bool m_retryRequested = false;
    QSet<QUuid> m_retryItemIDs;
    bool m_isPreparingUpload = false;
    int m_uploadPreparationTotal = 0;
    QString m_uploadPreparationMediaTitle = QStringLiteral("Foto");
    std::optional<QDateTime> m_uploadPreparationStartedAt;
    bool m_isUploading = false;
    bool m_isDiscoveringFiles = false;
    int m_expectedTotalCount = 0;
    QString m_statusMessage = QStringLiteral("Siap untuk upload");
    std::optional<StorageFailure> m_recordWriteFailure;
    std::optional<StorageFailure> m_journalWriteFailure;
    QString m_recordWriteNotice;
    QString m_recordReadNotice;
    // Items whose earlier registration the creation list could not settle, with what they hold.
    QHash<QUuid, QJMediaKind> m_undecidedRegistrations;
    // The lost registrations being looked for, and the items waiting for each verdict.
    LostReplySearch m_lostReplies{[this](const QString &account, const SentRegistration &registration,
                                         const RegisteredCreationSearch::Look &look) {
        settleLostReply(account, registration, look);
    }};
    QList<QPair<QUuid, UnsettledRegistrations::Entry>> m_lostReplyItems;
    std::optional<QDateTime> m_activeUploadStartedAt;
    int m_adaptiveConcurrentUploads = 0;
    // When a summary last counted the duplicates (none yet: all count), and those marked in
    // that very moment.
    QDateTime m_duplicatesToldUntil;
    QSet<QUuid> m_duplicatesToldAtTheEdge;

    std::optional<QUrl> m_selectedFolderURL;
    QString m_selectedFolderPath = QStringLiteral("Belum ada folder dipilih");

    std::optional<RetryUploadConfiguration> m_lastUploadConfiguration;
    // The run's cancellation; set while a run may be going.
    std::optional<CancellationToken> m_uploadTask;
    // The run itself, so a retry can hand it an item it had already taken.
    std::weak_ptr<RunContext> m_run;
    std::unique_ptr<ProcessActivity> m_uploadBackgroundActivity;
    std::optional<FolderScan> m_folderScan;
    QSet<QUuid> m_activeFileDiscoverySessionIDs;
    // Paths announced and not queued yet, each with the discovery that expects it; a path that
    // several discoveries expect lists them all in `m_pathsExpectedByMore` (its own entry then
    // names any one). A queued path leaves both in one look-up each, whatever the discoveries.
    QHash<QString, QUuid> m_expectedPaths;
    QHash<QString, QList<QUuid>> m_pathsExpectedByMore;
    QSet<QUuid> m_fingerprintingItemIDs;
    QList<PendingFingerprint> m_pendingFingerprints;
    qsizetype m_pendingFingerprintOffset = 0;
    // Nothing taken since the preparation queue was last empty: its first item goes alone.
    bool m_pendingFingerprintsFresh = true;
    std::chrono::milliseconds m_handOverInterval{100};
    QElapsedTimer m_guiClock;
    qint64 m_guiStepWallNs = 0;
    qint64 m_guiStepCpuNs = 0;
    qint64 m_guiStepLengthNs = 0;
    TimeBudget m_guiStep;
    std::optional<CancellationToken> m_fingerprintPreparationTask;
    std::optional<AutoUploadConfiguration> m_autoUploadConfiguration;
    bool m_autoUploadArmed = false;
    bool m_autoUploadStartScheduled = false;
    AutoIntakeBacklog m_autoIntake;
    bool m_autoIntakeFollowScheduled = false;
    QString m_foundFilesBackMessage;
    // The photos it speaks of that are still in the stored list.
    QSet<QString> m_foundFilesBack;

    UploadClientFactory m_uploadClientFactory;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
