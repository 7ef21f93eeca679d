#include "core/hires/hi_res_monitor_store.h"

#include "core/common/service_call_log.h"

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

void HiResMonitorStore::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT changed();
}

} // namespace trovara
