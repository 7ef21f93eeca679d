#include "core/hires/hi_res_monitor_store.h"

#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"

namespace trovara {

HiResMonitorStore &HiResMonitorStore::shared()
{
    static auto *store = new HiResMonitorStore;
    return *store;
}

void HiResMonitorStore::start()
{
    ServiceCallLog::record(QStringLiteral("HiResMonitorStore.start"));
    setStatusMessage(m_isEnabled ? QStringLiteral("Monitor Hi-Res aktif — memeriksa permintaan Lumora")
                                 : QStringLiteral("Monitor Hi-Res dimatikan"));
}

void HiResMonitorStore::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("HiResMonitorStore.stopForApplicationTermination"));
}

void HiResMonitorStore::setRequestCount(int count)
{
    if (m_requestCount == count)
        return;
    m_requestCount = count;
    Q_EMIT changed();
}

bool HiResMonitorStore::applyLUTToHiRes() const
{
    return UserDefaults::standard().boolValue(lutEnabledKey);
}

bool HiResMonitorStore::applyWatermarkToHiRes() const
{
    return UserDefaults::standard().boolValue(watermarkEnabledKey);
}

void HiResMonitorStore::setApplyLUTToHiRes(bool on)
{
    UserDefaults::standard().set(lutEnabledKey, on && LUTManager::shared().hasSelectedLUT());
    Q_EMIT changed();
}

void HiResMonitorStore::setApplyWatermarkToHiRes(bool on)
{
    UserDefaults::standard().set(watermarkEnabledKey, on);
    Q_EMIT changed();
}

void HiResMonitorStore::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT changed();
}

} // namespace trovara
