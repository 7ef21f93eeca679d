#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_tree_service.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/upload/upload_options.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QComboBox;
class QVBoxLayout;

namespace trovara {

class CameraTetherService;
class CameraTransportManager;
class CanopyPickerView;
class CanopySearchState;
class ElidedLabel;
class FolderAutoDetectManager;
class LUTManager;
class LinearProgress;
class SegmentedPicker;
class SessionStore;
class StatusDot;
class SymbolLabel;
class ToggleSwitch;
class TrovaraActivityIndicator;
class TrovaraButton;
class TrovaraSymbolView;
class UploadEmptyStateView;
class UploadStore;
class UploadSummaryModel;
class WatermarkManager;
struct UploadRunOptions;

// The upload screen: how photos arrive (folder or tethered camera), photos or videos, the
// Canopy, price, description, dates and profiles, the queue so far, and the start of a run that
// it hands to the upload store with every option.
class UploadView : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        LumoraTreeService treeService;
        LumoraUploadService uploadService;
    };

    // The widgets of the camera card that follow the camera.
    struct CameraCardParts
    {
        TrovaraSymbolView *symbol = nullptr;
        QLabel *deviceName = nullptr;
        QLabel *status = nullptr;
        QLabel *transportBadge = nullptr;
        StatusDot *dot = nullptr;
        TrovaraButton *scanButton = nullptr;
        TrovaraButton *importButton = nullptr;
        TrovaraButton *releaseButton = nullptr;
        ToggleSwitch *autoSwitch = nullptr;
        QLabel *downloadedCount = nullptr;
    };

    // The read-only event and account card.
    struct InfoCardParts
    {
        QGroupBox *box = nullptr;
        QLabel *userName = nullptr;
        QLabel *userEmail = nullptr;
        QLabel *canopy = nullptr;
        // The event date and location rows, shown while a Canopy is chosen.
        QWidget *chosenRows = nullptr;
        QLabel *eventDate = nullptr;
        QLabel *location = nullptr;
        QLabel *price = nullptr;
        QLabel *eventDateAgain = nullptr;
        QLabel *mediaDate = nullptr;
        QLabel *description = nullptr;
    };

    // The settings card's rows that change with the state.
    struct SettingsParts
    {
        QWidget *searchBusyRow = nullptr;
        QLabel *searchHint = nullptr;
        TrovaraActivityIndicator *currencySpinner = nullptr;
        QLabel *currencyValue = nullptr;
        QLabel *currencyName = nullptr;
        SymbolLabel *currencyStatus = nullptr;
        SymbolLabel *dateSectionTitle = nullptr;
        QCheckBox *useMediaDate = nullptr;
        QLabel *mediaDateNote = nullptr;
        QWidget *datePickerRow = nullptr;
        QLabel *locationHint = nullptr;
        QLabel *locationText = nullptr;
        QLabel *resizeProfileDetail = nullptr;
        QLabel *videoProfileDetail = nullptr;
    };

    UploadView(UploadStore *uploadStore, SessionStore *sessionStore, LUTManager *lutManager,
               WatermarkManager *watermarkManager, CameraTetherService *tetherService,
               CameraTransportManager *cameraTransport, FolderAutoDetectManager *folderAutoDetectManager,
               QWidget *parent = nullptr);
    ~UploadView() override;

    // The marketplace clients the screen talks through (the configured Lumora by default).
    void setServices(Services services);

    static const QStringList &imageTypes();
    static const QStringList &videoTypes();

    // A Canopy's start date from a number of seconds or milliseconds, ISO 8601 or a few date
    // patterns; none when nothing reads it.
    static std::optional<QDateTime> parseEventDate(const QString &text);
    // "dd MMM yyyy HH:mm" in Indonesian, local time.
    static QString formattedDate(const QDateTime &date);
    // The price as a non-negative whole number: the numeric characters of the text read as
    // decimal digits; none when there are none or they do not read.
    static std::optional<qint64> parsePrice(const QString &text);
    // The symbol of a queued file in the summary list.
    static QString iconForFileName(const QString &fileName);
    // Where the folder and file choosers open: the last folder chosen when it still exists, else
    // the Pictures folder, else home.
    static QString dialogStartFolder(const QString &lastChosen);

    // What "Mulai Upload" depends on.
    struct StartFacts
    {
        int queued = 0;
        int waiting = 0;
        int failed = 0;
        bool uploading = false;
        // Pressing would arm the automatic upload, which is not armed yet.
        bool armsAutomaticUpload = false;
        bool hasCanopy = false;
        bool hasPrice = false;
        // Photos would carry a PNG watermark whose file is missing.
        bool watermarkLacksPNG = false;
        QJMediaKind mediaKind = QJMediaKind::photo;
    };
    // Whether "Mulai Upload" starts anything, and when it does not, what is missing (nothing to
    // say while a run goes or the queue is empty: the screen shows those already).
    struct StartState
    {
        bool enabled = false;
        QString missing;
    };
    static StartState startState(const StartFacts &facts);

    // ---- state
    const std::optional<QUrl> &selectedFolderURL() const { return m_selectedFolderURL; }
    void setSelectedFolderURL(const std::optional<QUrl> &url);
    QJUploadMethod uploadMethod() const { return m_uploadMethod; }
    void setUploadMethod(QJUploadMethod method);
    QJMediaKind mediaKind() const { return m_mediaKind; }
    void setMediaKind(QJMediaKind kind);
    bool autoRotateVideo() const { return m_autoRotateVideo; }
    QJVideoResizeProfile selectedVideoResizeProfile() const { return m_selectedVideoResizeProfile; }
    void setSelectedVideoResizeProfile(QJVideoResizeProfile profile);
    int selectedVideoMaxDimension() const { return m_selectedVideoMaxDimension; }
    void setSelectedVideoMaxDimension(int value);
    const QString &folderPath() const { return m_folderPath; }
    QJResizeProfile selectedResizeProfile() const { return m_selectedResizeProfile; }
    void setSelectedResizeProfile(QJResizeProfile profile);
    int selectedMaxDimension() const { return m_selectedMaxDimension; }
    void setSelectedMaxDimension(int value);
    int selectedJPEGQuality() const { return m_selectedJPEGQuality; }
    void setSelectedJPEGQuality(int value);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    CanopySearchState *canopyState() const { return m_canopy; }
    // Search answers received so far, used or dropped as stale.
    int canopySearchAnswers() const { return m_canopySearchAnswers; }
    std::optional<Canopy> selectedTree() const;
    const QString &priceText() const { return m_priceText; }
    std::optional<qint64> parsedPrice() const { return parsePrice(m_priceText); }
    const std::optional<LumoraCurrencyInfo> &currencyInfo() const { return m_currencyInfo; }
    bool currencyLoading() const { return m_currencyLoading; }
    const std::optional<QString> &currencyError() const { return m_currencyError; }
    const QString &descriptionText() const { return m_descriptionText; }
    bool useMediaDate() const { return m_useMediaDate; }
    const QDateTime &originalDate() const { return m_originalDate; }
    bool isScanningFolder() const;

    // ---- operations
    void startRealUpload(const std::optional<QSet<QUuid>> &retryOnlyIDs, bool armAutoUpload);
    void searchCanopy();
    void scanFolder(const QUrl &folder);
    void addPhotoURLs(const QList<QUrl> &urls);
    void clearSelectedFolder();
    void clearFolderAndQueue();
    // The folder panel's choice, as `chooseFolder()` takes it over.
    void takeChosenFolder(const QUrl &folder);
    // Resolves once the work done when the screen is shown has finished.
    bool isAppearing() const { return m_appearTask.has_value(); }

    // ---- widgets tests drive
    CanopyPickerView *canopyPicker() const { return m_picker; }
    QLineEdit *priceField() const { return m_priceField; }
    QPlainTextEdit *descriptionEditor() const { return m_descriptionEditor; }
    QLabel *statusCapsuleLabel() const;
    StatusDot *statusCapsuleDot() const { return m_statusDot; }
    const CameraCardParts &cameraCardParts() const { return m_camera; }
    const InfoCardParts &infoCardParts() const { return m_info; }
    const SettingsParts &settingsParts() const { return m_settings; }
    QLabel *queueCountLabel() const { return m_queueCount; }
    QLabel *queueStatusLabel() const { return m_queueStatus; }
    TrovaraButton *startButton() const { return m_startButton; }
    QLabel *startMissingLabel() const { return m_startMissing; }
    QLabel *foundPhotosBackLabel() const { return m_foundBack; }
    TrovaraButton *clearButton() const { return m_clearButton; }
    TrovaraButton *openQueueButton() const { return m_openQueueButton; }
    QAbstractButton *settingsToggle() const { return m_settingsToggle; }
    QWidget *settingsPanel() const { return m_settingsPanel; }
    QWidget *actionBar() const { return m_actionBar; }
    QListView *queueList() const { return m_queueList; }
    ToggleSwitch *autoDetectSwitch() const { return m_autoDetectSwitch; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Layout.
    QWidget *buildIntro();
    QWidget *buildMethodCard();
    QWidget *buildCameraCard();
    QWidget *buildMediaKindCard();
    QWidget *buildFolderCard();
    QWidget *buildSettingsCard();
    QWidget *buildSettingsPanel();
    QWidget *buildPhotoSection();
    QWidget *buildVideoSection();
    QWidget *buildQueueSummary();
    QWidget *buildActionBar();
    QWidget *buildInfoCard();
    void refresh();
    void refreshCamera();
    void refreshSettings();
    void refreshQueueSummary();
    void refreshInfo();

    // Reactions.
    void onFolderChanged();
    void onUploadMethodChanged();
    void onSelectedTreeChanged();
    void onPriceEdited(const QString &text);
    void onTetherNotification(const QString &name, const QVariant &object);
    QString chooserStartFolder() const;
    void chooseFolder();
    void chooseFiles();
    void cancelCanopySearch();
    void clearCanopy();
    void saveLastSelection();
    UploadRunOptions runOptions(const QString &accessToken) const;
    // The start button would arm the automatic upload: new files from the watched folder (photos)
    // or the camera that downloads by itself then start runs on their own.
    bool startArmsAutomaticUpload() const;
    bool photosLackWatermarkPNG() const;

    // Tasks.
    static QCoro::Task<> appearTask(QPointer<UploadView> self, CancellationToken token);
    static QCoro::Task<> loadCurrency(QPointer<UploadView> self);
    static QCoro::Task<> searchTask(QPointer<UploadView> self, QString query, CancellationToken token);

    QPointer<UploadStore> m_uploadStore;
    QPointer<SessionStore> m_sessionStore;
    LUTManager *m_lutManager;
    WatermarkManager *m_watermarkManager;
    QPointer<CameraTetherService> m_tetherService;
    QPointer<CameraTransportManager> m_cameraTransport;
    QPointer<FolderAutoDetectManager> m_folderAutoDetect;
    Services m_services;

    // Screen state.
    std::optional<QUrl> m_selectedFolderURL;
    QJUploadMethod m_uploadMethod = QJUploadMethod::folderPhotos;
    QJMediaKind m_mediaKind = QJMediaKind::photo;
    bool m_autoRotateVideo = true;
    QJVideoResizeProfile m_selectedVideoResizeProfile = QJVideoResizeProfile::recommended1080;
    int m_selectedVideoMaxDimension = 1920;
    QString m_folderPath = QStringLiteral("Belum ada folder dipilih");
    QJResizeProfile m_selectedResizeProfile = QJResizeProfile::standard;
    int m_selectedMaxDimension = 1440;
    int m_selectedJPEGQuality = 82;
    bool m_showSettings = false;
    CanopySearchState *m_canopy;
    std::optional<CancellationToken> m_searchRequestTask;
    int m_canopySearchAnswers = 0;
    QString m_priceText;
    std::optional<LumoraCurrencyInfo> m_currencyInfo;
    bool m_currencyLoading = false;
    std::optional<QString> m_currencyError;
    QString m_descriptionText;
    bool m_useMediaDate = true;
    QDateTime m_originalDate = QDateTime::currentDateTime();
    std::optional<CancellationToken> m_appearTask;

    // Widgets.
    ElidedLabel *m_statusLabel = nullptr;
    StatusDot *m_statusDot = nullptr;
    SegmentedPicker *m_methodPicker = nullptr;
    QLabel *m_methodHint = nullptr;
    QWidget *m_cameraCard = nullptr;
    QWidget *m_mediaKindCard = nullptr;
    SegmentedPicker *m_mediaKindPicker = nullptr;
    QWidget *m_folderCard = nullptr;
    SymbolLabel *m_folderHeader = nullptr;
    QLabel *m_folderPathLabel = nullptr;
    QAbstractButton *m_releaseFolderButton = nullptr;
    TrovaraButton *m_chooseFolderButton = nullptr;
    TrovaraButton *m_addFilesButton = nullptr;
    SymbolLabel *m_settingsHeader = nullptr;
    QAbstractButton *m_settingsToggle = nullptr;
    QWidget *m_settingsPanel = nullptr;
    CanopyPickerView *m_picker = nullptr;
    QLineEdit *m_priceField = nullptr;
    QPlainTextEdit *m_descriptionEditor = nullptr;
    QDateTimeEdit *m_datePicker = nullptr;
    QWidget *m_photoSection = nullptr;
    QWidget *m_videoSection = nullptr;
    QComboBox *m_resizeProfilePicker = nullptr;
    QComboBox *m_videoProfilePicker = nullptr;
    QWidget *m_customPhotoRows = nullptr;
    QWidget *m_customVideoRows = nullptr;
    QLineEdit *m_maxDimensionField = nullptr;
    QLineEdit *m_jpegQualityField = nullptr;
    QLineEdit *m_videoMaxDimensionField = nullptr;
    ToggleSwitch *m_autoRotateSwitch = nullptr;
    ToggleSwitch *m_autoDetectSwitch = nullptr;
    SettingsParts m_settings;
    QWidget *m_currencyValue = nullptr;
    QWidget *m_locationBox = nullptr;
    TrovaraButton *m_startButton = nullptr;
    TrovaraButton *m_openQueueButton = nullptr;
    TrovaraButton *m_clearButton = nullptr;
    UploadSummaryModel *m_summaryModel = nullptr;
    QListView *m_queueList = nullptr;
    UploadEmptyStateView *m_emptyState = nullptr;
    QLabel *m_queueCount = nullptr;
    QLabel *m_queueStatus = nullptr;
    QLabel *m_startMissing = nullptr;
    QLabel *m_foundBack = nullptr;
    QWidget *m_actionBar = nullptr;
    LinearProgress *m_actionProgress = nullptr;
    QLabel *m_actionPercent = nullptr;
    QLabel *m_actionSpeed = nullptr;
    CameraCardParts m_camera;
    InfoCardParts m_info;
    bool m_refreshing = false;
};

} // namespace trovara
