// Entry point of every test executable: a private home folder, the offscreen platform, and the
// test CA trusted through the same variable a user would set.
#include "fake_peer.h"
#include "test_util.h"

#include "core/common/endpoints.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>

#ifdef TROVARA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

namespace trovara::test {
namespace {
QString g_home;

// The home folder is removed after every static object is gone: the shared settings write what they
// still hold when they are destroyed, after main returns, and would make the folder anew.
std::string g_homeToRemove;

// Walked as bytes: tests make files whose names are no valid UTF-8, which a QString cannot name.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void removeHome()
{
    if (!g_homeToRemove.empty())
        ::nftw(g_homeToRemove.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
} // namespace
QString testHome()
{
    return g_home;
}
} // namespace trovara::test

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trovara-test-XXXXXX"));
    trovara::test::g_home = home.path();
    if (home.isValid()) {
        home.setAutoRemove(false);
        trovara::test::g_homeToRemove = home.path().toStdString();
        std::atexit(trovara::test::removeHome);
    }
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Fixed names under the temporary folder (downloads, exports) must not meet another test process's.
    const QString temporary = home.path() + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    qputenv("TMPDIR", temporary.toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser's own sandbox cannot start as root, nor without a GPU; set here because a
    // list-valued test ENVIRONMENT does not survive test discovery.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QStandardPaths::setTestModeEnabled(true);

    TestApplication app(argc, argv);

    const QString caPath = home.path() + QStringLiteral("/test-ca.pem");
    QFile ca(caPath);
    if (ca.open(QIODevice::WriteOnly)) {
        ca.write(trovara::test::FakePeer::caCertificatePem());
        ca.close();
    }
    qputenv(trovara::Endpoints::kExtraCaCertsVar, caPath.toUtf8());
    trovara::Endpoints::installExtraCaCertificates();

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
