#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"
#include "core/drive/google_drive_records.h"
#include "core/hires/hi_res_media_metadata.h"
#include "core/hires/hi_res_request.h"
#include "core/hires/hi_res_upload_error.h"
#include "core/hires/lumora_hi_res_discovery_service.h"
#include "core/hires/lumora_hi_res_transport.h"
#include "core/upload/upload_records.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

class GoogleDriveService;
class SessionStore;
class UploadStore;

class CoalescedSave;
class LUTManager;
class UserDefaults;
class WatermarkManager;

// What the hi-res engine asks of the rest of the program, behind one seam so tests can stand in
// for it. The defaults reach the live session and upload stores, the LUT library, the watermark
// settings and the user defaults.
struct HiResMonitorEnvironment
{
    // The Lumora bearer token of the session, as stored; none when signed out.
    std::function<std::optional<QString>()> accessToken;
    // The signed-in account's remote identifier.
    std::function<std::optional<QString>()> remoteAccountID;

    // The upload records: none of them answers when there is no upload store.
    std::function<void(const std::optional<QString> &remoteID)> setActiveRemoteAccountID;
    std::function<std::optional<QString>(const QString &remoteID)> findOriginalFile;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &remoteID)> canopyMetadataForRemoteID;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &path)> canopyMetadataForOriginalPath;

    // The Drive folder of originals: its image files (all levels) and the download of one of them
    // to a temporary file, which the caller deletes. Failures carry their description.
    std::function<QCoro::Task<Result<QList<GoogleDriveIndexFile>, QString>>(QString folderID)> listDriveOriginals;
    std::function<QCoro::Task<Result<QString, QString>>(GoogleDriveIndexFile file)> downloadDriveOriginal;

    LUTManager *luts = nullptr;
    WatermarkManager *watermarks = nullptr;
    UserDefaults *defaults = nullptr;

    std::chrono::milliseconds requestSaveDelay{300};
    std::chrono::milliseconds ledgerSaveDelay{200};

    // The live stores of this program.
    static HiResMonitorEnvironment live();
    // The given stores, asked for at every use (each may be gone by then).
    static HiResMonitorEnvironment forStores(std::function<SessionStore *()> sessionStore,
                                             std::function<UploadStore *()> uploadStore,
                                             std::function<GoogleDriveService *()> driveService);
};

// The hi-res monitor: Lumora's hi-res requests, their originals and their delivery. It polls
// Lumora while switched on, merges what it finds into one request list, matches every open request
// with its original (the local originals folder, earlier uploads, the Drive originals folder or a
// file picked by hand), sends matched originals through the resend protocol and waits until Lumora
// confirms them. Requests, a 24-hour ledger of delivered content and the settings persist.
// The coordinator makes the one instance; `shared()` reaches it. Main thread; nothing here throws:
// operations report through the requests' messages and `statusMessage`.
class HiResMonitorStore : public QObject
{
    Q_OBJECT
public:
    using Status = HiResRequest::Status;

    static inline const QString enabledKey = QStringLiteral("Trovara.hiResMonitor.enabled.v3");
    static inline const QString intervalKey = QStringLiteral("Trovara.hiResMonitor.interval.v3");
    static inline const QString lutEnabledKey = QStringLiteral("Trovara.hiRes.lutEnabled.v1");
    static inline const QString watermarkEnabledKey = QStringLiteral("Trovara.hiRes.watermarkEnabled.v1");
    static inline const QString originalFolderBookmarkKey = QStringLiteral("Trovara.hiRes.originalFolderBookmark.v1");
    static inline const QString driveOriginalFolderIDKey = QStringLiteral("Trovara.hiRes.driveOriginalFolderID.v1");
    static inline const QString driveOriginalFolderNameKey = QStringLiteral("Trovara.hiRes.driveOriginalFolderName.v1");
    static inline const QString dismissedContentIDsKey = QStringLiteral("Trovara.hiRes.dismissedContentIDs.v1");
    static inline const QString requestsKey = QStringLiteral("Trovara.hiRes.requests.v2");
    static inline const QString completedLedgerKey = QStringLiteral("Trovara.hiRes.completedContentLedger.v1");

    // What a check that found no Lumora session leaves in the status line.
    static inline const QString loginRequiredMessage = QStringLiteral(
        "Login Lumora diperlukan untuk menerima permintaan Hi-Res otomatis");

    static constexpr qint64 historyWindowSeconds = 86'400;
    static constexpr int maximumLedgerEntries = 10'000;
    static constexpr int maximumDismissedContentIDs = 2'000;
    static constexpr int verificationChecksPerCycle = 10;

    // Reads the settings and the stored requests and ledger, repairs requests left in flight, prunes
    // and starts the 900 s clean-up; polling starts only with `start()`.
    explicit HiResMonitorStore(HiResMonitorEnvironment environment = HiResMonitorEnvironment::live(),
                               QObject *parent = nullptr);
    // Cancels every task; a pending ledger save is dropped, the request list is left as saved.
    ~HiResMonitorStore() override;

    // The live store; one is made on first use when none exists.
    static HiResMonitorStore &shared();

    // ---- published state
    const QList<HiResRequest> &requests() const { return m_requests; }
    qint64 requestsRevision() const { return m_requestsRevision; }
    bool isEnabled() const { return m_isEnabled; }
    qint64 pollingIntervalSeconds() const { return m_pollingIntervalSeconds; }
    const std::optional<QDateTime> &lastCheckedAt() const { return m_lastCheckedAt; }
    const QString &statusMessage() const { return m_statusMessage; }
    // The status line says a send is held back and waits for the photographer.
    bool statusReportsHold() const { return m_statusReportsHold; }
    bool endpointConfigured() const { return m_endpointConfigured; }
    const std::optional<QUrl> &originalFolderURL() const { return m_originalFolderURL; }
    const QString &driveOriginalFolderID() const { return m_driveOriginalFolderID; }
    const QString &driveOriginalFolderName() const { return m_driveOriginalFolderName; }
    bool isIndexingDriveOriginals() const { return m_isIndexingDriveOriginals; }
    // The image files of the Drive folder of originals, by name, for the photo-name search.
    const QList<GoogleDriveIndexFile> &driveOriginalFilesForSearch() const { return m_driveOriginalFilesForSearch; }
    const QHash<QString, QString> &matchedOriginalPaths() const { return m_matchedOriginalPaths; }
    bool isIndexingOriginalFolder() const { return m_isIndexingOriginalFolder; }
    bool isSending() const { return m_isSending; }
    qint64 discoveredCount() const { return m_discoveredCount; }
    bool applyLUTToHiRes() const { return m_applyLUTToHiRes; }
    bool applyWatermarkToHiRes() const { return m_applyWatermarkToHiRes; }

    // Each writes its user-defaults key; none starts or stops polling (the screen calls restart()).
    void setEnabled(bool enabled);
    // Stored as given; the allowed intervals are enforced when the store is made.
    void setPollingIntervalSeconds(qint64 seconds);
    // On only while the LUT library has a selected LUT.
    void setApplyLUTToHiRes(bool on);
    void setApplyWatermarkToHiRes(bool on);

    // ---- derived
    qint64 requestCount() const;
    qint64 pendingCount() const;
    qint64 failedCount() const;
    qint64 completedCount() const;
    qint64 unsentRequestCount() const;
    qint64 failedMatchedCount() const;
    // Every request, newest request first.
    QList<HiResRequest> historyRequests();
    // Open requests and those completed within the last 24 hours, latest completion first.
    QList<HiResRequest> matchingRequests();
    QList<HiResRequest> visibleQueueRequests() { return historyRequests(); }

    // ---- the monitor
    // Stops what polls, then polls (a check at once, then every interval) when switched on.
    void start();
    void stop();
    // Starts polling only when switched on and not polling yet.
    void ensureStarted();
    void restart() { start(); }
    // Cancels every task but the clean-up, fails the requests in flight and writes pending saves.
    void stopForApplicationTermination();
    bool isPolling() const { return m_pollingToken.has_value(); }

    // One poll of Lumora, merged into the requests; never fails (failures end in statusMessage).
    QCoro::Task<> performDiscoveryCheck();

    // ---- sending
    void scheduleSend(const QString &requestID);
    // The whole send of one request; reports only through the request and `statusMessage`.
    QCoro::Task<> send(QString requestID);
    void scheduleVerification(const QString &requestID);
    // One cycle of up to ten checks; true once Lumora no longer waits for the content.
    QCoro::Task<Result<bool, HiResUploadError>> verifyUntilReady(QString contentID, QString accessToken, QString requestID,
                                                                  CancellationToken cancel);
    bool isSendRunning(const QString &requestID) const { return m_sendTasks.contains(requestID); }
    bool isVerifying(const QString &requestID) const { return m_verificationTasks.contains(requestID); }

    // The one change of a request's status; keeps completion time, ledger, isSending and the save.
    void update(const QString &requestID, Status status, const QString &message,
                const std::optional<QString> &remoteUploadURL = std::nullopt,
                const std::optional<qint64> &bytesUploaded = std::nullopt);

    // ---- the photographer's commands
    void sendMatchedRequest(const QString &requestID);
    void retry(const QString &requestID);
    void retryAllPending();
    QCoro::Task<> retryAllUnsentMatched();
    QCoro::Task<> retryAllFailedMatched();
    void sendContentIDForTest(const QString &contentID);
    // Pairs picked files with requests (the selected rows first, then by file name); returns the
    // ids that received a file.
    QStringList assignManualOriginalFiles(const QList<QUrl> &files, const QStringList &targetRequestIDs);
    void attachManualOriginal(const QUrl &file, const QString &requestID);

    // ---- history
    void pruneExpiredCompletedHistory(const QDateTime &now);
    void clearCompletedHistory();
    void clearHistory() { clearCompletedHistory(); }
    void deleteHistoryRequest(const QString &requestID);
    const QHash<QString, QDateTime> &completedContentLedger() const { return m_completedContentLedger; }
    const QSet<QString> &suppressedContentIDs() const { return m_suppressedContentIDs; }

    // ---- originals
    void setOriginalFolder(const QUrl &folder);
    void clearOriginalFolder();
    QCoro::Task<> rebuildOriginalFolderIndex(bool force);
    // Re-matches the open requests; returns the ids whose automatic send should start now.
    QStringList refreshMatchedOriginals(bool autoSendEligibleRequests);
    std::optional<QString> matchingPath(const HiResRequest &request) const;
    std::optional<QString> selectedFolderMatchPath(const HiResRequest &request) const;
    std::optional<QUrl> resolveAutomaticOriginal(const HiResRequest &request) const;
    std::optional<QString> findOriginal(const HiResDiscoveryItem &item) const;
    std::optional<GoogleDriveIndexFile> driveFileMatch(const HiResRequest &request) const;
    // Lists the folder's image files (downloaded only when a send needs one) and sends what they match.
    void setDriveOriginalFolder(const QString &id, const QString &name);
    void clearDriveOriginalFolder();
    const std::optional<QDateTime> &lastOriginalFolderIndexScan() const { return m_lastOriginalFolderIndexScan; }
    const QHash<QString, QString> &originalFolderFileIndex() const { return m_originalFolderFileIndex; }

    // ---- discovery helpers
    static bool isMeaningfulEventName(const QString &name);
    HiResDiscoveryItem enrichingEventMetadata(const HiResDiscoveryItem &item,
                                              const std::optional<HiResRequest> &existingRequest) const;
    static bool isRecoverableOriginalMatchFailure(const HiResRequest &request);

    // ---- persistence
    // Raises `requestsRevision` and schedules the coalesced write of the list.
    void saveRequests();
    void saveCompletedContentLedger();
    static std::optional<QByteArray> encodedRequestSnapshot(const QList<HiResRequest> &requests);
    // Writes both pending saves now (the quit path does this itself).
    void flushPendingSaves();
    // Blocks until both saves are on disk (for tools and tests).
    void waitForPendingSaves();

    LumoraHiResDiscoveryService &discovery() { return m_discovery; }
    LumoraHiResTransport &transport() { return m_transport; }

Q_SIGNALS:
    // Any published value changed; coalesced to one emission per event-loop turn.
    void changed();
    // The request list was saved (`requestsRevision` moved).
    void requestsRevisionChanged(qint64 revision);

private:
    struct FolderScan
    {
        QString path;
        QFuture<QHash<QString, QString>> future;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    // Construction.
    void loadSettings();
    bool loadLedger();
    bool loadRequests();
    bool repairLoadedRequests();
    void restoreHandPickedOriginals();

    // Published setters.
    void setStatusMessage(const QString &message, bool reportsHold = false);
    void setHoldStatusMessage(const QString &message) { setStatusMessage(message, true); }
    void setIsSending(bool sending);
    void setIndexingOriginalFolder(bool indexing);
    void setIndexingDriveOriginals(bool indexing);
    void setMatchedOriginalPaths(QHash<QString, QString> paths);
    void setEndpointConfigured();
    void recomputeIsSending();
    void markChanged() { m_changes.mark(); }

    int indexOf(const QString &requestID) const;
    bool anyInFlight() const;
    void refreshDerivedRequestCachesIfNeeded();
    void rememberCompletedContentIDs(const QList<HiResRequest> &requests);
    void closeHandPickedAccess(const QString &requestID);
    QString standardFolderPath() const;
    std::optional<QString> uploadRecordOriginal(const QString &contentID) const;
    std::optional<QString> accessToken() const;
    void syncUploadStoreAccount() const;
    void writeDismissedContentIDs();
    // Puts the requests on the way in one go: each to preparing with `requestMessage`, then sends.
    void sendAll(const QStringList &ids, const QString &requestMessage, const QString &status);
    // With an originals folder: scans it again and re-matches, starting no send.
    QCoro::Task<> rematchWithFreshFolderIndex();
    static bool fileExists(const QString &path);

    // Tasks; each holds the store through a QPointer and checks it after every suspension.
    using RequestTask = QCoro::Task<> (*)(QPointer<HiResMonitorStore>, QString, CancellationToken);
    // One task per request id in `tasks`; a second start for the same id is ignored.
    void startRequestTask(QHash<QString, CancellationToken> &tasks, const QString &requestID, RequestTask body);
    void forgetRequestTask(QHash<QString, CancellationToken> &tasks, const QString &requestID, const CancellationToken &token);
    static QCoro::Task<> pollingLoop(QPointer<HiResMonitorStore> self, CancellationToken token);
    static QCoro::Task<> historyCleanupLoop(QPointer<HiResMonitorStore> self, CancellationToken token);
    static QCoro::Task<> sendTaskBody(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token);
    static QCoro::Task<> verificationTaskBody(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token);
    static QCoro::Task<> folderChoiceTask(QPointer<HiResMonitorStore> self);
    static QCoro::Task<> driveListingTask(QPointer<HiResMonitorStore> self, QString folderID, quint64 generation);
    static QCoro::Task<> sendPipeline(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token);
    // From reading the original to Lumora's confirmation; the caller records a failure.
    static QCoro::Task<Result<void, HiResUploadError>> deliver(QPointer<HiResMonitorStore> self, QString requestID,
                                                               HiResRequest request, QUrl original,
                                                               std::optional<HiResFileStamp> stamp, QString bearer,
                                                               CancellationToken token);

    HiResMonitorEnvironment m_env;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};

    // Published.
    QList<HiResRequest> m_requests;
    qint64 m_requestsRevision = 0;
    bool m_isEnabled = false;
    qint64 m_pollingIntervalSeconds = 60;
    std::optional<QDateTime> m_lastCheckedAt;
    QString m_statusMessage = QStringLiteral("Menunggu permintaan Hi-Res Lumora");
    bool m_statusReportsHold = false;
    bool m_endpointConfigured = false;
    std::optional<QUrl> m_originalFolderURL;
    QString m_driveOriginalFolderID;
    QString m_driveOriginalFolderName;
    bool m_isIndexingDriveOriginals = false;
    QList<GoogleDriveIndexFile> m_driveOriginalFilesForSearch;
    QHash<QString, QString> m_matchedOriginalPaths;
    bool m_isIndexingOriginalFolder = false;
    bool m_isSending = false;
    qint64 m_discoveredCount = 0;
    bool m_applyLUTToHiRes = false;
    bool m_applyWatermarkToHiRes = false;

    // Private.
    QList<HiResRequest> m_cachedHistoryRequests;
    QList<HiResRequest> m_cachedMatchingBaseRequests;
    qint64 m_derivedRequestsCacheRevision = -1;
    QHash<QString, QDateTime> m_completedContentLedger;
    QSet<QString> m_suppressedContentIDs;
    QSet<QString> m_activeSendIDs;
    QSet<QString> m_manuallyApprovedSendIDs;
    QHash<QString, QUrl> m_manuallyScopedOriginals;
    QHash<QString, QString> m_originalFolderFileIndex;
    std::optional<QString> m_indexedOriginalFolderPath;
    std::optional<QDateTime> m_lastOriginalFolderIndexScan;
    std::optional<FolderScan> m_folderIndexTask;
    QHash<QString, GoogleDriveIndexFile> m_driveOriginalIndex;
    // Raised by every choice and clearing of the Drive folder: a listing applies only under its own.
    quint64 m_driveListingGeneration = 0;

    std::optional<CancellationToken> m_pollingToken;
    CancellationToken m_historyCleanupToken;
    QHash<QString, CancellationToken> m_verificationTasks;
    QHash<QString, CancellationToken> m_sendTasks;

    LumoraHiResTransport m_transport;
    LumoraHiResDiscoveryService m_discovery;
    std::unique_ptr<CoalescedSave> m_requestSave;
    std::unique_ptr<CoalescedSave> m_ledgerSave;
};

} // namespace trovara
