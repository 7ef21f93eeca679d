#include "app/qj_trovara_app.h"

#include "app/qj_trovara_app_delegate.h"
#include "core/common/endpoints.h"
#include "core/common/http_client.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace trovara {

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT quit the event loop so the orderly shutdown runs.
void installTerminationHandlers(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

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
    QApplication::setApplicationName(QStringLiteral("Trovara"));
    QApplication::setOrganizationName(QStringLiteral("Trovara"));
    QApplication app(argc, argv);
    // Ties the window to its menu entry (com.qj.Trovara.desktop) on the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qj.Trovara"));
    installQtTranslations(app);
    Endpoints::installExtraCaCertificates();
    installTerminationHandlers(app);
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    QJTrovaraAppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QJTrovaraAppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &QJTrovaraAppDelegate::applicationDidFinishLaunching);
    const int status = app.exec();
    // Kept connections would otherwise be closed when the main thread's storage is torn down,
    // after the application object is gone, where the TLS layer can no longer reach it.
    HttpClient::networkManager()->clearConnectionCache();
    return status;
}

} // namespace trovara
