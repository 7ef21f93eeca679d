#include "shell_fixture.h"

#include "update/fake_update_manifest.h"
#include "manual_clock.h"

#include "app/qj_trovara_app_coordinator.h"
#include "core/common/notification_hub.h"
#include "core/runner/runner_face_descriptor_extractor.h"
#include "core/session/trovara_large_data_store.h"
#include "core/update/trovara_update_service.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_options.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"
#include "gui/design/trovara_button.h"
#include "gui/settings/settings_view.h"
#include "gui/shell/dashboard_view.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace trovara {
namespace {

using namespace std::chrono_literals;

const QString kDriveRefresh = QStringLiteral("GoogleDriveService.refreshSessionIfNeeded");
const QString kSessionRead = QStringLiteral("keyring: session read");

// The in-memory keyring that notes in the service log when the session item is read, which is
// how the session store's restore shows up among the other start-up steps.
class RecordingKeychain final : public KeychainBackend
{
public:
    explicit RecordingKeychain(std::shared_ptr<test::InMemoryKeychain> inner)
        : m_inner(std::move(inner))
    {
    }
    int store(const QString &service, const QString &key, const QByteArray &bytes,
              KeychainAccessibility accessibility) override
    {
        return m_inner->store(service, key, bytes, accessibility);
    }
    std::optional<QByteArray> find(const QString &service, const QString &key, bool allowUserInteraction) override
    {
        if (key == SessionStore::sessionKeychainKey)
            ServiceCallLog::record(kSessionRead);
        return m_inner->find(service, key, allowUserInteraction);
    }
    void erase(const QString &service, const QString &key) override { m_inner->erase(service, key); }

private:
    std::shared_ptr<test::InMemoryKeychain> m_inner;
};

class CoordinatorTest : public test::ShellTest
{
protected:
    void SetUp() override
    {
        test::ShellTest::SetUp();
        clock.holdSleeps = true;
        qunsetenv("TrovaraUpdateManifestURL");
        UserDefaults::standard().remove(UploadSettings::uploadMethod.key());
        TrovaraUpdateService::shared().clearUpdate();
        TrovaraLargeDataStore::remove(AutoIntakeBacklog::storageKey);
        QFile::remove(AutoIntakeBacklog::journalPath());
    }
    void TearDown() override
    {
        coordinator.reset();
        qunsetenv("TrovaraUpdateManifestURL");
        TrovaraLargeDataStore::remove(AutoIntakeBacklog::storageKey);
        QFile::remove(AutoIntakeBacklog::journalPath());
    }

    QJTrovaraAppCoordinator &make()
    {
        coordinator = std::make_unique<QJTrovaraAppCoordinator>(
            authService(), KeychainService(QStringLiteral("com.qj.Trovara"), std::make_shared<RecordingKeychain>(keyring)));
        return *coordinator;
    }
    // start() and the task it schedules.
    QJTrovaraAppCoordinator &started()
    {
        make().start();
        EXPECT_TRUE(test::waitUntil([&] { return coordinator->dashboard() != nullptr; }));
        return *coordinator;
    }

    // A small file in `dir`, as a camera download would leave it.
    static QUrl cameraFile(const QTemporaryDir &dir, const QString &name)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("raw");
        return QUrl::fromLocalFile(file.fileName());
    }

    // The files in the upload queue.
    static QStringList queued(const QJTrovaraAppCoordinator &c)
    {
        QStringList paths;
        for (const UploadItem &item : c.uploadStore()->items())
            paths.append(item.filePath);
        return paths;
    }

    static QStringList log() { return ServiceCallLog::entries(); }
    // The log without the refreshes that window activation may add at any time.
    static QStringList logWithoutRefreshes()
    {
        QStringList entries = log();
        entries.removeAll(kDriveRefresh);
        return entries;
    }
    static qsizetype driveRefreshes() { return log().count(kDriveRefresh); }
    qsizetype maintenanceSleeps() const { return clock.sleeps.count(std::chrono::milliseconds(60s)); }

    // Declared first so that it outlives the coordinator's loops.
    test::ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::unique_ptr<QJTrovaraAppCoordinator> coordinator;
};

TEST_F(CoordinatorTest, StartsWindowFirstThenServicesOnceThenDashboardThenUpdateCheck)
{
    test::FakeUpdateManifest manifest;
    ASSERT_TRUE(manifest.start());
    qputenv("TrovaraUpdateManifestURL", manifest.manifestURL().toString().toUtf8());
    storeSession(QStringLiteral("Ana Sari Dewi"));

    const QStringList firstTouches = {QStringLiteral("FolderAutoDetectManager.shared"),
                                      QStringLiteral("CameraTetherService.shared"),
                                      QStringLiteral("TrovaraUpdateService.shared")};
    const QStringList background = {QStringLiteral("HiResMonitorStore.start"),
                                    QStringLiteral("FolderAutoDetectManager.configure"),
                                    QStringLiteral("GoogleDriveService.startSavedAutomationIfPossible")};
    const QString camera = QStringLiteral("CameraTetherService.start");
    const QString updateCheck = QStringLiteral("TrovaraUpdateService.checkForUpdates");

    const std::optional<QString> methods[] = {std::nullopt, QStringLiteral("folderPhotos"), QStringLiteral("tetherUSB")};
    for (const std::optional<QString> &method : methods) {
        SCOPED_TRACE(method.value_or(QStringLiteral("(none)")).toStdString());
        if (method)
            UserDefaults::standard().set(UploadSettings::uploadMethod.key(), *method);
        else
            UserDefaults::standard().remove(UploadSettings::uploadMethod.key());
        TrovaraUpdateService::shared().clearUpdate();
        ServiceCallLog::clear();
        std::optional<bool> dashboardAtUpdateCheck;
        manifest.peer().onHandler("GET", test::FakeUpdateManifest::manifestPath, [&](const test::RecordedRequest &) {
            dashboardAtUpdateCheck = coordinator && coordinator->dashboard();
            return test::FakeReply::json(200, manifest.manifest);
        });

        // The constructor touches the shared services (first use creates them), restores the
        // session, then loads the upload store; nothing else.
        QJTrovaraAppCoordinator &c = make();
        QStringList touched;
        for (const QString &entry : firstTouches) {
            if (log().contains(entry))
                touched.append(entry);
        }
        EXPECT_EQ(log(), (touched + QStringList{kSessionRead, QStringLiteral("UploadStore.init")}));
        EXPECT_TRUE(c.sessionStore()->isLoggedIn());
        EXPECT_EQ(c.window(), nullptr);
        EXPECT_EQ(c.notificationObserverCount(), 0);
        EXPECT_FALSE(c.isSessionMaintenanceRunning());

        // start(): the window is up, still empty, the maintenance loop runs, nothing else started.
        ServiceCallLog::clear();
        c.start();
        ASSERT_NE(c.window(), nullptr);
        EXPECT_TRUE(c.window()->isVisible());
        EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Trovara"));
        EXPECT_EQ(c.window()->size(), QSize(900, 680));
        EXPECT_EQ(c.window()->minimumSize(), QSize(760, 600));
        EXPECT_EQ(c.dashboard(), nullptr);
        EXPECT_TRUE(c.isSessionMaintenanceRunning());
        EXPECT_GT(c.notificationObserverCount(), 0);
        EXPECT_EQ(logWithoutRefreshes(), QStringList());

        // The start task: services once, the dashboard, then the update check and its sheet.
        ASSERT_TRUE(test::waitUntil([&] { return c.updateWindow() != nullptr; }));
        EXPECT_EQ(dashboardAtUpdateCheck, std::optional<bool>(true));
        QStringList expected = background;
        if (method == QStringLiteral("tetherUSB"))
            expected.append(camera);
        expected.append(updateCheck);
        EXPECT_EQ(logWithoutRefreshes(), expected);
        EXPECT_EQ(FolderAutoDetectManager::shared().uploadStore(), c.uploadStore());
        EXPECT_TRUE(c.backgroundServicesStarted());
        ASSERT_NE(c.dashboard(), nullptr);
        EXPECT_EQ(c.window()->centralWidget(), c.dashboard());
        EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Trovara — Lumora"));
        EXPECT_EQ(c.window()->size(), QSize(1100, 720));

        // A second start(): same window, same observers, no second round of services, and one
        // maintenance loop only.
        const QMainWindow *window = c.window();
        const int observers = c.notificationObserverCount();
        ServiceCallLog::clear();
        c.start();
        ASSERT_TRUE(test::waitUntil([&] { return log().contains(updateCheck); }));
        // The checker is shared: the next round must not find this check still running.
        ASSERT_TRUE(test::waitUntil([] { return !TrovaraUpdateService::shared().isChecking(); }));
        EXPECT_EQ(c.window(), window);
        EXPECT_EQ(c.notificationObserverCount(), observers);
        EXPECT_EQ(logWithoutRefreshes(), QStringList{updateCheck});
        const qsizetype before = driveRefreshes();
        clock.advance(60s);
        ASSERT_TRUE(test::waitUntil([&] { return driveRefreshes() > before; }));
        test::spin(20);
        EXPECT_EQ(driveRefreshes(), before + 1);
        coordinator.reset();
    }
}

TEST_F(CoordinatorTest, RefreshesSessionsEveryMinuteAndOnActivation)
{
    started();
    test::spin(20);
    ServiceCallLog::clear();
    // The maintenance loop and the home dashboard's own minute refresh each sleep a minute.
    const qsizetype loops = maintenanceSleeps();
    ASSERT_EQ(loops, 2);

    clock.advance(59s);
    test::spin(20);
    EXPECT_EQ(driveRefreshes(), 0);
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([] { return driveRefreshes() == 1; }));
    // The next pass sleeps again only once this one is done.
    EXPECT_TRUE(test::waitUntil([&] { return maintenanceSleeps() == 4; }));
    clock.advance(60s);
    ASSERT_TRUE(test::waitUntil([] { return driveRefreshes() == 2; }));

    // Each activation runs one refresh pair of its own and starts no second loop.
    ServiceCallLog::clear();
    const qsizetype sleepsBefore = maintenanceSleeps();
    for (int i = 0; i < 2; ++i) {
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    }
    ASSERT_TRUE(test::waitUntil([] { return driveRefreshes() == 2; }));
    test::spin(20);
    EXPECT_EQ(driveRefreshes(), 2);
    EXPECT_EQ(maintenanceSleeps(), sleepsBefore);
}

TEST_F(CoordinatorTest, TetherBridgeQueuesOnlyAFileURLObject)
{
    QTemporaryDir dir;
    const QUrl url = cameraFile(dir, QStringLiteral("IMG_0001.CR3"));
    auto post = [](const QVariant &object, const QVariantMap &userInfo = {}) {
        NotificationHub::shared().post(Notifications::tetherPhotoImported, object, userInfo);
        test::spin(20);
    };

    // Not installed before the background services start.
    QJTrovaraAppCoordinator &c = make();
    post(QVariant::fromValue(url));
    EXPECT_TRUE(queued(c).isEmpty());

    c.start();
    ASSERT_TRUE(test::waitUntil([&] { return c.backgroundServicesStarted(); }));
    const struct
    {
        const char *what;
        QVariant object;
        QVariantMap userInfo;
    } ignored[] = {
        {"URL only under \"url\"", QVariant(), {{QStringLiteral("url"), QVariant::fromValue(url)}}},
        {"path as text", QVariant(url.toLocalFile()), {}},
        {"remote URL", QVariant::fromValue(QUrl(QStringLiteral("https://127.0.0.1/IMG_0001.CR3"))), {}},
    };
    // The store's own progress texts follow the bridge's, so every text shown is recorded.
    QStringList statuses;
    QObject listening; // ends the recording with this test, before the shutdown's own text
    QObject::connect(c.uploadStore(), &UploadStore::statusMessageChanged, &listening,
                     [&] { statuses.append(c.uploadStore()->statusMessage()); });
    for (const auto &c2 : ignored) {
        post(c2.object, c2.userInfo);
        EXPECT_TRUE(queued(c).isEmpty()) << c2.what;
        EXPECT_EQ(statuses, QStringList()) << c2.what;
    }

    post(QVariant::fromValue(url));
    ASSERT_TRUE(test::waitUntil([&] { return !queued(c).isEmpty(); }));
    EXPECT_EQ(queued(c), QStringList{url.toLocalFile()});
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("Tether USB: IMG_0001.CR3 masuk antrean."));
}

// A camera photo the bridge queued and nobody uploaded before the quit: the camera knows it as
// downloaded, so it is the next start that queues it again, and says so.
TEST_F(CoordinatorTest, ACameraPhotoNotUploadedAtAQuitIsQueuedAgainAtTheNextStart)
{
    QTemporaryDir dir;
    const QUrl url = cameraFile(dir, QStringLiteral("IMG_0003.JPG"));
    QJTrovaraAppCoordinator &first = started();
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QVariant::fromValue(url));
    ASSERT_TRUE(test::waitUntil([&] { return !queued(first).isEmpty() && !first.uploadStore()->isDiscoveringFiles(); }));
    first.shutdownForApplicationTermination();
    coordinator.reset();

    QJTrovaraAppCoordinator &next = started();
    ASSERT_TRUE(test::waitUntil([&] { return queued(next) == QStringList{url.toLocalFile()}; }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return next.uploadStore()->statusMessage().startsWith(QStringLiteral("Upload otomatis")); }));
    EXPECT_EQ(next.uploadStore()->statusMessage(),
              QStringLiteral("Upload otomatis: 1 foto yang belum ter-upload saat Trovara ditutup masuk antrean lagi. "
                             "Foto ini menunggu sampai Anda menekan Mulai Upload; upload otomatis tidak berjalan "
                             "sendiri setelah Trovara dibuka lagi."));
}

// After a start the found photos brought back wait for the photographer's start (the automatic
// upload is armed only by that start), and the window says so where it is seen: on the dashboard and
// on the upload screen, in camera mode too, beside the notice of a hold. The word goes once the
// photographer starts.
TEST_F(CoordinatorTest, FoundPhotosBroughtBackAtAStartAreToldOnTheDashboardAndTheUploadScreen)
{
    QTemporaryDir dir;
    const QUrl url = cameraFile(dir, QStringLiteral("IMG_0004.JPG"));
    TrovaraLargeDataStore::set(AutoIntakeBacklog::encode({url.toLocalFile()}), AutoIntakeBacklog::storageKey);
    UserDefaults::standard().set(UploadSettings::uploadMethod.key(), QStringLiteral("tetherUSB"));
    // Records that cannot be read hold every upload.
    const QString journal = UploadRecordWriter::defaultJournalPath();
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*** nicht lesbar ***\n{{{ ]]]\n");
    }
    const auto shown = [](const QJTrovaraAppCoordinator &c, const QString &text) {
        const QList<QLabel *> labels = c.window()->findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [&text](const QLabel *label) { return label->isVisible() && label->text().startsWith(text); });
    };
    const QString told = QStringLiteral("Upload otomatis: 1 foto yang belum ter-upload saat Trovara ditutup masuk antrean "
                                        "lagi. Foto ini menunggu sampai Anda menekan Mulai Upload; upload otomatis tidak "
                                        "berjalan sendiri setelah Trovara dibuka lagi.");
    const QString hold = QStringLiteral("Upload ditahan: catatan upload tidak dapat dibaca");

    QJTrovaraAppCoordinator &c = started();
    ASSERT_TRUE(test::waitUntil([&] { return shown(c, told) && shown(c, hold); })) << "on the dashboard";
    c.dashboard()->handleSidebarSelection(QStringLiteral("Upload"));
    ASSERT_TRUE(test::waitUntil([&] { return shown(c, QStringLiteral("Foto dari kamera")); }));
    EXPECT_TRUE(shown(c, told)) << "on the upload screen, in camera mode";

    c.uploadStore()->armAutoUpload(UploadRunOptions());
    EXPECT_TRUE(test::waitUntil([&] { return !shown(c, told); })) << "gone once the photographer starts";

    c.shutdownForApplicationTermination();
    coordinator.reset();
    QFile::remove(journal);
    for (const QString &copy : QDir(TrovaraLargeDataStore::directory()).entryList({QStringLiteral("*.unreadable-*")}))
        QFile::remove(TrovaraLargeDataStore::directory() + QLatin1Char('/') + copy);
}

TEST_F(CoordinatorTest, ShowLoginRebuildsTheWholeContentWithTheSignInOnTop)
{
    QJTrovaraAppCoordinator &c = started();
    QPointer<DashboardView> old = c.dashboard();
    NotificationHub::shared().post(Notifications::openQueue);
    NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    ASSERT_EQ(old->selection(), QStringLiteral("Antrean"));
    ASSERT_TRUE(old->showLumoraWebLogin());

    NotificationHub::shared().post(Notifications::showLogin);
    // The rebuild runs after the poster has returned.
    EXPECT_EQ(c.dashboard(), old.data());
    ASSERT_TRUE(test::waitUntil([&] { return old.isNull(); }));
    ASSERT_NE(c.dashboard(), nullptr);
    EXPECT_EQ(c.dashboard()->selection(), QStringLiteral("Dashboard"));
    EXPECT_TRUE(c.dashboard()->showLumoraWebLogin());
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Trovara — Lumora"));
}

TEST_F(CoordinatorTest, LogoutFromTheSettingsEndsOnTheWebLogin)
{
    storeSession(QStringLiteral("Ana Sari Dewi"));
    QJTrovaraAppCoordinator &c = started();
    ASSERT_TRUE(c.sessionStore()->isLoggedIn());
    c.dashboard()->handleSidebarSelection(QStringLiteral("Settings"));
    auto *settings = qobject_cast<SettingsView *>(c.dashboard()->detailScreen());
    ASSERT_NE(settings, nullptr);

    QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
    QPointer<QMessageBox> confirmation = settings->logoutConfirmation();
    ASSERT_NE(confirmation, nullptr);
    QAbstractButton *logout = nullptr;
    for (QAbstractButton *button : confirmation->buttons())
        if (button->text() == QStringLiteral("Logout"))
            logout = button;
    ASSERT_NE(logout, nullptr);
    QPointer<DashboardView> before = c.dashboard();
    QTest::mouseClick(logout, Qt::LeftButton);

    // Whatever the posts set in motion has run once the old content is gone.
    ASSERT_TRUE(test::waitUntil([&] { return before.isNull(); }));
    EXPECT_FALSE(c.sessionStore()->isLoggedIn());
    ASSERT_NE(c.dashboard(), nullptr);
    EXPECT_EQ(c.dashboard()->selection(), QStringLiteral("Dashboard"));
    ASSERT_TRUE(c.dashboard()->showLumoraWebLogin());
    EXPECT_TRUE(c.dashboard()->webLoginOverlay()->isVisible());
}

TEST_F(CoordinatorTest, ShutsDownInOrderOnceAndLeavesNothingListening)
{
    QTemporaryDir dir;
    const QUrl url = cameraFile(dir, QStringLiteral("IMG_0002.JPG"));
    QJTrovaraAppCoordinator &c = started();
    // The face page, as after the face indexer ran: it goes at shutdown, before the web engine.
    RunnerFaceDescriptorExtractor::shared().prewarm();
    ASSERT_TRUE(RunnerFaceDescriptorExtractor::shared().hasPage());
    test::spin(20);
    ServiceCallLog::clear();
    c.shutdownForApplicationTermination();
    EXPECT_FALSE(RunnerFaceDescriptorExtractor::shared().hasPage());
    EXPECT_EQ(log(), (QStringList{QStringLiteral("HiResMonitorStore.stopForApplicationTermination"),
                                  QStringLiteral("FolderAutoDetectManager.stopForApplicationTermination"),
                                  QStringLiteral("CameraTransportManager.stop"),
                                  QStringLiteral("UploadStore.stopForApplicationTermination"),
                                  QStringLiteral("GoogleDriveService.stopForApplicationTermination"),
                                  QStringLiteral("CameraTransportManager.stop"),
                                  QStringLiteral("BIBAnalyzerStore.flushPendingWrites")}));
    EXPECT_TRUE(c.hasShutDown());
    EXPECT_FALSE(c.backgroundServicesStarted());
    EXPECT_FALSE(c.isSessionMaintenanceRunning());
    EXPECT_EQ(c.notificationObserverCount(), 0);
    EXPECT_EQ(c.uploadStore()->statusMessage(), QStringLiteral("Trovara ditutup — proses background dihentikan."));

    // A second call does nothing; no observer or loop of the coordinator reacts any more.
    ServiceCallLog::clear();
    c.shutdownForApplicationTermination();
    const DashboardView *dashboard = c.dashboard();
    NotificationHub::shared().post(Notifications::showLogin);
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QVariant::fromValue(url));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    clock.advance(120s);
    test::spin(50);
    EXPECT_EQ(log(), QStringList());
    EXPECT_EQ(c.dashboard(), dashboard);
    EXPECT_TRUE(queued(c).isEmpty());
}

} // namespace
} // namespace trovara
