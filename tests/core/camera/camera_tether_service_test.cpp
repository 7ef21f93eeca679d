/*
 * Drives the USB tether service against a fake camera backend and checks which photos it takes,
 * what it calls them on disk and when it lets the camera go. A test attaches a camera with a list
 * of files, starts the service and reads the outcome from the announced URLs, the recorded status
 * texts, the download folder and the backend's log of calls. Time moves by explicit steps, so
 * photo ages and the rescan interval are exact, while the waiting helpers let queued work finish.
 * makeService() stands for a new program launch: announcements and the backend log start empty,
 * but saved settings carry over. The last test needs no service and checks how a USB body is
 * identified from a directory tree of device files.
 */
#include "tether_fixture.h"

#include "core/camera/gphoto_camera_backend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace trovara::test {

using Tether = TetherFixture;
using B = FakeCameraBackend;

TEST_F(Tether, DownloadsRecentPhotosAnnouncesThemAndHandsTheShutterBack)
{
    // Four files for four outcomes: A.JPG at 60 s is inside the 300 s window, OLD.JPG at 600 s is
    // outside it, R.CR3 is recent but not a JPEG, and NODATE.jpg has no date to compare.
    backend->attach(B::camera(QStringLiteral("usb:1"), QStringLiteral("Kamera Uji"),
                              {B::photo(QStringLiteral("/DCIM/A.JPG"), secondsAgo(60)),
                               B::photo(QStringLiteral("/DCIM/OLD.JPG"), secondsAgo(600)),
                               B::photo(QStringLiteral("/DCIM/R.CR3"), secondsAgo(30)),
                               CameraFile{QStringLiteral("/DCIM/NODATE.jpg"), QStringLiteral("NODATE.jpg"), 10, {}}}));
    service->start();
    ASSERT_TRUE(settlesOn(released));
    // Only the photo from the last five minutes: the old card and the undated photo are only marked seen.
    EXPECT_EQ(announcedNames(), QStringList{QStringLiteral("A.JPG")});
    EXPECT_EQ(folder(), QStringList{QStringLiteral("A.JPG")});
    EXPECT_EQ(announced.first(), QUrl::fromLocalFile(downloads.path() + QStringLiteral("/A.JPG")));
    EXPECT_EQ(service->downloadedCount(), 1);
    // A.JPG, OLD.JPG and NODATE.jpg are catalogued; the CR3 is not counted.
    EXPECT_EQ(service->catalogCount(), 3);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Foto baru terdeteksi • mengunduh 1 file…")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Foto masuk queue: A.JPG")));
    EXPECT_TRUE(service->isConnected());
    // Connected but not PTP: the camera is still plugged in and known, while the session that
    // would hold the shutter has been closed.
    EXPECT_FALSE(service->isPTP());
    EXPECT_TRUE(service->canTakePicture());
    EXPECT_TRUE(backend->sessions.isEmpty());

    // Shot while the shutter was free (with a camera clock far behind): the 8-second rescan takes it.
    backend->shoot(QStringLiteral("usb:1"), B::photo(QStringLiteral("/DCIM/B.JPG"), secondsAgo(3600)));
    // Stopping one second short pins the interval: after 7 s the only open is still the one made
    // at start, and the eighth second triggers the next.
    advance(7s);
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 1);
    advance(1s);
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; }));
    ASSERT_TRUE(settlesOn(released));

    // Stopped and started again, the camera's first catalogue is read once more, but the five-minute
    // window was spent on the first one: a photo shot in between is not lost.
    service->stop();
    EXPECT_EQ(service->status(), QStringLiteral("Tether USB dihentikan."));
    // The count carries on through a stop: A.JPG and B.JPG.
    EXPECT_EQ(service->downloadedCount(), 2);
    backend->shoot(QStringLiteral("usb:1"), B::photo(QStringLiteral("/DCIM/C.JPG"), secondsAgo(3600)));
    service->start();
    // C.JPG is dated an hour back, so it can only arrive because it is missing from the known
    // photos, not because of its age.
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 3; }));
    EXPECT_EQ(announcedNames(), (QStringList{QStringLiteral("A.JPG"), QStringLiteral("B.JPG"), QStringLiteral("C.JPG")}));
}

// Three failures in turn: a download that reports an error, a camera unplugged during a download,
// and the same camera coming back. In each case the photo must stay unknown to the service, or a
// later read of the card would skip it.
TEST_F(Tether, AFailedOrVanishedDownloadAnnouncesNothingAndTheNextPhotoStillComesThrough)
{
    const QString id = QStringLiteral("usb:1");
    backend->attach(B::camera(id, QStringLiteral("Kamera Uji")));
    service->start();
    ASSERT_TRUE(settlesOn(released));

    // The error strikes once: the test never removes it, yet X.JPG downloads on the following
    // rescan.
    backend->downloadErrors.insert(QStringLiteral("/X.JPG"), QStringLiteral("ruang disk penuh"));
    backend->shoot(id, B::photo(QStringLiteral("/X.JPG"), secondsAgo(5)));
    backend->shoot(id, B::photo(QStringLiteral("/Y.JPG"), secondsAgo(4)));
    advance(8s);
    ASSERT_TRUE(settlesOn(released));
    // Looked up among the recorded texts because the current status has already moved on to the
    // released one.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Gagal mengambil X.JPG: ruang disk penuh • akan dicoba lagi.")));
    EXPECT_EQ(announcedNames(), QStringList{QStringLiteral("Y.JPG")});
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Y.JPG")});

    // The failed photo was forgotten, so the next rescan takes it.
    advance(8s);
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; }));
    EXPECT_EQ(announcedNames().last(), QStringLiteral("X.JPG"));

    // The camera is pulled out while a photo is on its way.
    backend->holdDownloads = true;
    backend->shoot(id, B::photo(QStringLiteral("/Z.JPG"), secondsAgo(1)));
    // The previous session has to be over before the next 8 s are counted, so that the rescan is
    // the one that finds Z.JPG.
    ASSERT_TRUE(settlesOn(released));
    advance(8s);
    // Waiting for a held download makes sure the unplugging below lands in the middle of a
    // transfer.
    ASSERT_TRUE(waitUntil([&] { return !backend->held.isEmpty(); }));
    // The file list is copied before the detach, so that the same card can be attached again
    // further down.
    const QList<CameraFile> card = backend->cameras.value(id).files;
    backend->detach(id);
    ASSERT_TRUE(settlesOn(QStringLiteral("Kamera USB terputus.")));
    EXPECT_EQ(service->cameraName(), QStringLiteral("Kamera terputus"));
    // The transfer completes only after the camera is gone. Its late result must not be announced
    // or leave a file, and the few turns of the event loop give a wrong announcement the chance to
    // show.
    backend->releaseHeldDownloads();
    spin(5);
    EXPECT_EQ(announced.size(), 2);
    EXPECT_FALSE(folder().contains(QStringLiteral("Z.JPG")));
    // An interrupted transfer must not leave its partial file behind either.
    EXPECT_EQ(folder().filter(QStringLiteral(".part")), QStringList());

    // Plugged in again with the same card, it comes through.
    backend->holdDownloads = false;
    backend->attach(B::camera(id, QStringLiteral("Kamera Uji"), card));
    // Exactly one more announcement: X.JPG and Y.JPG are on the card too, but they are already
    // known.
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 3; }));
    EXPECT_EQ(announcedNames().last(), QStringLiteral("Z.JPG"));
    EXPECT_EQ(service->downloadedCount(), 3);
}

TEST_F(Tether, VendorBodiesGetNoSessionUntilAScanIsAskedFor)
{
    // The names fix how a vendor body is recognised: letter case does not matter, and "EOS" counts
    // even inside a longer word, as in GEOSCAM. Nikon Z50 is the counterexample that gets a
    // session without being asked.
    const struct
    {
        const char *name;
        bool vendor;
    } cases[] = {{"Canon EOS R50", true}, {"canon powershot", true}, {"GEOSCAM X", true}, {"Nikon Z50", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each name, so the opens counted below belong to this case alone.
        makeService();
        const QString id = QStringLiteral("usb:") + QString::fromLatin1(c.name);
        backend->attach(B::camera(id, QString::fromLatin1(c.name)));
        service->start();
        // The two kinds of body show themselves differently, so either sign ends the wait. The
        // extra turns after it would expose a session opened for a vendor body by mistake.
        ASSERT_TRUE(waitUntil([&] { return service->isConnected() || backend->count(QStringLiteral("open:")) > 0; }));
        spin(5);
        EXPECT_EQ(backend->count(QStringLiteral("open:")), c.vendor ? 0 : 1);
        if (c.vendor) {
            EXPECT_EQ(service->transportLabel(), QStringLiteral("Canon USB • shutter priority"));
            EXPECT_EQ(service->status(), QString::fromLatin1(c.name) + QStringLiteral(
                      " terdeteksi • sesi USB tertutup • shutter fisik siap. Setelah memotret, tekan Deteksi Ulang untuk "
                      "mengambil foto baru."));
            EXPECT_TRUE(service->canTakePicture());
        }
        service->stop();
    }

    makeService();
    const QString id = QStringLiteral("usb:eos");
    backend->attach(B::camera(id, QStringLiteral("Canon EOS R50"),
                              {B::photo(QStringLiteral("/NEW.JPG"), secondsAgo(120)),
                               B::photo(QStringLiteral("/OLDER.JPG"), secondsAgo(900))}));
    service->start();
    ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }));
    // Long enough for seven of the 8 s rescans an ordinary camera would get.
    advance(60s);
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 0);
    service->scanNewPhotosNow();
    // Read straight after the call, before the event loop runs, so this text has to be set by the
    // request itself.
    EXPECT_EQ(service->status(),
              QStringLiteral("Memeriksa foto baru sebentar • kontrol kamera akan dipulihkan setelah pemindaian."));
    ASSERT_TRUE(settlesOn(QStringLiteral("EOS R50 siap memotret • sesi USB tertutup. Setelah memotret, tekan Deteksi "
                                         "Ulang untuk mengimpor foto baru.")));
    // By the time of the scan NEW.JPG is 120 + 60 = 180 s old and still inside the five minutes;
    // OLDER.JPG at 960 s is not.
    EXPECT_EQ(announcedNames(), QStringList{QStringLiteral("NEW.JPG")});
    // No timer for a vendor body: nothing happens until the next asked-for scan.
    advance(30s);
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 1);
}

TEST_F(Tether, FullImportSavesUnderSafeFreeNamesAndNeverOverwrites)
{
    // Switched off before the start, since the first catalogue would otherwise download these
    // files, each of them under a minute old.
    service->setAutoDownloadNewPhotos(false);
    // Occupies the name that two photos on the card also want; its content is compared at the end
    // to prove it was not written over.
    QFile existing(downloads.path() + QStringLiteral("/DSC_0001.JPG"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier photo");
    existing.close();
    const QString nul = QStringLiteral("IMG") + QChar(0) + QStringLiteral(".JPG");
    // Names a camera could report that cannot be used as they are: two equal names from different
    // folders, a path leading upwards, a line break, a NUL character, and "..", which leaves no
    // usable file name.
    backend->attach(B::camera(
        QStringLiteral("usb:1"), QStringLiteral("Kamera Uji"),
        {B::photo(QStringLiteral("/A/DSC_0001.JPG"), secondsAgo(10)),
         B::photo(QStringLiteral("/B/DSC_0001.JPG"), secondsAgo(20)),
         CameraFile{QStringLiteral("/C/1"), QStringLiteral("../../escape.jpg"), 5, secondsAgo(30)},
         CameraFile{QStringLiteral("/C/2"), QStringLiteral("line\nbreak.jpeg"), 5, secondsAgo(30)},
         CameraFile{QStringLiteral("/C/3"), nul, 5, secondsAgo(30)},
         CameraFile{QStringLiteral("/C/4"), QStringLiteral(".."), 5, secondsAgo(30)}}));
    service->start();
    // With automatic download off, nothing is taken, not even the recent photos.
    ASSERT_TRUE(settlesOn(released));
    EXPECT_TRUE(announced.isEmpty());

    service->importAllPhotos();
    EXPECT_EQ(service->status(), QStringLiteral("Membuka koneksi USB sementara untuk membaca semua foto…"));
    // Five of the six entries; the one named ".." is not imported.
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 5; }));
    ASSERT_TRUE(settlesOn(released));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Import manual: mengambil 5 foto dari kamera…")));
    const QStringList names = folder();
    // DSC_0001.JPG is taken by the earlier file, so the two photos of that name get the next free
    // numbers, 1 and 2.
    EXPECT_TRUE(names.contains(QStringLiteral("DSC_0001-1.JPG")));
    EXPECT_TRUE(names.contains(QStringLiteral("DSC_0001-2.JPG")));
    // Only the last part of the path is kept, which holds the file inside the download folder.
    EXPECT_TRUE(names.contains(QStringLiteral("escape.jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("linebreak.jpeg")));
    // The name with the NUL is not repaired but replaced by IMG_ and 36 characters of upper-case
    // hex digits and hyphens, with the extension kept.
    EXPECT_EQ(names.filter(QRegularExpression(QStringLiteral("^IMG_[0-9A-F-]{36}\\.JPG$"))).size(), 1);
    // Five imported photos and the earlier file.
    EXPECT_EQ(names.size(), 6);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("an earlier photo"));
    // The slash is part of the prefix, so a sibling folder whose name merely begins the same way
    // would not pass.
    for (const QUrl &url : announced)
        EXPECT_TRUE(url.toLocalFile().startsWith(downloads.path() + QLatin1Char('/')));
}

TEST_F(Tether, KnownPhotosSurviveARestartAndTheSavedListIsBounded)
{
    // Three entries over the limit, with numbers padded to five digits (7 becomes K00007) so that
    // their text order is also their numeric order.
    QStringList many;
    for (int i = 0; i < CameraTetherService::knownCameraObjectsLimit + 3; ++i)
        many << QStringLiteral("media:K%1.JPG|1|1").arg(i, 5, 10, QLatin1Char('0'));
    // Stored before the service is made, as a previous launch would have left it.
    UserDefaults::standard().set(CameraSettings::knownCameraObjects.key(), many);
    makeService();
    const CameraFile seen = B::photo(QStringLiteral("/SEEN.JPG"), secondsAgo(5));
    backend->attach(B::camera(QStringLiteral("usb:1"), QStringLiteral("Kamera Uji"), {seen}));
    service->start();
    ASSERT_TRUE(settlesOn(released));
    ASSERT_EQ(announced.size(), 1);

    const QStringList saved = UserDefaults::standard().stringList(CameraSettings::knownCameraObjects.key());
    // The new photo makes the list limit + 4 entries long, so four have to go. They must not
    // include the photo just taken, or the next launch would download it again.
    ASSERT_EQ(saved.size(), CameraTetherService::knownCameraObjectsLimit);
    EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
    EXPECT_FALSE(saved.contains(QStringLiteral("media:K00000.JPG|1|1")));
    EXPECT_TRUE(saved.contains(CameraTetherService::cameraObjectKey(seen)));

    // The next launch sees the same card: nothing is taken twice.
    service->stop();
    makeService();
    backend->attach(B::camera(QStringLiteral("usb:1"), QStringLiteral("Kamera Uji"), {seen}));
    service->start();
    ASSERT_TRUE(settlesOn(released));
    // The photo is still only seconds old, so its age would let it through; what holds it back is
    // the saved list.
    EXPECT_TRUE(announced.isEmpty());
}

// Photos taken for download and not written when tethering stops (a quit in the middle of the
// queue) come at the next launch, however old by then; once, and not again after it.
TEST_F(Tether, PhotosTakenForDownloadAndNotWrittenAtAStopComeAtTheNextLaunch)
{
    const QString id = QStringLiteral("usb:1");
    const QList<CameraFile> card{B::photo(QStringLiteral("/DCIM/P1.JPG"), secondsAgo(60)),
                                 B::photo(QStringLiteral("/DCIM/P2.JPG"), secondsAgo(50)),
                                 B::photo(QStringLiteral("/DCIM/P3.JPG"), secondsAgo(40))};
    // Downloads are held so that the stop can be placed at an exact point of the queue.
    backend->holdDownloads = true;
    backend->attach(B::camera(id, QStringLiteral("Kamera Uji"), card));
    service->start();
    ASSERT_TRUE(waitUntil([&] { return !backend->held.isEmpty(); }));
    // Lets P1 finish. Holding stays switched on, so the download that follows it is caught in
    // turn.
    backend->releaseHeldDownloads();
    // Both conditions together put the stop where P1 is written, P2 is in transfer and P3 is still
    // queued.
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 1 && !backend->held.isEmpty(); }));
    service->stop();

    // One entry for each later launch: the first takes the two photos still owed, the second finds
    // nothing owed.
    const QStringList expected[] = {{QStringLiteral("P2.JPG"), QStringLiteral("P3.JPG")}, {}};
    for (const QStringList &taken : expected) {
        makeService();
        // Moves all three photos far beyond the five-minute window, so only the saved record of
        // what is owed can bring them back.
        clock.advance(std::chrono::hours(1));
        backend->attach(B::camera(id, QStringLiteral("Kamera Uji"), card));
        service->start();
        // The session is let go only once every download taken is written and announced.
        ASSERT_TRUE(waitUntil([&] { return service->status() == released && backend->sessions.isEmpty(); }));
        EXPECT_EQ(announcedNames(), taken);
        service->stop();
    }
}

// A written photo stays owed until its keeper has it on the disk: a crash before that has the next
// launch take it from the camera again, and once it is kept it is never taken again.
TEST_F(Tether, AWrittenPhotoStaysOwedUntilItsKeeperHasStoredIt)
{
    const QString id = QStringLiteral("usb:1");
    const QList<CameraFile> card{B::photo(QStringLiteral("/DCIM/P1.JPG"), secondsAgo(60)),
                                 B::photo(QStringLiteral("/DCIM/P2.JPG"), secondsAgo(50))};
    // Both photos are taken at first but only P2 is confirmed, so P1 stays owed. The second launch
    // takes P1 again and confirms it, and the third has nothing left to take.
    const struct
    {
        QStringList taken;
        // Those whose keeping reaches the disk before the program ends.
        QStringList stored;
    } launches[] = {
        {{QStringLiteral("P1.JPG"), QStringLiteral("P2.JPG")}, {QStringLiteral("P2.JPG")}},
        {{QStringLiteral("P1.JPG")}, {QStringLiteral("P1.JPG")}},
        {{}, {}},
    };
    for (const auto &launch : launches) {
        makeService();
        QStringList handedToKeeper;
        // The keeper gets the path of the written file and a callback. Calling it settles the debt
        // for that photo; leaving it uncalled plays a crash before the photo reached the disk.
        service->setPhotoKeeper([&](const QString &path, std::function<void()> kept) {
            handedToKeeper.append(QFileInfo(path).fileName());
            // Kept before it was announced.
            EXPECT_FALSE(announced.contains(QUrl::fromLocalFile(path)));
            // A photo taken a second time finds its old name occupied and is saved with a number,
            // so P1-1.JPG has to be matched as P1.JPG.
            if (launch.stored.contains(QFileInfo(path).fileName().remove(QRegularExpression(QStringLiteral("-\\d+")))))
                kept();
        });
        // Later launches are past the first one's five-minute window: only owed photos are taken.
        if (&launch != &launches[0])
            clock.advance(std::chrono::hours(1));
        backend->attach(B::camera(id, QStringLiteral("Kamera Uji"), card));
        service->start();
        ASSERT_TRUE(waitUntil([&] { return service->status() == released && backend->sessions.isEmpty(); }));
        QStringList taken = announcedNames();
        taken.replaceInStrings(QRegularExpression(QStringLiteral("-\\d+")), QString());
        EXPECT_EQ(taken, launch.taken);
        // The keeper is called once for each photo announced, whether or not it confirms.
        EXPECT_EQ(handedToKeeper.size(), taken.size());
        // Ended without a stop: a crash.
    }
}

TEST_F(Tether, AnotherBodyOfTheSameModelOrAnotherCardGetsTheFiveMinuteWindow)
{
    const QString model = QStringLiteral("Kamera Uji Z");
    const CameraFile first = B::photo(QStringLiteral("/DCIM/A1.JPG"), secondsAgo(60));
    // Bodies without a serial number share one identity for the whole model, so the cases below
    // can be told apart only by what is on the card.
    backend->attach(B::bodyWithoutSerial(QStringLiteral("usb:1"), model, {first}));
    service->start();
    ASSERT_TRUE(settlesOn(released));
    ASSERT_EQ(announcedNames(), QStringList{QStringLiteral("A1.JPG")});
    backend->detach(QStringLiteral("usb:1"));
    ASSERT_TRUE(settlesOn(QStringLiteral("Kamera USB terputus.")));

    // The card decides. With no known photo on it, it counts as a new card and the window applies:
    // B3.JPG at 30 s is taken, while the hour-old B and C photos are only marked seen. With A1.JPG
    // on it, the card is recognised and A2.JPG comes through although it is an hour old.
    const struct
    {
        const char *what;
        QString port;
        QList<CameraFile> card;
        QStringList taken;
    } cases[] = {
        {"a second body of the model with its old card", QStringLiteral("usb:2"),
         {B::photo(QStringLiteral("/DCIM/B1.JPG"), secondsAgo(3600)), B::photo(QStringLiteral("/DCIM/B2.JPG"), secondsAgo(7200)),
          B::photo(QStringLiteral("/DCIM/B3.JPG"), secondsAgo(30))},
         {QStringLiteral("B3.JPG")}},
        {"the first body with another old card", QStringLiteral("usb:1"),
         {B::photo(QStringLiteral("/DCIM/C1.JPG"), secondsAgo(3600))},
         {}},
        // The known card with a photo shot while it was away: nothing is skipped.
        {"the first body with its card again", QStringLiteral("usb:1"),
         {first, B::photo(QStringLiteral("/DCIM/A2.JPG"), secondsAgo(3600))},
         {QStringLiteral("A2.JPG")}},
    };
    for (const auto &c : cases) {
        // Announcements pile up across the cases, so each compares only what was added after this
        // point.
        const qsizetype before = announced.size();
        backend->attach(B::bodyWithoutSerial(c.port, model, c.card));
        ASSERT_TRUE(waitUntil([&] { return service->status() == released && backend->sessions.isEmpty(); })) << c.what;
        spin(5);
        EXPECT_EQ(announcedNames().mid(before), c.taken) << c.what;
        backend->detach(c.port);
        // Waiting for the disconnected text also keeps the next case from mistaking this case's
        // released status for its own.
        ASSERT_TRUE(settlesOn(QStringLiteral("Kamera USB terputus."))) << c.what;
    }
}

TEST(GPhotoIdentity, ABodyIsKnownByItsSerialNumberAndByItsModelOnlyWithoutOne)
{
    QTemporaryDir sys;
    // Builds one device directory with its number files. A null serial writes no file, while an
    // empty one writes a file holding just a line break; both occur on real devices and both must
    // count as having no serial.
    const auto device = [&](const QString &name, const QByteArray &bus, const QByteArray &dev, const QByteArray &serial) {
        QDir().mkpath(sys.path() + QLatin1Char('/') + name);
        for (const auto &[file, value] : {std::pair{"busnum", bus}, std::pair{"devnum", dev}, std::pair{"serial", serial}}) {
            if (value.isNull())
                continue;
            QFile out(sys.path() + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(file));
            // A failed ASSERT returns from this lambda only, not from the test around it.
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(value + '\n');
        }
    };
    device(QStringLiteral("1-1"), "1", "5", "012345678901");
    device(QStringLiteral("1-2"), "1", "7", QByteArray());
    // Has the same device number as the first entry but another bus, so matching on the device
    // number alone would pick the wrong one.
    device(QStringLiteral("2-1"), "2", "5", "");
    const QString model = QStringLiteral("Canon EOS R6");
    // The port pads its numbers with zeros and the files do not: "001,005" has to match "1" and
    // "5".
    EXPECT_EQ(GPhotoCameraBackend::usbIdentity(model, QStringLiteral("usb:001,005"), sys.path()),
              QStringLiteral("Canon EOS R6 #012345678901"));
    // In order: no serial file, an empty serial, no such device, a port without numbers, and a
    // port that is not USB. Each falls back to the plain model name.
    for (const char *port : {"usb:001,007", "usb:002,005", "usb:003,001", "usb:", "disk:/media/card"})
        EXPECT_EQ(GPhotoCameraBackend::usbIdentity(model, QString::fromLatin1(port), sys.path()), model) << port;
}

} // namespace trovara::test
