#include "manual_clock.h"
#include "test_util.h"

#include "core/common/durable_file.h"
#include "core/common/storage_notices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

namespace {

StorageFailure full(const QString &path)
{
    return StorageFailure::fromErrorNumber(ENOSPC, path);
}

bool standing(const QString &path)
{
    const auto failure = StorageNotices::shared().current();
    return failure && failure->path == path;
}

} // namespace

// A write that failed for want of room goes again as soon as another file of its folder could be
// written, and its notice goes with its success; a file that has only just failed waits its pause,
// and a file of another folder is not disturbed.
TEST(StorageNotices, AFailedWriteGoesAgainOnceItsFolderTakesAWrite)
{
    ManualClock clock;
    clock.holdSleeps = true;
    QTemporaryDir dir;
    QTemporaryDir other;
    StorageNotices &notices = StorageNotices::shared();
    const QString ledger = dir.filePath(QStringLiteral("ledger.json"));
    const QString elsewhere = other.filePath(QStringLiteral("index.json"));
    int ledgerTries = 0;
    bool room = false;
    ASSERT_FALSE(notices.current()) << "no failure left standing by an earlier test";
    const StorageNotices::Retry retryLedger = [&] {
        ++ledgerTries;
        notices.report(ledger, room ? std::nullopt : std::optional(full(ledger)), retryLedger);
        return true;
    };
    notices.report(ledger, full(ledger), retryLedger);
    // Its writer has the write in hand: it stands until that writer reports.
    notices.report(elsewhere, full(elsewhere), [] { return true; });
    EXPECT_TRUE(standing(ledger));

    // Written a moment after the failure: the ledger waits its pause.
    notices.report(dir.filePath(QStringLiteral("small.json")), std::nullopt);
    spin();
    EXPECT_EQ(ledgerTries, 0);

    // After its pause it goes again, and fails again: the next pause is longer.
    clock.advance(StorageNotices::firstRetryPause);
    ASSERT_TRUE(waitUntil([&] { return ledgerTries == 1; }));
    EXPECT_TRUE(standing(ledger));

    // Before that pause is over, the folder takes a write: the ledger goes at once.
    clock.advance(StorageNotices::firstRetryPause);
    room = true;
    notices.report(dir.filePath(QStringLiteral("small.json")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !standing(ledger); }));
    EXPECT_EQ(ledgerTries, 2);
    EXPECT_TRUE(standing(elsewhere));

    notices.report(elsewhere, std::nullopt);
    EXPECT_FALSE(notices.current());
}

// With nothing else written, the retry comes after a pause; one that finds nothing left to write
// (the data went, or a newer write took its place) takes its notice away.
TEST(StorageNotices, WithoutOtherWritesARetryComesAfterAPauseAndNothingLeftClearsTheNotice)
{
    QTemporaryDir dir;
    StorageNotices &notices = StorageNotices::shared();
    const QString path = dir.filePath(QStringLiteral("Trovara.conf"));
    int tries = 0;
    ASSERT_FALSE(notices.current());
    notices.report(path, full(path), [&] { return ++tries, false; });
    EXPECT_TRUE(standing(path));
    ASSERT_TRUE(waitUntil([&] { return tries == 1; }, 10'000));
    EXPECT_FALSE(notices.current());
    spin();
    EXPECT_TRUE(notices.message().isEmpty());
}
