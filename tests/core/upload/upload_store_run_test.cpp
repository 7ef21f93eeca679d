#include "manual_clock.h"
#include "upload_test_support.h"

#include "core/common/notification_hub.h"

#include <QCryptographicHash>

using namespace trovara;
using namespace trovara::test;

namespace {

QStringList numbered(int count, const QString &prefix = QStringLiteral("IMG_"))
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(prefix + QString::number(i) + QStringLiteral(".jpg"));
    return out;
}

int openQueuePosts(const std::function<void()> &action)
{
    int posts = 0;
    auto connection = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted,
                                       [&posts](const QString &name) { posts += name == Notifications::openQueue; });
    action();
    trovara::test::spin(20);
    QObject::disconnect(connection);
    return posts;
}

} // namespace

class UploadStoreRun : public UploadStoreTest
{
protected:
    void runToEnd(UploadStore &store, const std::optional<QSet<QUuid>> &only = std::nullopt)
    {
        store.startUpload(only, options());
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 20000));
    }
};

TEST_F(UploadStoreRun, KeepsTheLimitInFlightAndStartsTheNextAsEachFinishes)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(6)));
    client->state->holdAll = true;
    int posts = openQueuePosts([&] { store->startUpload(std::nullopt, options()); });
    EXPECT_EQ(posts, 0) << "starting a run announces nothing";
    EXPECT_TRUE(store->isUploading());
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Membaca file untuk upload…"));
    EXPECT_TRUE(store->isPreparingUpload());
    EXPECT_EQ(store->lastUploadConfiguration()->tree.name, QStringLiteral("Jakarta Marathon"));

    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    spin(30);
    EXPECT_EQ(client->state->started, (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg"),
                                                   QStringLiteral("IMG_3.jpg"), QStringLiteral("IMG_4.jpg")}));
    EXPECT_EQ(store->adaptiveConcurrentUploads(), 4);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload berjalan • file berikutnya disiapkan di background"));
    EXPECT_FALSE(store->isPreparingUpload());
    EXPECT_EQ(find(*store, QStringLiteral("IMG_1.jpg"))->status, UploadStatus::preparing);
    EXPECT_EQ(find(*store, QStringLiteral("IMG_5.jpg"))->status, UploadStatus::pending);

    client->release(QStringLiteral("IMG_2.jpg"));
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 5; }));
    spin(30);
    EXPECT_EQ(client->state->started.size(), 5) << "one finished, one started";
    EXPECT_EQ(find(*store, QStringLiteral("IMG_2.jpg"))->status, UploadStatus::completed);

    posts = openQueuePosts([&] {
        client->releaseAll();
        ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
    });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(client->state->maxInFlight, 4);
    EXPECT_EQ(store->completedCount(), 6);
    EXPECT_EQ(store->adaptiveConcurrentUploads(), 0);
    EXPECT_DOUBLE_EQ(store->overallUploadProgress(), 1);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 6 foto → Jakarta Marathon"));
    ASSERT_EQ(store->uploadHistory().size(), 1);
    EXPECT_EQ(store->uploadHistory().first().totalUploaded, 6);
    EXPECT_EQ(store->uploadHistory().first().pricePerPhoto, 15000);
    EXPECT_EQ(store->uploadHistory().first().treeName, QStringLiteral("Jakarta Marathon"));

    // What each upload was given.
    const LumoraUploadArguments &sent = client->state->calls.first();
    EXPECT_EQ(sent.fileURL, QUrl::fromLocalFile(dir.filePath(QStringLiteral("IMG_1.jpg"))));
    EXPECT_EQ(sent.basePrice, 15000);
    EXPECT_EQ(sent.accessToken, QStringLiteral("token-1"));
    EXPECT_FALSE(sent.originalDate) << "each photo's own date";
    EXPECT_EQ(sent.videoMaxDimension, 1920);
}

TEST_F(UploadStoreRun, TheNextBatchUsesTheAdaptedLimit)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(35)));
    QHash<QString, int> figureAtStart;
    int peakInSecondBatch = 0;
    client->state->onStart = [&](const QString &name) {
        figureAtStart.insert(name, store->adaptiveConcurrentUploads());
        if (client->state->started.size() > 30)
            peakInSecondBatch = std::max(peakInSecondBatch, client->state->inFlight);
    };
    runToEnd(*store);
    EXPECT_EQ(figureAtStart.value(QStringLiteral("IMG_1.jpg")), 4);
    // A clean first batch with a measured speed raises the limit by one: 5 for the last five.
    EXPECT_EQ(figureAtStart.value(QStringLiteral("IMG_31.jpg")), 5);
    EXPECT_EQ(peakInSecondBatch, 5);
    EXPECT_EQ(store->completedCount(), 35);
}

TEST(UploadStoreLimits, AdaptsToFailuresAndSpeed)
{
    const QStringList plain{QStringLiteral("File rusak")};
    const auto failures = [&plain](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out.append(plain.first());
        return out;
    };
    struct Case
    {
        int limit;
        qsizetype batch;
        QStringList failures;
        double speed;
        double lastSpeed;
        bool noSpeedYet;
        int expected;
    };
    const QList<Case> cases{
        {4, 30, failures(11), 0, 0, true, 2},
        {4, 30, failures(10), 0, 0, true, 4},
        {4, 5, failures(2), 0, 0, true, 2},
        {4, 1, failures(1), 0, 0, true, 4},
        {6, 10, {QStringLiteral("Lumora menjawab HTTP 503")}, 0, 0, true, 4},
        {2, 10, {QStringLiteral("The request timed out.")}, 0, 0, true, 2},
        // The transport's own texts, as the queue shows them.
        {6, 10, {LumoraUploadError::network(HttpClient::describe(HttpFailure::TimedOut)).errorDescription()}, 0, 0, true, 4},
        {6, 10, {LumoraUploadError::transport(HttpFailure::ConnectionLost, HttpClient::describe(HttpFailure::ConnectionLost)).errorDescription()},
         0, 0, true, 4},
        {6, 10, {LumoraUploadError::network(HttpClient::describe(HttpFailure::SecureConnectionFailed)).errorDescription()},
         0, 0, true, 6},
        {4, 30, {}, 40, 0, true, 5},
        {5, 30, {}, 44, 40, false, 7},
        {7, 30, {}, 30, 44, false, 5},
        {4, 30, {}, 54, 50, false, 6},
        {4, 30, {}, 44, 50, false, 5},
        {4, 30, {}, 0, 50, false, 5},
        {10, 30, {}, 60, 50, false, 10},
        {2, 30, {}, 10, 50, false, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UploadStore::adaptedConcurrencyLimit(c.limit, c.batch, c.failures, c.speed, c.lastSpeed, c.noSpeedYet),
                  c.expected)
            << c.limit << " " << c.batch << " " << c.failures.size() << " " << c.speed << "/" << c.lastSpeed;
    }
}

TEST_F(UploadStoreRun, RetrySetRestrictsTheRunAndLaterFilesJoinAnOpenRun)
{
    auto store = makeStore();
    addAndSettle(*store, files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    runToEnd(*store, QSet<QUuid>{find(*store, QStringLiteral("b.jpg"))->id});
    EXPECT_EQ(client->state->started, QStringList{QStringLiteral("b.jpg")});
    EXPECT_EQ(store->pendingCount(), 2);

    // Without a set, files queued while the run is going are taken by its later passes.
    client->state->started.clear();
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 2; }));
    run(store->addFilesBatch(files({QStringLiteral("d.jpg")})));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
    EXPECT_EQ(client->state->started,
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")}));
    EXPECT_EQ(store->uploadHistory().first().totalUploaded, 3);
}

TEST_F(UploadStoreRun, NothingToUploadAndRunsThatDoNotStart)
{
    auto store = makeStore();
    int posts = openQueuePosts([&] { store->startUpload(std::nullopt, options()); });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Tidak ada foto pending untuk di-upload."));
    EXPECT_FALSE(store->lastUploadConfiguration());
    EXPECT_FALSE(store->isUploading());

    addAndSettle(*store, files({QStringLiteral("a.jpg")}));
    store->markDuplicate(store->items().first().id, QStringLiteral("x.jpg"));
    store->startUpload(std::nullopt, options());
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Tidak ada foto baru untuk di-upload. Duplikat dilewati."));

    // A second start while a run is going changes nothing, not even the status.
    addAndSettle(*store, files({QStringLiteral("b.jpg")}));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !client->state->started.isEmpty(); }));
    store->setStatusMessage(QStringLiteral("mark"));
    UploadRunOptions other = options();
    other.tree.name = QStringLiteral("Other");
    store->startUpload(std::nullopt, other);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("mark"));
    EXPECT_EQ(store->lastUploadConfiguration()->tree.name, QStringLiteral("Jakarta Marathon"));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
}

TEST_F(UploadStoreRun, SummariesAndHistory)
{
    auto store = makeStore();
    // Three failures: a summary with zero uploads and no history entry.
    addAndSettle(*store, files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})
        client->state->failures.insert(name, QStringLiteral("Gagal membaca foto"));
    runToEnd(*store);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 0 berhasil, 0 duplikat, 3 gagal."));
    EXPECT_TRUE(store->uploadHistory().isEmpty());
    EXPECT_EQ(find(*store, QStringLiteral("a.jpg"))->errorMessage, QStringLiteral("Gagal membaca foto"));
    EXPECT_EQ(find(*store, QStringLiteral("a.jpg"))->progress, 0);
    EXPECT_TRUE(find(*store, QStringLiteral("a.jpg"))->uploadDuration.has_value());

    // A full history loses its oldest entry; duplicates found during the run are counted.
    QList<UploadHistoryEntry> full;
    for (int i = 0; i < 100; ++i)
        full.append(UploadHistoryEntry::make(QUuid::createUuid(), now(), now(), QStringLiteral("Old %1").arg(i), 1, 1, 1));
    TrovaraLargeDataStore::set(UploadRecords::encodeHistory(full), UploadRecords::uploadHistoryDefaultsKey);
    auto second = makeStore();
    client->state->failures.clear();
    const QList<QUrl> first = files({QStringLiteral("d.jpg")});
    addAndSettle(*second, first);
    client->state->holdAll = true;
    second->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !client->state->calls.isEmpty() && client->state->started.contains(QStringLiteral("d.jpg")); }));
    // Copies of d.jpg's content under other names arrive while it uploads; once it is recorded
    // they are duplicates, the twin of a queue item holding the same content.
    const QByteArray content = QByteArray("d.jpg") + QByteArray(100, 'x');
    run(second->addFilesBatch({QUrl::fromLocalFile(write(QStringLiteral("e.jpg"), content)),
                               QUrl::fromLocalFile(write(QStringLiteral("f.jpg"), content))}));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !second->isUploading(); }));
    EXPECT_EQ(second->statusMessage(), QStringLiteral("Upload selesai: 1 berhasil, 2 duplikat dilewati."));
    ASSERT_EQ(second->uploadHistory().size(), 100);
    EXPECT_EQ(second->uploadHistory().first().treeName, QStringLiteral("Jakarta Marathon"));
    EXPECT_EQ(second->uploadHistory().last().treeName, QStringLiteral("Old 98"));
    second->waitForPendingRecordWrites();
    EXPECT_EQ(UploadRecords::decodeHistory(*TrovaraLargeDataStore::data(UploadRecords::uploadHistoryDefaultsKey)),
              second->uploadHistory());
}

// A run of videos says it uploaded videos.
TEST_F(UploadStoreRun, TheSummaryNamesWhatTheRunUploaded)
{
    auto store = makeStore();
    addAndSettle(*store, files({QStringLiteral("C0001.MP4"), QStringLiteral("C0002.MP4")}));
    UploadRunOptions videos = options();
    videos.mediaKind = QJMediaKind::video;
    store->startUpload(std::nullopt, videos);
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 20000));
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 2 video → Jakarta Marathon"));
}

// Most duplicates of a folder are found while it is queued, before the run starts: the summary
// counts every duplicate skipped since the summary before it, those included, and none twice.
TEST_F(UploadStoreRun, TheSummaryCountsEveryDuplicateSkippedSinceTheLastOne)
{
    AccountStringMaps recorded;
    for (const QByteArray &content : {QByteArray("shot 1"), QByteArray("shot 2"), QByteArray("shot 3")})
        recorded[UploadStore::defaultAccountID][QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())] = QString::fromLatin1(content) +
            QStringLiteral(".jpg");
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(recorded), UploadRecords::fingerprintDefaultsKey);
    auto store = makeStore();
    QList<QUrl> folder;
    for (int i = 1; i <= 3; ++i)
        folder.append(
            QUrl::fromLocalFile(write(QStringLiteral("old/DSC_%1.jpg").arg(i), "shot " + QByteArray::number(i))));
    folder += files({QStringLiteral("new_1.jpg"), QStringLiteral("new_2.jpg")});
    addAndSettle(*store, folder);
    ASSERT_EQ(store->duplicateCount(), 3);
    runToEnd(*store);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 2 berhasil, 3 duplikat dilewati."));

    addAndSettle(*store, {QUrl::fromLocalFile(write(QStringLiteral("copy/DSC_1.jpg"), "shot 1"))});
    addAndSettle(*store, files({QStringLiteral("new_3.jpg")}));
    runToEnd(*store);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 1 berhasil, 1 duplikat dilewati."));
}

TEST_F(UploadStoreRun, TerminationWhileTheFirstItemsAreFingerprintedStopsBeforeAnyUpload)
{
    auto store = makeStore();
    run(store->addFilesBatch(files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")})));
    store->startUpload(std::nullopt, options());
    store->stopForApplicationTermination();
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Trovara ditutup — proses background dihentikan."));
    EXPECT_FALSE(store->isUploading());
    spin(100);
    EXPECT_TRUE(client->state->started.isEmpty());
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload dihentikan. File yang belum diproses tetap Menunggu."));
    EXPECT_EQ(store->pendingCount(), 2);
    EXPECT_NE(store->overallUploadProgress(), 1);
    EXPECT_TRUE(store->uploadHistory().isEmpty());
}

TEST_F(UploadStoreRun, CancelledRunRecordsWhatStillArrivesAndStartsNothingNew)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(6)));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    // The fake answers its held uploads once the run is cancelled.
    store->stopForApplicationTermination();
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 4; }));
    spin(50);
    EXPECT_EQ(client->state->started.size(), 4);
    EXPECT_EQ(store->pendingCount(), 2);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload dihentikan. File yang belum diproses tetap Menunggu."));
    EXPECT_EQ(store->uploadHistory().size(), 1);
}

TEST_F(UploadStoreRun, ARemovedItemWaitingInTheBatchIsNotUploaded)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(6)));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    store->remove(*find(*store, QStringLiteral("IMG_6.jpg")));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
    EXPECT_FALSE(client->state->started.contains(QStringLiteral("IMG_6.jpg")));
    EXPECT_EQ(store->uploadHistory().first().totalUploaded, 5);
}

TEST_F(UploadStoreRun, ClearingKeepsItemsInFlightSoTheirOutcomeIsRecorded)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(6)));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 4; }));
    store->clearAll();
    EXPECT_EQ(store->totalCount(), 4);
    EXPECT_EQ(store->expectedTotalCount(), 4);
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
    EXPECT_EQ(store->completedCount(), 4);
    EXPECT_EQ(store->uploadedFingerprintsByAccount().value(QStringLiteral("default")).size(), 4);
    EXPECT_EQ(store->remoteOriginalPathByAccount().value(QStringLiteral("default")).value(QStringLiteral("photo-IMG_1.jpg")),
              dir.filePath(QStringLiteral("IMG_1.jpg")));
}

TEST_F(UploadStoreRun, DestroyingTheStoreCancelsItsRun)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(3)));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.size() == 3; }));
    store.reset();
    // The held uploads see the cancellation; nothing touches the gone store.
    ASSERT_TRUE(waitUntil([&] { return client->state->inFlight == 0; }));
    spin(50);
    EXPECT_EQ(UploadStore::shared(), nullptr);
}

TEST_F(UploadStoreRun, ProgressReportsAreThrottledAndDriveTheSpeed)
{
    ManualClock clock;
    clock.advance(std::chrono::hours(1));
    auto store = makeStore();
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(5'000'000));
    big.close();
    addAndSettle(*store, {QUrl::fromLocalFile(path)});
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return bool(client->state->lastProgressHandler); }));
    const QUuid id = store->items().first().id;
    const auto report = [&](double fraction, int afterMs) {
        clock.advance(std::chrono::milliseconds(afterMs));
        client->state->lastProgressHandler(fraction, QStringLiteral("Mengunggah foto"));
        spin(5);
    };
    const auto item = [&] { return *find(*store, QStringLiteral("big.jpg")); };

    report(0.1, 150);
    EXPECT_EQ(item().status, UploadStatus::preparing);
    EXPECT_DOUBLE_EQ(item().progress, 0.1);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload • 0 aktif • 10% • 0.0 Mbps • Mengunggah foto"));
    // The first speed sample: 2,500,000 bytes over 0.5 s since the batch began is 40 Mbps.
    report(0.5, 350);
    EXPECT_EQ(item().status, UploadStatus::uploading);
    EXPECT_DOUBLE_EQ(item().progress, 0.5);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload • 1 aktif • 50% • 40.0 Mbps • Mengunggah foto"));
    report(0.6, 50);
    EXPECT_DOUBLE_EQ(item().progress, 0.5) << "reports within 0.1 s are dropped";
    // A rate of 20 Mbps is smoothed into 0.3 × 20 + 0.7 × 40.
    report(0.75, 450);
    EXPECT_DOUBLE_EQ(store->uploadSpeedMbps(), 34.0);
    report(0.9995, 200);
    EXPECT_DOUBLE_EQ(item().progress, 0.75) << "the last step is left to the outcome";
    EXPECT_EQ(store->items().first().id, id);

    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));
}

TEST_F(UploadStoreRun, AClientThatThrowsFailsOnlyItsItem)
{
    auto store = makeStore();
    addAndSettle(*store, files(numbered(5)));
    client->state->throws.insert(QStringLiteral("IMG_2.jpg"));
    runToEnd(*store);
    const UploadItem thrown = *find(*store, QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(thrown.status, UploadStatus::failed);
    EXPECT_EQ(thrown.errorMessage, QStringLiteral("Klien upload berhenti: IMG_2.jpg"));
    EXPECT_EQ(store->completedCount(), 4);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 4 berhasil, 0 duplikat, 1 gagal."));
    // No longer in flight, so it can be taken off the queue.
    store->remove(thrown);
    EXPECT_EQ(store->totalCount(), 4);
}
