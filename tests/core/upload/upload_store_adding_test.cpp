#include "upload_test_support.h"

#include "core/common/local_files.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using namespace trovara;
using namespace trovara::test;

using UploadStoreAdding = UploadStoreTest;

TEST_F(UploadStoreAdding, QueuesEachFileOnceInNameOrderAtTheEnd)
{
    UploadStore store;
    const auto urls = files({QStringLiteral("b/IMG_10.jpg"), QStringLiteral("b/IMG_2.jpg"), QStringLiteral("b/img_1.jpg")});
    // The same file again through "..", and a folder, which never becomes an item.
    const QUrl dotted = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b/../b/IMG_2.jpg")));
    const QUrl folder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b")));
    store.addFiles({urls[0], dotted, urls[1], folder, urls[2]});
    EXPECT_TRUE(store.isDiscoveringFiles()) << "a session is open when the call returns";
    EXPECT_TRUE(store.items().isEmpty()) << "nothing is queued before the call returns";
    ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles(); }));
    EXPECT_EQ(names(store.items()), (QStringList{QStringLiteral("img_1.jpg"), QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_10.jpg")}));
    EXPECT_EQ(store.expectedTotalCount(), 3) << "the folder stops counting when the session ends";
    EXPECT_EQ(find(store, QStringLiteral("IMG_2.jpg"))->filePath, dir.filePath(QStringLiteral("b/IMG_2.jpg")));
    EXPECT_EQ(find(store, QStringLiteral("IMG_2.jpg"))->fileSize, qint64(QByteArray("b/IMG_2.jpg").size() + 100));

    // Added again, in any status, and beside a new one: only the new one goes to the end.
    store.markFailed(store.items().first().id, QStringLiteral("x"));
    const auto more = files({QStringLiteral("b/IMG_0.jpg")});
    addAndSettle(store, {urls[2], urls[0], more[0]});
    EXPECT_EQ(names(store.items()), (QStringList{QStringLiteral("img_1.jpg"), QStringLiteral("IMG_2.jpg"),
                                                 QStringLiteral("IMG_10.jpg"), QStringLiteral("IMG_0.jpg")}));
    EXPECT_EQ(store.expectedTotalCount(), 4);
}

TEST_F(UploadStoreAdding, LongListsLandTheFirstThirtyAloneThenWhatEachHandOverReadWithProgress)
{
    QStringList fileNames;
    for (int i = 1; i <= 65; ++i)
        fileNames.append(QStringLiteral("IMG_%1.jpg").arg(i));
    const QList<QUrl> urls = files(fileNames);
    // An interval that is always spent reads a batch of 30 per hand-over; one that never is, the
    // rest at once.
    const struct
    {
        std::chrono::milliseconds interval;
        QList<int> sizes;
    } cases[] = {{std::chrono::milliseconds(0), {30, 60, 65}}, {std::chrono::hours(1), {30, 65}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interval.count());
        UploadStore store;
        store.setHandOverInterval(c.interval);
        QList<int> sizes;
        QStringList statuses;
        QObject::connect(&store, &UploadStore::itemsChanged, [&] {
            if (sizes.isEmpty() || sizes.last() != store.items().size())
                sizes.append(int(store.items().size()));
        });
        QObject::connect(&store, &UploadStore::statusMessageChanged, [&] { statuses.append(store.statusMessage()); });
        store.addFiles(urls);
        ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles(); }));
        EXPECT_EQ(sizes.mid(0, c.sizes.size()), c.sizes);
        EXPECT_TRUE(statuses.contains(QStringLiteral("Membaca file • 30/65 masuk antrean")));
        EXPECT_TRUE(statuses.contains(QStringLiteral("Membaca file • 65/65 masuk antrean")));
        QStringList expected;
        for (int i = 1; i <= 65; ++i)
            expected.append(QStringLiteral("IMG_%1.jpg").arg(i));
        EXPECT_EQ(names(store.items()), expected);
    }
}

TEST_F(UploadStoreAdding, AHandOverLandsInStepsThatEndWithTheirTimeLosingNothing)
{
    QStringList fileNames;
    for (int i = 1; i <= 1000; ++i)
        fileNames.append(QStringLiteral("IMG_%1.jpg").arg(i));
    const QList<QUrl> urls = files(fileNames);
    ManualClock clock;
    UploadStore store;
    // Everything after the first batch is read in one hand-over, 970 files costing 19 ms.
    store.setHandOverInterval(std::chrono::hours(1));
    constexpr int perMillisecond = 50;
    LandingSteps landing(
        store, clock, [&store] { return int(store.items().size()); }, perMillisecond);
    store.addFiles(urls);
    ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles(); }));

    EXPECT_EQ(landing.steps.first(), QList<int>{30}) << "the first batch lands alone";
    LandingSteps::expectBoundedByTime(landing.steps, perMillisecond, 1000);
    // In name order, each file once, whatever step it came in.
    EXPECT_EQ(names(store.items()), fileNames);
    EXPECT_EQ(store.expectedTotalCount(), 1000);
    EXPECT_EQ(store.statusMessage(), QStringLiteral("Membaca file • 1000/1000 masuk antrean"));
}

TEST_F(UploadStoreAdding, EmptyListOpensAndClosesASession)
{
    UploadStore store;
    store.addFiles({});
    EXPECT_TRUE(store.isDiscoveringFiles());
    ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles(); }));
    EXPECT_EQ(store.expectedTotalCount(), 0);
    run(store.addFilesBatch({}));
    EXPECT_TRUE(store.items().isEmpty());
}

TEST_F(UploadStoreAdding, DiscoverySessionsCountAnnouncedPathsUntilQueuedOrFinished)
{
    UploadStore store;
    const auto urls = files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("never.jpg")));
    const QUuid first = store.beginFileDiscovery();
    const QUuid second = store.beginFileDiscovery();
    EXPECT_TRUE(store.isDiscoveringFiles());
    store.registerExpectedFiles({urls[0], urls[1], urls[2], missing}, first);
    store.registerExpectedFiles({urls[2]}, second);
    EXPECT_EQ(store.expectedTotalCount(), 4);

    run(store.addFilesBatch({urls[0], urls[1]}));
    EXPECT_EQ(store.totalCount(), 2);
    EXPECT_EQ(store.expectedTotalCount(), 4) << "queued paths move from expected to items";
    EXPECT_EQ(store.statusMessage(), QStringLiteral("2 file dalam antrean"));

    // Removing a pending item recomputes the expected total.
    store.remove(store.items().first());
    EXPECT_EQ(store.totalCount(), 1);
    EXPECT_EQ(store.expectedTotalCount(), 3);

    // c.jpg is still expected by the second session; the missing file only by the first.
    store.finishFileDiscovery(first);
    EXPECT_EQ(store.expectedTotalCount(), 2);
    EXPECT_TRUE(store.isDiscoveringFiles());
    run(store.addFilesBatch({urls[2]}));
    store.finishFileDiscovery(second);
    store.finishFileDiscovery(second);
    EXPECT_EQ(store.expectedTotalCount(), 2);
    EXPECT_FALSE(store.isDiscoveringFiles());

    // Paths registered under a finished session count until they are queued or cleared.
    store.registerExpectedFiles({missing}, first);
    EXPECT_EQ(store.expectedTotalCount(), 3);
    store.clearAll();
    EXPECT_EQ(store.expectedTotalCount(), 0);
}

TEST_F(UploadStoreAdding, APathSeveralDiscoveriesExpectCountsOnceUntilTheLastOfThemFinishes)
{
    UploadStore store;
    const QUrl shared = QUrl::fromLocalFile(dir.filePath(QStringLiteral("shared.jpg")));
    const QUrl pair = QUrl::fromLocalFile(dir.filePath(QStringLiteral("pair.jpg")));
    const QUuid first = store.beginFileDiscovery();
    const QUuid second = store.beginFileDiscovery();
    const QUuid third = store.beginFileDiscovery();
    store.registerExpectedFiles({shared, pair}, first);
    store.registerExpectedFiles({shared, pair, shared}, second);
    store.registerExpectedFiles({shared}, third);
    store.registerExpectedFiles({shared}, first);
    EXPECT_EQ(store.expectedTotalCount(), 2);
    // Whichever finishes, a path stays while a discovery that announced it goes on.
    const struct
    {
        QUuid finishing;
        int expected;
    } steps[] = {{second, 2}, {first, 1}, {second, 1}, {third, 0}};
    for (const auto &step : steps) {
        store.finishFileDiscovery(step.finishing);
        EXPECT_EQ(store.expectedTotalCount(), step.expected);
    }
}

TEST_F(UploadStoreAdding, RemovalIsRefusedForItemsInFlight)
{
    UploadStore store;
    addAndSettle(store, files({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    const UploadItem a = store.items().at(0);
    store.markPreparing(a.id, 0);
    store.remove(store.items().at(0));
    store.markUploading(a.id, 0.5);
    store.remove(store.items().at(0));
    EXPECT_EQ(store.totalCount(), 3);
    EXPECT_EQ(store.uploadingCount(), 1);
    // The queue's own item decides, not the copy handed in: one taken before the upload started
    // removes nothing.
    store.remove(a);
    EXPECT_EQ(store.totalCount(), 3);
    // Once the upload has its outcome, a copy that still says it is uploading removes it.
    ASSERT_TRUE(find(store, QStringLiteral("a.jpg")));
    const UploadItem stale = *find(store, QStringLiteral("a.jpg"));
    store.markFailed(a.id, QStringLiteral("Gagal"));
    store.remove(stale);
    EXPECT_EQ(store.totalCount(), 2);
}

TEST_F(UploadStoreAdding, NamesThatAreNotUtf8AreQueuedAndReadThroughALinkOrFailWithTheReason)
{
    UploadStore store;
    const QString card = dir.filePath(QStringLiteral("card"));
    const QString bad = writeRawName(card, "bad\xff\xfename.jpg", "bad photo");
    write(QStringLiteral("card/good.jpg"), "good photo");
    store.scanFolder(QUrl::fromLocalFile(card), {QStringLiteral("jpg")}, QJMediaKind::photo);
    ASSERT_TRUE(waitUntil([&] { return !store.isScanningFolder() && !store.isDiscoveringFiles() && settled(store); }));
    const QString readable = QStringLiteral("bad\uFFFD\uFFFDname.jpg");
    ASSERT_EQ(names(store.items()), (QStringList{readable, QStringLiteral("good.jpg")}));
    const UploadItem *item = find(store, readable);
    EXPECT_EQ(item->status, UploadStatus::pending);
    EXPECT_EQ(item->fileSize, 9);
    EXPECT_EQ(item->fingerprint,
              QString::fromLatin1(QCryptographicHash::hash("bad photo", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(item->filePath.startsWith(LocalFiles::linkDirectory() + QLatin1Char('/'))) << item->filePath.toStdString();
    EXPECT_EQ(QFileInfo(item->filePath).fileName(), readable);

    // Handed in by its name as it reads, it is the same file: not queued twice.
    addAndSettle(store, {QUrl::fromLocalFile(bad)});
    EXPECT_EQ(store.totalCount(), 2);

    // Two names that read alike: the one asked for cannot be told apart, so it is listed as failed.
    const QString other = dir.filePath(QStringLiteral("other"));
    writeRawName(other, "twin\xff.jpg", "one");
    const QString twin = writeRawName(other, "twin\xfe.jpg", "two");
    addAndSettle(store, {QUrl::fromLocalFile(twin)});
    ASSERT_EQ(store.totalCount(), 3);
    EXPECT_EQ(store.items().last().fileName, QStringLiteral("twin\uFFFD.jpg"));
    EXPECT_EQ(store.items().last().status, UploadStatus::failed);
    EXPECT_EQ(store.items().last().errorMessage,
              QStringLiteral("Nama file tidak dapat dibaca dan sama dengan nama file lain di folder yang sama. "
                             "Ganti nama file lalu tambahkan lagi."));
}

// Where no link can be made, each name that is not UTF-8 is still an item of its own, failed with
// the reason, also beside a file whose valid name reads the same; once links can be made again, the
// same path reaches the file.
TEST_F(UploadStoreAdding, NamesThatCannotBeLinkedAreListedAsFailedAndNeverTakenForAnother)
{
    QDir(LocalFiles::linkDirectory()).removeRecursively();
    QDir().mkpath(QFileInfo(LocalFiles::linkDirectory()).path());
    QFile blocker(LocalFiles::linkDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    UploadStore store;
    const QString card = dir.filePath(QStringLiteral("card"));
    const QString valid = writeRawName(card, "x\xef\xbf\xbd.jpg", "valid");
    writeRawName(card, "x\xff.jpg", "ff");
    writeRawName(card, "x\xfe.jpg", "fe");
    store.scanFolder(QUrl::fromLocalFile(card), {QStringLiteral("jpg")}, QJMediaKind::photo);
    ASSERT_TRUE(waitUntil([&] { return !store.isScanningFolder() && !store.isDiscoveringFiles() && settled(store); }));

    ASSERT_EQ(store.totalCount(), 3);
    int failed = 0;
    for (const UploadItem &item : store.items()) {
        EXPECT_EQ(item.fileName, QStringLiteral("x\uFFFD.jpg"));
        if (item.filePath == valid) {
            EXPECT_EQ(item.status, UploadStatus::pending);
            continue;
        }
        ++failed;
        EXPECT_EQ(item.status, UploadStatus::failed);
        EXPECT_EQ(item.errorMessage,
                  QStringLiteral("Nama file tidak dapat dibaca dan tautan penggantinya tidak dapat dibuat di ") +
                      QFileInfo(item.filePath).path() + QLatin1Char('.'));
    }
    EXPECT_EQ(failed, 2);

    ASSERT_TRUE(QFile::remove(LocalFiles::linkDirectory()));
    QSet<QByteArray> reached;
    for (const UploadItem &item : store.items()) {
        if (item.filePath == valid)
            continue;
        const auto resolved = LocalFiles::resolveUnreadableName(item.filePath);
        ASSERT_TRUE(resolved);
        EXPECT_TRUE(resolved->failure.isEmpty());
        EXPECT_EQ(resolved->path, item.filePath);
        QFile file(resolved->path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        reached.insert(file.readAll());
    }
    EXPECT_EQ(reached, (QSet<QByteArray>{"ff", "fe"}));
}
