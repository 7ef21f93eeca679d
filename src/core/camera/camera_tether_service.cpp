#include "core/camera/camera_tether_service.h"

#include "core/common/service_call_log.h"

namespace trovara {

CameraTetherService::CameraTetherService()
{
    ServiceCallLog::record(QStringLiteral("CameraTetherService.shared"));
}

CameraTetherService &CameraTetherService::shared()
{
    static auto *service = new CameraTetherService;
    return *service;
}

void CameraTetherService::start()
{
    ServiceCallLog::record(QStringLiteral("CameraTetherService.start"));
    if (m_started)
        return;
    m_started = true;
    Q_EMIT changed();
}

} // namespace trovara
