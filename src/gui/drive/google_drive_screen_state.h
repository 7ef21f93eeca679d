#pragma once

#include "core/drive/google_drive_records.h"

#include <QList>
#include <QString>

namespace trovara {

class CameraTransportManager;
class GoogleDriveService;

// What the Drive page shows, read from the Drive service and the camera facade in one go. The page
// draws itself from this value alone, and the rules below decide which of its controls work.
struct GoogleDriveScreenState
{
    // Google session.
    bool isConnected = false;
    QString accountEmail;
    bool isBusy = false;
    bool isAuthenticating = false;
    bool isOAuthConfigured = false;
    QString statusMessage;

    // Source folder and camera detection.
    QString sourceFolderPath;
    int sourceFileCount = 0;
    bool isReadingSourceFiles = false;
    bool isCameraDetectionEnabled = false;

    // Destination folder and its sharing.
    QList<GoogleDriveFolder> folders;
    bool isRefreshingFolders = false;
    QString selectedFolderID;
    QString selectedFolderName;
    QString destinationShareAccess = QStringLiteral("restricted");
    QString destinationShareRole = QStringLiteral("reader");
    QString destinationSharingMessage;
    bool isLoadingDestinationSharing = false;
    bool isApplyingDestinationSharing = false;

    // Automation and the queue.
    bool isAutoUploadEnabled = false;
    bool googleDriveCompressionEnabled = false;
    QList<GoogleDriveQueueItem> queue;
    bool isQueueUploadStarted = false;
    QString currentUploadFileName;
    qint64 currentUploadBytesSent = 0;
    qint64 currentUploadTotalBytes = 0;
    double currentUploadBytesPerSecond = 0;
    int currentUploadConcurrencyLimit = 0;
    double currentUploadProgress = 0;

    // The tethered camera.
    bool cameraIsConnected = false;
    QString cameraDeviceName;
    QString cameraStatus;
    bool cameraIsOneShotScanning = false;

    // Either source may be missing; its part then keeps the defaults above.
    static GoogleDriveScreenState of(const GoogleDriveService *drive, const CameraTransportManager *camera);

    bool hasDestination() const { return !selectedFolderID.isEmpty(); }
};

// Sizes the page derives from the area it is given.
namespace GoogleDrivePageMetrics {

// 42 % of the height, kept between 180 and 460.
int queueListHeight(int height);
// 16 below 900 wide, else 24.
int horizontalMargin(int width);

} // namespace GoogleDrivePageMetrics

// Which controls of the page work in a state. A control whose operation the service would refuse
// is disabled instead.
namespace GoogleDriveControlRules {

// Account card and login popup.
bool loginEnabled(const GoogleDriveScreenState &s);
bool popupRetryEnabled(const GoogleDriveScreenState &s);

// Source folder card.
bool chooseSourceFolderEnabled(const GoogleDriveScreenState &s);
bool addFilesEnabled(const GoogleDriveScreenState &s);
bool cameraDetectionEnabled(const GoogleDriveScreenState &s);

// Destination card.
bool destinationFieldEnabled(const GoogleDriveScreenState &s);
bool loadFoldersEnabled(const GoogleDriveScreenState &s);
bool newFolderNameEnabled(const GoogleDriveScreenState &s, bool isCreatingFolder);
bool createMenuEnabled(const GoogleDriveScreenState &s, bool isCreatingFolder, const QString &newFolderName);
bool createSubfolderEnabled(const GoogleDriveScreenState &s);
// The sharing section shows once the service knows both the destination and its name.
bool showsSharingSection(const GoogleDriveScreenState &s);
bool shareLinkEnabled(const GoogleDriveScreenState &s);
bool accessPickerEnabled(const GoogleDriveScreenState &s);
bool rolePickerEnabled(const GoogleDriveScreenState &s, const QString &selectedShareAccess);
bool sharingButtonsEnabled(const GoogleDriveScreenState &s);
// The listed name of the destination, else the service's remembered name; a placeholder without one.
QString displayedDestinationName(const GoogleDriveScreenState &s);

// Automatic upload card.
bool autoUploadSwitchEnabled(const GoogleDriveScreenState &s);

// Queue card.
bool startQueueEnabled(const GoogleDriveScreenState &s);
bool clearQueueEnabled(const GoogleDriveScreenState &s);
bool retryEnabled(const GoogleDriveScreenState &s);

} // namespace GoogleDriveControlRules
} // namespace trovara
