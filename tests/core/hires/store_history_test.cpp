/*
 * These tests check what the store keeps, counts and forgets once requests have finished, failed
 * or been deleted by hand. Each one puts requests into storage with `storeRequests` and then
 * builds the store with `makeStore`, so the expected lists and counts are those of a freshly
 * loaded store. That order matters, since the store takes its list from storage when it is made.
 * Ages are measured against the fixture's own `clock`, which a test moves by hand, so limits can
 * be tested to the second. Two records outlive a request in the list: the ledger of completed
 * content and the set of dismissed content IDs.
 */
#include "hires_fixture.h"

using namespace trovara;
using Status = HiResRequest::Status;
using namespace std::chrono_literals;

class HiResHistory : public test::HiResStoreTest
{
protected:
    HiResRequest completedAgo(const QString &contentID, qint64 seconds)
    {
        HiResRequest r = request(contentID, Status::completed);
        // The request time lies a minute before completion, so a completed request's age differs
        // by 60 s depending on which of the two times is used.
        r.requestedAt = clock.now().addSecs(-seconds - 60);
        r.completedAt = clock.now().addSecs(-seconds);
        return r;
    }

    QStringList contentIDs(const QList<HiResRequest> &list)
    {
        QStringList out;
        for (const HiResRequest &r : list)
            out.append(r.contentID);
        return out;
    }
};

TEST_F(HiResHistory, CompletedRequestsArePrunedExactlyADayAfterCompletion)
{
    HiResRequest noCompletionTime = request(QStringLiteral("aged-by-request"), Status::completed);
    noCompletionTime.requestedAt = clock.now().addSecs(-86'399);
    // Without a completion time the age has to be taken from `requestedAt`. At 86'399 s both
    // completed requests are one second short of a day, so the one-second step below brings them
    // to exactly 86'400.
    noCompletionTime.completedAt.reset();
    HiResRequest weekOldFailure = request(QStringLiteral("failed"), Status::failed);
    // A failure seven times older than the limit must survive the prune: age counts against
    // completed requests, not failed ones.
    weekOldFailure.requestedAt = clock.now().addDays(-7);
    storeRequests({completedAgo(QStringLiteral("almost"), 86'399), noCompletionTime, weekOldFailure});
    HiResMonitorStore &hiRes = makeStore();
    ASSERT_EQ(hiRes.requests().size(), 3);
    hiRes.refreshMatchedOriginals(false);

    clock.advance(1s);
    // At exactly 24 hours the matching list still shows it; the prune removes it.
    EXPECT_EQ(contentIDs(hiRes.matchingRequests()),
              (QStringList{QStringLiteral("almost"), QStringLiteral("aged-by-request"), QStringLiteral("failed")}));
    // Read just before the prune, because the refresh above may already have raised the revision.
    // Two requests are removed, yet the revision goes up by one.
    const qint64 revision = hiRes.requestsRevision();
    hiRes.pruneExpiredCompletedHistory(clock.now());
    EXPECT_EQ(contentIDs(hiRes.requests()), QStringList{QStringLiteral("failed")});
    EXPECT_EQ(hiRes.requestsRevision(), revision + 1);
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Riwayat dan data pencocokan Hi-Res yang selesai lebih dari 24 jam "
                                                    "dibersihkan; angka rekap per Canopy tetap dipertahankan."));
    // The ledger remembered them while they were within the day.
    EXPECT_TRUE(hiRes.completedContentLedger().contains(QStringLiteral("almost")));
    EXPECT_EQ(contentIDs(hiRes.historyRequests()), QStringList{QStringLiteral("failed")});

    // Nothing expired: nothing saved, nothing announced.
    hiRes.pruneExpiredCompletedHistory(clock.now());
    EXPECT_EQ(hiRes.requestsRevision(), revision + 1);
}

TEST_F(HiResHistory, CountsAndViews)
{
    HiResRequest older = request(QStringLiteral("w"), Status::waiting);
    // The completed request "c" was asked for 10 + 60 = 70 s ago, so "w" at 100 s is the oldest
    // and must end the history, which runs newest first.
    older.requestedAt = clock.now().addSecs(-100);
    HiResRequest manualFailure = request(QStringLiteral("manual"), Status::failed);
    manualFailure.requiresManualSend = true;
    manualFailure.localFilePath = test::writePhoto(folderPath(QStringLiteral("m.jpg")), 8, 8);
    HiResRequest matchedFailure = request(QStringLiteral("matched"), Status::failed);
    matchedFailure.localFilePath = test::writePhoto(folderPath(QStringLiteral("f.jpg")), 8, 8);
    storeRequests({older, request(QStringLiteral("r"), Status::retry), request(QStringLiteral("v"), Status::verifying),
                   completedAgo(QStringLiteral("c"), 10), manualFailure, matchedFailure});
    HiResMonitorStore &hiRes = makeStore();
    // Six requests are stored, but the completed one is not counted here: two pending ("w", "r")
    // and three failed ("v", "manual", "matched") make five.
    EXPECT_EQ(hiRes.requestCount(), 5);
    EXPECT_EQ(hiRes.pendingCount(), 2); // the verifying one came back failed
    EXPECT_EQ(hiRes.failedCount(), 3);
    EXPECT_EQ(hiRes.completedCount(), 1);
    EXPECT_EQ(hiRes.unsentRequestCount(), 5);
    // Both "manual" and "matched" have a local file. The manual one is left out because it
    // requires a manual send, and "v" has no file.
    EXPECT_EQ(hiRes.failedMatchedCount(), 1);
    EXPECT_EQ(contentIDs(hiRes.historyRequests()).first(), QStringLiteral("r"));
    EXPECT_EQ(contentIDs(hiRes.historyRequests()).last(), QStringLiteral("w"));
}

TEST_F(HiResHistory, ClearingAndDeletingRemembersWhatWasDeliveredAndDismissesTheRest)
{
    storeRequests({completedAgo(QStringLiteral("done"), 60), request(QStringLiteral("open"), Status::waiting, QStringLiteral("a.jpg")),
                   request(QStringLiteral("failed"), Status::failed)});
    HiResMonitorStore &hiRes = makeStore();
    hiRes.clearCompletedHistory();
    EXPECT_EQ(contentIDs(hiRes.requests()), (QStringList{QStringLiteral("open"), QStringLiteral("failed")}));
    EXPECT_TRUE(hiRes.completedContentLedger().contains(QStringLiteral("done")));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Riwayat Hi-Res selesai dibersihkan; pending dan item gagal tetap "
                                                    "dipertahankan, rekap angka per Canopy tidak dihapus"));
    // Nothing completed is left, so this changes the message and must leave the open and failed
    // requests in place; the deletion below still finds "open" first in the list.
    hiRes.clearHistory();
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Tidak ada riwayat selesai untuk dibersihkan"));

    hiRes.deleteHistoryRequest(hiRes.requests().first().id);
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Permintaan Hi-Res dihapus: a.jpg"));
    // "open" was never delivered, so deleting it suppresses its content ID, and the ID is also
    // written to the defaults.
    EXPECT_TRUE(hiRes.suppressedContentIDs().contains(QStringLiteral("open")));
    EXPECT_EQ(UserDefaults::standard().stringList(HiResMonitorStore::dismissedContentIDsKey), QStringList{QStringLiteral("open")});
    // An unknown ID is ignored, so the message of the previous deletion stays.
    hiRes.deleteHistoryRequest(QStringLiteral("no-such-id"));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Permintaan Hi-Res dihapus: a.jpg"));
}

TEST_F(HiResHistory, TheDismissedSetKeepsTheLast2000InStringOrder)
{
    QStringList dismissed;
    for (int i = 0; i < 2000; ++i)
        dismissed.append(QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0')));
    UserDefaults::standard().set(HiResMonitorStore::dismissedContentIDsKey, dismissed);
    storeRequests({request(QStringLiteral("e-new"))});
    HiResMonitorStore &hiRes = makeStore();
    hiRes.deleteHistoryRequest(hiRes.requests().first().id);
    EXPECT_EQ(hiRes.suppressedContentIDs().size(), 2000);
    EXPECT_FALSE(hiRes.suppressedContentIDs().contains(QStringLiteral("d0000")));
    EXPECT_TRUE(hiRes.suppressedContentIDs().contains(QStringLiteral("e-new")));
}

TEST_F(HiResHistory, TheLedgerKeepsTheLatestTimeAndAtMost10000Entries)
{
    QList<HiResRequest> delivered;
    // "c0" was completed 10'000 s ago and "c9999" one second ago. All lie well within a day, so it
    // is the size limit and not age that removes an entry.
    for (int i = 0; i < 10'000; ++i)
        delivered.append(completedAgo(QStringLiteral("c%1").arg(i), 10'000 - i));
    // The padding around the ID is deliberate: the ledger must list it under the trimmed key
    // "latest".
    delivered.append(request(QStringLiteral(" latest\n"), Status::waiting));
    storeRequests(delivered);
    HiResMonitorStore &hiRes = makeStore();
    EXPECT_EQ(hiRes.completedContentLedger().size(), 10'000);
    // This completion would be entry 10'001, so the oldest, "c0", makes room and "c1" stays.
    hiRes.update(hiRes.requests().last().id, Status::completed, QStringLiteral("ok"));
    EXPECT_EQ(hiRes.completedContentLedger().size(), 10'000);
    EXPECT_EQ(hiRes.completedContentLedger().value(QStringLiteral("latest")), clock.now());
    EXPECT_FALSE(hiRes.completedContentLedger().contains(QStringLiteral("c0")));
    EXPECT_TRUE(hiRes.completedContentLedger().contains(QStringLiteral("c1")));
}
