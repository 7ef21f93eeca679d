/*
 * Exercises the cleanup of temporary video exports on real files and real locks. Each export sits
 * beside a file of the same name plus .lock, and whether a process holds that lock decides if a
 * leftover may be deleted. The first test fills one directory with several kinds of leftovers,
 * lets LockHolder stand for other running instances and calls removeStale twice. The second checks
 * that an export object deletes its own pair of files when it goes out of scope.
 */
#include "core/lumora/video_export_file.h"

#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace trovara;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("export");
}

// Another process holding the export's lock, as a running instance of the program does. Only
// the holder itself keeps the lock (-o); its command only says it is ready and waits.
struct LockHolder
{
    explicit LockHolder(const QString &lockPath)
    {
        process.start(QStringLiteral("flock"), {QStringLiteral("-o"), QStringLiteral("-n"), lockPath, QStringLiteral("-c"),
                                                QStringLiteral("echo $$; exec sleep 60")});
        // flock runs its command only once it has the lock, so the first output means the lock is
        // held.
        EXPECT_TRUE(process.waitForReadyRead(10000));
        // The shell prints its own PID and then becomes sleep through exec, so this number stays
        // valid for kill().
        waiter = process.readAllStandardOutput().trimmed().toInt();
    }
    ~LockHolder() { kill(); }
    // As kill -9 does.
    void kill()
    {
        if (waiter > 0)
            ::kill(waiter, SIGKILL);
        // Cleared because the destructor calls kill() again, and the system may have given the PID
        // to another process by then.
        waiter = 0;
        process.kill();
        process.waitForFinished(10000);
    }
    QProcess process;
    pid_t waiter = 0;
};

} // namespace

TEST(VideoExportFiles, AStartRemovesOnlyTheExportsNoRunningProcessHolds)
{
    QTemporaryDir temp;
    const QString dir = temp.path() + QLatin1Char('/');
    const QString killed = dir + QStringLiteral("Trovara-0F9E5B52-7B3E-4C55-9C7C-5E8A3E3B1A10.mp4");
    const QString lockless = dir + QStringLiteral("Trovara-1F9E5B52-7B3E-4C55-9C7C-5E8A3E3B1A10.mov");
    const QString running = dir + QStringLiteral("Trovara-2F9E5B52-7B3E-4C55-9C7C-5E8A3E3B1A10.mp4");
    const QString orphanLock = dir + QStringLiteral("Trovara-3F9E5B52-7B3E-4C55-9C7C-5E8A3E3B1A10.m4v.lock");
    const QStringList others{dir + QStringLiteral("Trovara-notes.txt"), dir + QStringLiteral("Trovara-0F9E5B52.mp4"),
                             dir + QStringLiteral("clip.mp4")};
    for (const QString &path : QStringList{killed, lockless, running, orphanLock} + others)
        touch(path);

    // The holder of the first export is killed (kill -9) in the middle of its export.
    LockHolder victim(killed + QStringLiteral(".lock"));
    victim.kill();
    LockHolder alive(running + QStringLiteral(".lock"));
    const VideoExportFile ours(temp.path(), QStringLiteral("mp4"));
    touch(ours.path());

    // The count is of exports, not files: killed and lockless make 2, while the two lock files
    // that go as well, one of them an orphan, are not counted.
    EXPECT_EQ(VideoExportFile::removeStale(temp.path()), 2);
    QStringList left = QDir(temp.path()).entryList(QDir::Files, QDir::Name);
    QStringList expected{QFileInfo(running).fileName(), QFileInfo(running).fileName() + QStringLiteral(".lock"),
                         QFileInfo(ours.path()).fileName(), QFileInfo(ours.path()).fileName() + QStringLiteral(".lock")};
    for (const QString &path : others)
        expected.append(QFileInfo(path).fileName());
    expected.sort();
    EXPECT_EQ(left, expected);

    // Once the other instance is gone, its export goes at the next start too.
    alive.kill();
    EXPECT_EQ(VideoExportFile::removeStale(temp.path()), 1);
    EXPECT_FALSE(QFile::exists(running));
    // ours is held by this very process and survives both calls.
    EXPECT_TRUE(QFile::exists(ours.path()));
}

TEST(VideoExportFiles, AnExportIsRemovedWithItsLockWhenPreparationEnds)
{
    QTemporaryDir temp;
    QString path;
    {
        const VideoExportFile file(temp.path(), QStringLiteral("mov"));
        path = file.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Trovara-")));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".mov")));
        touch(path);
    }
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
