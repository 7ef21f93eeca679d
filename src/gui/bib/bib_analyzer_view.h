#pragma once

#include "core/bib/bib_records.h"
#include "gui/bib/bib_widgets.h"
#include "gui/runner_admin/runner_admin_console_overlay.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace trovara {

class BIBAnalyzerStore;
class BIBResultCard;
class GoogleDriveIndexCardView;
class GoogleDriveIndexSyncCoordinator;
class GoogleDriveService;
class RunnerPortalSyncService;
class TrovaraButton;
class TrovaraSymbolView;
class UserDefaults;

// What the bib screen works with. Unset members are the program's shared instances.
struct BIBAnalyzerViewServices
{
    BIBAnalyzerStore *bibStore = nullptr;
    RunnerPortalSyncService *runnerSync = nullptr;
    GoogleDriveService *drive = nullptr;
    GoogleDriveIndexSyncCoordinator *driveIndexSync = nullptr;
    UserDefaults *defaults = nullptr;
    // The admin console's model; none uses the console's default (the program's keyring).
    RunnerAdminConsoleOverlay::ModelFactory makeAdminModel;
    // The public search sheet; none makes the web sheet on the portal's public page.
    std::function<QDialog *(QWidget *parent)> makePublicSearchSheet;
    // Opens a local file or a web link; none uses the desktop's handler.
    std::function<void(const QUrl &url)> openURL;
};

// The "Cari BIB" screen: counts of the bib index, the runner portal's event and connection, the
// Drive folder index, the bib search (or the portal's face search) with its results and
// corrections, and the admin console over the page. It holds no search logic: the query goes to
// the store, which publishes the results.
class BIBAnalyzerView : public QWidget
{
    Q_OBJECT
public:
    enum class RunnerSearchMode { bib, face };
    static QString label(RunnerSearchMode mode);
    static QString symbolName(RunnerSearchMode mode);

    struct EmptyState
    {
        QString symbol;
        QString title;
        QString subtitle;
    };

    static constexpr int searchRefreshSeconds = 60;
    static constexpr int resultBatch = 40;

    explicit BIBAnalyzerView(BIBAnalyzerStore *bibAnalyzerStore, QWidget *parent = nullptr);
    explicit BIBAnalyzerView(BIBAnalyzerViewServices services, QWidget *parent = nullptr);
    ~BIBAnalyzerView() override;

    // ---- screen state
    const QString &runnerAPIBase() const { return m_runnerAPIBase; }
    const QString &runnerEventSlug() const { return m_runnerEventSlug; }
    // Follows a new slug: token masked, event selected in the portal sync, its token and consent
    // read, and the store's event set.
    void setRunnerEventSlug(const QString &slug);
    const QString &runnerPublishToken() const { return m_runnerPublishToken; }
    bool revealRunnerPublishToken() const { return m_revealRunnerPublishToken; }
    bool faceIndexConsentConfirmed() const { return m_faceIndexConsentConfirmed; }
    bool showRunnerAdmin() const { return m_showRunnerAdmin; }
    bool showRunnerPublicSearch() const { return m_showRunnerPublicSearch; }
    RunnerSearchMode searchMode() const { return m_searchMode; }
    QString bibCorrection(const QString &recordID) const { return m_bibCorrections.value(recordID); }

    // ---- operations
    void loadRunnerPortalSettings();
    void refreshRunnerEvents();
    void saveAndActivate();
    void syncAllRecognizedPhotos();
    void chooseSearchMode(RunnerSearchMode mode);
    void setShowRunnerAdmin(bool show);
    // The console's own close: hides it and reloads the events.
    void closeRunnerAdminFromPanel();
    void setShowRunnerPublicSearch(bool show);
    // One pass of the screen's minute loop: the search moves on, and every fifth pass the events
    // are reloaded and the selection followed.
    QCoro::Task<> periodicPass();

    // ---- what the page shows
    QString statusRowText() const;
    bool statusRowBusy() const;
    EmptyState emptyState() const;
    bool faceSearchAvailable() const;
    // The event of the portal catalogue with this slug has face search on (slug compared lower-cased).
    bool selectedEventHasFaceSearch() const;

    QList<int> metricValues() const;
    QLineEdit *searchField() const { return m_searchField; }
    TrovaraButton *searchClearButton() const { return m_searchClear; }
    BIBLabel *statusRowLabel() const { return m_statusText; }
    QWidget *clearRow() const { return m_clearRow; }
    QList<BIBResultCard *> resultCards() const;
    QWidget *emptyStateCard() const { return m_emptyCard; }
    BIBModeButton *modeButton(RunnerSearchMode mode) const;
    QWidget *faceSearchPanel() const { return m_facePanel; }
    BIBLabel *faceEventText() const { return m_faceEventText; }
    BIBSymbolLabel *faceSlugLabel() const { return m_faceSlug; }
    TrovaraButton *faceOpenButton() const { return m_faceOpen; }
    BIBLabel *faceHint() const { return m_faceHint; }
    QDialog *publicSearchSheet() const { return m_publicSheet; }
    RunnerAdminConsoleOverlay *adminConsole() const { return m_adminConsole; }

    // The portal card.
    QLineEdit *addressField() const { return m_addressField; }
    QComboBox *eventPicker() const { return m_eventPicker; }
    TrovaraButton *loadEventsButton() const { return m_loadEvents; }
    BIBLabel *eventHint() const { return m_eventHint; }
    BIBSymbolLabel *slugLabel() const { return m_slugLabel; }
    QLineEdit *tokenField() const { return m_tokenField; }
    TrovaraButton *revealTokenButton() const { return m_revealToken; }
    QWidget *consentSwitch() const;
    BIBLabel *consentWarning() const { return m_consentWarning; }
    TrovaraButton *saveButton() const { return m_save; }
    TrovaraButton *syncButton() const { return m_sync; }
    BIBLabel *portalStatus() const { return m_portalStatus; }
    BIBLabel *publishCounters() const { return m_publishCounters; }
    GoogleDriveIndexCardView *driveIndexCard() const { return m_driveCard; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildMetrics(QWidget *parent);
    QWidget *buildEventOrdersManagementCard(QWidget *parent);
    QWidget *buildRunnerPortalCard(QWidget *parent);
    QWidget *buildSearchField(QWidget *parent);
    QWidget *buildFaceSearchPanel(QWidget *parent);
    QWidget *buildModeSwitch(QWidget *parent);
    QWidget *buildEmptyState(QWidget *parent);

    void refreshFromStore();
    void refreshFromPortal();
    void refreshResults();
    void refreshFacePanel();
    void refreshConsent();
    void refreshTokenField();
    void rebuildEventPicker();
    void applyRefreshFollowUp();
    void setCurrentEventFromCatalogue(const QString &slug);
    void openURL(const QUrl &url);
    static QCoro::Task<> refreshEventsThenFollow(QPointer<BIBAnalyzerView> self, QString endpoint, bool force);

    BIBAnalyzerViewServices m_services;
    QPointer<BIBAnalyzerStore> m_bibStore;
    QPointer<RunnerPortalSyncService> m_runnerSync;

    // Screen state.
    QHash<QString, QString> m_bibCorrections;
    QString m_runnerAPIBase;
    QString m_runnerEventSlug;
    QString m_runnerPublishToken;
    bool m_revealRunnerPublishToken = false;
    bool m_faceIndexConsentConfirmed = false;
    bool m_runnerSettingsLoaded = false;
    bool m_showRunnerAdmin = false;
    bool m_showRunnerPublicSearch = false;
    RunnerSearchMode m_searchMode = RunnerSearchMode::bib;
    int m_periodicPasses = 0;
    int m_shownResults = resultBatch;
    QStringList m_pickerSlugs;

    // The page.
    QScrollArea *m_scroll = nullptr;
    QTimer *m_minuteTimer = nullptr;
    QList<BIBLabel *> m_metricValues;
    BIBModeButton *m_bibMode = nullptr;
    BIBModeButton *m_faceMode = nullptr;
    QWidget *m_searchCard = nullptr;
    QLineEdit *m_searchField = nullptr;
    TrovaraButton *m_searchClear = nullptr;
    QWidget *m_facePanel = nullptr;
    BIBLabel *m_faceEventText = nullptr;
    BIBSymbolLabel *m_faceSlug = nullptr;
    TrovaraButton *m_faceOpen = nullptr;
    BIBLabel *m_faceHint = nullptr;
    BIBSpinner *m_statusSpinner = nullptr;
    BIBLabel *m_statusText = nullptr;
    QWidget *m_clearRow = nullptr;
    QWidget *m_resultsHost = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QHash<QString, BIBResultCard *> m_cards;
    BIBCardPanel *m_emptyCard = nullptr;
    TrovaraSymbolView *m_emptySymbol = nullptr;
    BIBLabel *m_emptyTitle = nullptr;
    BIBLabel *m_emptySubtitle = nullptr;
    GoogleDriveIndexCardView *m_driveCard = nullptr;
    QPointer<RunnerAdminConsoleOverlay> m_adminConsole;
    QPointer<QDialog> m_publicSheet;

    // The portal card.
    BIBSpinner *m_publishSpinner = nullptr;
    BIBLabel *m_publishCounters = nullptr;
    QLineEdit *m_addressField = nullptr;
    QComboBox *m_eventPicker = nullptr;
    TrovaraButton *m_loadEvents = nullptr;
    BIBLabel *m_eventHint = nullptr;
    BIBSymbolLabel *m_slugLabel = nullptr;
    BIBLabel *m_selectedName = nullptr;
    QLineEdit *m_tokenField = nullptr;
    TrovaraButton *m_revealToken = nullptr;
    QWidget *m_consentRow = nullptr;
    QCheckBox *m_consent = nullptr;
    BIBLabel *m_consentWarning = nullptr;
    TrovaraButton *m_save = nullptr;
    TrovaraButton *m_sync = nullptr;
    BIBLabel *m_portalStatus = nullptr;
};

} // namespace trovara
