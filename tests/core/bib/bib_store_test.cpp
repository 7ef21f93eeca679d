#include "bib_store_fixture.h"

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

class BIBStoreQueue : public BIBStoreTest
{ };

TEST_F(BIBStoreQueue, UploadsBeforeTheIndexLoadsWaitThenAreReadOneAtATime)
{
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("1234"));
    engine.answer(QStringLiteral("b.jpg"), QStringLiteral("88"), 0.99f); // two characters: never certain
    auto store = makeStore();
    upload(*store, QStringLiteral("a.jpg"));
    upload(*store, QStringLiteral("b.jpg"));
    upload(*store, QStringLiteral("c.jpg"));
    EXPECT_FALSE(store->isIndexLoaded());
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_TRUE(store->containsGoogleDriveFile(QStringLiteral("  GDRIVE:b.jpg ")));

    ASSERT_TRUE(waitUntil([&] { return store->isIndexLoaded() && idle(*store); }));
    EXPECT_EQ(engine.analysed(),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    const BIBAnalysisRecord *a = find(*store, QStringLiteral("remote:gdrive:a.jpg"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, BIBAnalysisStatus::recognized);
    EXPECT_EQ(a->runnerEventSlug, QStringLiteral("city-run"));
    EXPECT_TRUE(a->analyzedAt.has_value());
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:b.jpg"))->status, BIBAnalysisStatus::review);
    const BIBAnalysisRecord *c = find(*store, QStringLiteral("remote:gdrive:c.jpg"));
    EXPECT_EQ(c->status, BIBAnalysisStatus::review);
    EXPECT_EQ(c->message, BIBAnalyzerEngine::nothingReadMessage);
    // Each record went to the portal when it arrived, and again once read.
    EXPECT_EQ(published.size(), 6);
}

TEST_F(BIBStoreQueue, TakesOnlyDrivePhotosItCanRead)
{
    auto store = loadedStore();
    const QString photo = photoFile(QStringLiteral("x.JPG"));
    const QString video = photoFile(QStringLiteral("x.mov"));
    const struct
    {
        QString path;
        std::optional<QString> remoteID;
    } refused[] = {
        {photo, std::nullopt},
        {photo, QStringLiteral("lumora:77")},
        {photo, QStringLiteral("   ")},
        {video, QStringLiteral("gdrive:v1")},
    };
    for (const auto &r : refused)
        store->enqueueUploadedPhoto(QUrl::fromLocalFile(r.path), QStringLiteral("x"), std::nullopt, std::nullopt,
                                    r.remoteID, std::nullopt, clock.now());
    store->enqueueUploadedPhoto(QUrl::fromLocalFile(photo), QStringLiteral("x.JPG"), std::nullopt, std::nullopt,
                                QStringLiteral(" gdrive:X1\n"), std::nullopt, clock.now());
    ASSERT_EQ(store->records().size(), 1);
    EXPECT_EQ(store->records().first().id, QStringLiteral("remote:gdrive:X1"));
    EXPECT_EQ(store->records().first().filePath, photo);
}

TEST_F(BIBStoreQueue, APhotoUploadedAgainKeepsItsReadingUntilItsFileChanges)
{
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("1234"));
    auto store = loadedStore();
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    store->markFaceIndexed(QStringLiteral("remote:gdrive:A"), QStringLiteral("city-run"));

    // Same file: links and time refreshed, no second reading.
    clock.advance(60s);
    const QDateTime later = clock.now();
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"), QStringLiteral("Renamed Folder"));
    test::spin(30);
    EXPECT_EQ(engine.analysed().size(), 1);
    const BIBAnalysisRecord *record = find(*store, QStringLiteral("remote:gdrive:A"));
    EXPECT_EQ(record->status, BIBAnalysisStatus::recognized);
    EXPECT_EQ(record->treeName, QStringLiteral("Renamed Folder"));
    EXPECT_EQ(record->uploadedAt, later);

    // Changed file: read again, same id, face marks kept.
    photoFile(QStringLiteral("a.jpg"), QByteArray("a longer, different photo"));
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(engine.analysed().size(), 2);
    record = find(*store, QStringLiteral("remote:gdrive:A"));
    EXPECT_EQ(record->fileSize, 25);
    EXPECT_EQ(record->faceIndexedEventSlug, QStringLiteral("city-run"));
    EXPECT_EQ(store->records().size(), 1);

    // A photo that could not be opened is read again, even with the same file, and only a readable
    // result goes to the portal.
    engine.unavailable(QStringLiteral("g.jpg"));
    upload(*store, QStringLiteral("g.jpg"), QStringLiteral("G"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:G"))->status, BIBAnalysisStatus::unavailable);
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:G"))->message, BIBAnalyzerEngine::unavailableMessage);
    const qsizetype publishedBefore = published.size();
    engine.answer(QStringLiteral("g.jpg"), QStringLiteral("4455"));
    upload(*store, QStringLiteral("g.jpg"), QStringLiteral("G"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:G"))->status, BIBAnalysisStatus::recognized);
    EXPECT_EQ(published.size(), publishedBefore + 2) << "on arrival and once read";
}

TEST_F(BIBStoreQueue, AReadingOfAFileThatChangedMeanwhileIsDropped)
{
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("1111"));
    engine.setHold(true);
    auto store = loadedStore();
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    ASSERT_TRUE(engine.waitForAnalysisToBegin());

    // The photo is replaced while the old file is being read.
    photoFile(QStringLiteral("a.jpg"), QByteArray("the new photo, another size"));
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:A"))->status, BIBAnalysisStatus::pending);
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("2222"));
    engine.state->release.release();
    ASSERT_TRUE(engine.waitForAnalysisToBegin()) << "read again";
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:A"))->status, BIBAnalysisStatus::analyzing);

    // A correction typed while the photo is read is not undone by that reading.
    store->setManualBIB(QStringLiteral("remote:gdrive:A"), QStringLiteral(" 5-55 "));
    engine.setHold(false);
    engine.state->release.release();
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    const BIBAnalysisRecord *record = find(*store, QStringLiteral("remote:gdrive:A"));
    ASSERT_EQ(record->candidates.size(), 1);
    EXPECT_EQ(record->candidates.first(),
              (BIBNumberCandidate{QStringLiteral("555"), QStringLiteral("Koreksi manual"), 1.0f, 1}));
    EXPECT_EQ(record->status, BIBAnalysisStatus::recognized);
    EXPECT_EQ(record->message, QStringLiteral("Nomor BIB dikonfirmasi manual."));
    EXPECT_EQ(published.last(), *record);
}

TEST_F(BIBStoreQueue, CorrectionsAndReadingAgain)
{
    engine.answer(QStringLiteral("a.jpg"), QStringLiteral("1234"));
    auto store = loadedStore();
    upload(*store, QStringLiteral("a.jpg"), QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    const BIBAnalysisRecord before = *find(*store, QStringLiteral("remote:gdrive:A"));
    const qsizetype publishedBefore = published.size();

    for (const QString &invalid :
         {QStringLiteral("A"), QStringLiteral("-12"), QStringLiteral("ABC"), QStringLiteral("123456789")})
        store->setManualBIB(before.id, invalid);
    store->setManualBIB(QStringLiteral("remote:gdrive:unknown"), QStringLiteral("77"));
    EXPECT_EQ(*find(*store, before.id), before);
    EXPECT_EQ(published.size(), publishedBefore);

    store->setManualBIB(before.id, QStringLiteral("ab 12"));
    EXPECT_EQ(find(*store, before.id)->candidates.first().bibNumber, QStringLiteral("AB12"));
    EXPECT_EQ(published.size(), publishedBefore + 1);

    store->reanalyze(before.id);
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(find(*store, before.id)->candidates.first().bibNumber, QStringLiteral("1234"));

    QFile::remove(before.filePath);
    const BIBAnalysisRecord read = *find(*store, before.id);
    store->reanalyze(before.id);
    EXPECT_EQ(*find(*store, before.id), read) << "a photo whose file is gone is left as it is";
}

TEST_F(BIBStoreQueue, PublishesAWholeEventInBatches)
{
    auto store = loadedStore();
    store->syncAllRecognizedPhotos();
    store->setCurrentEvent(QStringLiteral(" City-Run "), QStringLiteral(" City Run "));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Pilih event Fotografer terlebih dahulu.")});

    store->syncAllRecognizedPhotos();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 3; }));
    EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("Belum ada foto BIB yakin")));

    for (int i = 0; i < 50; ++i)
        engine.answer(QStringLiteral("p%1.jpg").arg(i), QStringLiteral("%1").arg(1000 + i));
    for (int i = 0; i < 52; ++i)
        upload(*store, QStringLiteral("p%1.jpg").arg(i));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }, 20000));
    published.clear();
    statuses.clear();
    store->syncAllRecognizedPhotos();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 4; }));
    EXPECT_EQ(statuses,
              (QStringList{
                  QStringLiteral("Menyiapkan sinkronisasi BIB dan indeks wajah di background…"),
                  QStringLiteral("Sinkronisasi dimulai: 24/50 foto disiapkan; indeks wajah berjalan di background."),
                  QStringLiteral("Sinkronisasi dimulai: 48/50 foto disiapkan; indeks wajah berjalan di background."),
                  QStringLiteral("Sinkronisasi dimulai: 50/50 foto disiapkan; indeks wajah berjalan di background.")}));
    EXPECT_EQ(published.size(), 50);

    // With face indexing, photos under review with their file go too.
    faceAllowed = true;
    statuses.clear();
    store->syncAllRecognizedPhotos();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 4; }));
    EXPECT_TRUE(statuses.last().contains(QStringLiteral("52/52")));
}

TEST_F(BIBStoreQueue, BackfillMergesWithoutDoubles)
{
    auto store = loadedStore();
    upload(*store, QStringLiteral("known.jpg"), QStringLiteral("K"));
    ASSERT_TRUE(waitUntil([&] { return idle(*store); }));
    const QString twice = photoFile(QStringLiteral("old.jpg"));
    BIBPhotoSeed first{
        QUrl::fromLocalFile(twice), QString(),   std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" Archive "),
        clock.now().addDays(-3),    std::nullopt};
    BIBPhotoSeed known{QUrl::fromLocalFile(dir.filePath(QStringLiteral("photos/known.jpg"))),
                       QStringLiteral("known.jpg"),
                       QStringLiteral("https://elsewhere"),
                       QStringLiteral("https://preview"),
                       QStringLiteral("gdrive:K"),
                       std::nullopt,
                       clock.now(),
                       std::nullopt};
    BIBPhotoSeed video{QUrl::fromLocalFile(photoFile(QStringLiteral("clip.mp4"))),
                       QString(),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       clock.now(),
                       std::nullopt};
    const qsizetype analysedBefore = engine.analysed().size();
    store->enqueuePreviouslyUploadedPhotos({first, first, known, video});
    ASSERT_TRUE(waitUntil([&] { return store->records().size() == 2 && idle(*store); }));
    const BIBAnalysisRecord *old = &store->records().last();
    EXPECT_TRUE(old->id.startsWith(QStringLiteral("local:") + twice + QStringLiteral("|Archive|10|")));
    EXPECT_TRUE(old->id.endsWith(QStringLiteral(".0")));
    EXPECT_EQ(old->fileName, QStringLiteral("old.jpg"));
    const BIBAnalysisRecord *k = find(*store, QStringLiteral("remote:gdrive:K"));
    EXPECT_EQ(k->remoteURL, QStringLiteral("https://drive.google.com/file/d/K/view"))
        << "only missing links are filled";
    EXPECT_EQ(k->previewURL, QStringLiteral("https://preview"));
    EXPECT_EQ(engine.analysed().size(), analysedBefore + 1) << "only the new photo is read";
}

TEST(BIBStoreIdentity, FileIdentityKeys)
{
    const QDateTime fraction = QDateTime::fromMSecsSinceEpoch(1714532645250, QTimeZone::utc());
    EXPECT_EQ(BIBAnalyzerStore::fileIdentityKey(QStringLiteral("/p/a.jpg"), std::nullopt, 2048, std::nullopt),
              QStringLiteral("/p/a.jpg||2048|0.0"));
    EXPECT_EQ(BIBAnalyzerStore::fileIdentityKey(QStringLiteral("/p/a.jpg"), QStringLiteral("Run"), 1, fraction),
              QStringLiteral("/p/a.jpg|Run|1|1714532645.25"));
    EXPECT_EQ(BIBAnalyzerStore::fileIdentityKey(QStringLiteral("/p/a.jpg"), QStringLiteral("Run"), 1,
                                                fraction.addMSecs(-250)),
              QStringLiteral("/p/a.jpg|Run|1|1714532645.0"));
}
