/*
 * Checks that CoalescedSave does not lose a snapshot whose write failed: the old bytes stay in the
 * store, isPending stays true and a later attempt writes the new ones. One test makes that attempt
 * with flush, the other leaves it to the save itself. FileSizeLimit plays the full disk for as
 * long as its scope lasts.
 */
#include "file_size_limit.h"
#include "test_util.h"

#include "core/hires/hi_res_persistence.h"
#include "core/session/trovara_large_data_store.h"

#include <gtest/gtest.h>

using namespace trovara;

TEST(CoalescedSave, ASnapshotTheDiskRefusedIsWrittenByTheNextFlush)
{
    const QString key = QStringLiteral("Trovara.test.coalesced.v1");
    ASSERT_TRUE(TrovaraLargeDataStore::set("[\"old\"]", key));
    CoalescedSave save(key, std::chrono::milliseconds(0));
    save.schedule([] { return std::optional<QByteArray>("[\"new snapshot\"]"); });
    {
        // The new snapshot has 16 bytes, so a limit of 4 makes the write fail.
        trovara::test::FileSizeLimit full(4);
        save.flush();
    }
    EXPECT_EQ(TrovaraLargeDataStore::data(key), QByteArray("[\"old\"]"));
    EXPECT_TRUE(save.isPending());

    save.flush();
    EXPECT_EQ(TrovaraLargeDataStore::data(key), QByteArray("[\"new snapshot\"]"));
    EXPECT_FALSE(save.isPending());
}

TEST(CoalescedSave, ASnapshotTheDiskRefusedIsWrittenOnceThereIsRoom)
{
    const QString key = QStringLiteral("Trovara.test.coalesced.v1");
    ASSERT_TRUE(TrovaraLargeDataStore::set("[\"old\"]", key));
    CoalescedSave save(key, std::chrono::milliseconds(0));
    {
        trovara::test::FileSizeLimit full(4);
        save.schedule([] { return std::optional<QByteArray>("[\"new snapshot\"]"); });
        // Keeps the limit in place until the failed attempt is over.
        save.waitForIdle();
    }
    EXPECT_EQ(TrovaraLargeDataStore::data(key), QByteArray("[\"old\"]"));
    EXPECT_TRUE(save.isPending());

    // No further change and no flush: the snapshot held in memory goes once there is room.
    EXPECT_TRUE(trovara::test::waitUntil([&] { return TrovaraLargeDataStore::data(key) == QByteArray("[\"new snapshot\"]"); }));
    EXPECT_FALSE(save.isPending());
}
