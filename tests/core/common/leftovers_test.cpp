/*
 * Plants files with temporary-looking names and one dangling link in the program's real folder
 * layout, runs a single sweep, and compares its return value and the disk with what should be
 * left. The planted files hold one byte each, since the test looks only at names and places.
 */
#include "core/bib/bib_index_disk_store.h"
#include "core/common/app_paths.h"
#include "core/common/leftovers.h"
#include "core/common/local_files.h"
#include "core/common/trovara_logger.h"
#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace trovara;

// At start, the temporaries a kill left beside the stored files, the settings and the program's own
// indexes go, as do links whose files are gone; photos a camera put in the program's folder keep
// their names, whatever those look like.
TEST(Leftovers, TheSweepTakesOnlyTheProgramsOwnLeftovers)
{
    const QString own = AppPaths::trovaraDirectory();
    const QString settings = UserDefaults::standard().filePath();
    const QStringList leftovers{
        AppPaths::persistenceDirectory() + QStringLiteral("/Trovara.uploadHistory.v1.json.tmp-3k9zq0x1b7c"),
        own + QStringLiteral("/BIBAnalyzer/index.json.tmp-a1"), own + QStringLiteral("/LUTs/Look-1a2b3c4d.cube.tmp-zz"),
        settings + QStringLiteral(".tmp-9")};
    // The first two names fit the same ".tmp-" pattern as the leftovers, so the name alone must
    // not decide; the third is the finished file whose temporary stands in the list above.
    const QStringList kept{own + QStringLiteral("/Tether/p1.tmp-1"), own + QStringLiteral("/TetherMTP/notes.tmp-a"),
                           AppPaths::persistenceDirectory() + QStringLiteral("/Trovara.uploadHistory.v1.json")};
    for (const QString &path : leftovers + kept) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString linkFolder = LocalFiles::linkDirectory() + QStringLiteral("/0123456789abcdef01234567");
    QDir().mkpath(linkFolder);
    // The target holds the byte 0xff, which is not valid UTF-8, so the link is made with the raw
    // system call.
    ASSERT_EQ(
        ::symlink("/nowhere/x\xff.jpg", QFile::encodeName(linkFolder + QStringLiteral("/x\uFFFD.jpg")).constData()), 0);

    const QStringList ownFolders{LUTManager::directoryPath(), WatermarkManager::directoryPath(),
                                 BIBIndexDiskStore::folder(), TrovaraLogger::folder()};
    // Four files and one link make 5; the emptied link folder goes too but is not counted.
    EXPECT_EQ(Leftovers::sweep(ownFolders, settings), leftovers.size() + 1);
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(linkFolder));
    for (const QString &path : kept)
        QFile::remove(path);
}
