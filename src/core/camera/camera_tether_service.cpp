#include "core/camera/camera_tether_service.h"

#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"

namespace trovara {

CameraTetherService::CameraTetherService()
{
    ServiceCallLog::record(QStringLiteral("CameraTetherService.shared"));
    // Missing: on.
    const UserDefaults &defaults = UserDefaults::standard();
    m_autoDownloadNewPhotos = !defaults.contains(autoDownloadNewPhotosKey) || defaults.boolValue(autoDownloadNewPhotosKey);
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

void CameraTetherService::setAutoDownloadNewPhotos(bool on)
{
    if (m_autoDownloadNewPhotos == on)
        return;
    m_autoDownloadNewPhotos = on;
    UserDefaults::standard().set(autoDownloadNewPhotosKey, on);
    Q_EMIT changed();
}

} // namespace trovara
