/*
 * Tests what the store keeps between runs and when it writes it: loading and repairing the index,
 * delayed and immediate saves, event ties, lookups and the delayed search. Most tests write an
 * index with BIBIndexDiskStore or raw bytes, start a store on it, and then compare the records or
 * the bytes on disk. Restarts are played by destroying one store and loading another on the same
 * path. Tests of delays set clock.holdSleeps and move time forward with clock.advance, so they
 * don't depend on real waiting.
 */
#include "bib_store_fixture.h"

#include "core/bib/bib_dates.h"

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// The id has the form an upload gets: drive ID A becomes remote:gdrive:A. Tests can therefore
// address stored and uploaded records in the same way.
BIBAnalysisRecord stored(const QString &driveID, const QString &path, BIBAnalysisStatus status,
                         const QDateTime &uploadedAt)
{
    BIBAnalysisRecord r;
    r.id = QStringLiteral("remote:gdrive:") + driveID;
    r.fileName = QFileInfo(path).fileName();
    r.filePath = path;
    r.remoteID = QStringLiteral("gdrive:") + driveID;
    r.runnerEventSlug = QStringLiteral("city-run");
    r.uploadedAt = uploadedAt;
    r.status = status;
    return r;
}

} // namespace

class BIBStoreIndex : public BIBStoreTest
{ };

TEST_F(BIBStoreIndex, AnAnalysisCutOffByQuittingIsDoneAgainAtStart)
{
    const QString path = photoFile(QStringLiteral("left.jpg"));
    BIBAnalysisRecord left = stored(QStringLiteral("L"), path, BIBAnalysisStatus::analyzing, clock.now());
    left.candidates = {{QStringLiteral("99"), QStringLiteral("99"), 0.5f, 1}};
    // The record is written twice under one id, and loading must reduce the pair to one record and
    // one analysis. The old candidate 99 has to give way to the new reading, 4711.
    ASSERT_TRUE(BIBIndexDiskStore::write({left, left}, indexPath()));
    engine.answer(QStringLiteral("left.jpg"), QStringLiteral("4711"));

    auto store = loadedStore();
    ASSERT_TRUE(waitUntil([&] { return idle(*store) && engine.analysed().size() == 1; }));
    ASSERT_EQ(store->records().size(), 1);
    EXPECT_EQ(store->records().first().candidates.first().bibNumber, QStringLiteral("4711"));
    EXPECT_EQ(store->records().first().status, BIBAnalysisStatus::recognized);
}

TEST_F(BIBStoreIndex, AnIndexThatDoesNotReadIsKeptAsideAndNotOverwritten)
{
    // Valid JSON up to the cut in the middle of a key, as if writing had stopped there.
    const QByteArray damaged(
        "[{\"id\":\"remote:gdrive:A\",\"fileName\":\"a.jpg\",\"filePath\":\"\\/p\\/a.jpg\",\"uploa");
    QDir().mkpath(QFileInfo(indexPath()).absolutePath());
    QFile file(indexPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    // Closing flushes the bytes, so the store finds the damaged text on disk when it loads.
    file.close();

    auto store = loadedStore();
    ASSERT_TRUE(store->setAsideIndexPath().has_value());
    upload(*store, QStringLiteral("new.jpg"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    // This save puts a fresh index at the usual path. The damaged bytes must survive it in the
    // file set aside, while the new index holds just the one uploaded record.
    store->flushPendingWrites();

    QFile aside(*store->setAsideIndexPath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_EQ(BIBIndexDiskStore::load(indexPath(), clock.now()).records.size(), 1);
}

TEST_F(BIBStoreIndex, CorrectionsSurviveARestartOfAFileWithAFractionalTime)
{
    const QString path = photoFile(QStringLiteral("a.jpg"));
    {
        // ReadWrite keeps the content, where WriteOnly would empty the file. The time set is
        // 03:04:05.750, but the index stores whole seconds, 03:04:05, so after a restart the two
        // differ by 750 ms although the file has not changed.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1714532645750, QTimeZone::utc()),
                                     QFileDevice::FileModificationTime));
    }
    {
        // This store is destroyed at the end of the block, so the next one has only the index to
        // go by.
        auto store = loadedStore();
        upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
        ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
        store->setManualBIB(QStringLiteral("remote:gdrive:A"), QStringLiteral("321"));
        store->flushPendingWrites();
    }
    EXPECT_TRUE(indexBytes().contains("\"fileModifiedAt\":\"2024-05-01T03:04:05Z\""));
    auto store = loadedStore();
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    // There is no event to wait for when nothing should happen, so this gives an unwanted second
    // analysis time to start. The engine is shared by both stores, hence the expected total of
    // one.
    test::spin(50);
    ASSERT_TRUE(idle(*store));
    EXPECT_EQ(engine.analysed().size(), 1) << "the same file is not read again";
    EXPECT_EQ(store->records().first().candidates.first().recognizedText, QStringLiteral("Koreksi manual"));
}

TEST_F(BIBStoreIndex, SavesOnceAfterABurstAndAtQuit)
{
    clock.holdSleeps = true;
    const QString path = photoFile(QStringLiteral("a.jpg"));
    ASSERT_TRUE(BIBIndexDiskStore::write({stored(QStringLiteral("A"), path, BIBAnalysisStatus::recognized, clock.now())},
                                         indexPath()));
    const QByteArray original = indexBytes();
    // loadedStore would wait for the index, and the calls below need a store that has not loaded
    // it yet.
    auto store = makeStore();
    // Before the index has loaded nothing may replace it, whatever is asked.
    store->removeRecord(QStringLiteral("remote:gdrive:A"));
    store->flushPendingWrites();
    EXPECT_EQ(indexBytes(), original);

    // The early removal must not take effect after loading either: record A has to be there for
    // event-3 to reach the index below.
    ASSERT_TRUE(waitUntil([&] { return store->isIndexLoaded(); }));
    // Each change restarts the delay. The four changes take up 400 ms without a write, and the
    // last one is saved once it has had 100 + 260 = 360 ms of quiet.
    for (int i = 0; i < 4; ++i) {
        store->markPublishedForEvent(QStringLiteral("remote:gdrive:A"), QStringLiteral("event-%1").arg(i));
        clock.advance(100ms);
        test::spin(20);
        EXPECT_EQ(indexBytes(), original) << "still quiet at change " << i;
    }
    clock.advance(260ms);
    ASSERT_TRUE(waitUntil([&] { return indexBytes().contains("event-3"); }));

    store->markPublishedForEvent(QStringLiteral("remote:gdrive:A"), QStringLiteral("at-quit"));
    store->flushPendingWrites();
    EXPECT_TRUE(indexBytes().contains("at-quit")) << "written at once";
    const QByteArray atQuit = indexBytes();
    // One second is far more than the 360 ms that sufficed above, so a save still scheduled would
    // run now. The file must stay as the flush left it.
    clock.advance(1s);
    test::spin(50);
    EXPECT_EQ(indexBytes(), atQuit);

    // Unknown records change nothing and schedule no save.
    store->markPublishedForEvent(QStringLiteral("remote:gdrive:nobody"), QStringLiteral("x"));
    EXPECT_FALSE(store->associateRecordWithEventIfUnassigned(QStringLiteral("remote:gdrive:nobody"), QStringLiteral("x")));
}

TEST_F(BIBStoreIndex, EventsMarksAndLookups)
{
    defaults.set(BIBAnalyzerStore::eventSlugDefaultsKey, QStringLiteral("Saved-Slug"));
    const QString a = photoFile(QStringLiteral("a.jpg"));
    BIBAnalysisRecord tied = stored(QStringLiteral("tied"), a, BIBAnalysisStatus::recognized, clock.now());
    tied.runnerEventSlug = QStringLiteral("other-run");
    BIBAnalysisRecord untied = stored(QStringLiteral("untied"), a, BIBAnalysisStatus::recognized, clock.now());
    untied.runnerEventSlug.reset();
    untied.remoteID = QStringLiteral("gdrive:untied-lower");
    ASSERT_TRUE(BIBIndexDiskStore::write({tied, untied}, indexPath()));

    auto store = loadedStore();
    EXPECT_EQ(store->selectedEventSlugForDisplay(), QStringLiteral("Saved-Slug")) << "taken as stored";

    // This has to come before markFaceIndexed. Associating leaves an existing tie alone, whereas
    // marking a face index moves the record to the given event even if it was tied to another.
    EXPECT_EQ(store->associateRecordWithEventIfUnassigned(tied.id, QStringLiteral("city-run"))->runnerEventSlug,
              QStringLiteral("other-run"));
    EXPECT_EQ(store->associateRecordWithEventIfUnassigned(untied.id, QStringLiteral("city-run"))->runnerEventSlug,
              QStringLiteral("city-run"));
    const QDateTime marked = clock.now();
    store->markFaceIndexed(tied.id, QStringLiteral("city-run"));
    EXPECT_EQ(find(*store, tied.id)->runnerEventSlug, QStringLiteral("city-run"));
    EXPECT_EQ(find(*store, tied.id)->faceIndexedAt, marked);

    // The lookup trims and ignores case, but it takes remote IDs, so a record id with its remote:
    // prefix finds nothing.
    EXPECT_TRUE(store->containsGoogleDriveFile(QStringLiteral(" GDRIVE:UNTIED-LOWER\n")));
    EXPECT_FALSE(store->containsGoogleDriveFile(QStringLiteral("remote:gdrive:tied")));
    store->removeRecord(untied.id);
    EXPECT_FALSE(store->containsGoogleDriveFile(QStringLiteral("gdrive:untied-lower")));
    EXPECT_TRUE(store->containsGoogleDriveFile(QStringLiteral("gdrive:tied")));

    // The shown event: trimmed and lower-cased; the name keeps its capitals.
    store->setCurrentEvent(QStringLiteral("  CITY-Run "), QStringLiteral(" City Run "));
    EXPECT_EQ(store->selectedEventSlugForDisplay(), QStringLiteral("city-run"));
    EXPECT_EQ(store->selectedEventNameForDisplay(), QStringLiteral("City Run"));
    // Only the tied record is left, and it belongs to city-run since markFaceIndexed moved it
    // there. The results arrive later, so they are waited for.
    ASSERT_TRUE(waitUntil([&] { return store->totalCount() == 1 && store->searchResults().size() == 1; }));

    store->clearSuccessfulUploadList();
    // The clearing time is kept per event, in seconds with a fraction. The clock has not moved
    // since the record's upload time, and an upload at the very moment of clearing leaves the
    // list, though it still counts in the total.
    EXPECT_DOUBLE_EQ(defaults.doubleValue(BIBAnalyzerStore::recentListClearedAtPrefix + QStringLiteral(".city-run")),
                     double(clock.now().toMSecsSinceEpoch()) / 1000.0);
    ASSERT_TRUE(waitUntil([&] { return store->searchResults().isEmpty(); }));
    EXPECT_EQ(store->totalCount(), 1);
}

TEST_F(BIBStoreIndex, TypingSearchesOnceAfterAPause)
{
    clock.holdSleeps = true;
    auto store = loadedStore();
    store->setCurrentEvent(QStringLiteral("city-run"), QString());
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("5027"));
    upload(*store, QStringLiteral("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store) && store->searchResults().size() == 1; }));

    // The first key is 300 ms old when the loop ends, but 999 has had only 100 ms, so a delay
    // counted from the first key would already have searched. The next 60 ms bring the last key to
    // 160 ms, and the search for 999 then finds nothing.
    for (const QString &typed : {QStringLiteral("9"), QStringLiteral("99"), QStringLiteral("999")}) {
        store->setSearchText(typed);
        clock.advance(100ms);
        test::spin(20);
    }
    EXPECT_EQ(store->searchResults().size(), 1) << "nothing searched while typing";
    clock.advance(60ms);
    ASSERT_TRUE(waitUntil([&] { return store->searchResults().isEmpty(); }));
    // One pause of 160 ms is enough for a single change, and 50 matches the start of 5027.
    store->setSearchText(QStringLiteral("50"));
    clock.advance(160ms);
    ASSERT_TRUE(waitUntil([&] { return store->searchResults().size() == 1; }));
}
