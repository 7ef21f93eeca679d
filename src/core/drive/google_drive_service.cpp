/*
 * Loads the saved Google Drive state when the service is built, checks the deployment's OAuth
 * values, and turns automatic upload on, off and back on after a start. Settings and the account
 * email come from UserDefaults, while tokens and resumable sessions come from the keyring.
 * Monitoring begins later, through startSavedAutomationIfPossible or setAutoUploadEnabled, and
 * both want a connection, a readable source folder and a destination before they call
 * restartMonitor. Setters go through publish, which marks m_changes so that `changed` is emitted
 * for them. Shutdown and destruction both flush the resumable sessions, so a save still waiting is
 * not lost.
 */
#include "core/drive/google_drive_service.h"

#include "core/camera/camera_transport_manager.h"
#include "core/common/clock.h"
#include "core/common/endpoints.h"
#include "core/common/json_util.h"
#include "core/common/notification_hub.h"
#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_loopback_server.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace trovara {

QPointer<GoogleDriveService> GoogleDriveService::s_shared;

// Copies the two OAuth texts unchecked; the service's constructor validates them. The time limits
// keep their in-class defaults.
GoogleDriveConfiguration GoogleDriveConfiguration::fromEnvironment()
{
    GoogleDriveConfiguration configuration;
    configuration.oauthClientIDText = Endpoints::bundleValue(QStringLiteral("TrovaraGoogleDriveOAuthClientID"));
    configuration.oauthTokenBrokerURLText = Endpoints::bundleValue(QStringLiteral("TrovaraGoogleDriveOAuthTokenBrokerURL"));
    configuration.accountsURL = Endpoints::googleAccountsUrl();
    configuration.openIdURL = Endpoints::googleOpenIdUrl();
    configuration.driveApiURL = Endpoints::googleDriveApiUrl();
    configuration.uploadURL = Endpoints::googleDriveUploadUrl();
    return configuration;
}

// Members are initialised in the order the header declares them, so m_configuration is ready
// before the validators and the session writer read it. The writer's callback encodes the sessions
// when it is called, not as they are now. The body assigns loaded settings directly instead of
// through publish, so loading them marks no change.
GoogleDriveService::GoogleDriveService(KeychainService keychain, GoogleDriveConfiguration configuration,
                                       UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_keychain(std::move(keychain))
    , m_configuration(std::move(configuration))
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
    , m_changes(this, [this] { Q_EMIT changed(); })
    , m_bundledOAuthClientID(validatedClientID(m_configuration.oauthClientIDText))
    , m_bundledOAuthTokenBrokerURL(validatedBrokerURL(m_configuration.oauthTokenBrokerURLText))
    , m_resumableSessionWriter(m_keychain, resumableSessionsKeychainKey, m_configuration.sessionSaveDelay,
                               [this] { return encodedResumableSessions(); })
{
    s_shared = this;
    // A failed keyring write is only reported: the sessions in memory stay as they are, so what is
    // at risk is resuming after a restart.
    QObject::connect(&m_resumableSessionWriter, &KeychainItemWriter::failed, this, [this](const KeychainError &error) {
        setStatusMessage(QStringLiteral("Sesi upload berjalan, tetapi tidak dapat menyimpan pemulihan sesi ke keyring "
                                        "sistem: ")
                         + error.description());
    });

    // A valid bundled identifier wins over the saved one. If both exist and differ, the mismatch
    // is stored as a flag, so the request to reconnect also survives later starts.
    const QString savedClientID = m_defaults.stringValue(clientIDKey).value_or(QString());
    m_oauthClientID = m_bundledOAuthClientID.isEmpty() ? savedClientID : m_bundledOAuthClientID;
    if (!savedClientID.isEmpty() && !m_bundledOAuthClientID.isEmpty() && savedClientID != m_bundledOAuthClientID)
        m_defaults.set(clientIDMismatchKey, true);
    m_requiresOAuthReconnect = m_defaults.boolValue(clientIDMismatchKey);

    m_keychain.remove(clientSecretKeychainKey);

    // Half the processor's threads, kept within 2 to 4: 2 threads give 1, raised to 2; 6 give 3;
    // 16 give 8, lowered to 4.
    m_checksumPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    m_maximumUploadConcurrency = uploadConcurrencyCap();
    // Uploads begin at no more than three in parallel even when the cap is higher: a cap of 6
    // starts at 3, a cap of 2 starts at 2.
    m_currentUploadConcurrencyLimit = std::min(m_maximumUploadConcurrency, 3);

    // An empty identifier means that no destination is chosen; the automation checks below test
    // for exactly that.
    m_selectedFolderID = m_defaults.stringValue(destinationFolderIDKey).value_or(QString());
    m_selectedFolderName = m_defaults.stringValue(destinationFolderNameKey).value_or(QString());
    m_sourceFolderPath = m_defaults.stringValue(sourcePathKey).value_or(QString());

    // These switches are only loaded here. startSavedAutomationIfPossible acts on them later.
    m_isCameraDetectionEnabled = m_defaults.boolValue(cameraDetectionEnabledKey);
    m_isAutoUploadEnabled = m_defaults.boolValue(autoUploadEnabledKey);

    // Only a Boolean turns it on; the settings file gives a stored Boolean back as the text "true".
    const QVariant compression = m_defaults.object(compressionEnabledKey);
    m_googleDriveCompressionEnabled = compression.typeId() == QMetaType::Bool
                                          ? compression.toBool()
                                          : compression.typeId() == QMetaType::QString && compression.toString() == QLatin1String("true");
    m_googleDriveCompressionTargetMB = 3.0;
    m_defaults.set(compressionTargetKey, 3.0);

    const QStringList fingerprints = m_defaults.stringList(uploadedFingerprintsKey);
    m_uploadedFingerprints = QSet<QString>(fingerprints.cbegin(), fingerprints.cend());

    if (const auto bytes = m_keychain.readData(resumableSessionsKeychainKey, false)) {
        if (const auto object = readJsonObject(*bytes)) {
            QHash<QString, QString> sessions;
            // All or nothing: a single value that is not text discards the whole saved map, and
            // the service starts with no sessions to resume.
            bool allText = true;
            for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
                allText = allText && it->isString();
                sessions.insert(it.key(), it->toString());
            }
            if (allText) {
                m_resumableSessionURLs = sessions;
                m_resumableSessionOrder = object->keys();
            }
        }
    }

    m_accountEmail = m_defaults.stringValue(accountEmailKey).value_or(QString());

    if (const auto stored = loadSavedTokens()) {
        m_tokens = stored;
        // A refresh token is enough to count as connected, whatever the expiry. Without one the
        // access token must have more than 60 s left: with 45 s to go, 45,000 > 60,000 is false
        // and the user is asked to reconnect. The tokens stay in m_tokens either way.
        m_isConnected = !stored->refreshToken.isEmpty() || now().msecsTo(stored->expiresAt) > 60'000;
        if (!m_isConnected)
            m_statusMessage = QStringLiteral("Access token Google telah berakhir dan refresh token tidak tersedia. "
                                             "Kredensial tetap tersimpan; hubungkan ulang Google dengan persetujuan offline.");
        else if (m_requiresOAuthReconnect)
            m_statusMessage = QStringLiteral("Akun Google tersimpan. Konfigurasi OAuth berubah; hubungkan ulang sebelum "
                                             "token kedaluwarsa.");
    }

    restoreSourceFolderAccess();

    QPointer<GoogleDriveService> self(this);
    // Queued delivery runs the handler from this object's event loop, after the poster's call has
    // returned, so an import is never queued from inside the code that announced it.
    m_cameraImportObserver = QObject::connect(
        &NotificationHub::shared(), &NotificationHub::posted, this,
        [self](const QString &name, const QVariant &object, const QVariantMap &userInfo) {
            if (!self || name != Notifications::tetherPhotoImported)
                return;
            // Image-capture and SDK downloads send the file as the object, MTP under "url".
            QUrl url = object.typeId() == QMetaType::QUrl ? object.toUrl() : QUrl();
            if (!url.isValid())
                url = userInfo.value(QStringLiteral("url")).toUrl();
            // A notification with no URL in either place leaves an empty one, which is not a local
            // file and is ignored.
            if (url.isLocalFile())
                self->enqueueCameraImportIfNeeded(url);
        },
        Qt::QueuedConnection);
}

GoogleDriveService::~GoogleDriveService()
{
    // Must run while the members are alive, because the writer calls back into
    // encodedResumableSessions for the data.
    flushResumableSessions();
    QObject::disconnect(m_cameraImportObserver);
    if (m_processingTask)
        m_processingTask->cancel();
    // Gives a sign-in still waiting for the browser a cancelled result instead of leaving it
    // without an answer.
    if (m_activeOAuthListener)
        m_activeOAuthListener->finish(Err{GoogleDriveError::message(QStringLiteral("Login Google dibatalkan."))});
}

GoogleDriveService *GoogleDriveService::shared()
{
    return s_shared.data();
}

// ---------------------------------------------------------------- configuration

QString GoogleDriveService::validatedClientID(const QString &text)
{
    const QString trimmed = json::trimmed(text);
    // Both tests are case-sensitive. An unfilled placeholder is refused even when it carries
    // Google's suffix, so "REPLACE_ME.apps.googleusercontent.com" yields an empty text.
    if (!trimmed.endsWith(googleClientIDSuffix) || trimmed.startsWith(QLatin1String("REPLACE_")))
        return {};
    return trimmed;
}

std::optional<QUrl> GoogleDriveService::validatedBrokerURL(const QString &text)
{
    const QString trimmed = json::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict parsing refuses a malformed address instead of repairing it. Plain http and an
    // address without a host are refused as well.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool GoogleDriveService::isOAuthConfigured() const
{
    // With a bundled identifier, the current one must equal it, so another value set through
    // setOAuthClientID makes this false. Without one, the form of the identifier decides. A valid
    // broker address is required in both cases.
    const QString clientID = json::trimmed(m_oauthClientID);
    const bool clientOK = m_bundledOAuthClientID.isEmpty()
                              ? clientID.endsWith(googleClientIDSuffix) && !clientID.startsWith(QLatin1String("REPLACE_"))
                              : clientID == m_bundledOAuthClientID;
    return clientOK && m_bundledOAuthTokenBrokerURL.has_value();
}

void GoogleDriveService::setOAuthClientID(const QString &clientID)
{
    // The field keeps the text as typed while the saved copy is trimmed; isOAuthConfigured trims
    // too, so stray blanks do not matter.
    publish(m_oauthClientID, clientID);
    m_defaults.set(clientIDKey, json::trimmed(clientID));
}

void GoogleDriveService::setStatusMessage(const QString &message)
{
    publish(m_statusMessage, message);
}

void GoogleDriveService::setDestinationSharingMessage(const QString &message)
{
    publish(m_destinationSharingMessage, message);
}

// ---------------------------------------------------------------- settings

void GoogleDriveService::setGoogleDriveCompressionEnabled(bool enabled)
{
    publish(m_googleDriveCompressionEnabled, enabled);
    m_defaults.set(compressionEnabledKey, enabled);
}

void GoogleDriveService::setGoogleDriveCompressionTargetMB(double megabytes)
{
    // The copy is always made for a 3 MB target.
    Q_UNUSED(megabytes);
    publish(m_googleDriveCompressionTargetMB, 3.0);
    m_defaults.set(compressionTargetKey, 3.0);
}

double GoogleDriveService::currentUploadProgress() const
{
    // An unknown or zero total gives 0 and avoids a division by zero. The clamp holds the bar at
    // full if more is counted than the total: 50 of 200 gives 0.25, 250 of 200 gives 1.0.
    if (m_currentUploadTotalBytes < 1)
        return 0;
    return std::clamp(double(m_currentUploadBytesSent) / double(m_currentUploadTotalBytes), 0.0, 1.0);
}

double GoogleDriveService::sourceUploadProgress() const
{
    if (m_sourceFileCount < 1)
        return 0;
    return std::clamp(double(m_sourceUploadedCount) / double(m_sourceFileCount), 0.0, 1.0);
}

int GoogleDriveService::deviceDerivedUploadConcurrencyCap()
{
    // Starts from the thread count, 1 to 6, then allows one upload per 1.5 GiB of memory. With 16
    // threads, 8 GiB gives int(5.33) = 5, 4 GiB gives 2, and 1 GiB gives 0, raised to 1. At 16 GiB
    // the bound is 10 and the cap stays 6. If sysconf cannot tell, memory is left out.
    int cap = std::clamp(QThread::idealThreadCount(), 1, 6);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        const double gibibytes = double(pages) * double(pageSize) / (1024.0 * 1024.0 * 1024.0);
        const int bound = int(gibibytes / 1.5);
        if (bound <= 5)
            cap = bound <= 0 ? 1 : std::min(cap, bound);
    }
    // Linux reports no general thermal state; the cap stays as the machine's size gives it.
    return cap;
}

// ---------------------------------------------------------------- automation and lifetime

void GoogleDriveService::startSavedAutomationIfPossible()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.startSavedAutomationIfPossible"));
    if (!m_sourceFolderURL)
        restoreSourceFolderAccess();
    refreshSourceMetrics();
    // A one-shot camera scan in progress is left to finish; otherwise the camera manager goes into
    // its standby.
    if (m_isCameraDetectionEnabled && !CameraTransportManager::shared().isOneShotScanning())
        CameraTransportManager::shared().stopForPhysicalShutterStandby();
    // Folder access is tested last, so it is only attempted when everything else allows the
    // monitor to run.
    if (m_isAutoUploadEnabled && m_isConnected && !m_selectedFolderID.isEmpty() && m_sourceFolderURL
        && ensureSourceFolderAccess())
        restartMonitor();
}

void GoogleDriveService::setAutoUploadEnabled(bool enabled)
{
    if (enabled) {
        // Only switching on can be refused. The first unmet condition gives the message, and the
        // early return leaves both the published and the saved switch as they were.
        QString refusal;
        if (!m_isConnected)
            refusal = QStringLiteral("Login ke Google Drive terlebih dahulu.");
        else if (!m_sourceFolderURL)
            refusal = QStringLiteral("Pilih folder sumber di komputer terlebih dahulu.");
        else if (m_selectedFolderID.isEmpty())
            refusal = QStringLiteral("Muat dan pilih folder tujuan di Google Drive terlebih dahulu.");
        else if (!ensureSourceFolderAccess())
            refusal = QStringLiteral("Akses folder sumber tidak tersedia. Pilih ulang folder sumber.");
        if (!refusal.isEmpty()) {
            setStatusMessage(refusal);
            return;
        }
    }
    publish(m_isAutoUploadEnabled, enabled);
    m_defaults.set(autoUploadEnabledKey, enabled);
    if (!enabled) {
        stopMonitor();
        setStatusMessage(QStringLiteral("Upload otomatis dinonaktifkan."));
        return;
    }
    setStatusMessage(QStringLiteral("Upload file otomatis aktif. Trovara akan mengunggah foto/video yang stabil di folder "
                                    "sumber ke Google Drive."));
    restartMonitor();
}

void GoogleDriveService::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.stopForApplicationTermination"));
    // The saved automatic upload switch is not touched, so the next start can resume the monitor.
    stopMonitor();
    CameraTransportManager::shared().stop();
    if (m_sourceReadTask)
        m_sourceReadTask->cancel();
    if (m_sourceMetricsTask)
        m_sourceMetricsTask->cancel();
    if (m_processingTask)
        m_processingTask->cancel();
    // Makes isProcessing() false at once; cancelling only signals the run, which may still be
    // winding down.
    m_processingTask.reset();
    publish(m_isReadingSourceFiles, false);
    m_sourceScopeIsActive = false;
    flushResumableSessions();
}

void GoogleDriveService::stopMonitor()
{
    if (m_scanTimer) {
        m_scanTimer->stop();
        // Deferred deletion keeps this valid even when called from the timer's own timeout
        // handler.
        m_scanTimer->deleteLater();
        m_scanTimer = nullptr;
    }
    // A file is queued once two scans agree on its size and time, so forgetting the signatures
    // makes a restarted monitor observe each file afresh.
    m_observedSignatures.clear();
}

} // namespace trovara
