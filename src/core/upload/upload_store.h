#pragma once

#include "core/common/change_coalescer.h"

#include "core/common/cancellation_token.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/lumora/canopy.h"
#include "core/lumora/retry_upload_configuration.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_options.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

class ProcessActivity;
class UploadClient;

// The options of one upload run, and the options captured when the automatic upload is armed.
struct UploadRunOptions
{
    Canopy tree;
    qint64 price = 0;
    QString accessToken;
    std::optional<QString> currencyID;
    QString description;
    bool usePhotoDate = true;
    QDateTime originalDate;
    int maxDimension = 0;
    int jpegQuality = 0;
    std::optional<QUrl> lutURL;
    std::optional<QByteArray> lutData;
    std::optional<TrovaraCustomLUTSettings> developSettings;
    std::optional<TrovaraWatermarkSettings> watermark;
    QJMediaKind mediaKind = QJMediaKind::photo;
    bool autoRotateVideo = false;
    QJVideoResizeProfile videoResizeProfile = QJVideoResizeProfile::original;
    int videoMaxDimension = 1920;
};
using AutoUploadConfiguration = UploadRunOptions;

// The upload queue and its records: queue items, the upload run with its batches and adaptive
// concurrency, background fingerprinting, the per-account records, the automatic upload, retry
// requests and the dashboard list. The coordinator creates the one instance at start-up; code
// without an injected store reaches it through `shared()`. Main thread only.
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
    const QList<UploadItem> &items() const { return m_items; }
    const QList<UploadItem> &dashboardItems() const { return m_dashboardItems; }
    bool retryRequested() const { return m_retryRequested; }
    const QList<UploadHistoryEntry> &uploadHistory() const { return m_uploadHistory; }
    bool isPreparingUpload() const { return m_isPreparingUpload; }
    int uploadPreparationTotal() const { return m_uploadPreparationTotal; }
    const QString &uploadPreparationMediaTitle() const { return m_uploadPreparationMediaTitle; }
    const std::optional<QDateTime> &uploadPreparationStartedAt() const { return m_uploadPreparationStartedAt; }
    bool isUploading() const { return m_isUploading; }
    bool isDiscoveringFiles() const { return m_isDiscoveringFiles; }
    int expectedTotalCount() const { return m_expectedTotalCount; }
    const QString &statusMessage() const { return m_statusMessage; }
    const std::optional<QDateTime> &activeUploadStartedAt() const { return m_activeUploadStartedAt; }
    double overallUploadProgress() const { return m_overallUploadProgress; }
    double uploadSpeedMbps() const { return m_uploadSpeedMbps; }
    int adaptiveConcurrentUploads() const { return m_adaptiveConcurrentUploads; }
    const std::optional<QUrl> &selectedFolderURL() const { return m_selectedFolderURL; }
    const QString &selectedFolderPath() const { return m_selectedFolderPath; }
    const std::optional<RetryUploadConfiguration> &lastUploadConfiguration() const { return m_lastUploadConfiguration; }
    const QString &activeRemoteAccountID() const { return m_activeRemoteAccountID; }

    void setStatusMessage(const QString &message);

    // ---- counts over `items`
    int pendingCount() const { return countStatus(UploadStatus::pending); }
    int uploadingCount() const { return countStatus(UploadStatus::uploading); }
    int completedCount() const { return countStatus(UploadStatus::completed); }
    int failedCount() const { return countStatus(UploadStatus::failed); }
    int duplicateCount() const { return countStatus(UploadStatus::duplicate); }
    int totalCount() const { return int(m_items.size()); }

    // ---- folder choice and queue edits
    void setSelectedFolder(const QUrl &url);
    void clearSelectedFolder();
    // Refused for an item passed as preparing or uploading.
    void remove(const UploadItem &item);
    void beginUploadPreparation(int total, const QString &mediaTitle);

    // Saves pending records, disarms the automatic upload, cancels the run and the fingerprint
    // work and ends the process activity.
    void stopForApplicationTermination();

    // ---- adding files
    // Queues each regular file not yet queued, in file-name order, 30 at a time; returns at once.
    void addFiles(const QList<QUrl> &urls);
    // Queues the files in one batch; resolves once they are in `items`.
    QCoro::Task<> addFilesBatch(QList<QUrl> urls);
    QUuid beginFileDiscovery();
    void registerExpectedFiles(const QList<QUrl> &urls, const QUuid &discoveryID);
    void finishFileDiscovery(const QUuid &discoveryID);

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

    // The concurrency limit for the next batch: down by 2 after a transient failure, after failures
    // in 35 % of the batch (at least 2) or a slowdown below 0.88; unchanged after fewer failures;
    // up by 2 after a speed-up of 1.08 or more, else up by 1. Kept within 2...10.
    static int adaptedConcurrencyLimit(int limit, qsizetype batchSize, const QStringList &failureMessages,
                                       double batchSpeed, double lastBatchSpeed, bool noSpeedYet);

    // The client each run uploads through (one per run). The default talks to Lumora.
    using UploadClientFactory = std::function<std::shared_ptr<UploadClient>()>;
    void setUploadClientFactory(UploadClientFactory factory);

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
    static QString normalizedRecapFilename(const QString &fileName);

    // ---- records
    const AccountStringMaps &uploadedFingerprintsByAccount() const { return m_uploadedFingerprintsByAccount; }
    const AccountStringMaps &remoteOriginalPathByAccount() const { return m_remoteOriginalPathByAccount; }
    const AccountCanopyMetadata &uploadedCanopyMetadataByAccount() const { return m_uploadedCanopyMetadataByAccount; }
    // Blocks until every record write handed to the writer has reached the disk (or failed).
    void waitForPendingRecordWrites();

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
    struct FileEntry
    {
        QString path;
        QString fileName;
        qint64 fileSize = 0;
    };
    struct ProgressEntry
    {
        QUuid id;
        qint64 fileSize = 0;
    };
    enum class AddingMode { list, batch };

    static bool isFinished(UploadStatus status)
    {
        return status == UploadStatus::completed || status == UploadStatus::failed || status == UploadStatus::duplicate;
    }
    int countStatus(UploadStatus status) const;
    qsizetype indexOf(const QUuid &id) const;
    bool hasPendingItem() const;
    void markChanged();
    void publishItems();
    void setItems(QList<UploadItem> items);
    void setIsUploading(bool value);
    void setIsDiscoveringFiles(bool value);
    void setIsPreparingUpload(bool value);
    void setExpectedTotalCount(int value);
    void recomputeExpectedTotalCount();
    void setDashboardItems(QList<UploadItem> items);
    void rebuildPathIndex();

    // Adding files.
    static QCoro::Task<> addFilesTask(QPointer<UploadStore> self, QUuid sessionID, QList<QUrl> urls);
    static QCoro::Task<> addFilesBatchTask(QPointer<UploadStore> self, QList<QUrl> urls);
    static QList<FileEntry> readFileEntries(const QStringList &paths);
    void registerExpectedPaths(const QStringList &paths, const QUuid &discoveryID);
    void queueEntries(const QList<FileEntry> &entries, AddingMode mode);
    void resolveExpectedPathsForQueuedItems(const QList<UploadItem> &queued);

    // Fingerprints.
    void startFingerprintPreparationInBackground(const QList<QUuid> &ids);
    void startFingerprintPreparationTask();
    static QCoro::Task<> fingerprintPreparationTask(QPointer<UploadStore> self, CancellationToken token);
    static QCoro::Task<> resolveFingerprints(QPointer<UploadStore> self, QList<QUuid> slice);
    void applyFingerprintResults(const QList<QPair<QUuid, QString>> &results);

    // The run.
    void setInFlight(const QUuid &id, UploadStatus status, double progress);
    void beginRun(const std::optional<QSet<QUuid>> &retryOnlyIDs, const UploadRunOptions &options,
                  const QList<UploadItem> &firstItems);
    QList<qsizetype> pendingInQueueOrder(const std::function<bool(const UploadItem &)> &filter) const;
    static QCoro::Task<> runUpload(QPointer<UploadStore> self, std::shared_ptr<RunContext> context);
    static QCoro::Task<QList<ConcurrentUploadResult>> uploadBatch(QPointer<UploadStore> self,
                                                                   std::shared_ptr<RunContext> context,
                                                                   QList<UploadItem> batch, int startCount);
    static QCoro::Task<ConcurrentUploadResult> uploadItem(QPointer<UploadStore> self,
                                                          std::shared_ptr<RunContext> context, UploadItem item,
                                                          bool startedByRun);
    void applyUploadProgress(const std::shared_ptr<RunContext> &context, const QUuid &id, double fraction,
                             const QString &step);
    void refreshConcurrentUploadProgress(const QList<ProgressEntry> &pending);
    void finishRun(const std::shared_ptr<RunContext> &context, bool cancelled);
    void finishRunWithNothingToUpload();
    void endProcessActivity();

    // Records.
    void loadRecords();
    void persistSuccessfulUploadMetadataIfNeeded(bool force);
    void saveUploadHistory();
    void recordWriteFailed(int pendingCount);
    void setCanopyMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record);
    void archiveTerminalItemsForDashboard(const QList<UploadItem> &items);

    // Automatic upload.
    void scheduleAutoUploadIfNeeded();
    void startAutoUploadIfNeeded();

    // Published.
    QList<UploadItem> m_items;
    QList<UploadItem> m_dashboardItems;
    bool m_retryRequested = false;
    QSet<QUuid> m_retryItemIDs;
    QList<UploadHistoryEntry> m_uploadHistory;
    bool m_isPreparingUpload = false;
    int m_uploadPreparationTotal = 0;
    QString m_uploadPreparationMediaTitle = QStringLiteral("Foto");
    std::optional<QDateTime> m_uploadPreparationStartedAt;
    bool m_isUploading = false;
    bool m_isDiscoveringFiles = false;
    int m_expectedTotalCount = 0;
    QString m_statusMessage = QStringLiteral("Siap untuk upload");
    std::optional<QDateTime> m_activeUploadStartedAt;
    double m_overallUploadProgress = 0;
    double m_uploadSpeedMbps = 0;
    int m_adaptiveConcurrentUploads = 0;

    // Progress bookkeeping of the run.
    std::optional<QDateTime> m_lastProgressSampleAt;
    double m_lastProgressSampleValue = 0;
    double m_lastUIProgressPublishUptime = 0;
    QHash<QUuid, double> m_activeUploadProgressByID;
    int m_activeUploadFinishedCount = 0;
    QDateTime m_activeUploadLastSampleAt;
    double m_activeUploadLastSampleBytes = 0;

    std::optional<QUrl> m_selectedFolderURL;
    QString m_selectedFolderPath = QStringLiteral("Belum ada folder dipilih");

    std::optional<RetryUploadConfiguration> m_lastUploadConfiguration;
    // The run's cancellation; set while a run may be going.
    std::optional<CancellationToken> m_uploadTask;
    std::unique_ptr<ProcessActivity> m_uploadBackgroundActivity;
    QSet<QUuid> m_activeFileDiscoverySessionIDs;
    QSet<QString> m_expectedPathsNotYetQueued;
    QHash<QUuid, QSet<QString>> m_expectedPathsByDiscovery;
    QSet<QUuid> m_fingerprintingItemIDs;
    QList<QUuid> m_pendingFingerprintIDs;
    qsizetype m_pendingFingerprintOffset = 0;
    std::optional<CancellationToken> m_fingerprintPreparationTask;
    std::optional<AutoUploadConfiguration> m_autoUploadConfiguration;
    bool m_autoUploadArmed = false;
    bool m_autoUploadStartScheduled = false;

    AccountStringMaps m_uploadedFingerprintsByAccount;
    AccountStringMaps m_remoteOriginalPathByAccount;
    AccountCanopyMetadata m_uploadedCanopyMetadataByAccount;
    int m_pendingSuccessfulMetadataPersistenceCount = 0;
    QString m_activeRemoteAccountID = defaultAccountID;

    // Every queued path, so a batch is checked against the queue without a walk over it.
    QSet<QString> m_queuedPaths;
    UploadClientFactory m_uploadClientFactory;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
    UploadRecordWriter m_recordWriter;
};

} // namespace trovara
