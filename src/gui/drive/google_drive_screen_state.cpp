/*
 * Copies what the Drive page needs from the Drive service and the camera into one plain value,
 * then answers questions about that value. The control rules read only the state and a few values
 * the page passes in; they call neither service, so the same state gives the same answer. A
 * destination counts as chosen when the selected folder has an ID, and the rules for uploading and
 * sharing build on that test. The page metrics stand apart and depend only on the size of the
 * page.
 */
#include "gui/drive/google_drive_screen_state.h"

#include "core/camera/camera_transport_manager.h"
#include "core/drive/google_drive_service.h"

#include <algorithm>

namespace trovara {

GoogleDriveScreenState GoogleDriveScreenState::of(const GoogleDriveService *drive, const CameraTransportManager *camera)
{
    GoogleDriveScreenState s;
    if (drive) {
        s.isConnected = drive->isConnected();
        s.accountEmail = drive->accountEmail();
        s.isBusy = drive->isBusy();
        s.isAuthenticating = drive->isAuthenticating();
        s.isOAuthConfigured = drive->isOAuthConfigured();
        s.statusMessage = drive->statusMessage();
        s.sourceFolderPath = drive->sourceFolderPath();
        s.sourceFileCount = drive->sourceFileCount();
        s.isReadingSourceFiles = drive->isReadingSourceFiles();
        s.isCameraDetectionEnabled = drive->isCameraDetectionEnabled();
        s.folders = drive->folders();
        s.isRefreshingFolders = drive->isRefreshingFolders();
        s.selectedFolderID = drive->selectedFolderID();
        s.selectedFolderName = drive->selectedFolderName();
        s.destinationShareAccess = drive->destinationShareAccess();
        s.destinationShareRole = drive->destinationShareRole();
        s.destinationSharingMessage = drive->destinationSharingMessage();
        s.isLoadingDestinationSharing = drive->isLoadingDestinationSharing();
        s.isApplyingDestinationSharing = drive->isApplyingDestinationSharing();
        s.isAutoUploadEnabled = drive->isAutoUploadEnabled();
        s.googleDriveCompressionEnabled = drive->googleDriveCompressionEnabled();
        // The state keeps its own list, so a later change in the service shows only after the next
        // snapshot.
        s.queue = drive->queue();
        s.isQueueUploadStarted = drive->isQueueUploadStarted();
        s.currentUploadFileName = drive->currentUploadFileName();
        s.currentUploadBytesSent = drive->currentUploadBytesSent();
        s.currentUploadTotalBytes = drive->currentUploadTotalBytes();
        s.currentUploadBytesPerSecond = drive->currentUploadBytesPerSecond();
        s.currentUploadConcurrencyLimit = drive->currentUploadConcurrencyLimit();
        s.currentUploadProgress = drive->currentUploadProgress();
    }
    if (camera) {
        s.cameraIsConnected = camera->isConnected();
        s.cameraDeviceName = camera->deviceName();
        s.cameraStatus = camera->status();
        s.cameraIsOneShotScanning = camera->isOneShotScanning();
    }
    return s;
}

namespace GoogleDrivePageMetrics {

int queueListHeight(int height)
{
    // A height of 1000 gives 420, 1200 would give 504 and is cut to 460, and 400 would give 168
    // and is raised to 180. The lower bound also covers a height of zero.
    const double wanted = std::min(0.42 * height, 460.0);
    return wanted < 180 ? 180 : int(wanted);
}

int horizontalMargin(int width)
{
    return width < 900 ? 16 : 24;
}

} // namespace GoogleDrivePageMetrics

namespace GoogleDriveControlRules {

bool loginEnabled(const GoogleDriveScreenState &s)
{
    return !s.isBusy;
}

bool popupRetryEnabled(const GoogleDriveScreenState &s)
{
    // Stricter than loginEnabled: a retry also needs a configured OAuth client and a session that
    // is not connected yet.
    return !s.isBusy && !s.isConnected && s.isOAuthConfigured;
}

bool chooseSourceFolderEnabled(const GoogleDriveScreenState &s)
{
    return !s.isReadingSourceFiles && !s.isBusy;
}

bool addFilesEnabled(const GoogleDriveScreenState &s)
{
    // Tests isAuthenticating and not isBusy, so other work of the service does not block adding
    // files.
    return s.isConnected && s.hasDestination() && !s.isAuthenticating;
}

bool cameraDetectionEnabled(const GoogleDriveScreenState &s)
{
    return s.isConnected && s.hasDestination();
}

bool destinationFieldEnabled(const GoogleDriveScreenState &s)
{
    // The field needs at least one listed folder. loadFoldersEnabled does not ask for that, or an
    // empty list could never be filled.
    return s.isConnected && !s.isRefreshingFolders && !s.folders.isEmpty();
}

bool loadFoldersEnabled(const GoogleDriveScreenState &s)
{
    return s.isConnected && !s.isRefreshingFolders;
}

bool newFolderNameEnabled(const GoogleDriveScreenState &s, bool isCreatingFolder)
{
    return s.isConnected && !isCreatingFolder;
}

bool createMenuEnabled(const GoogleDriveScreenState &s, bool isCreatingFolder, const QString &newFolderName)
{
    // A name made only of spaces counts as empty.
    return s.isConnected && !isCreatingFolder && !newFolderName.trimmed().isEmpty();
}

bool createSubfolderEnabled(const GoogleDriveScreenState &s)
{
    return s.hasDestination();
}

bool showsSharingSection(const GoogleDriveScreenState &s)
{
    return !s.selectedFolderName.isEmpty() && s.hasDestination();
}

bool shareLinkEnabled(const GoogleDriveScreenState &s)
{
    return s.isConnected;
}

bool accessPickerEnabled(const GoogleDriveScreenState &s)
{
    return s.isConnected && !s.isLoadingDestinationSharing && !s.isApplyingDestinationSharing;
}

bool rolePickerEnabled(const GoogleDriveScreenState &s, const QString &selectedShareAccess)
{
    // The access value comes from the caller and not from the state, so the role picker can follow
    // a choice that the service does not hold yet.
    return selectedShareAccess == QLatin1String("anyone") && accessPickerEnabled(s);
}

bool sharingButtonsEnabled(const GoogleDriveScreenState &s)
{
    return accessPickerEnabled(s) && s.hasDestination();
}

QString displayedDestinationName(const GoogleDriveScreenState &s)
{
    if (!s.hasDestination())
        return QStringLiteral("Pilih folder tujuan…");
    // Folders are matched by ID, so two folders of the same name are not mixed up. The remembered
    // name serves while the list is empty or lacks the destination.
    for (const GoogleDriveFolder &folder : s.folders) {
        if (folder.id == s.selectedFolderID)
            return folder.name;
    }
    return s.selectedFolderName;
}

bool autoUploadSwitchEnabled(const GoogleDriveScreenState &s)
{
    return s.isConnected && !s.sourceFolderPath.isEmpty() && s.hasDestination();
}

bool startQueueEnabled(const GoogleDriveScreenState &s)
{
    // Automatic upload and a queue that is already running both rule out a manual start.
    if (!s.isConnected || !s.hasDestination() || s.isAutoUploadEnabled || s.isQueueUploadStarted)
        return false;
    // One waiting item with its own destination is enough. The item's folder is tested apart from
    // the page's selection, and a queue of failed items alone does not enable the button.
    return std::any_of(s.queue.cbegin(), s.queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::waiting && !item.destinationFolderID.isEmpty();
    });
}

bool clearQueueEnabled(const GoogleDriveScreenState &s)
{
    // The empty test is needed here because none_of below is true for an empty queue.
    if (s.queue.isEmpty() || s.isReadingSourceFiles || s.isQueueUploadStarted || s.isAutoUploadEnabled)
        return false;
    // Even with both flags off, a single item still uploading keeps the queue from being cleared.
    return std::none_of(s.queue.cbegin(), s.queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::uploading;
    });
}

bool retryEnabled(const GoogleDriveScreenState &s)
{
    // Looks at the session only; whether there is a failed item to retry is not tested here.
    return s.isConnected;
}

} // namespace GoogleDriveControlRules
} // namespace trovara
