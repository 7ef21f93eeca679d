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
}

} // namespace trovara
