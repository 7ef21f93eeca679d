/*
 * Base for tests of the tether service that need no camera and no real waiting. The service talks
 * to the scripted backend, sleeps on the manual clock and saves into a temporary folder, while the
 * fixture collects announced files and status lines. A test scripts the backend, starts the
 * service, moves time with advance() and compares the records. makeService() can be called again
 * in mid-test to build a second service on the same folder and stored settings.
 */
#pragma once

#include "fake_camera_backend.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/camera/camera_settings.h"
#include "core/camera/camera_tether_service.h"
#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// A tether service over the scripted backend, with time moved by hand and every announced file and
// status line recorded.
class TetherFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.holdSleeps = true;
        // Stored settings outlive a single test, so they are cleared before the service is built
        // and could read them.
        for (const QString &key : {CameraSettings::knownCameraObjects.key(), CameraSettings::owedCameraObjects.key(),
                                   CameraSettings::autoDownloadNewPhotos.key(), CameraSettings::connectionMode.key()})
            UserDefaults::standard().remove(key);
        makeService();
    }

    void TearDown() override { QObject::disconnect(hub); }

    // The old service is destroyed before the new one exists, so the two do not run side by side.
    // Settings, downloaded files and the clock carry over, as after a program restart. The
    // announced list is emptied but the status list keeps growing.
    void makeService()
    {
        QObject::disconnect(hub);
        service.reset();
        backend = new FakeCameraBackend;
        service = std::make_unique<CameraTetherService>(backend, nullptr, downloads.path());
        announced.clear();
        hub = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted,
                               [this](const QString &name, const QVariant &object, const QVariantMap &) {
                                   if (name == Notifications::tetherPhotoImported)
                                       announced.append(object.toUrl());
                               });
        QObject::connect(service.get(), &CameraTetherService::statusChanged,
                         [this](const QString &status) { statuses.append(status); });
    }

    // In seconds since the epoch, as test photos need. With the clock at 08:30:00, secondsAgo(30)
    // is 08:29:30.
    qint64 secondsAgo(qint64 seconds) const { return clock.now().toSecsSinceEpoch() - seconds; }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        // Moving the clock only wakes the sleepers; the queued signals that follow need the event
        // loop to run.
        spin(5);
    }

    QStringList announcedNames() const
    {
        QStringList names;
        for (const QUrl &url : announced)
            names << url.fileName();
        return names;
    }

    // Everything in the download folder, hidden scratch files included.
    QStringList folder() const
    {
        return QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    bool settlesOn(const QString &status) const
    {
        return waitUntil([&] { return service->status() == status; });
    }

    static inline const QString released = QStringLiteral(
        "Shutter fisik siap • sesi USB dilepas sementara • pemeriksaan foto baru otomatis setiap 8 detik.");

    // Declared first: outlives the service's timers.
    ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(8, 30), QTimeZone::utc())};
    QTemporaryDir downloads;
    // Points at the backend of the current service. A copy taken before makeService() must not be
    // used after it.
    FakeCameraBackend *backend = nullptr;
    std::unique_ptr<CameraTetherService> service;
    QList<QUrl> announced;
    QStringList statuses;
    QMetaObject::Connection hub;
};

} // namespace trovara::test
