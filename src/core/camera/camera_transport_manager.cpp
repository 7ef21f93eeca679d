#include "core/camera/camera_transport_manager.h"

#include "core/common/service_call_log.h"

namespace trovara {

CameraTransportManager &CameraTransportManager::shared()
{
    static auto *manager = new CameraTransportManager;
    return *manager;
}

void CameraTransportManager::stop()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.stop"));
    m_transport = Transport::none;
    m_isConnected = false;
    m_isOneShotScanning = false;
    m_deviceName = QStringLiteral("Kamera standby");
    m_status = QStringLiteral("Koneksi USB Trovara dilepas.");
    Q_EMIT changed();
}

void CameraTransportManager::stopForPhysicalShutterStandby()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.stopForPhysicalShutterStandby"));
    stop();
    m_deviceName = QStringLiteral("Kamera siap memotret");
    m_status = QStringLiteral("Standby aman • Trovara tidak memegang USB. Ambil foto, lalu tekan Deteksi Ulang.");
    Q_EMIT changed();
}

void CameraTransportManager::scanNewMediaNow()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.scanNewMediaNow"));
}

void CameraTransportManager::importAll()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.importAll"));
}

} // namespace trovara
