#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "upload_test_support.h"

#include "core/lumora/api_config.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace trovara;
using namespace trovara::test;

namespace {

QByteArray jpeg(QColor colour)
{
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(colour);
    QPainter(&image).fillRect(0, 0, 80, 60, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

// The queue against the fake marketplace through the real upload client.
class UploadStoreLumora : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        ASSERT_TRUE(lumora.start());
    }

    FakeLumora lumora;
};

TEST_F(UploadStoreLumora, AFolderBecomesCreationsSkippingDuplicatesAndFailingBadFiles)
{
    UploadStore store;
    store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
    const QList<QUrl> urls{QUrl::fromLocalFile(write(QStringLiteral("IMG_1.jpg"), jpeg(Qt::red))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_2.jpg"), jpeg(Qt::blue))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_3.jpg"), jpeg(Qt::red))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_4.jpg"), "not a photo at all"))};
    addAndSettle(store, urls);
    EXPECT_EQ(find(store, QStringLiteral("IMG_3.jpg"))->status, UploadStatus::duplicate);

    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.usePhotoDate = true;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan","latitude":-6.2})");
    store.startUpload(std::nullopt, o);
    ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 30000));

    EXPECT_EQ(lumora.uploads().creations().size(), 2);
    EXPECT_EQ(lumora.uploads().objects().size(), 2);
    const UploadItem first = *find(store, QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(first.status, UploadStatus::completed);
    ASSERT_TRUE(first.remotePhotoID);
    EXPECT_EQ(store.findOriginalFile(*first.remotePhotoID), first.filePath);
    const UploadItem bad = *find(store, QStringLiteral("IMG_4.jpg"));
    EXPECT_EQ(bad.status, UploadStatus::failed);
    EXPECT_FALSE(bad.errorMessage.value_or(QString()).isEmpty());
    EXPECT_EQ(store.statusMessage(), QStringLiteral("Upload selesai: 2 berhasil, 0 duplikat, 1 gagal."));

    // Every call carried the run's token.
    for (const RecordedRequest &request : lumora.api().requests()) {
        if (!request.path.startsWith(QStringLiteral("/storage/"))) {
            EXPECT_EQ(request.header("Authorization"), "Bearer " + lumora.accessToken.toUtf8()) << request.path.toStdString();
        }
    }

    // The next run's store knows the uploaded content.
    store.stopForApplicationTermination();
    UploadStore next;
    addAndSettle(next, {QUrl::fromLocalFile(write(QStringLiteral("copy/IMG_1.jpg"), jpeg(Qt::red)))});
    EXPECT_EQ(next.items().first().status, UploadStatus::duplicate);
}
