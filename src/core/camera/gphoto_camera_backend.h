#pragma once

#include "core/camera/camera_backend.h"

#include <QThread>

namespace trovara {

class GPhotoWorker;

// Cameras through the system's camera library (PTP over USB and the other drivers it ships), all
// library calls on one worker thread of its own. The folder named by TROVARA_SANDBOX_CAMERA_DIR,
// when set, is offered as one more USB camera (the library's folder driver), so the tether can be
// tried without a camera at hand.
class GPhotoCameraBackend : public CameraBackend
{
    Q_OBJECT
public:
    static constexpr const char *kSandboxCameraDirVar = "TROVARA_SANDBOX_CAMERA_DIR";

    // What tells a USB body apart: its model and the serial number its USB descriptor gives (read
    // from the kernel's device folders under `usbDevicesRoot`), or the model alone without one.
    static QString usbIdentity(const QString &model, const QString &port, const QString &usbDevicesRoot);

    explicit GPhotoCameraBackend(QObject *parent = nullptr);
    ~GPhotoCameraBackend() override;

    void startBrowsing() override;
    void stopBrowsing() override;
    void openSession(const QString &deviceId) override;
    void closeSession(const QString &deviceId) override;
    void download(quint64 requestId, const QString &deviceId, const CameraFile &file, const QString &directory,
                  const QString &fileName) override;

private:
    GPhotoWorker *worker();

    QThread m_thread;
    GPhotoWorker *m_worker = nullptr;
};

} // namespace trovara
