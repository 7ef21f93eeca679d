/*
 * Exercises the store that keeps each large value as a file in one folder, its way of taking over
 * UserDefaults data and its handling of refused writes. A size limit, or a folder placed where the
 * file belongs, makes the disk refuse. The store's functions are static and can hold a refused
 * value between calls, so the fixture clears its key before and after each test.
 */
#include "file_size_limit.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/storage_notices.h"
#include "core/common/user_defaults.h"
#include "core/session/trovara_large_data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

class LargeDataStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also forgets a value a test left unwritten.
        TrovaraLargeDataStore::remove(key);
        // The whole folder goes, since some tests write under further keys or put a folder where
        // the file belongs.
        QDir(TrovaraLargeDataStore::directory()).removeRecursively();
        UserDefaults::standard().remove(key);
    }
    void TearDown() override
    {
        TrovaraLargeDataStore::remove(key);
        UserDefaults::standard().remove(key);
    }

    // Also gives the file its name, with .json added.
    const QString key = QStringLiteral("Trovara.test.value.v1");
};

} // namespace

TEST_F(LargeDataStore, WritesReadsAndRemovesExactBytes)
{
    EXPECT_FALSE(TrovaraLargeDataStore::data(key));
    // The folder that SetUp removed is back, although nothing has been written yet.
    EXPECT_TRUE(QFileInfo(TrovaraLargeDataStore::directory()).isDir());

    // The length is passed because the bytes contain a zero, where a plain C string would end: 13
    // bytes of JSON, a newline, the zero and 4 more make 19.
    const QByteArray bytes("{\"a\":[1,2,3]}\n\0tail", 19);
    ASSERT_TRUE(TrovaraLargeDataStore::set(bytes, key));
    EXPECT_EQ(TrovaraLargeDataStore::data(key), bytes);
    EXPECT_TRUE(QFileInfo::exists(TrovaraLargeDataStore::directory() + QStringLiteral("/Trovara.test.value.v1.json")));

    TrovaraLargeDataStore::remove(key);
    EXPECT_FALSE(TrovaraLargeDataStore::data(key));
    // A second removal finds no file and has to pass quietly.
    TrovaraLargeDataStore::remove(key);
}

TEST_F(LargeDataStore, SlashBackslashAndColonShareOneFile)
{
    // Slash, backslash and colon each become an underscore in the file name, while the space and
    // the dots stay. Keys that differ in these characters alone therefore overwrite each other, as
    // "colon" does with "slash".
    ASSERT_TRUE(TrovaraLargeDataStore::set("slash", QStringLiteral("Trovara.x/y v1")));
    EXPECT_EQ(TrovaraLargeDataStore::data(QStringLiteral("Trovara.x\\y v1")), QByteArray("slash"));
    ASSERT_TRUE(TrovaraLargeDataStore::set("colon", QStringLiteral("Trovara.x:y v1")));
    EXPECT_EQ(TrovaraLargeDataStore::data(QStringLiteral("Trovara.x/y v1")), QByteArray("colon"));
    EXPECT_EQ(QDir(TrovaraLargeDataStore::directory()).entryList(QDir::Files), QStringList{QStringLiteral("Trovara.x_y v1.json")});
}

TEST_F(LargeDataStore, FolderInPlaceOfTheFileReadsAsNothingAndFailsWrites)
{
    // Creates a folder at the very path of the file, which can then be neither read nor written as
    // a file.
    ASSERT_TRUE(QDir().mkpath(TrovaraLargeDataStore::filePath(key)));
    EXPECT_FALSE(TrovaraLargeDataStore::data(key));
    EXPECT_FALSE(TrovaraLargeDataStore::set("x", key));
}

TEST_F(LargeDataStore, AWriteTheDiskCannotHoldFailsAndKeepsTheOldValue)
{
    const QByteArray old = "{\"acc-1\":{\"fp-1\":\"a.jpg\"}}";
    ASSERT_TRUE(TrovaraLargeDataStore::set(old, key));
    const QByteArray record = "{\"acc-1\":{\"fp-1\":\"a.jpg\",\"fp-2\":\"b.jpg\"}}";
    {
        // The record is 41 bytes long and the limit 24, so it cannot be written whole. The limit
        // ends with this block.
        trovara::test::FileSizeLimit limit(24);
        EXPECT_FALSE(TrovaraLargeDataStore::set(record, key));
        // Unlike set(), which gives just a yes or no, write() returns an error that names the
        // folder.
        const auto written = TrovaraLargeDataStore::write(record, key);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().folder(), TrovaraLargeDataStore::directory());
    }
    // The refused write must not have cut or replaced the file: the 26 bytes of the old value are
    // still whole.
    EXPECT_EQ(TrovaraLargeDataStore::data(key), old);
}

TEST_F(LargeDataStore, MovesUserDefaultsDataOnce)
{
    UserDefaults &defaults = UserDefaults::standard();
    struct Case
    {
        const char *name;
        QVariant defaultsValue;
        std::optional<QByteArray> fileBefore;
        // Puts a folder at the file's path, so that the move cannot write.
        bool blockFile;
        std::optional<QByteArray> fileAfter;
        // Whether the UserDefaults entry must still be there after the migration.
        bool defaultsKept;
    };
    // Byte arrays are moved; text and numbers stay where they are. An entry leaves UserDefaults
    // once a file holds a value, even if that is the newer one. After a failed write it stays, as
    // it is the last copy.
    const QList<Case> cases{
        {"data, no file: moved", QByteArray("old"), std::nullopt, false, QByteArray("old"), false},
        {"data and file: file wins", QByteArray("old"), QByteArray("new"), false, QByteArray("new"), false},
        {"no defaults value: file untouched", QVariant(), QByteArray("new"), false, QByteArray("new"), false},
        {"text is not data", QStringLiteral("text"), std::nullopt, false, std::nullopt, true},
        {"number is not data", 42, std::nullopt, false, std::nullopt, true},
        {"write fails: defaults kept", QByteArray("old"), std::nullopt, true, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp once per test, but the cases share the key and the folder, so it is
        // called again for each.
        SetUp();
        defaults.set(key, c.defaultsValue);
        if (c.fileBefore) {
            ASSERT_TRUE(TrovaraLargeDataStore::set(*c.fileBefore, key));
        }
        if (c.blockFile) {
            ASSERT_TRUE(QDir().mkpath(TrovaraLargeDataStore::filePath(key)));
        }

        TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(key);

        EXPECT_EQ(TrovaraLargeDataStore::data(key), c.fileAfter);
        EXPECT_EQ(defaults.contains(key), c.defaultsKept);
    }
}

// A value the disk refused reads as set, and reaches the disk without another write of it: as soon
// as another file of the folder could be written, and its notice goes. A later write or removal of
// the key takes its place.
TEST_F(LargeDataStore, AValueTheDiskRefusedIsWrittenOnceTheFolderTakesAWrite)
{
    // Time moves by advance(), so the pause before a retry passes without real waiting.
    trovara::test::ManualClock clock;
    const QByteArray old = "[\"id:a\"]";
    ASSERT_TRUE(TrovaraLargeDataStore::set(old, key));
    const QByteArray hidden = "[\"id:a\",\"id:b\"]";
    {
        // The new value is 15 bytes long, well past this limit.
        trovara::test::FileSizeLimit limit(4);
        EXPECT_FALSE(TrovaraLargeDataStore::set(hidden, key));
    }
    EXPECT_EQ(TrovaraLargeDataStore::data(key), hidden);
    ASSERT_TRUE(StorageNotices::shared().current());

    // The refused value is due for another try after this pause; the write of a different key then
    // shows that the folder takes files again.
    clock.advance(StorageNotices::firstRetryPause);
    ASSERT_TRUE(TrovaraLargeDataStore::set("{}", QStringLiteral("Trovara.other.v1")));
    ASSERT_TRUE(trovara::test::waitUntil([] { return !StorageNotices::shared().current(); }));
    // Reads the file itself, since data() returned the new bytes even while the disk still held
    // the old ones.
    QFile file(TrovaraLargeDataStore::filePath(key));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), hidden);

    // Refused again, then removed: nothing comes back.
    {
        trovara::test::FileSizeLimit limit(4);
        EXPECT_FALSE(TrovaraLargeDataStore::set("[\"id:c\",\"id:d\"]", key));
    }
    TrovaraLargeDataStore::remove(key);
    // The removal withdraws the notice at once, without waiting for the next write.
    EXPECT_FALSE(StorageNotices::shared().current());
    // Repeats the steps that brought the refused value to the disk above; after the removal they
    // must bring nothing.
    clock.advance(StorageNotices::firstRetryPause);
    ASSERT_TRUE(TrovaraLargeDataStore::set("{}", QStringLiteral("Trovara.other.v1")));
    trovara::test::spin();
    EXPECT_FALSE(TrovaraLargeDataStore::data(key));
    TrovaraLargeDataStore::remove(QStringLiteral("Trovara.other.v1"));
}
