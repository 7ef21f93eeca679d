/*
 * Checks, on real temporary folders, that DurableFile::write either puts the new bytes in place or
 * leaves the old file whole, with no temporary file behind in either case. Failures are provoked
 * with a file size limit and a locked folder, and the mapping from error numbers to StorageFailure
 * is tested apart from any disk. The later tests cover symbolic links and removeLeftovers, which
 * has to tell abandoned temporaries from those in use by a file lock, including while writes run
 * on another thread.
 */
#include "file_size_limit.h"
#include "read_only_folder.h"
#include "test_util.h"

#include "core/common/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace trovara;
using namespace trovara::test;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. The callers compare with non-empty bytes, which tells them apart.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes with plain QFile so that the set-up does not depend on the code being tested. A failed
// ASSERT leaves this helper only; the calling test goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// The first write makes the file and the second replaces it. The permissions are narrowed in
// between because a replacement that arrives as a new file would otherwise come with default ones.
TEST(DurableFile, WritesTheBytesAndKeepsTheOldPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.json"));
    ASSERT_TRUE(DurableFile::write(path, "first"));
    EXPECT_EQ(contents(path), QByteArray("first"));

    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QByteArray big(300'000, 'x');
    ASSERT_TRUE(DurableFile::write(path, big));
    EXPECT_EQ(contents(path), big);
    // Qt reports the current user's rights as ReadUser and WriteUser besides the owner's, so both
    // pairs are expected though only the owner's were set.
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser);
    // Hidden files are listed too, or a leftover temporary whose name starts with a dot would go
    // unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("records.json")});
}

// A disk that fills up part of the way through: small records that a buffered writer only sends at
// its final flush, and large ones that fail midway. The old file stays whole and nothing is left
// behind.
TEST(DurableFile, AFullDiskLeavesTheOldFileWhole)
{
    struct Case
    {
        const char *name;
        int oldSize;
        rlim_t room;
        int newSize;
    };
    // `room` is how many bytes a file may reach before writing fails. In the first case 1000 of
    // the 2000 bytes fit, in the second none of the 10, and in the third 70,000 of 200,000, so the
    // failure comes at different stages of the write.
    const Case cases[] = {
        {"smaller than a write buffer", 300, 1000, 2000},
        {"cut at the first byte", 300, 0, 10},
        {"larger than a write buffer", 5000, 70'000, 200'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Trovara.uploadedFingerprints.v29.verified.json"));
        const QByteArray old(c.oldSize, 'o');
        put(path, old);
        // Declared outside the block so that the result outlives the limit, which must be lifted
        // before the checks go on.
        Result<void, StorageFailure> written;
        {
            FileSizeLimit limit(c.room);
            written = DurableFile::write(path, QByteArray(c.newSize, 'n'));
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, StorageFailure::Kind::full);
        // EFBIG is what the system reports for a file size limit, and it has to count as `full`
        // just as ENOSPC does.
        EXPECT_EQ(written.error().errorNumber, EFBIG);
        EXPECT_EQ(written.error().folder(), dir.path());
        EXPECT_EQ(contents(path), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// The old file is made before the folder is locked, since making it needs the same right that the
// lock takes away. Unlocking comes before the checks and the folder's clean-up.
TEST(DurableFile, AFolderClosedToWritingLeavesTheOldFileWhole)
{
    ReadOnlyFolder folder;
    const QString path = folder.path() + QStringLiteral("/settings.json");
    put(path, "old");
    folder.lock();
    const int kind = folder.run([&] {
        const auto written = DurableFile::write(path, "new");
        // The result travels out of run() as a plain int, so 100 marks a write that went through
        // and anything else is the failure's kind.
        return written ? 100 : int(written.error().kind);
    });
    folder.unlock();
    EXPECT_EQ(kind, int(StorageFailure::Kind::notWritable));
    EXPECT_EQ(contents(path), QByteArray("old"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
}

// Only the mapping is tested: the path need not exist, and the folder in the text is cut from it.
// The number 0 means that no system call failed but the bytes on disk were not the ones written,
// which gets a text of its own.
TEST(DurableFile, FailuresNameTheFolderAndWhatToDo)
{
    const QString path = QStringLiteral("/data/TrovaraPersistence/x.json");
    struct Case
    {
        int error;
        StorageFailure::Kind kind;
        QString description;
    };
    const Case cases[] = {
        {ENOSPC, StorageFailure::Kind::full, QStringLiteral("Disk penuh: data tidak dapat disimpan di folder /data/TrovaraPersistence.")},
        {EDQUOT, StorageFailure::Kind::full, QStringLiteral("Disk penuh: data tidak dapat disimpan di folder /data/TrovaraPersistence.")},
        {EROFS, StorageFailure::Kind::notWritable,
         QStringLiteral("Folder /data/TrovaraPersistence tidak dapat ditulis: data tidak dapat disimpan.")},
        {EACCES, StorageFailure::Kind::notWritable,
         QStringLiteral("Folder /data/TrovaraPersistence tidak dapat ditulis: data tidak dapat disimpan.")},
        {0, StorageFailure::Kind::failed,
         QStringLiteral("Data tidak dapat disimpan di folder /data/TrovaraPersistence (isi file di disk tidak sesuai).")},
        {EIO, StorageFailure::Kind::failed,
         QStringLiteral("Data tidak dapat disimpan di folder /data/TrovaraPersistence (kesalahan tulis di disk).")},
        // The folder is fine; the file is what to name.
        {EISDIR, StorageFailure::Kind::failed,
         QStringLiteral("File /data/TrovaraPersistence/x.json tidak dapat ditulis karena di tempatnya ada folder: data "
                        "tidak dapat disimpan. Pindahkan atau ganti nama folder itu.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const StorageFailure failure = StorageFailure::fromErrorNumber(c.error, path);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.description(), c.description);
    }
}

// A stored file kept elsewhere and linked in (as dotfile managers do) stays a link: the write goes
// to the target, through relative links and chains, and makes a target that is not there yet.
TEST(DurableFile, WritesThroughASymbolicLinkToItsTarget)
{
    // Each round points Trovara.conf somewhere else and writes through it. In the chain case the
    // write passes Trovara.conf, then chain, and ends at dotfiles/Trovara.conf.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("dotfiles")));
    const QString target = dir.filePath(QStringLiteral("dotfiles/Trovara.conf"));
    put(target, "old");
    struct Case
    {
        const char *name;
        QString linkTo;
    };
    const Case cases[] = {
        {"absolute", target},
        {"relative", QStringLiteral("dotfiles/Trovara.conf")},
        {"chain", dir.filePath(QStringLiteral("chain"))},
        {"target not made yet", QStringLiteral("dotfiles/new.conf")},
    };
    // Made before the loop because the chain case links to it; it stays for the later rounds and
    // is counted in each.
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("chain"))));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = dir.filePath(QStringLiteral("Trovara.conf"));
        // Removes the link itself and not its target, and does nothing in the first round, when
        // there is none yet.
        QFile::remove(link);
        // symlink() stores the text as given, so a relative target stays relative to the link's
        // folder, and a target that does not exist is accepted.
        ASSERT_EQ(::symlink(QFile::encodeName(c.linkTo).constData(), QFile::encodeName(link).constData()), 0);
        // The case name makes the bytes differ from round to round, so content left by an earlier
        // write cannot pass for this one.
        const QByteArray bytes = QByteArray("written through ") + c.name;
        ASSERT_TRUE(DurableFile::write(link, bytes));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(contents(link), bytes);
        // The two entries are the links Trovara.conf and chain; the dotfiles folder is not a file
        // and is not counted.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
            << "no temporary left";
    }
    // Reads the target by its own path, which shows that the write made it inside dotfiles and not
    // beside the link.
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("dotfiles/new.conf"))),
              QByteArray("written through target not made yet"));
}

// Only what a write cut short left behind goes: a temporary whose writer still runs (it holds the
// lock), names that only look alike, and whatever a link leads to stay.
TEST(DurableFile, LeftoversOfAKilledWriteAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/LUTs"));
    // A leftover is a file name, ".tmp-" and a short suffix of small letters and digits, here 11
    // characters and 1.
    const QStringList leftovers{QStringLiteral("Trovara.uploadHistory.v1.json.tmp-3k9zq0x1b7c"),
                                QStringLiteral("LUTs/Look.cube.tmp-a")};
    // These names each miss the pattern in one way: capitals, no suffix, nothing before ".tmp-",
    // or a suffix of 14 characters. in-use.json.tmp-77 does match and is spared by its lock alone.
    const QStringList kept{QStringLiteral("Trovara.uploadHistory.v1.json"),
                           QStringLiteral("photo.tmp-ABC"),
                           QStringLiteral("notes.tmp-"),
                           QStringLiteral(".tmp-1"),
                           QStringLiteral("a.tmp-12345678901234"),
                           QStringLiteral("in-use.json.tmp-77"),
                           QStringLiteral("LUTs/Look.cube")};
    for (const QString &name : leftovers + kept)
        put(root + QLatin1Char('/') + name, "x");
    put(outside.filePath(QStringLiteral("linked.json.tmp-1")), "user's");
    ASSERT_TRUE(
        QFile::link(outside.filePath(QStringLiteral("linked.json.tmp-1")), root + QStringLiteral("/link.json.tmp-2")));
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/linked-folder")));
    // A writer in another program, still at work.
    const int held = ::open(QFile::encodeName(root + QStringLiteral("/in-use.json.tmp-77")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    // flock() belongs to this opening of the file, so the sweep's own opening is refused the lock
    // even within one process. That lets the test stand in for another program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // With a name given, only that file's temporaries are candidates, and Other.json has none. The
    // plain sweep then finds 1 and not 2, because it does not go down into LUTs.
    EXPECT_EQ(DurableFile::removeLeftovers(root, QStringLiteral("Other.json")), 0);
    EXPECT_EQ(DurableFile::removeLeftovers(root), 1);
    EXPECT_EQ(DurableFile::removeLeftovers(root + QStringLiteral("/LUTs")), 1);
    ::close(held);

    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link.json.tmp-2")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("linked.json.tmp-1"))));
}

// The sweep may come while a write is between making its temporary and locking it: the write then
// starts over with another name, and never fails for it.
TEST(DurableFile, AWriteNeverLosesItsTemporaryToASweep)
{
    // One thread sweeps without pause while this one writes 2000 times, which makes it likely that
    // a sweep falls into the short gap before the lock is taken.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.json"));
    std::atomic<bool> done = false;
    std::thread sweeper([&] {
        while (!done)
            DurableFile::removeLeftovers(dir.path());
    });
    // Failures are counted, not asserted in the loop: leaving the test early would destroy a
    // thread not yet joined, which ends the whole program.
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        if (!DurableFile::write(path, QByteArray::number(i), DurableFile::Durability::scratch))
            ++failures;
    }
    // The flag has to be set before join(), or the sweeper would never leave its loop. Joining in
    // turn must come before `dir` and `done`, which the thread uses by reference, go away.
    done = true;
    sweeper.join();
    EXPECT_EQ(failures, 0);
    // The last of the writes 0 to 1999 must be the one that stays.
    EXPECT_EQ(contents(path), QByteArray("1999"));
}
