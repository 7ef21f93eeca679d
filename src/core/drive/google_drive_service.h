#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"
#include "core/common/http_client.h"
#include "core/drive/google_drive_adaptive_limit.h"
#include "core/drive/google_drive_error.h"
#include "core/drive/google_drive_files.h"
#include "core/drive/google_drive_records.h"
#include "core/drive/google_drive_upload_wire.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/session/keychain_item_writer.h"
#include "core/session/keychain_service.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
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

class GoogleDriveLoopbackServer;
class LUTManager;
class TaskGroupSignals;
class UserDefaults;
class WatermarkManager;

// Where the Google side talks to, the deployment's OAuth values as the information file gives them
// (checked by the service), and the time limits of its requests.
struct GoogleDriveConfiguration
{
    QString oauthClientIDText;
    QString oauthTokenBrokerURLText;
    QUrl accountsURL;
    QUrl openIdURL;
    QUrl driveApiURL;
    QUrl uploadURL;
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds downloadTimeout = std::chrono::seconds(120);
    std::chrono::milliseconds loginWaitTimeout = std::chrono::seconds(300);
    std::chrono::milliseconds callbackReceiveDeadline = std::chrono::seconds(10);
    // How long changes to the resumable sessions gather before one keyring write takes them all. A
    // crash within it loses only the sessions opened in it: their files start again from the first
    // byte under a new session (the duplicate check keeps a finished one from going up twice).
    std::chrono::milliseconds sessionSaveDelay = std::chrono::milliseconds(500);

    // The information-file keys and peer addresses of this run (environment, else built-in).
    static GoogleDriveConfiguration fromEnvironment();
};

// The one Google Drive object: the Google session (sign-in through the system browser, tokens in
// the keyring, refresh through the token broker), the Drive folders, the destination folder and its
// link sharing, the originals index, and the settings and state of the Drive upload queue. The
// coordinator makes the one instance; `shared()` reaches it. Main thread; nothing here throws:
// operations the screens call report through `statusMessage` or return a `DriveResult`.
class GoogleDriveService : public QObject
{
    Q_OBJECT
public:
    // One Drive transfer in flight.
    struct ActiveUploadMetric
    {
        QString fileName;
        qint64 totalBytes = 0;
        qint64 bytesSent = 0;
        double bytesPerSecond = 0;
    };

    static inline const QString tokensKeychainKey = QStringLiteral("GoogleDrive.oauth.tokens.v1");
    static inline const QString resumableSessionsKeychainKey = QStringLiteral("Trovara.GoogleDrive.resumableSessions.v1");
    static inline const QString clientSecretKeychainKey = QStringLiteral("Trovara.GoogleDrive.clientSecret.v1");
    static inline const QString clientIDKey = QStringLiteral("Trovara.GoogleDrive.clientID.v1");
    static inline const QString clientIDMismatchKey = QStringLiteral("Trovara.GoogleDrive.clientIDMismatch.v1");
    static inline const QString accountEmailKey = QStringLiteral("Trovara.GoogleDrive.accountEmail.v1");
    static inline const QString destinationFolderIDKey = QStringLiteral("Trovara.GoogleDrive.destinationFolderID.v1");
    static inline const QString destinationFolderNameKey = QStringLiteral("Trovara.GoogleDrive.destinationFolderName.v1");
    static inline const QString sourcePathKey = QStringLiteral("Trovara.GoogleDrive.sourcePath.v1");
    static inline const QString sourceBookmarkKey = QStringLiteral("Trovara.GoogleDrive.sourceBookmark.v1");
    static inline const QString cameraDetectionEnabledKey = QStringLiteral("Trovara.GoogleDrive.cameraDetectionEnabled.v1");
    static inline const QString autoUploadEnabledKey = QStringLiteral("Trovara.GoogleDrive.autoUploadEnabled.v1");
    static inline const QString compressionEnabledKey = QStringLiteral("Trovara.GoogleDrive.photoCompression.enabled.v1");
    static inline const QString compressionTargetKey = QStringLiteral("Trovara.GoogleDrive.photoCompression.targetMB.v1");
    static inline const QString uploadedFingerprintsKey = QStringLiteral("Trovara.GoogleDrive.uploadedFingerprints.v1");

    static inline const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
    // Google issues the identifiers of its OAuth clients under this domain suffix.
    static inline const QString googleClientIDSuffix = QStringLiteral(".apps.googleusercontent.com");
    static constexpr qint64 indexDownloadLimit = 157'286'400;

    // Reads the settings and the saved Google session; starts no timer, task or request.
    explicit GoogleDriveService(KeychainService keychain = KeychainService(),
                                GoogleDriveConfiguration configuration = GoogleDriveConfiguration::fromEnvironment(),
                                UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~GoogleDriveService() override;

    // The live service, or null; never keeps it alive.
    static GoogleDriveService *shared();

    // ---- configuration
    // The information file's client identifier when it has Google's form, else empty.
    static QString validatedClientID(const QString &text);
    // The information file's broker address when it is an https address with a host.
    static std::optional<QUrl> validatedBrokerURL(const QString &text);
    const QString &bundledOAuthClientID() const { return m_bundledOAuthClientID; }
    const std::optional<QUrl> &bundledOAuthTokenBrokerURL() const { return m_bundledOAuthTokenBrokerURL; }
    bool isOAuthConfigured() const;

    // ---- published state: session and sign-in
    const QString &oauthClientID() const { return m_oauthClientID; }
    void setOAuthClientID(const QString &clientID);
    bool isConnected() const { return m_isConnected; }
    bool requiresOAuthReconnect() const { return m_requiresOAuthReconnect; }
    const QString &accountEmail() const { return m_accountEmail; }
    bool isBusy() const { return m_isBusy; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    const QString &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &message);

    // ---- published state: folders and sharing
    bool isRefreshingFolders() const { return m_isRefreshingFolders; }
    const QList<GoogleDriveFolder> &folders() const { return m_folders; }
    const QString &selectedFolderID() const { return m_selectedFolderID; }
    const QString &selectedFolderName() const { return m_selectedFolderName; }
    const QString &destinationShareAccess() const { return m_destinationShareAccess; }
    const QString &destinationShareRole() const { return m_destinationShareRole; }
    const QString &destinationSharingMessage() const { return m_destinationSharingMessage; }
    void setDestinationSharingMessage(const QString &message);
    bool isLoadingDestinationSharing() const { return m_isLoadingDestinationSharing; }
    bool isApplyingDestinationSharing() const { return m_isApplyingDestinationSharing; }

    // ---- published state: source folder, automation and queue
    const QString &sourceFolderPath() const { return m_sourceFolderPath; }
    int sourceFileCount() const { return m_sourceFileCount; }
    bool isReadingSourceFiles() const { return m_isReadingSourceFiles; }
    bool isQueueUploadStarted() const { return m_isQueueUploadStarted; }
    int sourceUploadedCount() const { return m_sourceUploadedCount; }
    bool isCameraDetectionEnabled() const { return m_isCameraDetectionEnabled; }
    bool isAutoUploadEnabled() const { return m_isAutoUploadEnabled; }
    const QList<GoogleDriveQueueItem> &queue() const { return m_queue; }
    const QString &currentUploadFileName() const { return m_currentUploadFileName; }
    qint64 currentUploadBytesSent() const { return m_currentUploadBytesSent; }
    qint64 currentUploadTotalBytes() const { return m_currentUploadTotalBytes; }
    double currentUploadBytesPerSecond() const { return m_currentUploadBytesPerSecond; }
    int currentUploadConcurrencyLimit() const { return m_currentUploadConcurrencyLimit; }
    int maximumUploadConcurrency() const { return m_maximumUploadConcurrency; }
    bool googleDriveCompressionEnabled() const { return m_googleDriveCompressionEnabled; }
    void setGoogleDriveCompressionEnabled(bool enabled);
    double googleDriveCompressionTargetMB() const { return m_googleDriveCompressionTargetMB; }
    // The target is always 3 MB: any other value is put back to 3.0.
    void setGoogleDriveCompressionTargetMB(double megabytes);
    double currentUploadProgress() const;
    double sourceUploadProgress() const;
    const QSet<QString> &uploadedFingerprints() const { return m_uploadedFingerprints; }
    const QHash<QString, QString> &resumableSessionURLs() const { return m_resumableSessionURLs; }
    // Writes the resumable sessions still waiting for the keyring and waits until they are there
    // (at quit; tools and tests).
    void flushResumableSessions();

    const QHash<QUuid, ActiveUploadMetric> &activeUploadMetrics() const { return m_activeUploadMetrics; }
    const QSet<QString> &pendingFingerprints() const { return m_pendingFingerprints; }
    double smoothedUploadThroughput() const { return m_smoothedUploadThroughput; }
    bool isProcessing() const { return m_processingTask.has_value(); }

    // The machine's cap of parallel Drive uploads, 1 to 6, from its processors and memory.
    static int deviceDerivedUploadConcurrencyCap();
    // A cap other than the machine's (tools and tests); none restores the machine's.
    void setUploadConcurrencyCapOverride(std::optional<int> cap);

    // ---- what the uploads are graded and watermarked with, and where uploaded photos go
    // The managers the Drive switches are read from; shared() when not set. Not owned.
    void setGradingSources(LUTManager *lutManager, WatermarkManager *watermarkManager);
    // Receives every photo (and video) that reached Drive; the bib analysis behind it keeps what it can read.
    void setUploadedPhotoSink(std::function<void(const GoogleDriveUploadedPhoto &)> sink);
    // The watermark for a file on Drive: photos only, and only while watermarks are on for Drive.
    std::optional<TrovaraWatermarkSettings> googleDriveWatermarkSettings(const QString &fileName) const;
    // The item's fingerprint with markers for the watermark and the grading the upload applies.
    static QString effectiveFingerprint(const QString &fingerprint, const std::optional<TrovaraWatermarkSettings> &watermark,
                                        const std::optional<QByteArray> &lutData,
                                        const std::optional<TrovaraCustomLUTSettings> &developSettings);

    // ---- source folder and camera
    // Takes the folder the photographer chose, reads it into the queue in the background and
    // restarts the monitor when automatic upload is on. The screen shows the folder panel.
    void chooseSourceFolder(const QString &path);
    void clearSourceFolderSelection();
    void startCameraDetection();
    // One scan of the watched folder: files whose size and time match the previous scan are queued.
    QCoro::Task<> scanSourceFolder();
    // Queues a photo the camera wrote (the tether notification's file).
    void enqueueCameraImportIfNeeded(const QUrl &url);

    // ---- queue
    // Queues the chosen photos and videos for the current destination. The screen shows the panel.
    void chooseFilesForManualUpload(const QStringList &paths);
    void startQueueUpload();
    void retryUpload(const QUuid &id);
    void retryFailedUploads();
    void assignQueuedFilesWithoutDestination(const QString &destinationID);
    void clearQueue();
    // Starts a queue run when one is allowed and none is running.
    void processQueueIfNeeded();

    // ---- sign-in
    // The whole Google sign-in in the system browser; the outcome is in the published state.
    QCoro::Task<> connect();
    // Ends a sign-in that still waits for Google's redirect.
    void cancelLogin();
    // Forgets the Google account on this computer; nothing is sent to Google.
    void disconnect();

    // ---- session
    // An access token valid for more than 60 s, refreshed through the broker when needed.
    QCoro::Task<DriveResult<QString>> validAccessToken();
    // Refreshes the access token when it expires within 60 s; never fails.
    QCoro::Task<> refreshSessionIfNeeded();
    std::optional<GoogleDriveTokens> loadSavedTokens() const;
    const std::optional<GoogleDriveTokens> &tokens() const { return m_tokens; }
    // `byteCount` secure random bytes as base64url without "=".
    static QString randomURLSafeString(int byteCount);

    // ---- folders
    QCoro::Task<DriveResult<void>> refreshFolders();
    void chooseDestinationFolder(const QString &id);
    void clearDestinationFolderSelection();
    QCoro::Task<DriveResult<void>> createFolder(QString name, std::optional<QString> parentID);

    // ---- sharing of the destination folder
    QCoro::Task<> loadDestinationSharingSettings(std::optional<QString> folderID = std::nullopt);
    QCoro::Task<DriveResult<void>> applyDestinationSharing(QString access, QString role);
    static QString shareRoleLabel(const QString &role);

    // ---- originals index
    QCoro::Task<DriveResult<QList<GoogleDriveIndexFile>>> listImageFilesForIndex(QString folderID, bool recursive);
    // Downloads the image into "TrovaraDriveIndex" in the temporary folder; the caller owns the file.
    QCoro::Task<DriveResult<QUrl>> downloadImageForIndex(GoogleDriveIndexFile file);

    // ---- request conventions
    static std::optional<GoogleDriveError> requireSuccess(const HttpResponse &response);

    // ---- automation and lifetime
    // Resumes the saved source folder, camera standby and folder monitor.
    void startSavedAutomationIfPossible();
    void setAutoUploadEnabled(bool enabled);
    // Stops the folder monitor and camera intake and cancels the Drive tasks.
    void stopForApplicationTermination();

Q_SIGNALS:
    void changed();

private:
    DriveResult<HttpRequest> tokenBrokerRequest(const QString &operation, QHash<QString, QString> parameters) const;
    QCoro::Task<DriveResult<GoogleDriveTokens>> exchangeAuthorizationCode(QString code, QString clientID,
                                                                          QString redirectURI, QString codeVerifier);
    QCoro::Task<DriveResult<QString>> fetchAccountEmail();
    DriveResult<void> storeTokens(const GoogleDriveTokens &tokens);
    // The stored tokens updated from a refresh reply, saved; nothing is saved on any failure.
    DriveResult<GoogleDriveTokens> refreshedTokens(const GoogleDriveTokens &current, const HttpResponse &response);
    void failSignIn(const DriveFailure &failure);
    void endSignIn();
    static QString signInFailureText(const DriveFailure &failure);
    void bringApplicationToFront();

    // A Drive request with a fresh bearer token.
    QCoro::Task<DriveResult<HttpRequest>> authorizedRequest(QByteArray method, QUrl url);
    // Reads a page body and returns the next page's token, if any.
    using PageReader = std::function<DriveResult<std::optional<QString>>(const QByteArray &body)>;
    // Every page of a Drive listing: `query`, then "pageToken" from the second page on. A page token
    // seen before ends the listing with an error instead of reading the same pages forever.
    QCoro::Task<DriveResult<void>> readAllPages(QUrl endpoint, QList<QPair<QString, QString>> query, PageReader read);
    QCoro::Task<DriveResult<QList<QJsonObject>>> listPermissions(QString fileID);
    // Deletes, changes or creates the folder's anyone-with-link permission to match `access`.
    QCoro::Task<DriveResult<void>> changeLinkSharing(QString folder, QString access, QString role);
    QUrl driveURL(const QString &path) const;
    void sortFolders();

    // Source folder, monitor and counts.
    void restoreSourceFolderAccess();
    bool ensureSourceFolderAccess();
    void refreshSourceMetrics();
    void restartMonitor();
    void stopMonitor();
    void enqueueSourceFolderContentsInBackground(const QString &folder);
    QList<GoogleDriveQueueItem>::iterator findItem(const QUuid &id);
    bool hasReadyItem() const;
    bool isQueued(const QString &fingerprint) const;
    // Queues a file for the current destination unless its fingerprint is pending or queued.
    bool enqueueForDestination(const QString &path, const QString &signature, const QString &detail);

    // Queue run.
    QCoro::Task<> drainQueue(CancellationToken cancel);
    QCoro::Task<GoogleDriveUploadBatchResult> processQueuedUpload(GoogleDriveQueueItem item, QString accessToken);
    void applyDriveQueueResult(const GoogleDriveUploadBatchResult &result);
    void adaptConcurrency(const GoogleDriveUploadBatchResult &result);
    void refreshUploadMetricsDisplay(bool force);
    void updateUploadMetrics(const QUuid &id, qint64 bytesSent, double bytesPerSecond);
    void saveUploadedFingerprints();
    int uploadConcurrencyCap() const;

    // Starts the checksums of the next `count` waiting files, so a slot that frees finds them ready.
    void hashAhead(int count);
    // The file's checksums: those taken ahead when the file has not changed since, else read now.
    QCoro::Task<DriveResult<GoogleDriveChecksums>> checksumsOf(QString path);

    // Upload of one file.
    struct UploadOutcome
    {
        QString fileID;
        bool isDuplicate = false;
    };
    QCoro::Task<DriveResult<UploadOutcome>> uploadFile(GoogleDriveQueueItem item, QString accessToken,
                                                        std::optional<TrovaraWatermarkSettings> watermark,
                                                        std::optional<QByteArray> lutData,
                                                        std::optional<TrovaraCustomLUTSettings> developSettings);
    QCoro::Task<DriveResult<UploadOutcome>> prepareAndSend(GoogleDriveQueueItem item, QString accessToken,
                                                           std::optional<TrovaraWatermarkSettings> watermark,
                                                           std::optional<QByteArray> lutData,
                                                           std::optional<TrovaraCustomLUTSettings> developSettings,
                                                           QString sourcePath, GoogleDriveChecksums sourceChecksums,
                                                           QStringList *temporaryFolders);
    QCoro::Task<DriveResult<QString>> sendMultipart(QString path, QString destinationID, QString fingerprint,
                                                    QString mimeType, QString accessToken, qint64 fileSize, QUuid metricsID);
    QCoro::Task<DriveResult<QString>> sendResumable(QString path, QString destinationID, QString fingerprint,
                                                    QString mimeType, QString accessToken, qint64 fileSize, QUuid metricsID);
    QCoro::Task<DriveResult<void>> verifyUploadedFile(QString fileID, QString destinationFolderID, QString accessToken);

    // Duplicates.
    std::optional<GoogleDriveError> requireFullDriveScopeForPersistentDuplicateScan() const;
    QCoro::Task<DriveResult<std::optional<QString>>> existingDriveFileID(QSet<QString> checksums, QString destinationFolderID,
                                                                        QString accessToken);
    QCoro::Task<DriveResult<std::optional<QString>>> driveIDForDestinationFolder(QString folderID, QString accessToken);
    QCoro::Task<DriveResult<GoogleDriveDuplicateInventory>> fetchDriveDuplicateInventory(QString folderID,
                                                                                        QString accessToken);
    void recordDriveChecksums(const QSet<QString> &checksums, const QString &fileID, const QString &destinationFolderID);

    // Resumable sessions.
    QCoro::Task<DriveResult<QUrl>> createResumableSession(QString path, QString destinationFolderID, QString fingerprint,
                                                          qint64 fileSize, QString mimeType, QString accessToken);
    QCoro::Task<DriveResult<GoogleDriveResumableSessionStatus>> queryResumableSession(QUrl sessionURL, qint64 fileSize);
    QCoro::Task<DriveResult<QString>> uploadResumableChunks(QString path, QUrl sessionURL, qint64 fileSize,
                                                           QString mimeType, QString fileName, qint64 initialOffset,
                                                           QUuid metricsID);
    void saveResumableSession(const QUrl &url, const QString &fingerprint);
    // Hands the sessions to the keyring writer, which gathers changes for a moment and writes off
    // this thread.
    void persistResumableSessions();
    std::optional<QByteArray> encodedResumableSessions() const;
    // The saved session for a fingerprint, only when it is an https address on the Drive upload host.
    std::optional<QUrl> savedResumableSession(const QString &fingerprint) const;
    bool removeResumableSession(const QString &fingerprint);

    template<typename T, typename V>
    void publish(T &field, V &&value)
    {
        if (field == value)
            return;
        field = std::forward<V>(value);
        m_changes.mark();
    }

    KeychainService m_keychain;
    GoogleDriveConfiguration m_configuration;
    UserDefaults &m_defaults;
    ChangeCoalescer m_changes;
    QString m_bundledOAuthClientID;
    std::optional<QUrl> m_bundledOAuthTokenBrokerURL;

    QString m_oauthClientID;
    bool m_isConnected = false;
    bool m_requiresOAuthReconnect = false;
    QString m_accountEmail;
    bool m_isBusy = false;
    bool m_isAuthenticating = false;
    bool m_isRefreshingFolders = false;
    QList<GoogleDriveFolder> m_folders;
    QString m_selectedFolderID;
    QString m_selectedFolderName;
    QString m_destinationShareAccess = QStringLiteral("restricted");
    QString m_destinationShareRole = QStringLiteral("reader");
    QString m_destinationSharingMessage = QStringLiteral("Pilih folder tujuan untuk mengatur izin berbagi.");
    bool m_isLoadingDestinationSharing = false;
    bool m_isApplyingDestinationSharing = false;
    QString m_sourceFolderPath;
    int m_sourceFileCount = 0;
    bool m_isReadingSourceFiles = false;
    bool m_isQueueUploadStarted = false;
    int m_sourceUploadedCount = 0;
    bool m_isCameraDetectionEnabled = false;
    bool m_isAutoUploadEnabled = false;
    QList<GoogleDriveQueueItem> m_queue;
    QString m_currentUploadFileName;
    qint64 m_currentUploadBytesSent = 0;
    qint64 m_currentUploadTotalBytes = 0;
    double m_currentUploadBytesPerSecond = 0;
    int m_currentUploadConcurrencyLimit = 3;
    bool m_googleDriveCompressionEnabled = false;
    double m_googleDriveCompressionTargetMB = 3.0;
    QString m_statusMessage = QStringLiteral("Google Drive belum dihubungkan.");

    int m_maximumUploadConcurrency = 6;
    std::optional<int> m_capOverride;
    GoogleDriveAdaptiveLimit m_adaptive;
    double m_smoothedUploadThroughput = 0;
    QHash<QUuid, ActiveUploadMetric> m_activeUploadMetrics;
    std::chrono::milliseconds m_lastUploadMetricsPublishedAt{-1'000'000};
    QSet<QString> m_pendingFingerprints;
    // Checksums under way or taken for files next in line, by path, with the file's signature when
    // they began.
    struct ChecksumsAhead
    {
        QString signature;
        QFuture<DriveResult<GoogleDriveChecksums>> checksums;
    };
    QHash<QString, ChecksumsAhead> m_checksumsAhead;
    // Checksums run on threads of their own: the shared pool is also what painting waits on.
    QThreadPool m_checksumPool;
    QHash<QString, GoogleDriveDuplicateInventory> m_driveDuplicateInventoryByFolder;
    // One listing per folder in flight, shared by every upload waiting for it.
    struct InventoryLoad;
    QHash<QString, std::shared_ptr<InventoryLoad>> m_driveDuplicateInventoryTasks;
    QPointer<LUTManager> m_lutManager;
    QPointer<WatermarkManager> m_watermarkManager;
    std::function<void(const GoogleDriveUploadedPhoto &)> m_uploadedPhotoSink;
    bool m_isScanning = false;
    bool m_sourceScopeIsActive = false;
    std::optional<QDateTime> m_lastSourceMetricsRefreshAt;
    QString m_lastSourceMetricsRefreshPath;
    QHash<QString, QString> m_resumableSessionURLs;
    // Insertion order of the saved sessions, oldest first, so a trim never drops the newest.
    QStringList m_resumableSessionOrder;
    // Declared after the sessions it reads from.
    KeychainItemWriter m_resumableSessionWriter;
    std::optional<GoogleDriveTokens> m_tokens;
    std::optional<QUrl> m_sourceFolderURL;
    QTimer *m_scanTimer = nullptr;
    QHash<QString, QString> m_observedSignatures;
    QSet<QString> m_uploadedFingerprints;
    std::optional<CancellationToken> m_processingTask;
    std::optional<CancellationToken> m_sourceReadTask;
    std::optional<CancellationToken> m_sourceMetricsTask;
    // Owned; released when its sign-in ends.
    QPointer<GoogleDriveLoopbackServer> m_activeOAuthListener;
    QMetaObject::Connection m_cameraImportObserver;

    static QPointer<GoogleDriveService> s_shared;
};

} // namespace trovara
