/*
 * Builds the stores and services the program runs on, joins them through callbacks and drives them
 * from launch to quit. start() makes the window; on the next pass of the event loop startTask()
 * starts the background services, shows the dashboard and checks for updates. Later work arrives
 * through posted notifications, application state changes and a 60-second session loop. Coroutines
 * and deferred callbacks hold a QPointer to the coordinator and test it again after a wait, as it
 * may be gone by then. Shutdown runs once and stops the photo sources before the upload store.
 */
#include "app/qj_trovara_app_coordinator.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/common/clock.h"
#include "core/common/notification_hub.h"
#include "core/drive/google_drive_service.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/lumora/video_export_file.h"
#include "core/lumora/video_tools.h"
#include "core/runner/runner_admin_native_model.h"
#include "core/runner/runner_face_descriptor_extractor.h"
#include "core/runner/runner_portal_sync_service.h"
#include "core/session/session_store.h"
#include "core/update/trovara_update_service.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_options.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"
#include "gui/runner/runner_face_web_page.h"
#include "gui/runner_admin/runner_admin_console_overlay.h"
#include "gui/shell/dashboard_view.h"
#include "gui/shell/trovara_main_window.h"
#include "gui/update/trovara_update_window.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

#include <chrono>

namespace trovara {

namespace {

// The registration's own idle time-out.
constexpr std::chrono::seconds kRegistrationStopBound{60};

} // namespace

// The keychain is handed to the session store and the Drive service and kept in the admin
// console's factory, so a caller's own keyring reaches all three. The monitor gets getters over
// QPointers instead of plain pointers: each gives null once its store is destroyed.
QJTrovaraAppCoordinator::QJTrovaraAppCoordinator(LumoraAuthService authService, KeychainService keychain,
                                                 QObject *parent)
    : QObject(parent)
    , m_folderAutoDetectManager(FolderAutoDetectManager::shared())
    , m_cameraTetherService(CameraTetherService::shared())
    , m_updateService(TrovaraUpdateService::shared())
    , m_sessionStore(std::make_unique<SessionStore>(std::move(authService), keychain))
    , m_uploadStore(std::make_unique<UploadStore>())
    , m_driveService(std::make_unique<GoogleDriveService>(keychain))
    , m_hiResMonitor(std::make_unique<HiResMonitorStore>(HiResMonitorEnvironment::forStores(
          [store = QPointer(m_sessionStore.get())] { return store.data(); },
          [store = QPointer(m_uploadStore.get())] { return store.data(); },
          [service = QPointer(m_driveService.get())] { return service.data(); })))
    , m_watermarkManager(WatermarkManager::shared())
    , m_bibAnalyzerStore(BIBAnalyzerStore::shared())
    , m_updatePresenter(m_updateService)
{
    // The face page runs in the web engine, which the core does not know.
    RunnerFaceDescriptorExtractor::shared().setPageFactory(RunnerFaceWebPage::factory());
    // The admin console reloads the portal sync's event list after every accepted sign-in.
    RunnerAdminNativeModel::setDefaultEventCatalogueRefresh(
        [](QString endpoint, bool force) { return RunnerPortalSyncService::shared().refreshEvents(std::move(endpoint), force); });
    // The admin console keeps its cookie and identity in the program's keyring.
    RunnerAdminConsoleOverlay::setDefaultModelFactory(
        [keychain] { return std::make_unique<RunnerAdminNativeModel>(RunnerAdminTransport(keychain)); });
    connectBibAnalysis();
}

// Joins the bib store, the portal sync and the Drive engine in both directions. The callbacks hold
// plain references to the bib store and the portal, which is sound only because both live until
// the process ends.
void QJTrovaraAppCoordinator::connectBibAnalysis()
{
    // The bib store sits below the portal sync and above the Drive engine: both reach it, and it
    // reaches the portal sync, only through what is handed over here. Both are never released.
    BIBAnalyzerStore &bib = m_bibAnalyzerStore;
    RunnerPortalSyncService &portal = RunnerPortalSyncService::shared();
    bib.setPortalLink(BIBPortalLink{
        [&portal] { return portal.selectedEventSlug(); },
        [&portal](const BIBAnalysisRecord &record) { portal.enqueue(record); },
        [&portal](const QString &slug) { return portal.automaticFaceIndexingAllowed(slug); },
        [&portal](const QString &status) { portal.setStatusMessage(status); },
    });
    // The way back: what the portal has published or face-indexed is marked on the bib store's own
    // records, by record id and event slug.
    portal.setRecordSink(RunnerPublishedRecordSink{
        [&bib](const QString &id, const QString &slug) { return bib.associateRecordWithEventIfUnassigned(id, slug); },
        [&bib](const QString &id, const QString &slug) { bib.markPublishedForEvent(id, slug); },
        [&bib](const QString &id, const QString &slug) { bib.markFaceIndexed(id, slug); },
    });
    // Each photo Drive reports as uploaded is queued for bib analysis, with absent values turned
    // into nullopt on the way.
    m_driveService->setUploadedPhotoSink([&bib](const GoogleDriveUploadedPhoto &photo) {
        const auto text = [](const std::optional<QUrl> &url) {
            return url ? std::optional<QString>(url->toString()) : std::nullopt;
        };
        // An empty string means "not known" here: "" becomes nullopt, while "abc" is passed on as
        // it is.
        const auto present = [](const QString &value) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        };
        bib.enqueueUploadedPhoto(photo.fileURL, photo.fileName, text(photo.remoteURL), text(photo.previewURL),
                                 present(photo.remoteID), present(photo.treeName), photo.uploadedAt);
    });
}

// The window goes in the body, while the stores are still alive: the dashboard in it was given
// plain pointers to them, and members are destroyed only after the body ends. A second shutdown
// returns at once, and deleting a window that is already gone does nothing, as the QPointer is
// null by then.
QJTrovaraAppCoordinator::~QJTrovaraAppCoordinator()
{
    shutdownForApplicationTermination();
    delete m_window;
}

DashboardView *QJTrovaraAppCoordinator::dashboard() const
{
    // Null also while the window is still empty, between start() and the first showDashboard().
    return m_window ? qobject_cast<DashboardView *>(m_window->centralWidget()) : nullptr;
}

QWidget *QJTrovaraAppCoordinator::updateWindow() const
{
    return m_updatePresenter.updateWindow();
}

// A repeated call keeps the window and the observers but queues another startTask() and replaces
// the session loop. The observers go in only while their list is empty, and the tether bridge
// appends to that same list, so start() has to come before the first showCorrectScreen().
void QJTrovaraAppCoordinator::start()
{
    if (!m_window)
        m_window = new TrovaraMainWindow;
    if (m_notificationObservers.isEmpty())
        installNotificationObservers();
    // Runs after start() returns, so the window is on screen (still empty) and the maintenance
    // loop exists before the dashboard is shown.
    QTimer::singleShot(0, this, [self = QPointer(this)] { startTask(self); });
    if (m_window)
        bringWindowToFront();
    startSessionMaintenance();
}

// Static, with the QPointer as a by-value parameter, so that the coroutine frame holds its own
// copy and can outlive the coordinator. The update check may take a while, hence the second test
// before the window is used.
QCoro::Task<> QJTrovaraAppCoordinator::startTask(QPointer<QJTrovaraAppCoordinator> self)
{
    if (!self)
        co_return;
    self->showCorrectScreen();
    co_await self->m_updateService.checkForUpdates();
    if (self)
        self->presentUpdateIfNeeded();
}

// The services start on the first call only; the dashboard is built anew on every call, which
// drops the selection in the old one.
void QJTrovaraAppCoordinator::showCorrectScreen()
{
    if (!m_window)
        return;
    if (!m_backgroundServicesStarted)
        startBackgroundServices();
    showDashboard(m_window);
    bringWindowToFront();
}

// The upload store is handed to the folder watcher before the photos of the last run are queued
// again. The camera starts only if USB tethering is the chosen upload method, but the bridge is
// installed either way, so imported photos are heard of whatever the method.
void QJTrovaraAppCoordinator::startBackgroundServices()
{
    m_backgroundServicesStarted = true;
    // Exports left by a run that was killed can be hundreds of megabytes each.
    VideoExportFile::removeStale(QDir::tempPath());
    m_hiResMonitor->start();
    m_folderAutoDetectManager.configure(m_uploadStore.get());
    // The watched folder takes what is in it now as seen, and the camera what it has read: what
    // either handed on before the last quit and was not uploaded comes back through the store.
    m_uploadStore->queueFoundFilesAgain();
    m_driveService->startSavedAutomationIfPossible();
    if (UploadSettings::uploadMethod.value() == QJUploadMethod::tetherUSB)
        m_cameraTetherService.start();
    installTetherPhotoBridge();
}

// The sink may be called after either store is gone, so it holds both by QPointer. Without the
// upload store it does nothing; without a session it still caches the list, with no remote account
// set.
LumoraTreeService::RankedCanopiesSink QJTrovaraAppCoordinator::canopySearchSink(UploadStore *uploads,
                                                                             SessionStore *sessions)
{
    return [uploads = QPointer<UploadStore>(uploads), sessions = QPointer<SessionStore>(sessions)](
               const QList<Canopy> &ranked) {
        if (!uploads)
            return;
        std::optional<QString> remoteID;
        if (sessions && sessions->currentSession())
            remoteID = sessions->currentSession()->account.remoteID;
        // The account is switched first, so that the Canopies are cached with the session's
        // account already active.
        uploads->setActiveRemoteAccountID(remoteID);
        uploads->cacheSearchedCanopies(ranked);
    };
}

void QJTrovaraAppCoordinator::showDashboard(QMainWindow *window)
{
    // A new view replaces the whole content: selection and overlays start afresh.
    DashboardServices services{m_sessionStore.get(), m_uploadStore.get(), &LUTManager::shared(), &m_watermarkManager,
                               &m_cameraTetherService};
    services.canopySearchSink = canopySearchSink(m_uploadStore.get(), m_sessionStore.get());
    // The main window owns its central widget and disposes of the one it replaces, so the old
    // dashboard is not deleted here.
    window->setCentralWidget(new DashboardView(std::move(services)));
    window->setWindowTitle(QStringLiteral("Trovara — Lumora"));
    window->setMinimumSize(900, 650);
    window->resize(1100, 720);
    // Centres the window within the part of the screen that panels leave free. With 1920 × 1080
    // free from (0, 0) and a frame of 1100 × 720, the top left corner lands at (410, 180).
    if (const QScreen *screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    bringWindowToFront();
}

void QJTrovaraAppCoordinator::bringWindowToFront()
{
    if (!m_window)
        return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QJTrovaraAppCoordinator::presentUpdateIfNeeded()
{
    m_updatePresenter.presentUpdateIfNeeded(m_window);
}

// Each connection is kept in the list so that shutdown can cut it while the coordinator still
// exists.
void QJTrovaraAppCoordinator::installNotificationObservers()
{
    QPointer<QJTrovaraAppCoordinator> self(this);
    m_notificationObservers.append(connect(&NotificationHub::shared(), &NotificationHub::posted, this,
                                           [self](const QString &name, const QVariant &, const QVariantMap &) {
                                               if (name == Notifications::showLogin) {
                                                   // Put off to the next pass of the event loop, so the
                                                   // content is not replaced while the code that posted
                                                   // the notification is still running. The window is
                                                   // tested again there, as it may have closed in
                                                   // between.
                                                   QTimer::singleShot(0, self, [self] {
                                                       if (!self || !self->m_window)
                                                           return;
                                                       // Signed out: fresh content, and the web login
                                                       // on it; whatever the old content raised goes
                                                       // with it.
                                                       self->showDashboard(self->m_window);
                                                       // Looked up after showDashboard(), so this is the
                                                       // new view and not the one just replaced.
                                                       if (DashboardView *view = self->dashboard())
                                                           view->showWebLogin();
                                                   });
                                               } else if (name == Notifications::presentUpdate) {
                                                   QTimer::singleShot(0, self, [self] {
                                                       if (!self || !self->m_window)
                                                           return;
                                                       self->bringWindowToFront();
                                                       self->presentUpdateIfNeeded();
                                                   });
                                               }
                                           }));
    // The cast gives null under a plain QCoreApplication, which has no activation state to follow.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_notificationObservers.append(
            connect(app, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
                // Coming back to the program refreshes the sessions at once instead of waiting for
                // the loop's next turn.
                if (state == Qt::ApplicationActive && self)
                    refreshSessions(self);
            }));
    }
}

// Takes camera photos in two steps: the keeper has the store record the path and passes on the
// callback that reports it as kept, and the notification then puts the photo in the queue. The
// flag keeps a second call from connecting twice, which would add each photo twice. If the store
// is gone, the callback is dropped uncalled.
void QJTrovaraAppCoordinator::installTetherPhotoBridge()
{
    if (m_tetherPhotoBridgeInstalled)
        return;
    // A camera photo is on the disk in the list of found photos before the camera stops owing it.
    m_cameraTetherService.setPhotoKeeper([store = QPointer<UploadStore>(m_uploadStore.get())](
                                             const QString &path, std::function<void()> kept) {
        if (store)
            store->keepFoundFiles({QUrl::fromLocalFile(path)}, std::move(kept));
    });
    QPointer<QJTrovaraAppCoordinator> self(this);
    m_notificationObservers.append(connect(&NotificationHub::shared(), &NotificationHub::posted, this,
                                           [self](const QString &name, const QVariant &object, const QVariantMap &) {
                                               if (name != Notifications::tetherPhotoImported)
                                                   return;
                                               // Only the object is read; a URL under "url" in the
                                               // user info is meant for the Drive queue alone.
                                               const QUrl url = object.typeId() == QMetaType::QUrl ? object.toUrl()
                                                                                                   : QUrl();
                                               // Also stops a post whose object is no QUrl, since
                                               // that was turned into an empty URL above.
                                               if (!url.isLocalFile())
                                                   return;
                                               QTimer::singleShot(0, self, [self, url] {
                                                   if (!self)
                                                       return;
                                                   // For /photos/A1.JPG the status reads "Tether USB:
                                                   // A1.JPG masuk antrean."
                                                   self->m_uploadStore->addFoundFiles({url});
                                                   self->m_uploadStore->setStatusMessage(
                                                       QStringLiteral("Tether USB: ") + url.fileName()
                                                       + QStringLiteral(" masuk antrean."));
                                               });
                                           }));
    m_tetherPhotoBridgeInstalled = true;
}

// Cancels the running loop before starting another, so that two never refresh side by side. The
// loop gets a copy of the token and relies on it seeing a cancel made through the member.
void QJTrovaraAppCoordinator::startSessionMaintenance()
{
    if (m_sessionMaintenanceTask)
        m_sessionMaintenanceTask->cancel();
    m_sessionMaintenanceTask = CancellationToken();
    sessionMaintenanceLoop(QPointer(this), *m_sessionMaintenanceTask);
}

// Sleeps first, so the first refresh comes a minute after the start. The next sleep begins when a
// refresh has ended: if the one at 60 s takes 5 s, the next starts at 125 s.
QCoro::Task<> QJTrovaraAppCoordinator::sessionMaintenanceLoop(QPointer<QJTrovaraAppCoordinator> self,
                                                             CancellationToken token)
{
    using namespace std::chrono_literals;
    while (!token.isCancelled()) {
        co_await Clock::current().sleep(60s, token);
        // The sleep can end through a cancel as well as through time, and the coordinator may have
        // gone meanwhile; both are tested before it is used.
        if (!self || token.isCancelled())
            co_return;
        co_await refreshSessions(self);
    }
}

// Refreshes the login session first, then Drive's. The Drive service belongs to the coordinator,
// so its pointer is fetched only after the first wait, once the coordinator is known to be alive.
QCoro::Task<> QJTrovaraAppCoordinator::refreshSessions(QPointer<QJTrovaraAppCoordinator> self)
{
    if (!self)
        co_return;
    QPointer<SessionStore> store = self->m_sessionStore.get();
    co_await store->refreshSessionIfNeeded(false);
    if (!self)
        co_return;
    GoogleDriveService *drive = self->m_driveService.get();
    co_await drive->refreshSessionIfNeeded();
}

void QJTrovaraAppCoordinator::shutdownForApplicationTermination()
{
    if (m_hasShutDown)
        return;
    // Set before any work: waiting for the registrations below runs a nested event loop, and a
    // second call arriving from there must return at once.
    m_hasShutDown = true;
    m_backgroundServicesStarted = false;
    if (m_sessionMaintenanceTask)
        m_sessionMaintenanceTask->cancel();
    m_sessionMaintenanceTask.reset();
    m_hiResMonitor->stopForApplicationTermination();
    // The folder watcher and the camera stop before the upload store, so they bring it no new
    // photos while it winds down.
    m_folderAutoDetectManager.stopForApplicationTermination();
    CameraTransportManager::shared().stop();
    m_uploadStore->stopForApplicationTermination();
    // A registration already sent may have made its creation: its reply is waited for (its own
    // time-out bounds it) so that the next start knows the photo, or looks for it first.
    if (m_uploadStore->hasRegistrationsInFlight())
        QCoro::waitFor(m_uploadStore->settleRegistrationsInFlight(kRegistrationStopBound));
    // Video exports of the stopped run: their ffmpeg children and temporary files go now.
    VideoTools::stopAll();
    // Drive stops before the bib store writes, so photos it handed over up to then are part of
    // what is flushed.
    m_driveService->stopForApplicationTermination();
    m_bibAnalyzerStore.flushPendingWrites();
    RunnerFaceDescriptorExtractor::shared().stopForApplicationTermination();
    // Cut here and not left to the destructor, as the coordinator can live on after shutdown and a
    // late notification would otherwise build a new dashboard.
    for (const QMetaObject::Connection &observer : std::as_const(m_notificationObservers))
        disconnect(observer);
    m_notificationObservers.clear();
}

} // namespace trovara
