#include "upload_test_support.h"

#include <QCryptographicHash>

using namespace trovara;
using namespace trovara::test;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int fingerprinted(const UploadStore &store)
{
    return int(std::count_if(store.items().cbegin(), store.items().cend(),
                             [](const UploadItem &item) { return item.fingerprint.has_value(); }));
}

} // namespace

using UploadStoreFingerprints = UploadStoreTest;

TEST_F(UploadStoreFingerprints, FirstItemAloneThenWhatEachHandOverHashedAppliedInQueueOrder)
{
    // Every tenth file repeats the content of the file before it.
    QList<QUrl> urls;
    for (int i = 0; i < 130; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        urls.append(QUrl::fromLocalFile(write(name, QByteArray::number(i % 10 == 9 ? i - 1 : i))));
    }
    struct Outcome
    {
        QList<int> steps;
        QStringList statuses;
    };
    const auto fingerprintAll = [&](std::chrono::milliseconds interval, const QList<QUrl> &more) {
        UploadStore store;
        store.setHandOverInterval(interval);
        Outcome outcome;
        int seen = 0;
        QObject::connect(&store, &UploadStore::itemsChanged, [&] {
            const int now = fingerprinted(store);
            if (now != seen)
                outcome.steps.append(now - seen);
            seen = now;
        });
        run(store.addFilesBatch(urls));
        [&] { ASSERT_TRUE(waitUntil([&] { return fingerprinted(store) == 130; })); }();
        // Once the preparation queue has run dry, the next file is again resolved alone.
        run(store.addFilesBatch(more));
        [&] { ASSERT_TRUE(waitUntil([&] { return fingerprinted(store) == 130 + more.size(); })); }();
        for (const UploadItem &item : store.items())
            outcome.statuses.append(item.fileName + QLatin1Char(' ') + displayName(item.status) + QLatin1Char(' ')
                                    + item.errorMessage.value_or(QString()));
        return outcome;
    };
    const QList<QUrl> more = files({QStringLiteral("later_1.jpg"), QStringLiteral("later_2.jpg")});

    // An interval that is never spent hands over everything after the first item at once.
    const Outcome together = fingerprintAll(std::chrono::hours(1), more);
    EXPECT_EQ(together.steps, (QList<int>{1, 129, 1, 1}));
    // One that is always spent hands over what each of the few files hashed side by side gave.
    const Outcome apart = fingerprintAll(std::chrono::milliseconds(0), more);
    ASSERT_FALSE(apart.steps.isEmpty());
    EXPECT_EQ(apart.steps.first(), 1);
    EXPECT_GT(apart.steps.size(), 26) << "no hand-over takes more than five files";
    EXPECT_TRUE(std::all_of(apart.steps.cbegin(), apart.steps.cend(), [](int step) { return step <= 5; }));
    // Either way the same queue: each repeat is the duplicate of the file before it.
    EXPECT_EQ(together.statuses, apart.statuses);
    EXPECT_EQ(together.statuses.at(9),
              QStringLiteral("IMG_009.jpg ") + displayName(UploadStatus::duplicate) +
                  QStringLiteral(" Duplikat: menunggu IMG_008.jpg (isi sama) selesai di-upload "
                                 "ke Lumora. File ini tidak di-upload terpisah."));
    EXPECT_EQ(std::count_if(together.statuses.cbegin(), together.statuses.cend(),
                            [](const QString &line) { return line.contains(QStringLiteral("Duplikat")); }),
              13);
}

TEST_F(UploadStoreFingerprints, AHandOverIsAppliedInStepsThatEndWithTheirTimeInQueueOrder)
{
    // Every tenth file repeats the content of the one before: which copy is the duplicate
    // depends on the order the results are applied in.
    QList<QUrl> urls;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        urls.append(QUrl::fromLocalFile(write(name, QByteArray::number(i % 10 == 9 ? i - 1 : i))));
    }
    // Once with the time standing still, once with 999 results costing 19 ms.
    const auto fingerprintAll = [&](int perMillisecond, QList<QList<int>> *steps) {
        ManualClock clock;
        UploadStore store;
        store.setHandOverInterval(std::chrono::hours(1));
        LandingSteps landing(
            store, clock, [&store] { return fingerprinted(store); }, perMillisecond);
        run(store.addFilesBatch(urls));
        [&] { ASSERT_TRUE(waitUntil([&] { return fingerprinted(store) == 1000; })); }();
        if (steps)
            *steps = landing.steps;
        QStringList statuses;
        for (const UploadItem &item : store.items())
            statuses.append(item.fileName + QLatin1Char(' ') + displayName(item.status));
        return statuses;
    };
    const QStringList atOnce = fingerprintAll(std::numeric_limits<int>::max(), nullptr);
    QList<QList<int>> steps;
    constexpr int perMillisecond = 50;
    const QStringList inSteps = fingerprintAll(perMillisecond, &steps);

    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), QList<int>{1}) << "the first fingerprint lands alone";
    LandingSteps::expectBoundedByTime(steps, perMillisecond, 1000);
    EXPECT_EQ(inSteps, atOnce);
    EXPECT_EQ(inSteps.filter(displayName(UploadStatus::duplicate)).size(), 100);
}

TEST_F(UploadStoreFingerprints, DuplicateHolders)
{
    UploadStore store;
    const QByteArray same("same content");
    const QString failedPath = write(QStringLiteral("earlier/failed.jpg"), same);
    run(store.addFilesBatch({QUrl::fromLocalFile(failedPath)}));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    store.markFailed(store.items().first().id, QStringLiteral("HTTP 500"));

    // Two more with the same content in one slice, one with content of its own, one unreadable.
    const QList<QUrl> batch{QUrl::fromLocalFile(write(QStringLiteral("b.jpg"), same)),
                            QUrl::fromLocalFile(write(QStringLiteral("a.jpg"), same)),
                            QUrl::fromLocalFile(write(QStringLiteral("c.jpg"), "other"))};
    const QString unreadable = write(QStringLiteral("d.jpg"), "gone soon");
    run(store.addFilesBatch(batch + QList<QUrl>{QUrl::fromLocalFile(unreadable)}));
    QFile::remove(unreadable);
    ASSERT_TRUE(waitUntil([&] { return find(store, QStringLiteral("c.jpg"))->fingerprint.has_value(); }));
    spin(50);

    // A failed item holds nothing: the first copy after it does.
    EXPECT_EQ(find(store, QStringLiteral("a.jpg"))->status, UploadStatus::pending);
    const UploadItem *copy = find(store, QStringLiteral("b.jpg"));
    EXPECT_EQ(copy->status, UploadStatus::duplicate);
    EXPECT_EQ(
        copy->errorMessage,
        QStringLiteral(
            "Duplikat: menunggu a.jpg (isi sama) selesai di-upload ke Lumora. File ini tidak di-upload terpisah."));
    EXPECT_EQ(copy->progress, 1);
    EXPECT_EQ(find(store, QStringLiteral("c.jpg"))->status, UploadStatus::pending);
    const UploadItem *gone = find(store, QStringLiteral("d.jpg"));
    EXPECT_EQ(gone->status, UploadStatus::pending);
    EXPECT_FALSE(gone->fingerprint);
    EXPECT_FALSE(gone->errorMessage);
    EXPECT_EQ(store.dashboardItems().size(), 2) << "the failure and the duplicate are archived";
}

TEST_F(UploadStoreFingerprints, EqualPendingItemsInOneSliceTheEarlierHolds)
{
    UploadStore store;
    // A first file of its own so the twins share the second slice.
    const QList<QUrl> urls{QUrl::fromLocalFile(write(QStringLiteral("a.jpg"), "first")),
                           QUrl::fromLocalFile(write(QStringLiteral("c.jpg"), "twin")),
                           QUrl::fromLocalFile(write(QStringLiteral("b.jpg"), "twin"))};
    run(store.addFilesBatch(urls));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    EXPECT_EQ(find(store, QStringLiteral("b.jpg"))->status, UploadStatus::pending);
    EXPECT_EQ(find(store, QStringLiteral("b.jpg"))->fingerprint, sha256("twin"));
    EXPECT_EQ(find(store, QStringLiteral("c.jpg"))->status, UploadStatus::duplicate);
    EXPECT_EQ(
        find(store, QStringLiteral("c.jpg"))->errorMessage,
        QStringLiteral(
            "Duplikat: menunggu b.jpg (isi sama) selesai di-upload ke Lumora. File ini tidak di-upload terpisah."));
}

TEST_F(UploadStoreFingerprints, RecordedFingerprintsCountPerAccount)
{
    AccountStringMaps recorded;
    recorded[QStringLiteral("acc-1")][sha256("shot")] = QStringLiteral("DSC_0001.jpg");
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(recorded), UploadRecords::fingerprintDefaultsKey);
    UploadStore store;
    store.setActiveRemoteAccountID(QStringLiteral("  \n"));
    EXPECT_EQ(store.activeRemoteAccountID(), QStringLiteral("default"));

    const QString path = write(QStringLiteral("x.jpg"), "shot");
    run(store.addFilesBatch({QUrl::fromLocalFile(path)}));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    EXPECT_EQ(store.items().first().status, UploadStatus::pending) << "another account's record does not count";

    // The switch re-checks pending items with the fingerprint they carry; the file is not read again.
    QFile::remove(path);
    store.setActiveRemoteAccountID(QStringLiteral(" acc-1\n"));
    EXPECT_EQ(store.activeRemoteAccountID(), QStringLiteral("acc-1"));
    ASSERT_TRUE(waitUntil([&] { return store.items().first().status == UploadStatus::duplicate; }));
    EXPECT_EQ(store.items().first().errorMessage,
              QStringLiteral("Duplikat: DSC_0001.jpg sudah pernah di-upload ke Lumora. File tidak di-upload ulang."));

    // Without a name and an unrecorded fingerprint the message names no file.
    store.markDuplicate(store.items().first().id, std::nullopt);
    store.setActiveRemoteAccountID(QStringLiteral("acc-2"));
    store.markDuplicate(store.items().first().id, std::nullopt);
    EXPECT_EQ(store.items().first().errorMessage,
              QStringLiteral("Duplikat: file ini sudah pernah di-upload ke Lumora. File tidak di-upload ulang."));
}

TEST_F(UploadStoreFingerprints, CopiesOfAFileThatFailedAreTriedAndFailOnTheirOwn)
{
    auto store = makeStore();
    // Three empty photos and two copies of a photo that uploads.
    const QList<QUrl> urls{QUrl::fromLocalFile(write(QStringLiteral("a.jpg"), QByteArray())),
                           QUrl::fromLocalFile(write(QStringLiteral("b.jpg"), QByteArray())),
                           QUrl::fromLocalFile(write(QStringLiteral("c.jpg"), QByteArray())),
                           QUrl::fromLocalFile(write(QStringLiteral("d.jpg"), "good")),
                           QUrl::fromLocalFile(write(QStringLiteral("e.jpg"), "good"))};
    addAndSettle(*store, urls);
    ASSERT_EQ(store->duplicateCount(), 3);
    // A copy of a file still to be uploaded waits for it; it is not "already uploaded".
    EXPECT_EQ(
        find(*store, QStringLiteral("b.jpg"))->errorMessage,
        QStringLiteral(
            "Duplikat: menunggu a.jpg (isi sama) selesai di-upload ke Lumora. File ini tidak di-upload terpisah."));
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})
        client->state->failures.insert(name, QStringLiteral("File ") + name + QStringLiteral(" kosong."));
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }));

    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        const UploadItem *item = find(*store, name);
        EXPECT_EQ(item->status, UploadStatus::failed) << name.toStdString();
        EXPECT_EQ(item->errorMessage, QStringLiteral("File ") + name + QStringLiteral(" kosong.")) << name.toStdString();
    }
    EXPECT_EQ(find(*store, QStringLiteral("d.jpg"))->status, UploadStatus::completed);
    EXPECT_EQ(find(*store, QStringLiteral("e.jpg"))->status, UploadStatus::duplicate);
    // Once its original is uploaded, the copy says so, on the dashboard too.
    const QString uploaded = QStringLiteral(
        "Duplikat: d.jpg sudah pernah di-upload ke Lumora. File tidak di-upload ulang.");
    EXPECT_EQ(find(*store, QStringLiteral("e.jpg"))->errorMessage, uploaded);
    const auto &dashboard = store->dashboardItems();
    const auto copy = std::find_if(dashboard.cbegin(), dashboard.cend(),
                                   [](const UploadItem &item) { return item.fileName == QLatin1String("e.jpg"); });
    ASSERT_NE(copy, dashboard.cend());
    EXPECT_EQ(copy->errorMessage, uploaded);
    EXPECT_EQ(client->state->started.size(), 4);
    // e.jpg was found a duplicate before the run started, and was skipped by it all the same.
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Upload selesai: 1 berhasil, 1 duplikat, 3 gagal."));
}
