/*
 * Drives the upload store through queueing, completing, failing and retrying files, then checks
 * what it remembers about them and what reaches the disk. A completion is filed under the active
 * account as a fingerprint, an original path per remote identifier and, when a usable Canopy is
 * given, metadata under several prefixed keys. Those records go to a journal first and into the
 * record files at termination, so tests wait for pending writes before comparing disk with memory.
 * The remaining tests cover the dashboard archive of finished items, the retry request, and the
 * lookups that lead from an identifier, path, file name or event name back to a file or Canopy.
 * Time-dependent cases move a manual clock, so their limits are hit to the second or millisecond.
 */
#include "file_size_limit.h"
#include "manual_clock.h"
#include "upload_test_support.h"

#include <QSignalSpy>
#include <QTimeZone>

using namespace trovara;
using namespace trovara::test;

namespace {

// The cover address is built from the id, so a test can predict it from the id alone. The start
// date is the same for all.
Canopy canopy(const QString &id, const QString &name)
{
    Canopy c;
    c.id = id;
    c.name = name;
    c.coverURL = QStringLiteral("https://c/") + id + QStringLiteral(".jpg");
    c.eventStartDate = QStringLiteral("2026-03-01T06:00:00Z");
    return c;
}

} // namespace

// Adds a shortcut for tests that need recorded uploads without running a client: files are queued,
// then marked completed directly on the store.
class UploadStoreRecords : public UploadStoreTest
{
protected:
    // Queues the files and marks them completed with the given remote photo identifiers.
    void complete(UploadStore &store, const QStringList &fileNames, const QStringList &remoteIDs,
                  const std::optional<Canopy> &tree)
    {
        run(store.addFilesBatch(files(fileNames)));
        // Items are looked up only once the queue has settled. A failed ASSERT leaves just this
        // helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return settled(store); }));
        for (qsizetype i = 0; i < fileNames.size(); ++i) {
            // The queue is searched by bare file name, so names that carry a folder work too. Each
            // name must be in the queue, because the result is dereferenced.
            const UploadItem *item = find(store, QFileInfo(fileNames[i]).fileName());
            // When remoteIDs is shorter than fileNames, value(i) gives an empty string instead of
            // failing, so a caller with no identifiers can pass an empty list.
            store.markCompleted(item->id, std::nullopt, remoteIDs.value(i), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, tree);
        }
    }
};

// Follows completions from the store's memory to the journal, to a second store that reads them
// back, and finally to the record files.
TEST_F(UploadStoreRecords, CompletionRecordsUnderTheAccountAndIsOnItsWayToTheDiskAtOnce)
{
    UploadStore store;
    // Set before anything completes, because records are filed under the account active at that
    // time.
    store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
    run(store.addFilesBatch(files({QStringLiteral("Foto É 01.JPG"), QStringLiteral("b.jpg")})));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    // A copy, not the pointer, so the values from before completion remain available for the
    // checks below.
    const UploadItem first = *find(store, QStringLiteral("Foto É 01.JPG"));
    store.markPreparing(first.id, 0);
    // The identifier and the Canopy name carry outer spaces to show that both are trimmed before
    // they are recorded.
    store.markCompleted(first.id, std::nullopt, QStringLiteral(" AbC12 "), QStringLiteral("c1"), std::nullopt,
                        QStringLiteral("https://t"), std::nullopt, canopy(QStringLiteral("T-9"), QStringLiteral(" Jakarta Run ")));
    const UploadItem done = *find(store, QStringLiteral("Foto É 01.JPG"));
    EXPECT_EQ(done.status, UploadStatus::completed);
    EXPECT_EQ(done.progress, 1);
    EXPECT_TRUE(done.uploadDuration.has_value());
    EXPECT_EQ(done.thumbnailURL, QStringLiteral("https://t"));

    // The fingerprint is the key and the file name the value, inside the map of the account.
    EXPECT_EQ(store.uploadedFingerprintsByAccount()[QStringLiteral("acc-1")][*first.fingerprint], first.fileName);
    const auto originals = store.remoteOriginalPathByAccount()[QStringLiteral("acc-1")];
    EXPECT_EQ(originals.value(QStringLiteral("AbC12")), first.filePath) << "trimmed, case kept";
    EXPECT_EQ(originals.value(QStringLiteral("c1")), first.filePath);
    const auto metadata = store.uploadedCanopyMetadataByAccount()[QStringLiteral("acc-1")];
    // One completion makes four metadata entries. Remote identifiers are lowercased here, unlike
    // in the originals map, the path is kept as it is, and the file name is folded: "Foto É
    // 01.JPG" loses its case, accent and extension and becomes "foto e 01".
    EXPECT_EQ(QSet<QString>(metadata.keyBegin(), metadata.keyEnd()),
              (QSet<QString>{QStringLiteral("remote:abc12"), QStringLiteral("remote:c1"), QStringLiteral("path:") + first.filePath,
                             QStringLiteral("filename:foto e 01")}));
    const UploadedCanopyMetadata &record = metadata[QStringLiteral("remote:c1")];
    EXPECT_EQ(record.id, QStringLiteral("T-9"));
    EXPECT_EQ(record.name, QStringLiteral("Jakarta Run"));
    // No alias was supplied, and the record's alias equals the trimmed name.
    EXPECT_EQ(record.alias, QStringLiteral("Jakarta Run"));
    EXPECT_EQ(record.coverURL, QStringLiteral("https://c/T-9.jpg"));

    // A Canopy named only with spaces: fingerprint and originals, no metadata.
    const UploadItem second = *find(store, QStringLiteral("b.jpg"));
    store.markCompleted(second.id, std::nullopt, std::nullopt, QStringLiteral("c2"), std::nullopt, std::nullopt,
                        std::nullopt, canopy(QStringLiteral("T-1"), QStringLiteral("   ")));
    EXPECT_EQ(store.uploadedFingerprintsByAccount()[QStringLiteral("acc-1")].size(), 2);
    EXPECT_EQ(store.remoteOriginalPathByAccount()[QStringLiteral("acc-1")].value(QStringLiteral("c2")), second.filePath);
    // Still the four entries of the first photo, so the blank name added none.
    EXPECT_EQ(store.uploadedCanopyMetadataByAccount()[QStringLiteral("acc-1")].size(), 4);

    // Each completion is written without waiting for more, or for the run's end: what a crash can
    // lose is only what the write in flight has not saved yet.
    store.waitForPendingRecordWrites();
    // Writing goes on apart from the completion itself, so this comparison holds only after the
    // wait above.
    EXPECT_EQ(toHash(storedRecords()->fingerprints), store.uploadedFingerprintsByAccount());
    EXPECT_EQ(storedRecords()->metadata.toHash(), store.uploadedCanopyMetadataByAccount());
    QStringList more;
    for (int i = 0; i < 6; ++i)
        more.append(QStringLiteral("m%1.jpg").arg(i));
    complete(store, more, {}, std::nullopt);
    store.waitForPendingRecordWrites();
    // Two photos completed earlier plus these six make eight fingerprints.
    EXPECT_EQ(toHash(storedRecords()->fingerprints).value(QStringLiteral("acc-1")).size(), 8);
    EXPECT_EQ(toHash(storedRecords()->originals), store.remoteOriginalPathByAccount());

    // The next store reads them back.
    UploadStore reloaded;
    EXPECT_EQ(reloaded.uploadedFingerprintsByAccount(), store.uploadedFingerprintsByAccount());
    EXPECT_EQ(reloaded.remoteOriginalPathByAccount(), store.remoteOriginalPathByAccount());

    // As the program ends, the journal goes into the record files, which then hold it all alone.
    store.stopForApplicationTermination();
    // Decodes the record file directly instead of going through storedRecords(), which shows that
    // the file is complete without the journal.
    EXPECT_EQ(UploadRecords::decodeStringMaps(*TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey)),
              store.uploadedFingerprintsByAccount());
    EXPECT_EQ(UploadRecords::decodeCanopyMetadata(*TrovaraLargeDataStore::data(UploadRecords::uploadedCanopyMetadataKey)),
              store.uploadedCanopyMetadataByAccount());
    // QFileInfo reports size 0 for a missing file as well, so the check accepts a journal that was
    // emptied or one that was deleted.
    EXPECT_EQ(QFileInfo(UploadRecordWriter::defaultJournalPath()).size(), 0);
}

// A record that could not be written must stay due in memory until a later write succeeds.
TEST_F(UploadStoreRecords, AFailedWriteIsWrittenAgainWithTheNextOne)
{
    // A folder where the journal should be makes the write fail. Made first: the store's reading
    // of the records may otherwise create the journal.
    const QString blocked = UploadRecordWriter::defaultJournalPath();
    ASSERT_TRUE(QDir().mkpath(blocked));
    UploadStore store;
    complete(store, {QStringLiteral("a.jpg")}, {QStringLiteral("p1")}, std::nullopt);
    store.waitForPendingRecordWrites();
    // The completion is in the store's memory, but nothing of it reached the disk.
    EXPECT_TRUE(storedRecords()->fingerprints.isEmpty());

    // With the folder gone the journal path is usable again. No further photo completes, so what
    // the forced write saves can only be the record left over from the failure.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    store.stopForApplicationTermination();
    EXPECT_EQ(toHash(storedRecords()->fingerprints), store.uploadedFingerprintsByAccount());
    EXPECT_EQ(toHash(storedRecords()->originals), store.remoteOriginalPathByAccount());

    // Nothing recorded since: a forced write writes nothing.
    QFile::remove(UploadRecordWriter::defaultJournalPath());
    store.stopForApplicationTermination();
    EXPECT_FALSE(QFile::exists(UploadRecordWriter::defaultJournalPath()));
}

// The disk fills during a run: the photos already on their way finish, nothing more is uploaded
// while their records cannot be written, and the photographer is told which folder is full. With
// room again, the records held in memory are written and the run goes on: every photo uploaded
// once, and all of them recorded.
TEST_F(UploadStoreRecords, ARunIsHeldWhileItsRecordsCannotBeWrittenAndGoesOnWithRoomAgain)
{
    ManualClock clock;
    auto store = makeStore();
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names.append(QStringLiteral("IMG_%1.jpg").arg(i));
    addAndSettle(*store, files(names));
    // Uploads that start now stay open until released, so the test decides when each one finishes.
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    // Four of the eight photos run at the same time; the others wait for a free slot.
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));

    // A limit of zero bytes stands in for the full disk. The optional lets the test lift it
    // halfway by resetting it, without leaving the scope.
    std::optional<FileSizeLimit> full(std::in_place, 0);
    // A single completion is enough to attempt a record write and reveal the failure.
    client->release(QStringLiteral("IMG_1.jpg"));
    ASSERT_TRUE(waitUntil([&] { return store->recordWriteFailure().has_value(); }));
    EXPECT_EQ(store->statusMessage(),
              QStringLiteral("Disk penuh: catatan upload tidak dapat disimpan di folder %1. Upload ditahan sampai "
                             "catatan tersimpan; kosongkan ruang disk, upload lanjut sendiri.")
                  .arg(TrovaraLargeDataStore::directory()));
    // At most the one that took the first free slot before the failure was known.
    const qsizetype startedBeforeHold = client->state->started.size();
    // Four were running, and releasing one frees one slot, hence 4 + 1 = 5 at most.
    EXPECT_LE(startedBeforeHold, 5);

    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == startedBeforeHold; }));
    // Gives the store time to start another photo by mistake; without the pause the next check
    // could pass too early.
    spin(50);
    EXPECT_EQ(client->state->started.size(), startedBeforeHold);
    // Photos not yet started stay pending: four if the hold came at once, three if a fifth slipped
    // in.
    EXPECT_EQ(store->pendingCount(), 8 - startedBeforeHold);
    // The run counts as active although no upload is in flight, because it is on hold and not
    // finished.
    EXPECT_TRUE(store->isUploading());
    EXPECT_TRUE(store->statusMessage().startsWith(QStringLiteral("Disk penuh")));

    full.reset();
    // Nothing but the limit is changed here, so the store has to notice the free space by itself.
    // The longer timeout leaves room for that.
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 20000));
    EXPECT_FALSE(store->recordWriteFailure());
    EXPECT_EQ(client->state->started.size(), 8) << "each photo uploaded once";
    EXPECT_EQ(store->completedCount(), 8);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 8 foto → Jakarta Marathon"));
    store->waitForPendingRecordWrites();
    const auto stored = storedRecords();
    // No account was set, so the records are under "default".
    EXPECT_EQ(stored->fingerprints.value(QStringLiteral("default")).size(), 8);
    // Sixteen entries for eight photos: the originals map has one entry per remote identifier, and
    // each photo here accounts for two.
    EXPECT_EQ(stored->originals.value(QStringLiteral("default")).size(), 16);
}

// Covers the two halves of a retry request: the flag that announces it and the set of item ids it
// concerns, each taken separately.
TEST_F(UploadStoreRecords, RetryRequestsPutFailedItemsBackOnce)
{
    UploadStore store;
    QSignalSpy flag(&store, &UploadStore::retryRequestedChanged);
    // With no failed item there is nothing to retry, so the flag stays down.
    store.requestRetryFailed();
    EXPECT_FALSE(store.retryRequested());

    run(store.addFilesBatch(files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")})));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    QList<QUuid> failed;
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        const QUuid id = find(store, name)->id;
        // Progress starts at 0.3 so that the later check for 0 proves it was reset.
        store.markPreparing(id, 0.3);
        store.markFailed(id, QStringLiteral("HTTP 500"));
        failed.append(id);
    }
    const QUuid pending = find(store, QStringLiteral("d.jpg"))->id;
    // Neither an item that is merely pending nor an unknown id raises a request.
    store.requestRetry(pending);
    store.requestRetry(QUuid::createUuid());
    EXPECT_FALSE(store.retryRequested());

    for (const QUuid &id : failed)
        store.requestRetry(id);
    EXPECT_TRUE(store.retryRequested());
    // Three requests give one signal, because only the first changes the flag from false to true.
    EXPECT_EQ(flag.count(), 1);
    // The three retried items join d.jpg, which was pending all along.
    EXPECT_EQ(store.pendingCount(), 4);
    const UploadItem a = *find(store, QStringLiteral("a.jpg"));
    EXPECT_EQ(a.progress, 0);
    EXPECT_FALSE(a.errorMessage);
    EXPECT_FALSE(a.uploadStartedAt);
    EXPECT_FALSE(a.uploadDuration);
    EXPECT_TRUE(a.fingerprint) << "a retried file is not read again";

    // A retried item removed before the request is taken stays in the set.
    store.remove(a);
    // Taking the request lowers the flag but leaves the ids, which are cleared only when they are
    // consumed themselves.
    EXPECT_TRUE(store.consumeRetryRequest());
    EXPECT_FALSE(store.consumeRetryRequest());
    EXPECT_EQ(store.consumeRetryItemIDs(), QSet<QUuid>(failed.cbegin(), failed.cend()));
    EXPECT_TRUE(store.consumeRetryItemIDs().isEmpty());

    // Retrying every failed item makes the set exactly those.
    store.markFailed(pending, QStringLiteral("x"));
    store.requestRetryFailed();
    EXPECT_EQ(store.consumeRetryItemIDs(), QSet<QUuid>{pending});
}

// Checks both limits of the archive, age and count, and how it merges with the live queue.
TEST_F(UploadStoreRecords, DashboardKeepsADayOfFinishedItemsAtMost500)
{
    ManualClock clock;
    UploadStore store;
    run(store.addFilesBatch(files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    const QUuid a = find(store, QStringLiteral("a.jpg"))->id;
    const QUuid b = find(store, QStringLiteral("b.jpg"))->id;
    QSignalSpy published(&store, &UploadStore::dashboardItemsChanged);
    store.markFailed(a, QStringLiteral("x"));
    // The ten seconds put b.jpg above a.jpg and let the purge below separate them.
    clock.advance(std::chrono::seconds(10));
    store.markCompleted(b, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(names(store.dashboardItems()), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("a.jpg")}));
    EXPECT_GE(published.count(), 2);

    // Exactly a day old stays; a second more goes.
    clock.advance(std::chrono::seconds(86400 - 10));
    store.purgeExpiredDashboardItems(now());
    EXPECT_EQ(store.dashboardItems().size(), 2);
    clock.advance(std::chrono::seconds(1));
    store.purgeExpiredDashboardItems(now());
    EXPECT_EQ(names(store.dashboardItems()), QStringList{QStringLiteral("b.jpg")});

    // The visible list joins the live queue: a pending item updated within the day, the queue's
    // version of an archived item in the archived copy's place.
    store.requestRetry(a);
    QList<UploadItem> visible = store.dashboardVisibleItems();
    EXPECT_EQ(names(visible), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("a.jpg")}));
    EXPECT_EQ(visible.last().status, UploadStatus::pending);

    // Clearing archives the finished items; the pending ones are gone.
    store.markDuplicate(find(store, QStringLiteral("c.jpg"))->id, QStringLiteral("z.jpg"));
    store.clearAll();
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(names(store.dashboardVisibleItems()), (QStringList{QStringLiteral("c.jpg"), QStringLiteral("b.jpg")}));

    // With 500 archived, one more pushes out the oldest.
    UploadStore full;
    QStringList many;
    for (int i = 0; i < 501; ++i)
        many.append(QStringLiteral("f%1.jpg").arg(i));
    run(full.addFilesBatch(files(many)));
    ASSERT_TRUE(waitUntil([&] { return settled(full); }));
    // Iterates over a copy, since marking an item changes the store's own list.
    for (const UploadItem &item : QList<UploadItem>(full.items())) {
        // Five milliseconds between failures give each item its own time, so it is certain that
        // f0.jpg is the oldest and drops out, leaving f1.jpg last.
        clock.advance(std::chrono::milliseconds(5));
        full.markFailed(item.id, QStringLiteral("x"));
    }
    EXPECT_EQ(full.dashboardItems().size(), 500);
    EXPECT_EQ(full.dashboardItems().last().fileName, QStringLiteral("f1.jpg"));

    // Archiving nothing publishes nothing.
    full.clearAll();
    QSignalSpy untouched(&full, &UploadStore::dashboardItemsChanged);
    full.clearAll();
    EXPECT_EQ(untouched.count(), 0);
}

// The clock is set outright, also backwards, to reach equal times and a late arrival with an
// earlier time.
TEST_F(UploadStoreRecords, DashboardOrdersByTimeWithNewlyArchivedItemsFirstAmongEqualTimes)
{
    ManualClock clock;
    const QDateTime start = now();
    UploadStore store;
    const QStringList all{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")};
    run(store.addFilesBatch(files(all)));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    const auto id = [&store](const char *name) { return find(store, QString::fromLatin1(name))->id; };

    store.markFailed(id("a.jpg"), QStringLiteral("x"));
    // Same time as a.jpg, so the later arrival goes on top.
    store.markFailed(id("b.jpg"), QStringLiteral("x"));
    EXPECT_EQ(names(store.dashboardItems()), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("a.jpg")}));

    clock.set(start.addSecs(2));
    store.markFailed(id("c.jpg"), QStringLiteral("x"));
    // An item older than some archived ones lands between them.
    clock.set(start.addSecs(1));
    store.markDuplicate(id("d.jpg"), QStringLiteral("z.jpg"));
    EXPECT_EQ(names(store.dashboardItems()),
              (QStringList{QStringLiteral("c.jpg"), QStringLiteral("d.jpg"), QStringLiteral("b.jpg"), QStringLiteral("a.jpg")}));

    // Archived again, an item leaves its older copy behind.
    clock.set(start.addSecs(3));
    store.requestRetry(id("b.jpg"));
    store.markFailed(id("b.jpg"), QStringLiteral("y"));
    EXPECT_EQ(names(store.dashboardItems()),
              (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg"), QStringLiteral("a.jpg")}));
    // The message "y" shows that the newer copy was kept and the one with "x" dropped.
    EXPECT_EQ(store.dashboardItems().constFirst().errorMessage, QStringLiteral("y"));
}

TEST_F(UploadStoreRecords, OriginalsAndCanopyLookups)
{
    ManualClock clock;
    UploadStore store;
    store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
    // Both photos get the same Canopy, so later lookups can succeed through either one.
    complete(store, {QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg")}, {QStringLiteral("AbC"), QStringLiteral("Gone")},
             canopy(QStringLiteral("T-1"), QStringLiteral("Jakarta Run")));

    // The map is exact; the queue fallback ignores case.
    const QString first = dir.filePath(QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(store.findOriginalFile(QStringLiteral(" AbC ")), first);
    // "abc" is not a key in the map, which holds "AbC"; the match comes from the completed item in
    // the queue.
    EXPECT_EQ(store.findOriginalFile(QStringLiteral("abc")), first);
    EXPECT_EQ(store.canopyMetadataForRemoteID(QStringLiteral("ABC"))->name, QStringLiteral("Jakarta Run"));
    EXPECT_FALSE(store.findOriginalFile(QStringLiteral("  ")));

    // A mapped original that disappeared, with no completed item left in the queue, is not found.
    QFile::remove(dir.filePath(QStringLiteral("IMG_2.jpg")));
    store.remove(*find(store, QStringLiteral("IMG_2.jpg")));
    EXPECT_FALSE(store.findOriginalFile(QStringLiteral("Gone")));
    EXPECT_EQ(store.canopyMetadataForRemoteID(QStringLiteral("gone"))->id, QStringLiteral("T-1")) << "the remote: entry stays";

    // Another account sees none of the records.
    store.setActiveRemoteAccountID(QStringLiteral("acc-2"));
    EXPECT_FALSE(store.canopyMetadataForTreeID(QStringLiteral("T-1")));
    EXPECT_FALSE(store.canopyMetadataForRemoteID(QStringLiteral("Gone")));
    // Back to the first account, as the lookups below depend on its records.
    store.setActiveRemoteAccountID(QStringLiteral("acc-1"));

    // Event names match folded: case, accents, repeated and no-break spaces.
    EXPECT_EQ(store.canopyMetadataForEventName(QStringLiteral("  jakarta\u00A0 RÚN ")).value_or(UploadedCanopyMetadata{}).id,
              QStringLiteral("T-1"));
    EXPECT_EQ(store.canopyMetadataForTreeID(QStringLiteral("t-1"))->name, QStringLiteral("Jakarta Run")) << "by id over every key";
    // The folder, the query after the question mark, the case and the extension do not count, so
    // this reaches the entry for IMG_1.
    EXPECT_EQ(store.canopyMetadataForOriginalFilename(QStringLiteral("/x/IMG_1.JPG?sig=1"))->id, QStringLiteral("T-1"));
}

// When no metadata was recorded for a photo, its completion time is compared with the upload
// history to find the run it belonged to.
TEST_F(UploadStoreRecords, PathLookupFallsBackToTheRunWindow)
{
    ManualClock clock;
    const QDateTime t0 = now();
    // Run B spans 10 s to 20 s and Run A -100 s to -5 s, relative to t0. Run A's name is padded to
    // show that the answer is trimmed.
    QList<UploadHistoryEntry> history{
        UploadHistoryEntry::make(QUuid::createUuid(), t0.addSecs(10), t0.addSecs(20), QStringLiteral("Run B"), 1, 10, 1),
        UploadHistoryEntry::make(QUuid::createUuid(), t0.addSecs(-100), t0.addSecs(-5), QStringLiteral(" Run A "), 1, 95, 1),
    };
    // Stored before the store is constructed, so that the history is there for it to read.
    TrovaraLargeDataStore::set(UploadRecords::encodeHistory(history), UploadRecords::uploadHistoryDefaultsKey);
    UploadStore store;
    // No identifiers and no Canopy, so no metadata entry exists that could answer before the
    // history does.
    complete(store, {QStringLiteral("x.jpg")}, {}, std::nullopt);
    const QUuid id = store.items().first().id;
    struct Case
    {
        qint64 completedAtMs;
        std::optional<QString> name;
    };
    // Windows are [start − 2 s, finish + 5 s], both ends included.
    const QList<Case> cases{{0, QStringLiteral("Run A")}, {8000, QStringLiteral("Run B")}, {7999, std::nullopt},
                            {25000, QStringLiteral("Run B")}, {25001, std::nullopt}};
    for (const Case &c : cases) {
        clock.set(t0.addMSecs(c.completedAtMs));
        // Completing the same item again moves its completion time to the current clock, so one
        // photo serves all the cases.
        store.markCompleted(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // The "/./" checks that the path is normalised before it is compared.
        const auto found = store.canopyMetadataForOriginalPath(dir.path() + QStringLiteral("/./x.jpg"));
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.name) << c.completedAtMs;
        if (found) {
            // A match through the history supplies a name but no Canopy id.
            EXPECT_TRUE(found->id.isEmpty());
        }
    }

    // Found through the queue by file name, the answer is learnt under "filename:".
    clock.set(t0.addSecs(12));
    store.markCompleted(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(store.canopyMetadataForOriginalFilename(QStringLiteral("X.JPG"))->name, QStringLiteral("Run B"));
    EXPECT_TRUE(store.uploadedCanopyMetadataByAccount()[QStringLiteral("default")].contains(QStringLiteral("filename:x")));
}

// When only "path:" entries know a file name, they answer only if they agree on the Canopy.
TEST_F(UploadStoreRecords, FilenameLookupThroughPathEntriesNeedsOneCanopy)
{
    AccountCanopyMetadata metadata;
    const auto record = [](const QString &id, const QString &name, int minute) {
        // The minute sets the record's date, which decides which of several matching records is
        // the newest.
        return UploadedCanopyMetadata{id, name, {}, name, {}, QDateTime(QDate(2026, 1, 1), QTime(9, minute), QTimeZone::utc())};
    };
    // These two differ only in folder, extension and letter case, so they count as one file name
    // and one Canopy. The DSC_2 pair below has different ids and names.
    metadata[QStringLiteral("default")][QStringLiteral("path:/a/DSC_1.jpg")] = record(QStringLiteral("T"), QStringLiteral("Run"), 1);
    metadata[QStringLiteral("default")][QStringLiteral("path:/b/dsc_1.jpeg")] = record(QStringLiteral("t"), QStringLiteral("RUN"), 2);
    metadata[QStringLiteral("default")][QStringLiteral("path:/a/DSC_2.jpg")] = record(QStringLiteral("T"), QStringLiteral("Run"), 1);
    metadata[QStringLiteral("default")][QStringLiteral("path:/b/DSC_2.jpg")] = record(QStringLiteral("U"), QStringLiteral("Other"), 3);
    TrovaraLargeDataStore::set(UploadRecords::encodeCanopyMetadata(metadata), UploadRecords::uploadedCanopyMetadataKey);
    UploadStore store;
    const auto same = store.canopyMetadataForOriginalFilename(QStringLiteral("DSC_1.JPG"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->name, QStringLiteral("RUN")) << "the newest record of the one Canopy";
    // The newer record does not win here: with two candidates the lookup gives no answer.
    EXPECT_FALSE(store.canopyMetadataForOriginalFilename(QStringLiteral("DSC_2.jpg"))) << "two Canopies";
}

// Caching search results is limited twice: per search, and in total for the "tree:" entries of an
// account.
TEST_F(UploadStoreRecords, SearchedCanopiesAreCachedPerKnownAccount)
{
    ManualClock clock;
    UploadStore store;
    QList<Canopy> found;
    for (int i = 0; i < 150; ++i)
        found.append(canopy(QStringLiteral("T-%1").arg(i), QStringLiteral("Event %1").arg(i)));
    // Has a name but only spaces for an id, the case of a result that cannot be keyed.
    found.append(canopy(QStringLiteral("  "), QStringLiteral("No id")));
    store.cacheSearchedCanopies(found);
    EXPECT_TRUE(store.uploadedCanopyMetadataByAccount().isEmpty()) << "nothing for the default account";

    store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
    store.cacheSearchedCanopies(found);
    // Only the first 100 of the 151 results are kept, T-0 to T-99, which is why T-99 is found
    // below and T-100 is not.
    EXPECT_EQ(store.uploadedCanopyMetadataByAccount()[QStringLiteral("acc-1")].size(), 100);
    EXPECT_EQ(store.canopyMetadataForTreeID(QStringLiteral(" t-99 "))->name, QStringLiteral("Event 99"));
    EXPECT_FALSE(store.canopyMetadataForTreeID(QStringLiteral("T-100")));

    // Later searches push the oldest "tree:" entries out beyond 200; other kinds stay.
    complete(store, {QStringLiteral("a.jpg")}, {QStringLiteral("p1")}, canopy(QStringLiteral("T-0"), QStringLiteral("Event 0")));
    for (int round = 1; round <= 2; ++round) {
        // A later time for each round makes the entries of the first search the oldest.
        clock.advance(std::chrono::seconds(1));
        QList<Canopy> next;
        for (int i = 0; i < 100; ++i)
            next.append(canopy(QStringLiteral("R%1-%2").arg(round).arg(i), QStringLiteral("Round %1").arg(round)));
        store.cacheSearchedCanopies(next);
    }
    const auto inner = store.uploadedCanopyMetadataByAccount()[QStringLiteral("acc-1")];
    const auto trees = std::count_if(inner.keyBegin(), inner.keyEnd(), [](const QString &k) { return k.startsWith(QStringLiteral("tree:")); });
    // 100 entries from the first search and 200 from the two rounds make 300, so the oldest 100
    // go, "tree:t-0" among them.
    EXPECT_EQ(trees, 200);
    EXPECT_FALSE(inner.contains(QStringLiteral("tree:t-0")));
    EXPECT_TRUE(inner.contains(QStringLiteral("remote:p1")));
    store.waitForPendingRecordWrites();
    // The trimmed set is also what is on disk, so entries pushed out of memory do not linger
    // there.
    EXPECT_EQ(storedRecords()->metadata.toHash().value(QStringLiteral("acc-1")), inner);
}
