/*
 * Follows photo records from enqueue to the portal's ingest endpoint and back into the service's
 * memory of what was confirmed. At most two uploads run at once, and a confirmed one leaves a
 * signature in the preferences that keeps unchanged content from being sent again. The fixture
 * adds a scripted face page and a record sink whose callbacks fill two lists, so a test can
 * compare what the portal received with what the service announced. Uploads finish on the event
 * loop, so tests wait on the ingest count together with an idle queue.
 */
#include "fake_face_page.h"
#include "runner_portal_sync_fixture.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTimeZone>

namespace trovara {
namespace {

using test::FakeFacePage;
using test::FakePeer;
using test::FakeReply;
using test::RunnerPortalSyncTest;
using test::run;
using test::waitUntil;

// Each test starts with Jakarta active and its token stored. Bali is in the catalogue but has no
// token.
class PublishingQueueTest : public RunnerPortalSyncTest
{
protected:
    void SetUp() override
    {
        // The base builds the service that the next lines configure. A test that called
        // makeService again would get one without the extractor and the sink.
        RunnerPortalSyncTest::SetUp();
        extractor = std::make_unique<RunnerFaceDescriptorExtractor>(FakeFacePage::factory(page));
        // Only a pointer is handed over; the fixture keeps ownership.
        service->setFaceDescriptorExtractor(extractor.get());
        // The first callback is left empty. The other two note the record and the event as
        // id@slug, so a publish to the wrong event would show.
        service->setRecordSink({{},
                                [this](const QString &id, const QString &slug) { published << id + QLatin1Char('@') + slug; },
                                [this](const QString &id, const QString &slug) { faceIndexed << id + QLatin1Char('@') + slug; }});
        loadCatalogue();
        (void)publisherKeychain.save(jakartaToken, jakarta);
        service->selectEvent(jakarta);
    }

    // Id, file name and remote id all come from the Drive id: 1AbC_def-XYZ gives
    // remote:gdrive:1AbC_def-XYZ and gdrive:1AbC_def-XYZ. An empty bib leaves the record without
    // candidates. The file is only named here, and publishing metadata works without it.
    BIBAnalysisRecord photo(const QString &driveID, const QString &bib = QStringLiteral("1234"))
    {
        BIBAnalysisRecord r;
        r.id = QStringLiteral("remote:gdrive:") + driveID;
        r.fileName = driveID + QStringLiteral(".jpg");
        r.filePath = home.filePath(r.fileName);
        r.remoteID = QStringLiteral("gdrive:") + driveID;
        r.uploadedAt = QDateTime(QDate(2026, 3, 8), QTime(6, 10), QTimeZone::utc());
        r.fileSize = 1000;
        if (!bib.isEmpty())
            r.candidates = {{bib, bib, 0.95f, 2}};
        return r;
    }

    // Plain gray is enough, since the faces found are whatever the scripted page replies.
    void writeImage(const BIBAnalysisRecord &r)
    {
        QImage image(320, 240, QImage::Format_RGB888);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(r.filePath, "JPG"));
    }

    int ingests() const { return portal.peer().count("POST", QStringLiteral("/api/ingest/external")); }
    // Also true before any work has begun, so waits pair it with an ingest count.
    bool idle() const { return service->activeUploads() == 0 && service->queuedUploads() == 0; }

    std::shared_ptr<FakeFacePage::Shared> page = std::make_shared<FakeFacePage::Shared>();
    std::unique_ptr<RunnerFaceDescriptorExtractor> extractor;
    QStringList published;
    QStringList faceIndexed;
};

TEST_F(PublishingQueueTest, APhotoIsPublishedOnceUntilWhatThePortalConfirmedChanges)
{
    BIBAnalysisRecord r = photo(QStringLiteral("1AbC_def-XYZ"));
    service->enqueue(r);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 1 && idle(); }));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Metadata BIB 1AbC_def-XYZ.jpg berhasil disinkronkan ke Trovara Runner; file tetap di provider sumber."));
    EXPECT_EQ(published, QStringList{r.id + QStringLiteral("@") + jakarta});
    EXPECT_EQ(portal.ingested().last().value(QStringLiteral("bibCodes")).toArray(), QJsonArray{QStringLiteral("1234")});

    service->setStatusMessage(QStringLiteral("tetap"));
    service->enqueue(r);
    // There is no event to wait for when nothing should happen, so the loop runs briefly to give
    // an unwanted upload the chance to show itself.
    test::spin(50);
    EXPECT_EQ(ingests(), 1);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("tetap"));

    // The record id stays the same and only the candidates differ, so the memory has to cover the
    // content and not just the id.
    r.candidates = {{QStringLiteral("4321"), QStringLiteral("Koreksi manual"), 1.0f, 1}};
    service->enqueue(r);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 2 && idle(); }));
    EXPECT_EQ(portal.ingested().last().value(QStringLiteral("bibCodes")).toArray(), QJsonArray{QStringLiteral("4321")});
}

TEST_F(PublishingQueueTest, PhotosThatCannotBePublishedSaySoOnlyWhenItMatters)
{
    BIBAnalysisRecord lumora = photo(QStringLiteral("1AbC_def-XYZ"));
    // A photo from another provider is passed over without a word, so the marker status stays.
    lumora.remoteID = QStringLiteral("lumora:77");
    service->setStatusMessage(QStringLiteral("awal"));
    service->enqueue(lumora);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("awal"));

    // Clearing the selection puts the initial text back. A photo without a BIB leaves it there,
    // while the next one, with a BIB, is reported as indexed locally only.
    service->selectEvent(QString());
    service->enqueue(photo(QStringLiteral("1AbC_def-XYZ"), QString()));
    EXPECT_EQ(service->statusMessage(), RunnerPortalSyncService::initialStatus);
    service->enqueue(photo(QStringLiteral("1AbC_def-XYZ")));
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Foto BIB 1AbC_def-XYZ.jpg sudah masuk indeks lokal.")));

    service->selectEvent(bali); // no token stored for it
    service->enqueue(photo(QStringLiteral("1AbC_def-XYZ")));
    EXPECT_TRUE(service->statusMessage().endsWith(QStringLiteral("tetapi token event belum tersimpan. Pilih event, masukkan token, lalu Simpan & Aktifkan.")));

    service->selectEvent(jakarta);
    // Event and token are in order again, so the malformed Drive id is the one obstacle left. It
    // is caught before any request is made.
    service->enqueue(photo(QStringLiteral("short")));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Foto short.jpg belum dapat disinkronkan: ") + RunnerSyncError::driveIdMessage);
    EXPECT_EQ(ingests(), 0);
}

TEST_F(PublishingQueueTest, TwoPublishesRunAtOnceAndTheThirdWaits)
{
    FakePeer &peer = portal.peer();
    // Held replies keep uploads in flight for as long as the test wants, so the counters can be
    // read without a race.
    peer.on("POST", QStringLiteral("/api/ingest/external"),
            FakeReply::json(200, QJsonObject{{QStringLiteral("faceEmbeddingsStoredEncrypted"), 0},
                                             {QStringLiteral("galleryPublished"), true}})
                .heldUntilReleased());
    for (const char *id : {"photoAAAA1", "photoBBBB2", "photoCCCC3"})
        service->enqueue(photo(QString::fromLatin1(id)));
    // The counters are right as soon as enqueue returns. The requests reach the portal only once
    // the loop runs, hence the wait below.
    EXPECT_EQ(service->activeUploads(), 2);
    EXPECT_EQ(service->queuedUploads(), 1);
    ASSERT_TRUE(waitUntil([&] { return peer.heldCount() == 2; }));
    EXPECT_EQ(ingests(), 2);

    // One answer lets the third go while the second is still out.
    peer.releaseHeld();
    // The held count falls to one and returns to two when the third request arrives. Checking the
    // queue as well keeps the wait from ending on the old pair.
    ASSERT_TRUE(waitUntil([&] { return service->queuedUploads() == 0 && peer.heldCount() == 2; }));
    EXPECT_EQ(service->activeUploads(), 2);
    EXPECT_EQ(ingests(), 3);

    peer.releaseHeld(2);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(published.size(), 3);
}

TEST_F(PublishingQueueTest, AnUnconfirmedGalleryIsAFailureThatTheNextEnqueueRetries)
{
    // The portal still answers the upload but does not confirm the gallery, and that alone makes
    // it a failure.
    portal.confirmGallery = false;
    const BIBAnalysisRecord r = photo(QStringLiteral("1AbC_def-XYZ"));
    service->enqueue(r);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 1 && idle(); }));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Sinkronisasi Runner gagal untuk 1AbC_def-XYZ.jpg: Worker belum mengonfirmasi foto masuk Foto Online Event dan Foto Publik. Sinkronisasi akan dicoba kembali."));
    EXPECT_TRUE(published.isEmpty());
    // With no signature stored, the same unchanged record is sent again by the enqueue below.
    EXPECT_TRUE(service->syncedSignatures().isEmpty());
    portal.confirmGallery = true;
    service->enqueue(r);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 2 && idle(); }));
    EXPECT_EQ(published.size(), 1);
}

TEST_F(PublishingQueueTest, ANewerVersionEnqueuedWhileInFlightIsPublishedAfterwards)
{
    // The delay keeps the first upload out while the second version arrives.
    portal.peer().on("POST", QStringLiteral("/api/ingest/external"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("faceEmbeddingsStoredEncrypted"), 0},
                                                      {QStringLiteral("galleryPublished"), true}})
                         .withDelay(std::chrono::milliseconds(200)));
    BIBAnalysisRecord r = photo(QStringLiteral("1AbC_def-XYZ"));
    service->enqueue(r);
    r.candidates = {{QStringLiteral("999"), QStringLiteral("999"), 0.95f, 2}};
    service->enqueue(r);
    // The newer version does not count as queued while its own record is uploading. It is kept
    // aside and sent when that upload ends, so the portal finishes with 999 and not with the older
    // 1234.
    EXPECT_EQ(service->queuedUploads(), 0);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 2 && idle(); }));
    EXPECT_EQ(portal.peer().requests().last().json().value(QStringLiteral("bibCodes")).toArray(), QJsonArray{QStringLiteral("999")});
}

TEST_F(PublishingQueueTest, FacesOfAConsentingEventAreIndexedOnceAndNoFaceIsReported)
{
    // Consent is given for one event; the earlier tests never give it, so they send metadata
    // alone.
    service->setFaceConsentConfirmed(true, jakarta);
    const BIBAnalysisRecord r = photo(QStringLiteral("1AbC_def-XYZ"));
    // The image has to be on disk before enqueue, because face extraction works from the file.
    writeImage(r);
    service->enqueue(r);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 1 && idle(); }));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Foto 1AbC_def-XYZ.jpg berhasil disinkronkan; 1 descriptor wajah tersimpan terenkripsi di Runner. Foto asli tetap di provider sumber."));
    EXPECT_EQ(portal.ingested().last().value(QStringLiteral("faceEmbeddings")).toArray().size(), 1);
    EXPECT_EQ(faceIndexed, QStringList{r.id + QStringLiteral("@") + jakarta});
    // One signature for the metadata and one for the faces, so either part can be retried without
    // the other.
    EXPECT_EQ(service->syncedSignatures().size(), 2);
    EXPECT_EQ(portal.peer().count("GET", QStringLiteral("/api/face/status")), 1);

    // Another photo with no face: metadata published, the face error named.
    page->reply = [](const QString &id) { return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}}; };
    const BIBAnalysisRecord noFace = photo(QStringLiteral("2XyZ_noface"));
    writeImage(noFace);
    service->enqueue(noFace);
    ASSERT_TRUE(waitUntil([&] { return ingests() == 2 && idle(); }));
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("BIB 2XyZ_noface.jpg berhasil disinkronkan; indeks wajah belum berhasil: Tidak ada wajah terdeteksi")));
    // Its faces are tried again at every enqueue; with the metadata remembered only the face text remains.
    service->enqueue(noFace);
    ASSERT_TRUE(waitUntil([&] { return service->statusMessage().startsWith(QStringLiteral("Indeks wajah 2XyZ_noface.jpg belum berhasil: Tidak ada wajah")); }));
    // Only the face part ran again; the metadata was not sent a second time.
    EXPECT_EQ(ingests(), 2);
}

TEST_F(PublishingQueueTest, TheRememberedSignaturesKeepTheGreatestTenThousandKeys)
{
    QVariantMap many;
    // Zero padding to five digits makes text order equal to number order, so face|a|00000 is the
    // smallest key.
    for (int i = 0; i < 10000; ++i)
        many.insert(QStringLiteral("face|a|%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("x"));
    defaults->set(RunnerPortalSyncService::syncedKey, many);
    service->enqueue(photo(QStringLiteral("1AbC_def-XYZ")));
    ASSERT_TRUE(waitUntil([&] { return ingests() == 1 && idle(); }));
    const QVariantMap synced = service->syncedSignatures();
    // The new metadata key makes 10001 entries and the smallest is dropped. The cut goes by key
    // order, not by age: the new key stays because "metadata" sorts after "face".
    EXPECT_EQ(synced.size(), 10000);
    EXPECT_FALSE(synced.contains(QStringLiteral("face|a|00000")));
    EXPECT_TRUE(synced.contains(QStringLiteral("metadata|jakarta-10k-2026|remote:gdrive:1AbC_def-XYZ")));
}

} // namespace
} // namespace trovara
