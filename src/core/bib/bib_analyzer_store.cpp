#include "core/bib/bib_analyzer_store.h"

#include "core/common/service_call_log.h"

namespace trovara {

BIBAnalyzerStore &BIBAnalyzerStore::shared()
{
    static auto *store = new BIBAnalyzerStore;
    return *store;
}

void BIBAnalyzerStore::flushPendingWrites()
{
    ServiceCallLog::record(QStringLiteral("BIBAnalyzerStore.flushPendingWrites"));
}

} // namespace trovara
