#include "core/update/trovara_update_service.h"

#include "core/common/service_call_log.h"

namespace trovara {

TrovaraUpdateService::TrovaraUpdateService()
{
    ServiceCallLog::record(QStringLiteral("TrovaraUpdateService.shared"));
}

TrovaraUpdateService &TrovaraUpdateService::shared()
{
    static auto *service = new TrovaraUpdateService;
    return *service;
}

QCoro::Task<> TrovaraUpdateService::checkForUpdates()
{
    ServiceCallLog::record(QStringLiteral("TrovaraUpdateService.checkForUpdates"));
    co_return;
}

void TrovaraUpdateService::setUpdateInfo(std::optional<TrovaraUpdateInfo> info)
{
    if (m_updateInfo == info)
        return;
    m_updateInfo = std::move(info);
    Q_EMIT changed();
}

void TrovaraUpdateService::clearUpdate()
{
    setUpdateInfo(std::nullopt);
}

} // namespace trovara
