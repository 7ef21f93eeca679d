/*
 * Takes the Drive upload queue from choosing files to their final status and checks how many
 * uploads may run at once. The first test feeds GoogleDriveAdaptiveLimit directly; the others
 * drive the fixture's service against a fake Google. The usual path is to add files, start the
 * queue, wait until isProcessing() and busy() are both false, and then compare the item statuses,
 * the status line and what the fake received. The clock and the fake's switches belong to the
 * fixture, so a changed setting holds for the later steps of the same test.
 */
#include "drive_upload_fixture.h"

#include "core/common/notification_hub.h"

namespace trovara::test {

namespace {

using namespace std::chrono_literals;

constexpr double MiB = 1024.0 * 1024.0;

} // namespace

TEST(DriveQueueLimits, AdaptsToThroughputFailuresAndRateLimits)
{
    // One finished transfer as apply() is told about it. No error means it succeeded, and a speed
    // of 0 stands for a transfer without a measured size.
    struct Step
    {
        std::optional<QString> error;
        bool duplicate = false;
        double speed = 0;
    };
    // start and cap go in; limit, fast and slow are the values expected after the last step.
    struct Case
    {
        const char *name;
        int start;
        int cap;
        QList<Step> steps;
        int limit;
        int fast;
        int slow;
    };
    const Step fast{std::nullopt, false, 4 * MiB};
    const Step slow{std::nullopt, false, 0.25 * MiB};
    // Two samples of one kind move the limit by one and set the counters back to 0, so 3 becomes 4
    // or 2. A transfer at 0.5 MiB counts as neither kind but still clears the fast counter. A rate
    // limit is recognised from the error text in any letter case and halves the limit as an
    // integer, 5 to 2, with 1 as the floor. A duplicate or an unmeasured transfer leaves the
    // counters alone and only lowers the limit to the cap.
    const QList<Case> cases = {
        {"two fast transfers raise it", 3, 6, {fast, fast}, 4, 0, 0},
        {"not above the cap", 3, 3, {fast, fast}, 3, 0, 0},
        {"fast then slow changes nothing", 3, 6, {fast, {std::nullopt, false, 0.5 * MiB}}, 3, 0, 0},
        {"two slow transfers lower it", 3, 6, {slow, slow}, 2, 0, 0},
        {"a failure lowers it by one", 3, 6, {{QStringLiteral("Google API HTTP 500: x")}}, 2, 0, 0},
        {"a plain failure at 1 stays 1", 1, 6, {{QStringLiteral("x")}}, 1, 0, 0},
        {"rate limited at 5 halves it", 5, 6, {{QStringLiteral("Google API HTTP 429: slow down")}}, 2, 0, 0},
        {"rateLimitExceeded in any case", 4, 6, {{QStringLiteral("userRATELIMITexceeded")}}, 2, 0, 0},
        {"rate limited at 1 stays 1", 1, 6, {{QStringLiteral("429")}}, 1, 0, 0},
        {"a duplicate only clamps", 5, 4, {fast, {std::nullopt, true, 9 * MiB}}, 4, 1, 0},
        {"no measured size only clamps", 3, 2, {{std::nullopt, false, 0}}, 2, 0, 0},
        {"a failure resets the counters", 3, 6, {fast, {QStringLiteral("x")}, fast}, 2, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GoogleDriveAdaptiveLimit adaptive;
        adaptive.limit = c.start;
        // The steps share one object, so the counters carry over. In the last case the limit goes
        // 3, 2, 2 while the fast counter goes 1, 0, 1; had the failure kept the first sample, the
        // third step would have raised the limit again.
        for (const Step &step : c.steps)
            adaptive.apply(step.error, step.duplicate, step.speed, c.cap);
        EXPECT_EQ(adaptive.limit, c.limit);
        EXPECT_EQ(adaptive.fastTransferSamples, c.fast);
        EXPECT_EQ(adaptive.slowTransferSamples, c.slow);
    }
}

TEST_F(DriveUploadTest, WithALimitOfThreeTenItemsGoThreeAtATimeInQueueOrder)
{
    // The delay keeps uploads open long enough to overlap. With instant replies, three might never
    // be seen at the same time.
    google.drive().uploadDelay = 150ms;
    QStringList paths;
    for (int i = 1; i <= 10; ++i)
        paths.append(makeFile(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 2000));
    int most = 0;
    QStringList startOrder;
    // Each change signal gives a count of the items uploading at that moment, and the highest is
    // kept. A name is noted the first time it is seen uploading, so the list holds the order of
    // starting, not of finishing.
    QObject::connect(service.get(), &GoogleDriveService::changed, [&] {
        int uploading = 0;
        for (const auto &i : service->queue()) {
            if (i.status == GoogleDriveQueueItem::uploading) {
                ++uploading;
                if (!startOrder.contains(i.fileName))
                    startOrder.append(i.fileName);
            }
        }
        most = std::max(most, uploading);
    });
    ASSERT_EQ(service->currentUploadConcurrencyLimit(), 3);
    uploadAll(paths);
    EXPECT_EQ(statuses(), QStringList(10, GoogleDriveQueueItem::succeeded));
    EXPECT_EQ(most, 3);
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    EXPECT_EQ(startOrder, names);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Google Drive • 0 proses aktif • batas adaptif 3"));
    EXPECT_FALSE(service->isQueueUploadStarted());
    // Each successful upload leaves one fingerprint in the stored defaults.
    EXPECT_EQ(defaults->stringList(GoogleDriveService::uploadedFingerprintsKey).size(), 10);
}

TEST_F(DriveUploadTest, WithoutATokenEveryReadyItemFailsAndTheRunStops)
{
    service->chooseFilesForManualUpload({makeFile(QStringLiteral("a.jpg"), 100), makeFile(QStringLiteral("b.jpg"), 100)});
    ASSERT_EQ(service->queue().size(), 2);
    // The token runs out and the broker cannot renew it.
    clock.advance(3590s);
    google.broker().on("POST", FakeGoogle::brokerPath, FakeReply::raw(503, "down", "text/plain"));
    service->startQueueUpload();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }, 20000));
    // Without a token no file can go, so the waiting items all fail together and no upload request
    // is made.
    EXPECT_EQ(statuses(), QStringList(2, GoogleDriveQueueItem::failed));
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Upload Google Drive gagal: ")));
    // The prefix is 27 characters long with its last blank, so mid(27) leaves the bare error text,
    // which the item shows as its detail.
    EXPECT_EQ(item(0).detail, service->statusMessage().mid(27));
    EXPECT_FALSE(service->isQueueUploadStarted());
    // A failed item must not leave its fingerprint behind as pending.
    EXPECT_TRUE(service->pendingFingerprints().isEmpty());
    EXPECT_EQ(uploadRequests(), 0);
}

TEST_F(DriveUploadTest, ALongPassRenewsItsTokenAndA401FailsOnlyTheFilesItHits)
{
    storeTokens(120);
    remake();
    // With one upload at a time, the sink runs after the first file and before the second is sent.
    // With more, b.jpg could already be on its way when the clock moves.
    service->setUploadConcurrencyCapOverride(1);
    // After the first file, the token has 30 s left: the next file must not go with it.
    int done = 0;
    service->setUploadedPhotoSink([&](const GoogleDriveUploadedPhoto &) {
        // 120 s less 90 s leaves the 30 s named above. The clock moves only once, so the renewed
        // token also serves c.jpg and the broker is asked exactly once.
        if (++done == 1)
            clock.advance(90s);
    });
    uploadAll({makeFile(QStringLiteral("a.jpg"), 100), makeFile(QStringLiteral("b.jpg"), 100), makeFile(QStringLiteral("c.jpg"), 100)});
    EXPECT_EQ(statuses(), QStringList(3, GoogleDriveQueueItem::succeeded));
    EXPECT_EQ(google.broker().count("POST", FakeGoogle::brokerPath), 1);

    // Google revokes the token in the middle of a pass: those files fail, the queue goes on, and
    // nothing is marked uploaded that Drive does not hold.
    resetCase();
    service->setUploadConcurrencyCapOverride(1);
    // The sink is called once d.jpg is uploaded, so d succeeds, while e and f are sent with a
    // token that no longer counts.
    service->setUploadedPhotoSink([&](const GoogleDriveUploadedPhoto &) { google.revokeAccessTokens(); });
    uploadAll({makeFile(QStringLiteral("d.jpg"), 100), makeFile(QStringLiteral("e.jpg"), 100), makeFile(QStringLiteral("f.jpg"), 100)});
    EXPECT_EQ(statuses(), (QStringList{GoogleDriveQueueItem::succeeded, GoogleDriveQueueItem::failed, GoogleDriveQueueItem::failed}));
    EXPECT_TRUE(item(1).detail.startsWith(QStringLiteral("Google API HTTP 401"))) << item(1).detail.toStdString();
    int held = 0;
    // contains() adds 1 for each file that lies in the target folder, so the sum is the number of
    // files Drive really holds there.
    for (const auto &f : google.drive().files)
        held += f.parents.contains(folderID);
    EXPECT_EQ(held, 1);
}

TEST_F(DriveUploadTest, FilesThatVanishOrCannotBeReadFailAloneAndTheQueueGoesOn)
{
    const QString gone = makeFile(QStringLiteral("gone.jpg"), 100);
    const QString locked = makeFile(QStringLiteral("locked.jpg"), 100);
    const QString fine = makeFile(QStringLiteral("fine.jpg"), 100);
    service->chooseFilesForManualUpload({gone, locked, fine});
    // The files are spoiled only after they were queued, so the errors must come from the upload
    // itself and not from choosing the files.
    QFile::remove(gone);
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Taking away the permissions does not stop every user, so the test tries the open itself and
    // checks locked.jpg only where it is refused.
    const bool canStillRead = QFile(locked).open(QIODevice::ReadOnly); // root reads anything
    service->startQueueUpload();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }, 20000));
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
    EXPECT_EQ(item(0).detail, QStringLiteral("File sumber sudah tidak ada."));
    if (!canStillRead) {
        EXPECT_EQ(item(1).status, GoogleDriveQueueItem::failed);
        EXPECT_EQ(item(1).detail, QStringLiteral("File \"locked.jpg\" tidak dapat dibuka."));
    }
    EXPECT_EQ(item(2).status, GoogleDriveQueueItem::succeeded);
    EXPECT_EQ(service->currentUploadConcurrencyLimit(), 1) << "each failure lowers the limit";
}

TEST_F(DriveUploadTest, TheWatchedFolderQueuesAFileOnlyWhenTwoScansAgree)
{
    QTemporaryDir watched;
    service->chooseSourceFolder(watched.path());
    ASSERT_TRUE(waitUntil([&] { return !service->isReadingSourceFiles(); }));
    service->setAutoUploadEnabled(true);
    ASSERT_TRUE(service->isAutoUploadEnabled()) << service->statusMessage().toStdString();
    spin(50);

    const QString path = watched.filePath(QStringLiteral("IMG_1.JPG"));
    // Append makes the second write grow the file from 1000 to 2000 bytes. The QFile closes when
    // the lambda ends, which flushes it, so the next scan sees the full size.
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(bytes);
    };
    write(QByteArray(1000, 'a'));
    run(service->scanSourceFolder());
    EXPECT_TRUE(service->queue().isEmpty()) << "seen once";
    write(QByteArray(1000, 'b'));
    run(service->scanSourceFolder());
    EXPECT_TRUE(service->queue().isEmpty()) << "still growing";
    // The scans see 1000, 2000 and 2000 bytes. Only the third agrees with the one before it, so
    // only now may the file be queued.
    run(service->scanSourceFolder());
    ASSERT_EQ(service->queue().size(), 1) << "the same size and time twice";
    EXPECT_EQ(item(0).detail, QStringLiteral("File foto/video stabil dan siap diunggah otomatis."));
    EXPECT_EQ(item(0).filePath, path);
    run(service->scanSourceFolder());
    EXPECT_EQ(service->queue().size(), 1) << "queued once";
    // Nothing here calls startQueueUpload(): with auto upload on, the queued file must go by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return item(0).status == GoogleDriveQueueItem::succeeded; }, 20000)) << item(0).detail.toStdString();
    service->setAutoUploadEnabled(false);
}

TEST_F(DriveUploadTest, CameraPhotosJoinTheQueueFromEitherFormOfTheTetherNotification)
{
    service->startCameraDetection();
    ASSERT_TRUE(service->isCameraDetectionEnabled()) << service->statusMessage().toStdString();
    const QString photo = makeFile(QStringLiteral("DSC_0001.NEF"), 300);
    const QString mtp = makeFile(QStringLiteral("DSC_0002.jpg"), 300);
    const QString video = makeFile(QStringLiteral("MVI_0003.mov"), 300);
    const QString raw3fr = makeFile(QStringLiteral("H_0004.3fr"), 300);

    // The URL may come as the object or under "url" in the extra data, and both must work. Of the
    // five posts, the repeated photo, the .mov and the .3fr add nothing, which leaves two items.
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(photo));
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QVariant(),
                                   {{QStringLiteral("url"), QUrl::fromLocalFile(mtp)}});
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(photo));
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(video));
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(raw3fr));
    ASSERT_TRUE(waitUntil([&] { return service->queue().size() == 2 && !service->isProcessing() && !busy(); }, 20000));
    // Runs on a little after the queue looks complete, so an item wrongly added by a later
    // notification would still be noticed.
    spin(20);
    ASSERT_EQ(service->queue().size(), 2);
    EXPECT_EQ(item(0).fileName, QStringLiteral("DSC_0001.NEF"));
    EXPECT_EQ(item(1).fileName, QStringLiteral("DSC_0002.jpg"));
    EXPECT_EQ(statuses(), QStringList(2, GoogleDriveQueueItem::succeeded)) << "camera photos go at once";
}

TEST_F(DriveUploadTest, QueueActionsMoveItemsOnlyBackToWaiting)
{
    const QString a = makeFile(QStringLiteral("a.jpg"), 100);
    // The same path given twice in one call makes one item, and giving it again later adds
    // nothing.
    service->chooseFilesForManualUpload({a, a});
    EXPECT_EQ(service->queue().size(), 1);
    service->chooseFilesForManualUpload({a});
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Tidak ada file baru yang perlu ditambahkan ke antrean."));
    service->chooseFilesForManualUpload({makeFile(QStringLiteral("notes.txt"), 10)});
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Tidak ada file foto/video yang didukung dipilih."));

    // A Drive search that reports itself incomplete must fail the upload. The switch serves here
    // as a way to get a failed item.
    google.drive().incompleteSearch = true;
    service->startQueueUpload();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }));
    ASSERT_EQ(item(0).status, GoogleDriveQueueItem::failed);
    service->clearQueue();
    EXPECT_EQ(service->queue().size(), 0);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Antrean Google Drive dibersihkan. File di komputer dan Google Drive tidak dihapus."));

    // The file was never uploaded, so after clearing the queue it can be chosen again.
    service->chooseFilesForManualUpload({a});
    service->startQueueUpload();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }));
    google.drive().incompleteSearch = false;
    // This both puts the failed item back in the queue and starts the run, so no
    // startQueueUpload() is needed before the wait.
    service->retryFailedUploads();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("1 file gagal dimasukkan kembali ke antrean upload."));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }));
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::succeeded);
    // An item that has succeeded is not waiting, so there is nothing to start.
    service->startQueueUpload();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Tidak ada file yang menunggu untuk diunggah."));
}

// A PNG watermark for Drive without its file would fail every photo: the run does not start, and
// the status line says why; videos alone still go.
TEST_F(DriveUploadTest, APNGWatermarkWithoutItsFileStartsNoRunForPhotos)
{
    TrovaraWatermarkSettings watermark = watermarks->settings();
    watermark.enabledForGoogleDrive = true;
    watermark.kind = TrovaraWatermarkKind::png;
    watermarks->setSettings(watermark);
    service->chooseFilesForManualUpload({makeFile(QStringLiteral("clip.mp4"), 100)});
    service->startQueueUpload();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }));
    EXPECT_EQ(statuses(), QStringList{GoogleDriveQueueItem::succeeded});

    service->chooseFilesForManualUpload({makeFile(QStringLiteral("a.jpg"), 100)});
    service->startQueueUpload();
    EXPECT_EQ(service->statusMessage(),
              QStringLiteral("File watermark PNG tidak ditemukan. Pilih ulang file watermark sebelum upload."));
    // Gives a wrongly started run time to show itself. The photo has to stay waiting and not turn
    // failed, so it can still go once a watermark file is picked.
    spin(20);
    EXPECT_FALSE(service->isProcessing());
    EXPECT_EQ(statuses(), (QStringList{GoogleDriveQueueItem::succeeded, GoogleDriveQueueItem::waiting}));
}

} // namespace trovara::test
