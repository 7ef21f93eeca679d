// What every fuzz program sets up once: an application object (readers use Qt's time zones and
// settings) and a private home, so nothing a reader logs or stores lands in the user's folders.
#include "fuzz_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

void trovaraFuzzSetUp()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trovara-fuzz-XXXXXX"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "trovara-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}
