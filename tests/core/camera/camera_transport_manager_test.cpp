/*
 * Checks the manager that chooses between the PTP tether service and MTP, mainly its one-shot
 * scans, which have to end by themselves and leave USB free. The manager works on the service and
 * the MTP object by reference, so a test sets up the fake camera or the fake MTP tools, calls the
 * manager and then looks at its state as well as that of the parts underneath. Scans end through a
 * released session, a finished MTP import, a time limit or an explicit stop, and each way has its
 * own closing text. Time limits are reached by moving the clock, not by waiting.
 */
#include "fake_mtp_tools.h"
#include "tether_fixture.h"

#include "core/camera/camera_transport_manager.h"
#include "core/camera/mtp_service.h"

using namespace std::chrono_literals;

namespace trovara::test {

using B = FakeCameraBackend;
using Transport = CameraTransportManager::Transport;

class CameraTransport : public TetherFixture
{
protected:
    // The base fixture goes first because the manager needs its service.
    void SetUp() override
    {
        TetherFixture::SetUp();
        mtp = std::make_unique<MTPService>(mtpFolder.path());
        manager = std::make_unique<CameraTransportManager>(*service, *mtp);
    }
    // The manager refers to both the MTP object and the base fixture's service, so it has to go
    // before either. Leaving this to the member destructors would be too late, as they run after
    // the base TearDown.
    void TearDown() override
    {
        manager.reset();
        mtp.reset();
        TetherFixture::TearDown();
    }

    // Waits for the scan to end before comparing, since the closing text is the last step. The
    // shared suffix is added here, so callers pass only the part that tells one ending from
    // another.
    bool finishedWith(const QString &message)
    {
        return waitUntil([&] { return !manager->isOneShotScanning(); })
            && manager->status() == message + QStringLiteral(" Shutter fisik siap; ambil foto lalu tekan Deteksi Ulang.");
    }

    // Looks below the manager as well: it could report standby while the service is still
    // connected, or while the backend is still browsing or holding a session.
    void expectStandby()
    {
        EXPECT_EQ(manager->transport(), Transport::none);
        EXPECT_FALSE(manager->isConnected());
        EXPECT_EQ(manager->deviceName(), QStringLiteral("Kamera siap memotret"));
        EXPECT_FALSE(service->isConnected());
        EXPECT_FALSE(backend->browsing);
        EXPECT_TRUE(backend->sessions.isEmpty());
    }

    FakeMtpTools tools{false};
    QTemporaryDir mtpFolder;
    std::unique_ptr<MTPService> mtp;
    std::unique_ptr<CameraTransportManager> manager;
};

TEST_F(CameraTransport, AScanWithoutACameraGivesUpAfter25Seconds)
{
    manager->scanNewMediaNow();
    EXPECT_TRUE(manager->isOneShotScanning());
    EXPECT_EQ(manager->transport(), Transport::searching);
    EXPECT_EQ(manager->deviceName(), QStringLiteral("Mencari kamera untuk pemindaian…"));
    EXPECT_EQ(manager->status(), QStringLiteral("Mencari kamera untuk pemindaian satu kali…"));
    // A second request during a scan is refused with a text and does not disturb the running one,
    // which still ends at its own 25 s below.
    manager->importAll();
    EXPECT_EQ(manager->status(), QStringLiteral("Pemindaian kamera masih berjalan. Tunggu sampai USB dilepas kembali."));

    // One second short of the limit, so the step after it shows the limit is 25 s and not less.
    advance(24s);
    EXPECT_TRUE(manager->isOneShotScanning());
    // A one-shot scan never falls back to MTP.
    EXPECT_EQ(mtp->status(), QStringLiteral("MTP belum aktif."));
    advance(1s);
    EXPECT_TRUE(finishedWith(QStringLiteral("Kamera tidak ditemukan. USB Trovara dilepas; coba lagi setelah memastikan "
                                            "EOS Utility ditutup.")));
    expectStandby();
}

TEST_F(CameraTransport, AScanOfAnOrdinaryCameraEndsWhenItsSessionIsReleased)
{
    backend->attach(B::camera(QStringLiteral("usb:1"), QStringLiteral("Kamera Uji"),
                              {B::photo(QStringLiteral("/A.JPG"), secondsAgo(20))}));
    // The download waits so the connected state can be seen before the scan ends.
    backend->holdDownloads = true;
    manager->scanNewMediaNow();
    ASSERT_TRUE(waitUntil([&] { return backend->held.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return manager->transport() == Transport::ptp; }));
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(manager->deviceName(), QStringLiteral("Kamera Uji"));
    // Switched off for good, so that B.JPG in the second scan is not held as well.
    backend->holdDownloads = false;
    backend->releaseHeldDownloads();
    // No time passes: the released-session text ends the scan, not the 240 s limit.
    EXPECT_TRUE(finishedWith(QStringLiteral("Pemindaian kamera selesai.")));
    expectStandby();
    EXPECT_EQ(announcedNames(), QStringList{QStringLiteral("A.JPG")});
    EXPECT_EQ(manager->downloadedCount(), 1);

    // The count never drops; the next scan adds to it.
    backend->shoot(QStringLiteral("usb:1"), B::photo(QStringLiteral("/B.JPG"), secondsAgo(4000)));
    manager->scanNewMediaNow();
    EXPECT_TRUE(finishedWith(QStringLiteral("Pemindaian kamera selesai.")));
    EXPECT_EQ(manager->downloadedCount(), 2);
}

TEST_F(CameraTransport, AVendorBodyIsScannedOnRequestAndEndsOnlyAfterItsSession)
{
    backend->attach(B::camera(QStringLiteral("usb:eos"), QStringLiteral("Canon EOS R50"),
                              {B::photo(QStringLiteral("/A.JPG"), secondsAgo(20))}));
    manager->scanNewMediaNow();
    ASSERT_TRUE(waitUntil([&] { return manager->isConnected(); }));
    EXPECT_EQ(manager->transport(), Transport::ptp);
    spin(5);
    // Connected and idle, with a text that would end a scan: not yet, no session has been open.
    EXPECT_TRUE(manager->isOneShotScanning());
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 0);
    // A vendor body gets its session 250 ms after it connects; the zero opens above and the single
    // one below lie on either side of that delay.
    advance(250ms);
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 1);
    EXPECT_TRUE(finishedWith(QStringLiteral("Pemindaian kamera selesai.")));
    EXPECT_EQ(announcedNames(), QStringList{QStringLiteral("A.JPG")});

    // A body that never lets a session open ends only by the full import's 600 s limit.
    backend->cameras[QStringLiteral("usb:eos")].openError = QStringLiteral("kamera sibuk");
    // With every open refused, no session can be released, so the usual ending does not come.
    manager->importAll();
    ASSERT_TRUE(waitUntil([&] { return manager->isConnected(); }));
    advance(250ms);
    // Well past the 240 s limit of a plain scan, yet still running: the full import has its own,
    // longer limit. The last 2 s bring the total to 600.25 s.
    advance(598s);
    EXPECT_TRUE(manager->isOneShotScanning());
    advance(2s);
    EXPECT_TRUE(finishedWith(QStringLiteral("Pemindaian melewati batas waktu. Trovara melepaskan koneksi USB; periksa "
                                            "kamera sebelum mencoba lagi.")));
    expectStandby();
}

TEST_F(CameraTransport, ReleasingUSBEndsARunningScanAtOnce)
{
    backend->attach(B::camera(QStringLiteral("usb:eos"), QStringLiteral("Canon EOS R50")));
    manager->scanNewMediaNow();
    // Connected, but still inside the 250 ms before the session opens, so the stop has to cancel
    // an opening that is already scheduled.
    ASSERT_TRUE(waitUntil([&] { return manager->isConnected(); }));
    manager->stopForPhysicalShutterStandby();
    EXPECT_FALSE(manager->isOneShotScanning());
    EXPECT_EQ(manager->status(),
              QStringLiteral("Standby aman • Trovara tidak memegang USB. Ambil foto, lalu tekan Deteksi Ulang."));
    expectStandby();
    // Nothing scheduled before the stop acts afterwards.
    advance(10min);
    EXPECT_EQ(backend->count(QStringLiteral("open:")), 0);
    manager->stop();
    EXPECT_EQ(manager->deviceName(), QStringLiteral("Kamera standby"));
    EXPECT_EQ(manager->status(), QStringLiteral("Koneksi USB Trovara dilepas."));
}

TEST_F(CameraTransport, AContinuousRunFallsBackToMTPAfterThreeSecondsAndCountsBoth)
{
    // Hides the fixture's member of the same name for this test, and offers one object with ID 5
    // for MTP to find.
    FakeMtpTools tools;
    tools.write(QStringLiteral("files.txt"), "File ID: 5\n   Filename: IMG_0005.JPG\n");
    tools.object(QStringLiteral("5"), "jpeg");
    manager = std::make_unique<CameraTransportManager>(*service, *mtp);
    manager->start();
    // The camera backend stays empty. Together the two steps make the three seconds after which
    // the search turns to MTP.
    advance(500ms);
    EXPECT_EQ(manager->status(), QStringLiteral("Mencari PTP secara otomatis…"));
    advance(2500ms);
    ASSERT_TRUE(waitUntil([&] { return manager->transport() == Transport::mtp; }));
    EXPECT_EQ(manager->deviceName(), QStringLiteral("Model: Uji X1"));
    ASSERT_TRUE(waitUntil([&] { return manager->downloadedCount() == 1; }));

    // A one-shot request while only the MTP device is there imports from it and ends.
    manager->scanNewMediaNow();
    EXPECT_TRUE(finishedWith(QStringLiteral("Import MTP selesai. Koneksi USB Trovara dilepas.")));
    // The device still lists just one file; the asked-for import takes it again and adds it to the
    // earlier one.
    EXPECT_EQ(manager->downloadedCount(), 2);
    EXPECT_FALSE(mtp->isConnected());
}

} // namespace trovara::test
