#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "upload_test_support.h"

using namespace trovara;
using namespace trovara::test;

namespace {

const QString kCopy = QStringLiteral("IMG_0010 salinan.jpg");
const QString kOriginal = QStringLiteral("IMG_0010.jpg");

QString waitingFor(const QString &name)
{
    return QStringLiteral("Duplikat: menunggu %1 (isi sama) selesai di-upload ke Lumora. File ini tidak di-upload "
                          "terpisah.")
        .arg(name);
}

QString uploadedAs(const QString &name)
{
    return QStringLiteral("Duplikat: %1 sudah pernah di-upload ke Lumora. File tidak di-upload ulang.").arg(name);
}

} // namespace

// Photos whose content another queue item carries: a copy never goes up beside its original.
class UploadStoreCopies : public UploadStoreTest
{
protected:
    // IMG_0001 … IMG_0013, and a copy of IMG_0010 under another name; past the first four a run
    // looks at, so a retry takes the two up in the same look ahead.
    QList<QUrl> thirteenAndACopy(const std::function<QByteArray(int)> &content)
    {
        QList<QUrl> urls;
        for (int n = 1; n <= 13; ++n)
            urls.append(QUrl::fromLocalFile(write(QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QLatin1Char('0')), content(n))));
        urls.append(QUrl::fromLocalFile(write(kCopy, content(10))));
        return urls;
    }

    static void retryFailed(UploadStore &store, const UploadRunOptions &options)
    {
        store.requestRetryFailed();
        ASSERT_TRUE(store.consumeRetryRequest());
        store.startUpload(store.consumeRetryItemIDs(), options);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 60000));
    }
};

// Every upload fails at first, the original and then its copy; the retries put both back, and
// may be refused again. The two are never in work at once, and only one of them is uploaded; the
// other says it was.
TEST_F(UploadStoreCopies, APhotoAndItsCopyRetriedTogetherGoUpOnce)
{
    for (const int refusedRetries : {0, 1}) {
        SCOPED_TRACE(testing::Message() << refusedRetries << " retries refused");
        auto store = makeStore();
        client->state = std::make_shared<FakeUploadClient::State>();
        int together = 0;
        client->state->onStart = [&](const QString &name) {
            if (name != kOriginal && name != kCopy)
                return;
            const UploadStatus other = find(*store, name == kOriginal ? kCopy : kOriginal)->status;
            if (other == UploadStatus::preparing || other == UploadStatus::uploading)
                ++together;
        };
        const QList<QUrl> urls = thirteenAndACopy(
            [refusedRetries](int n) -> QByteArray { return QByteArray::number(refusedRetries) + '-' + QByteArray::number(n); });
        addAndSettle(*store, urls);
        for (const QUrl &url : urls)
            client->state->failures.insert(url.fileName(), QStringLiteral("Lumora HTTP 422: Harga tidak dapat dihitung"));
        store->startUpload(std::nullopt, options());
        ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
        ASSERT_EQ(store->failedCount(), 14) << "the copy is tried once its original failed";

        for (int retry = 0; retry <= refusedRetries; ++retry) {
            if (retry == refusedRetries)
                client->state->failures.clear();
            client->state->started.clear();
            retryFailed(*store, options());
        }
        EXPECT_EQ(together, 0);
        EXPECT_EQ(client->state->started.count(kOriginal) + client->state->started.count(kCopy), 1)
            << client->state->started.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(store->completedCount(), 13);
        EXPECT_EQ(store->failedCount(), 0);
        const UploadItem *original = find(*store, kOriginal);
        const UploadItem *copy = find(*store, kCopy);
        if (original->status != UploadStatus::completed)
            std::swap(original, copy);
        EXPECT_EQ(original->status, UploadStatus::completed);
        EXPECT_EQ(copy->status, UploadStatus::duplicate);
        EXPECT_EQ(copy->errorMessage, uploadedAs(original->fileName));
    }
}

// Taken out of the queue, an original hands its waiting copies back: the first holds the content
// now and the run uploads it; a copy that names an upload stays as it is.
TEST_F(UploadStoreCopies, RemovingAnOriginalHandsItsWaitingCopiesBack)
{
    auto store = makeStore();
    const QByteArray photo("one photo");
    addAndSettle(*store, {QUrl::fromLocalFile(write(QStringLiteral("IMG_1.jpg"), photo)),
                          QUrl::fromLocalFile(write(QStringLiteral("kartu2/IMG_2.jpg"), photo)),
                          QUrl::fromLocalFile(write(QStringLiteral("kartu3/IMG_3.jpg"), photo))});
    for (const QString &name : {QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_3.jpg")}) {
        ASSERT_EQ(find(*store, name)->status, UploadStatus::duplicate);
        ASSERT_EQ(find(*store, name)->errorMessage, waitingFor(QStringLiteral("IMG_1.jpg")));
    }

    store->remove(*find(*store, QStringLiteral("IMG_1.jpg")));
    const UploadItem *holder = find(*store, QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(holder->status, UploadStatus::pending);
    EXPECT_FALSE(holder->errorMessage);
    EXPECT_EQ(holder->progress, 0);
    EXPECT_EQ(find(*store, QStringLiteral("IMG_3.jpg"))->errorMessage, waitingFor(QStringLiteral("IMG_2.jpg")));

    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
    EXPECT_EQ(client->state->started, QStringList{QStringLiteral("IMG_2.jpg")});
    EXPECT_EQ(find(*store, QStringLiteral("IMG_3.jpg"))->errorMessage, uploadedAs(QStringLiteral("IMG_2.jpg")));

    // Once uploaded, the content stays known: removing the upload hands nothing back.
    store->remove(*find(*store, QStringLiteral("IMG_2.jpg")));
    EXPECT_EQ(find(*store, QStringLiteral("IMG_3.jpg"))->status, UploadStatus::duplicate);
    EXPECT_EQ(find(*store, QStringLiteral("IMG_3.jpg"))->errorMessage, uploadedAs(QStringLiteral("IMG_2.jpg")));
}

// A screen may hand back a copy of an item taken before its upload started: removing it then
// neither takes the uploading original out nor hands its waiting copy back, so the content goes up
// once.
TEST_F(UploadStoreCopies, AnOldCopyOfAnOriginalInFlightRemovesNothing)
{
    auto store = makeStore();
    const QByteArray photo("one photo");
    addAndSettle(*store,
                 {QUrl::fromLocalFile(write(QStringLiteral("IMG_1.jpg"), photo)),
                  QUrl::fromLocalFile(write(QStringLiteral("kartu2/IMG_2.jpg"), photo))});
    const UploadItem seenBefore = *find(*store, QStringLiteral("IMG_1.jpg"));
    client->state->holdAll = true;
    store->startUpload(std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return client->state->started.contains(QStringLiteral("IMG_1.jpg")); }));

    store->remove(seenBefore);
    EXPECT_TRUE(find(*store, QStringLiteral("IMG_1.jpg")));
    EXPECT_EQ(find(*store, QStringLiteral("IMG_2.jpg"))->errorMessage, waitingFor(QStringLiteral("IMG_1.jpg")));
    client->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
    EXPECT_EQ(client->state->started, QStringList{QStringLiteral("IMG_1.jpg")});
    EXPECT_EQ(find(*store, QStringLiteral("IMG_2.jpg"))->errorMessage, uploadedAs(QStringLiteral("IMG_1.jpg")));
}

// Against the fake marketplace: 13 photos and a copy of one, the first 13 fee requests refused,
// failed photos retried until none is left. Each photo is listed once on the Canopy, however the
// refusals fall.
TEST_F(UploadStoreCopies, RefusedFeesAndRetriesMakeOneCreationPerPhoto)
{
    FakeLumora lumora;
    ASSERT_TRUE(lumora.start());
    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        UploadStore store;
        store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        // Each round its own photos, so nothing is a duplicate of an earlier round's.
        addAndSettle(store, thirteenAndACopy([round](int n) { return jpeg(QColor::fromHsv((n + 13 * round) * 9, 200, 180)); }));
        const qsizetype creationsBefore = lumora.uploads().creations().size();
        lumora.uploads().feeRefusals = 13;
        store.startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 60000));
        for (int retry = 0; retry < 20 && store.failedCount() > 0; ++retry)
            retryFailed(store, o);
        EXPECT_EQ(store.failedCount(), 0);
        EXPECT_EQ(lumora.uploads().creations().size() - creationsBefore, 13);
        EXPECT_EQ(store.completedCount(), 13);
        EXPECT_EQ(store.duplicateCount(), 1);
    }
}
