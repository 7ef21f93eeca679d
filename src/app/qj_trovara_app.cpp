#include "app/qj_trovara_app.h"

#include "app/qj_trovara_app_delegate.h"
#include "core/common/endpoints.h"
#include "core/common/process_memory.h"
#include "core/common/termination_signals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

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
    Endpoints::installExtraCaCertificates();
    // SIGTERM and SIGINT quit the event loop so the orderly shutdown runs.
    installTerminationHandlers(&app);
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    QJTrovaraAppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QJTrovaraAppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &QJTrovaraAppDelegate::applicationDidFinishLaunching);
    // The transport closes its kept connections on its own thread as the application object goes.
    return app.exec();
}

} // namespace trovara
