/*
 * Declares the page widget that draws Google Drive state and turns clicks into calls on the Drive
 * service. State flows one way: a snapshot is held in `m_state`, and the refresh methods copy it,
 * together with the page's own fields, onto widgets that the build methods made earlier. Building
 * therefore has to come before any refresh, because the refresh methods use the widget pointers
 * without testing them. Work that waits for the service runs in static coroutines that hold the
 * page or the service through `QPointer`, so either may be destroyed during the wait.
 */
#pragma once

#include "gui/drive/google_drive_screen_state.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

// The classes declared here and in the namespace below appear in this header only behind pointers,
// so a source file that calls their methods has to include their full headers itself.
class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace trovara {

class CameraTransportManager;
class DestinationFolderPicker;
class DestinationQRCodeSheet;
class GoogleDriveQueueCard;
class GoogleDriveService;
class LinearProgress;
class SegmentedPicker;
class StatusDot;
class SymbolButton;
class SymbolLabel;
class ToggleSwitch;
class TrovaraButton;
class TrovaraSymbolView;
class DestinationFieldButton;

// The Google Drive page: the Google account, the source folder and camera intake, the destination
// folder with its sharing link, the automation switches and the Drive queue. Every card is drawn
// from one `GoogleDriveScreenState` read from the Drive service; every control calls one operation
// of the service, which reports through its status line. The page's own state lives as long as
// the page.
class GoogleDriveView : public QWidget
{
    Q_OBJECT
public:
    // The panels the page opens; tests answer them without a dialog. A panel opens and returns at
    // once (no event loop of its own runs under the page's handlers), and answers later through
    // `done`; a panel left open when the page goes answers no more.
    struct Panels
    {
        using Answer = std::function<void(const QString &)>;
        // A folder to watch, or empty when cancelled.
        std::function<void(QWidget *parent, Answer done)> chooseSourceFolder;
        // Photos and videos to add, or none when cancelled.
        std::function<void(QWidget *parent, std::function<void(const QStringList &)> done)> chooseFiles;
        // Where to save the QR image, or empty when cancelled.
        std::function<void(QWidget *parent, Answer done)> chooseQRCodeFile;
    };

    // Null arguments mean the program's shared Drive service and camera facade.
    explicit GoogleDriveView(GoogleDriveService *drive = nullptr, CameraTransportManager *camera = nullptr,
                             QWidget *parent = nullptr);
    ~GoogleDriveView() override;

    void setPanels(Panels panels);

    // Draws the page for `state`; the page's reactions to the service run only on the service's
    // own changes. The next change of the service replaces what is drawn.
    void apply(const GoogleDriveScreenState &state);
    // Returns a reference to the page's own snapshot, so what it shows changes with the next
    // redraw. Copy the state to compare before and after.
    const GoogleDriveScreenState &state() const { return m_state; }

    // ---- page state
    bool showGoogleLoginPopup() const { return m_showGoogleLoginPopup; }
    // The login button passes true only after it has found the service present and OAuth
    // configured; the popup's cancel button passes false after cancelling the login.
    void setShowGoogleLoginPopup(bool show);
    const QString &newFolderName() const { return m_newFolderName; }
    // Keeps the text exactly as given and redraws the destination card, since the create button's
    // enabled state depends on the name.
    void setNewFolderName(const QString &name);
    // Turns true in `createDriveFolder`. The creation task turns it off after a failure, or after
    // a success only once the folder list has been reloaded, so it covers more than the creation
    // call itself.
    bool isCreatingFolder() const { return m_isCreatingFolder; }
    bool showingDestinationFolderPicker() const { return m_showingDestinationFolderPicker; }
    // A call with the value already held does nothing. Otherwise the flag changes before the sheet
    // opens or hides.
    void setShowingDestinationFolderPicker(bool show);
    bool showingDestinationQRCode() const { return m_showingDestinationQRCode; }
    void setShowingDestinationQRCode(bool show);
    const std::optional<QImage> &destinationQRCodeImage() const { return m_destinationQRCodeImage; }
    const QString &destinationQRCodeLink() const { return m_destinationQRCodeLink; }
    const QString &selectedShareAccess() const { return m_selectedShareAccess; }
    // Takes a value stored as item data in the access picker, "restricted" or "anyone", not the
    // visible text. It changes the page's choice only; nothing goes to Drive until the apply
    // button is clicked.
    void setSelectedShareAccess(const QString &access);
    const QString &selectedShareRole() const { return m_selectedShareRole; }
    // Takes "reader", "commenter" or "writer", the item data of the role picker. As with the
    // access, the choice is sent only by the apply button.
    void setSelectedShareRole(const QString &role);
    int queueListHeight() const { return m_queueListHeight; }
    int horizontalMargin() const { return m_horizontalMargin; }
    // Sharing reads the page started, for tests.
    int sharingReadsStarted() const { return m_sharingReadsStarted; }

    // ---- operations of the page
    void createDriveFolder(const std::optional<QString> &parentID);
    // Hands only the folder's id to the service, then resets and closes the picker. The name in
    // the destination field comes from the state snapshot, not from `folder`.
    void selectDestinationFolder(const GoogleDriveFolder &folder);
    // The destination folder's web link, or none without a destination.
    std::optional<QString> selectedDestinationFolderLink() const;
    static std::optional<QString> folderLink(const QString &folderID);
    void generateDestinationQRCode();
    void saveDestinationQRCode();
    void copyDestinationLink();
    void copyQRCodeLink();

    // ---- widgets tests drive
    TrovaraButton *loginButton() const { return m_loginButton; }
    TrovaraButton *logoutButton() const { return m_logoutButton; }
    QLabel *accountStatusLabel() const { return m_accountStatus; }
    QLabel *accountTitleLabel() const { return m_accountTitle; }
    QLabel *accountEmailLabel() const { return m_accountEmail; }
    QDialog *loginSheet() const { return m_loginSheet; }
    TrovaraButton *popupCancelButton() const { return m_popupCancel; }
    TrovaraButton *popupRetryButton() const { return m_popupRetry; }
    QLabel *popupProgressLabel() const { return m_popupProgress; }
    QLabel *popupErrorLabel() const { return m_popupError; }
    QLabel *sourceFolderNameLabel() const { return m_sourceName; }
    QLabel *sourceFolderPathLabel() const { return m_sourcePath; }
    SymbolButton *sourceClearButton() const { return m_sourceClear; }
    QLabel *sourceCountLabel() const { return m_sourceCountLabel; }
    QLabel *sourceHintLabel() const { return m_sourceHint; }
    TrovaraButton *chooseFolderButton() const { return m_chooseFolder; }
    TrovaraButton *addFilesButton() const { return m_addFiles; }
    QLabel *cameraTitleLabel() const { return m_cameraTitle; }
    QLabel *cameraDetailLabel() const { return m_cameraDetail; }
    TrovaraButton *cameraButton() const { return m_cameraButton; }
    DestinationFieldButton *destinationField() const { return m_destinationField; }
    SymbolButton *destinationClearButton() const { return m_destinationClear; }
    TrovaraButton *loadFoldersButton() const { return m_loadFolders; }
    QLineEdit *newFolderNameField() const { return m_newFolderField; }
    TrovaraButton *createMenuButton() const { return m_createButton; }
    // Triggering this action creates a folder without a parent, and it works without the menu
    // being open.
    QAction *createTopLevelAction() const { return m_createTopLevel; }
    // Triggering this action does nothing while the service has no selected folder, whatever the
    // action's enabled state shows.
    QAction *createSubfolderAction() const { return m_createSubfolder; }
    QWidget *sharingSection() const { return m_sharingSection; }
    TrovaraButton *copyLinkButton() const { return m_copyLink; }
    TrovaraButton *generateQRButton() const { return m_generateQR; }
    QComboBox *accessPicker() const { return m_accessPicker; }
    QComboBox *rolePicker() const { return m_rolePicker; }
    TrovaraButton *loadSharingButton() const { return m_loadSharing; }
    TrovaraButton *applySharingButton() const { return m_applySharing; }
    QLabel *sharingMessageLabel() const { return m_sharingMessage; }
    QDialog *pickerSheet() const { return m_pickerSheet; }
    DestinationFolderPicker *folderPicker() const { return m_picker; }
    QDialog *qrSheet() const { return m_qrSheet; }
    DestinationQRCodeSheet *qrSheetContent() const { return m_qrContent; }
    ToggleSwitch *autoUploadSwitch() const { return m_autoSwitch; }
    QLabel *monitoringLabel() const { return m_monitoringLabel; }
    SegmentedPicker *compressionPicker() const { return m_compressionPicker; }
    QLabel *compressionExplanation() const { return m_compressionText; }
    GoogleDriveQueueCard *queueCard() const { return m_queueCard; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildSecurityNote();
    QWidget *sectionCard(QWidget *content);
    // The account, login, destination and sharing builders create their widgets once, store those
    // that change later in the members below, and return the root widget for the caller to place.
    // Later redraws only alter or hide these widgets.
    QWidget *buildAccountCard();
    QWidget *buildLoginPopup();
    QWidget *buildSourceFolderCard();
    QWidget *buildDestinationCard();
    QWidget *buildSharingSection();
    QWidget *buildAutomaticUploadCard();
    QWidget *buildPhotoCompressionCard();
    // `onDismiss` is how a sheet closed by the user reaches the page. The picker and QR sheets use
    // it to call their setter with false, so the matching flag follows the dialog.
    QDialog *makeSheet(QWidget *content, QSize size, const std::function<void()> &onDismiss);
    void openSheet(QDialog *sheet);

    void onServiceChanged();
    void refresh();
    // Reads nothing but `m_state`, so a new snapshot must be stored before the call.
    void refreshAccount();
    void refreshSource();
    // Reads `m_state` and also the page's fields: the new folder name, the creation flag, the
    // share choice and the QR image with its link. Change any of these and call it again to show
    // the result.
    void refreshDestination();
    void refreshAutomation();
    void updateMetrics();
    // Sets both share fields with one redraw, so a new access is not drawn beside the old role.
    void applyShareFields(const QString &access, const QString &role);
    // Carries the messages that the page words itself, such as a login without configuration or
    // the outcome of creating a folder.
    void setStatus(const QString &message);
    void startSharingRead(const QString &folderID, bool onlyIfStillSelected);
    void takeSharingOfService();

    void chooseSourceFolder();
    void chooseFiles();
    void saveQRCodeTo(const QString &path, const QByteArray &png);
    void openDestinationPicker();
    void clearDestination();

    // Takes the service and no page, so the coroutine has no page to touch if the view is
    // destroyed while the login waits.
    static QCoro::Task<> connectTask(QPointer<GoogleDriveService> drive);
    static QCoro::Task<> sharingReadTask(QPointer<GoogleDriveView> self, QString folderID, bool onlyIfStillSelected);
    // Parameters of the page's tasks go by value because a coroutine outlives the call that
    // started it; a reference to a caller's local string would dangle after the first wait.
    // `failurePrefix` lets two buttons share this task with different error texts.
    static QCoro::Task<> refreshFoldersTask(QPointer<GoogleDriveView> self, QString failurePrefix);
    static QCoro::Task<> createFolderTask(QPointer<GoogleDriveView> self, QString name, std::optional<QString> parentID);
    static QCoro::Task<> applySharingTask(QPointer<GoogleDriveView> self, QString access, QString role);

    // Becomes null by itself when the service is destroyed, which is why the click handlers test
    // it before each call.
    QPointer<GoogleDriveService> m_drive;
    QPointer<CameraTransportManager> m_camera;
    Panels m_panels;
    GoogleDriveScreenState m_state;

    // Page state.
    bool m_showGoogleLoginPopup = false;
    // The typed text is kept here as well as in the line edit. The field is brought into line with
    // this member on a redraw, and a successful creation clears it.
    QString m_newFolderName;
    bool m_isCreatingFolder = false;
    bool m_showingDestinationFolderPicker = false;
    bool m_showingDestinationQRCode = false;
    std::optional<QImage> m_destinationQRCodeImage;
    QString m_destinationQRCodeLink;
    // This default and the role below match the item data at index 0 of their pickers, so a new
    // page shows the first entry of both.
    QString m_selectedShareAccess = QStringLiteral("restricted");
    QString m_selectedShareRole = QStringLiteral("reader");
    int m_queueListHeight = 180;
    int m_horizontalMargin = 16;
    int m_sharingReadsStarted = 0;

    // Frame.
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;

    // Account card and popup.
    QWidget *m_connectedRow = nullptr;
    // Card widgets are held as plain pointers: null until their build method runs, then owned and
    // deleted by their Qt parent.
    QLabel *m_accountTitle = nullptr;
    QLabel *m_accountEmail = nullptr;
    TrovaraButton *m_logoutButton = nullptr;
    QLabel *m_signInText = nullptr;
    TrovaraButton *m_loginButton = nullptr;
    QLabel *m_accountStatus = nullptr;
    QDialog *m_loginSheet = nullptr;
    TrovaraSymbolView *m_popupSymbol = nullptr;
    QLabel *m_popupText = nullptr;
    // Holds the spinner and the progress text in one widget, so a single visibility call covers
    // both.
    QWidget *m_popupProgressRow = nullptr;
    QLabel *m_popupProgress = nullptr;
    QLabel *m_popupError = nullptr;
    TrovaraButton *m_popupCancel = nullptr;
    TrovaraButton *m_popupRetry = nullptr;

    // Source folder card.
    QLabel *m_sourceName = nullptr;
    SymbolButton *m_sourceClear = nullptr;
    QLabel *m_sourcePath = nullptr;
    QLabel *m_sourceCountLabel = nullptr;
    QWidget *m_sourceReading = nullptr;
    QLabel *m_sourceHint = nullptr;
    TrovaraButton *m_chooseFolder = nullptr;
    TrovaraButton *m_addFiles = nullptr;
    TrovaraSymbolView *m_cameraSymbol = nullptr;
    QLabel *m_cameraTitle = nullptr;
    QLabel *m_cameraDetail = nullptr;
    TrovaraButton *m_cameraButton = nullptr;

    // Destination card.
    DestinationFieldButton *m_destinationField = nullptr;
    SymbolButton *m_destinationClear = nullptr;
    TrovaraButton *m_loadFolders = nullptr;
    QLineEdit *m_newFolderField = nullptr;
    TrovaraButton *m_createButton = nullptr;
    // A child of the page and not of the button. It is created once with the card and opened again
    // at each click.
    QMenu *m_createMenu = nullptr;
    QAction *m_createTopLevel = nullptr;
    QAction *m_createSubfolder = nullptr;
    // Wraps the link buttons, pickers and permission buttons, so the whole section disappears with
    // one call when the rules say it has no use.
    QWidget *m_sharingSection = nullptr;
    TrovaraButton *m_copyLink = nullptr;
    TrovaraButton *m_generateQR = nullptr;
    QComboBox *m_accessPicker = nullptr;
    QComboBox *m_rolePicker = nullptr;
    TrovaraButton *m_loadSharing = nullptr;
    TrovaraButton *m_applySharing = nullptr;
    QLabel *m_sharingMessage = nullptr;
    // Built with the card and reused for each opening, so the picker inside must be reset before
    // it is shown again.
    QDialog *m_pickerSheet = nullptr;
    DestinationFolderPicker *m_picker = nullptr;
    QDialog *m_qrSheet = nullptr;
    DestinationQRCodeSheet *m_qrContent = nullptr;

    // Automation cards.
    ToggleSwitch *m_autoSwitch = nullptr;
    StatusDot *m_monitoringDot = nullptr;
    QLabel *m_monitoringLabel = nullptr;
    SegmentedPicker *m_compressionPicker = nullptr;
    QLabel *m_compressionText = nullptr;
    QWidget *m_compressionDetail = nullptr;

    GoogleDriveQueueCard *m_queueCard = nullptr;
};

} // namespace trovara
