#include "file_size_limit.h"
#include "read_only_folder.h"
#include "test_util.h"

#include "core/common/durable_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace trovara;
using namespace trovara::test;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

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
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser);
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
        Result<void, StorageFailure> written;
        {
            FileSizeLimit limit(c.room);
            written = DurableFile::write(path, QByteArray(c.newSize, 'n'));
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, StorageFailure::Kind::full);
        EXPECT_EQ(written.error().errorNumber, EFBIG);
        EXPECT_EQ(written.error().folder(), dir.path());
        EXPECT_EQ(contents(path), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(DurableFile, AFolderClosedToWritingLeavesTheOldFileWhole)
{
    ReadOnlyFolder folder;
    const QString path = folder.path() + QStringLiteral("/settings.json");
    put(path, "old");
    folder.lock();
    const int kind = folder.run([&] {
        const auto written = DurableFile::write(path, "new");
        return written ? 100 : int(written.error().kind);
    });
    folder.unlock();
    EXPECT_EQ(kind, int(StorageFailure::Kind::notWritable));
    EXPECT_EQ(contents(path), QByteArray("old"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
}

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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const StorageFailure failure = StorageFailure::fromErrorNumber(c.error, path);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.description(), c.description);
    }
    EXPECT_TRUE(StorageFailure::fromErrorNumber(EIO, path).description().startsWith(
        QStringLiteral("Data tidak dapat disimpan di folder /data/TrovaraPersistence (")));
}
