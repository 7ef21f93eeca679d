#pragma once

#include <QObject>
#include <QString>

namespace trovara {

// Chooses among the camera transports and mirrors the one in use for the screens. One instance.
// Main thread.
class CameraTransportManager : public QObject
{
    Q_OBJECT
public:
    enum class Transport { searching, canonUSB, ptp, mtp, none };

    static CameraTransportManager &shared();

    Transport transport() const { return m_transport; }
    bool isConnected() const { return m_isConnected; }
    const QString &deviceName() const { return m_deviceName; }
    const QString &status() const { return m_status; }
    int downloadedCount() const { return m_downloadedCount; }
    bool isOneShotScanning() const { return m_isOneShotScanning; }

    // Ends camera intake on every transport.
    void stop();
    // Stops and leaves the camera's own shutter free.
    void stopForPhysicalShutterStandby();
    // One scan for new photos, or one import of everything on the card.
    void scanNewMediaNow();
    void importAll();

Q_SIGNALS:
    void changed();

private:
    CameraTransportManager() = default;

    Transport m_transport = Transport::none;
    bool m_isConnected = false;
    QString m_deviceName = QStringLiteral("Kamera standby");
    QString m_status = QStringLiteral("Mode standby • USB Trovara tidak aktif.");
    int m_downloadedCount = 0;
    bool m_isOneShotScanning = false;
};

} // namespace trovara
