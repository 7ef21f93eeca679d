// The real camera library, without a camera: its folder driver serves a folder as a camera.

#include "test_util.h"

#include "core/camera/camera_settings.h"
#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/camera/mtp_service.h"
#include "core/camera/gphoto_camera_backend.h"
#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"
#include "core/upload/upload_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace trovara::test {

namespace {

// Written beside the folder, then moved in, as a camera's card shows a photo only when it is whole.
void dropPhoto(const QString &folder, const QString &name, Qt::GlobalColor colour, const QDateTime &taken)
{
    // The scratch name is the folder path with a suffix, so it lies next to the folder and not in
    // it. For "/card/DCIM/100TEST" it is "/card/DCIM/100TEST.incoming.jpg", and the final move is
    // a plain rename.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const QString scratch = folder + QStringLiteral(".incoming.jpg");
    ASSERT_TRUE(image.save(scratch, "JPG"));
    QFile file(scratch);
    // ReadWrite keeps the saved image; opening with WriteOnly alone would truncate it. The time is
    // set last, since writing the image would set it to the present again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(taken, QFileDevice::FileModificationTime);
    file.close();
    // QFile::rename does not overwrite, so each name can be dropped into a folder once.
    ASSERT_TRUE(QFile::rename(scratch, folder + QLatin1Char('/') + name));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Follows one camera from connection to removal: the first catalogue, a photo taken later, and the
// card disappearing. The backend, service, notification hub and upload store are the real ones, so
// the waits run in real time and have generous limits.
TEST(GPhotoFolderCamera, AttachesReadsTheCatalogueAndBringsANewPhotoIntoTheQueue)
{
    // Clears the stored record of known camera objects, so that an earlier run cannot influence
    // which photos count as new.
    UserDefaults::standard().remove(CameraSettings::knownCameraObjects.key());
    QTemporaryDir root;
    const QString card = root.path() + QStringLiteral("/card");
    QDir().mkpath(card + QStringLiteral("/DCIM/100TEST"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Age separates the two photos. Both are in the catalogue, but the test expects the one from
    // 30 seconds ago to be fetched and the one from an hour ago to stay on the card.
    dropPhoto(card + QStringLiteral("/DCIM/100TEST"), QStringLiteral("OLD.JPG"), Qt::red, now.addSecs(-3600));
    dropPhoto(card + QStringLiteral("/DCIM/100TEST"), QStringLiteral("RECENT.JPG"), Qt::green, now.addSecs(-30));
    qputenv(GPhotoCameraBackend::kSandboxCameraDirVar, card.toUtf8());
    // Runs on each way out of the test, including a failed ASSERT, so the variable does not leak
    // into later tests.
    const auto unset = qScopeGuard([] { qunsetenv(GPhotoCameraBackend::kSandboxCameraDirVar); });

    QTemporaryDir downloads;
    CameraTetherService service(new GPhotoCameraBackend, nullptr, downloads.path());
    UploadStore store;
    QList<QUrl> announced;
    // What the program's tether bridge does with each announcement.
    const auto bridge = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, &store,
                                         [&](const QString &name, const QVariant &object, const QVariantMap &) {
                                             if (name != Notifications::tetherPhotoImported)
                                                 return;
                                             announced.append(object.toUrl());
                                             store.addFiles({object.toUrl()});
                                         });
    const auto queued = [&](const QString &fileName) {
        return std::any_of(store.items().begin(), store.items().end(),
                           [&](const UploadItem &item) { return item.fileName == fileName; });
    };

    service.start();
    ASSERT_TRUE(waitUntil([&] { return queued(QStringLiteral("RECENT.JPG")); }, 30000)) << service.status().toStdString();
    EXPECT_EQ(service.cameraName(), QStringLiteral("Directory Browse"));
    EXPECT_EQ(service.transportLabel(), QStringLiteral("PTP / USB"));
    // The catalogue counts OLD.JPG too, while only RECENT.JPG was announced.
    EXPECT_EQ(service.catalogCount(), 2);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(contents(announced.first().toLocalFile()), contents(card + QStringLiteral("/DCIM/100TEST/RECENT.JPG")));
    // Wait until isPTP() turns false with the service still able to take pictures. Dropping the
    // next photo earlier could let the first session pick it up, and the rescan would go untested.
    ASSERT_TRUE(waitUntil([&] { return !service.isPTP() && service.canTakePicture(); }, 10000));

    // A photo "shot" now: the next rescan downloads, announces and queues it.
    dropPhoto(card + QStringLiteral("/DCIM/100TEST"), QStringLiteral("NEW.JPG"), Qt::blue, QDateTime::currentDateTimeUtc());
    QElapsedTimer sinceShot;
    sinceShot.start();
    ASSERT_TRUE(waitUntil([&] { return queued(QStringLiteral("NEW.JPG")); }, 30000)) << service.status().toStdString();
    // The delay is printed for information and not checked, since it depends on the machine.
    std::cout << "photo to queue: " << sinceShot.elapsed() << " ms" << std::endl;
    EXPECT_EQ(announced.size(), 2);
    EXPECT_EQ(service.downloadedCount(), 2);
    EXPECT_EQ(contents(announced.last().toLocalFile()), contents(card + QStringLiteral("/DCIM/100TEST/NEW.JPG")));
    // Checked after the second import, so it also shows that the rescan did not bring in the old
    // photo.
    EXPECT_FALSE(queued(QStringLiteral("OLD.JPG")));

    // The card goes away.
    QDir(card).removeRecursively();
    ASSERT_TRUE(waitUntil([&] { return service.status() == QStringLiteral("Kamera USB terputus."); }, 10000));
    EXPECT_FALSE(service.isConnected());
    service.stop();
    QObject::disconnect(bridge);
}

// Here nothing is fetched in the background: each photo is put on the card first and then asked
// for with scanNewMediaNow(). Both the upload queue and the end of the scan are awaited, because
// the photo can be queued while the scan is still running.
TEST(GPhotoFolderCamera, AOneShotScanTakesWhatWasShotAndReleasesTheCamera)
{
    UserDefaults::standard().remove(CameraSettings::knownCameraObjects.key());
    QTemporaryDir root;
    const QString card = root.path() + QStringLiteral("/card");
    QDir().mkpath(card);
    qputenv(GPhotoCameraBackend::kSandboxCameraDirVar, card.toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv(GPhotoCameraBackend::kSandboxCameraDirVar); });
    QTemporaryDir downloads;
    CameraTetherService tether(new GPhotoCameraBackend, nullptr, downloads.path());
    MTPService mtp(downloads.path() + QStringLiteral("/mtp"));
    // Declared after the two services it works with, so it is destroyed before them.
    CameraTransportManager manager(tether, mtp);
    UploadStore store;
    const auto bridge = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, &store,
                                         [&](const QString &name, const QVariant &object, const QVariantMap &) {
                                             if (name == Notifications::tetherPhotoImported)
                                                 store.addFiles({object.toUrl()});
                                         });

    // The second pass shows that a released camera can be opened again and that SHOT_1.JPG, still
    // on the card, is not fetched twice. Otherwise the final count would be 3 and not 2.
    for (const QString &name : {QStringLiteral("SHOT_1.JPG"), QStringLiteral("SHOT_2.JPG")}) {
        dropPhoto(card, name, Qt::yellow, QDateTime::currentDateTimeUtc());
        QElapsedTimer sincePress;
        sincePress.start();
        manager.scanNewMediaNow();
        ASSERT_TRUE(waitUntil([&] { return std::any_of(store.items().begin(), store.items().end(),
                                                       [&](const UploadItem &item) { return item.fileName == name; }); },
                              30000))
            << manager.status().toStdString();
        std::cout << "scan request to queue: " << sincePress.elapsed() << " ms" << std::endl;
        // The scan ends on the released camera, long before its time limit.
        ASSERT_TRUE(waitUntil([&] { return !manager.isOneShotScanning(); }, 10000));
        EXPECT_EQ(manager.status(), QStringLiteral("Pemindaian kamera selesai. Shutter fisik siap; ambil foto lalu tekan "
                                                   "Deteksi Ulang."));
        // No transport is left active, so the next pass has to connect afresh.
        EXPECT_EQ(manager.transport(), CameraTransportManager::Transport::none);
    }
    EXPECT_EQ(manager.downloadedCount(), 2);
    QObject::disconnect(bridge);
}

} // namespace trovara::test
