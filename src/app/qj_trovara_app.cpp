#include "app/qj_trovara_app.h"

#include "app/qj_trovara_app_coordinator.h"
#include "app/qj_trovara_app_delegate.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/common/app_paths.h"
#include "core/common/endpoints.h"
#include "core/common/leftovers.h"
#include "core/common/process_memory.h"
#include "core/common/single_instance.h"
#include "core/common/termination_signals.h"
#include "core/common/trovara_logger.h"
#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <thread>

namespace trovara {

namespace {

// Qt's own texts (standard dialogs, context menus) in Indonesian where the system has them.
void installQtTranslations(QApplication &app)
{
    const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(indonesian, catalogue, QStringLiteral("_"), folder)) {
            QApplication::installTranslator(translator);
            return;
        }
        delete translator;
    }
}

} // namespace

int QJTrovaraApp::main(int argc, char **argv)
{
    boundMallocArenas();
    QApplication::setApplicationName(QStringLiteral("Trovara"));
    QApplication::setOrganizationName(QStringLiteral("Trovara"));
    QApplication app(argc, argv);
    // Ties the window to its menu entry (com.qj.Trovara.desktop) on the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qj.Trovara"));
    installQtTranslations(app);

    // One program per data folder; a second launch brings the first one's window forward instead.
    SingleInstance instance(AppPaths::trovaraDirectory());
    if (!instance.isPrimary()) {
        const bool raised = instance.askPrimaryToRaise(std::chrono::seconds(5));
        TrovaraLogger::shared().log(
            raised ? QStringLiteral("[App] Trovara sudah berjalan untuk folder data ini; jendelanya dimunculkan.")
                   : QStringLiteral("[App] Trovara sudah berjalan untuk folder data ini."));
        return 0;
    }
    // Off the GUI thread: a link's file may sit on a slow or vanished disk.
    const QStringList ownFolders{LUTManager::directoryPath(), WatermarkManager::directoryPath(),
                                 BIBIndexDiskStore::folder(), TrovaraLogger::folder()};
    std::thread([ownFolders, settings = UserDefaults::standard().filePath()] { Leftovers::sweep(ownFolders, settings); })
        .detach();

    Endpoints::installExtraCaCertificates();
    // SIGTERM and SIGINT quit the event loop so the orderly shutdown runs.
    installTerminationHandlers(&app);
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    QJTrovaraAppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QJTrovaraAppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &QJTrovaraAppDelegate::applicationDidFinishLaunching);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &delegate, [&delegate] {
        if (QJTrovaraAppCoordinator *coordinator = delegate.coordinator())
            coordinator->bringWindowToFront();
    });
    // The transport closes its kept connections on its own thread as the application object goes.
    return app.exec();
}

} // namespace trovara
