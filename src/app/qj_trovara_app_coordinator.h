#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/lumora/lumora_tree_service.h"
#include "core/session/keychain_service.h"
#include "gui/update/trovara_update_presenter.h"
#include "gui/update/trovara_update_window.h"

#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>


namespace trovara {

class BIBAnalyzerStore;
class CameraTetherService;
class DashboardView;
class FolderAutoDetectManager;
class GoogleDriveService;
class HiResMonitorStore;
class SessionStore;
class TrovaraUpdateService;
class UploadStore;
class WatermarkManager;

// The one object that owns the main window, the session store and the upload store: it starts the
// program, keeps the background services and the sessions going, and stops everything in order.
// GUI thread only.
class QJTrovaraAppCoordinator : public QObject
{
    Q_OBJECT
public:
    // The keyring and sign-in client are the real ones unless a caller brings its own.
    explicit QJTrovaraAppCoordinator(LumoraAuthService authService = LumoraAuthService(),
                                     KeychainService keychain = KeychainService(), QObject *parent = nullptr);
    ~QJTrovaraAppCoordinator() override;

    void start();
    void showCorrectScreen();
    void shutdownForApplicationTermination();
    // Shows the main window above the others, restored if it was minimised.
    void bringWindowToFront();

    SessionStore *sessionStore() const { return m_sessionStore.get(); }
    UploadStore *uploadStore() const { return m_uploadStore.get(); }
    GoogleDriveService *driveService() const { return m_driveService.get(); }
    HiResMonitorStore *hiResMonitor() const { return m_hiResMonitor.get(); }
    QMainWindow *window() const { return m_window; }
    DashboardView *dashboard() const;
    QWidget *updateWindow() const;
    bool hasShutDown() const { return m_hasShutDown; }
    bool backgroundServicesStarted() const { return m_backgroundServicesStarted; }
    bool isSessionMaintenanceRunning() const { return m_sessionMaintenanceTask.has_value(); }
    int notificationObserverCount() const { return int(m_notificationObservers.size()); }

    // What the Canopy search hands its ranked lists to: the upload store switches to the current
    // session's remote account and remembers the Canopies. Either store may be gone.
    static LumoraTreeService::RankedCanopiesSink canopySearchSink(UploadStore *uploads, SessionStore *sessions);

private:
    void showDashboard(QMainWindow *window);
    void presentUpdateIfNeeded();
    void startSessionMaintenance();
    void installTetherPhotoBridge();
    void installNotificationObservers();
    void startBackgroundServices();
    void connectBibAnalysis();
    static QCoro::Task<> startTask(QPointer<QJTrovaraAppCoordinator> self);
    static QCoro::Task<> sessionMaintenanceLoop(QPointer<QJTrovaraAppCoordinator> self, CancellationToken token);
    static QCoro::Task<> refreshSessions(QPointer<QJTrovaraAppCoordinator> self);

    // Declared in the order they are made: shared services first, then the stores and the Drive service.
    FolderAutoDetectManager &m_folderAutoDetectManager;
    CameraTetherService &m_cameraTetherService;
    TrovaraUpdateService &m_updateService;
    std::unique_ptr<SessionStore> m_sessionStore;
    std::unique_ptr<UploadStore> m_uploadStore;
    std::unique_ptr<GoogleDriveService> m_driveService;
    // Built after the session, upload and Drive services, whose records and folders it reads.
    std::unique_ptr<HiResMonitorStore> m_hiResMonitor;
    WatermarkManager &m_watermarkManager;
    // Made here so its index loads at start, before the Drive engine hands it the first photo.
    BIBAnalyzerStore &m_bibAnalyzerStore;
    TrovaraUpdatePresenter m_updatePresenter;
    QPointer<QMainWindow> m_window;
    QList<QMetaObject::Connection> m_notificationObservers;
    bool m_hasShutDown = false;
    std::optional<CancellationToken> m_sessionMaintenanceTask;
    bool m_backgroundServicesStarted = false;
    bool m_tetherPhotoBridgeInstalled = false;
};

} // namespace trovara
