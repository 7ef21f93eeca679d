#include "core/common/service_call_log.h"

namespace trovara::ServiceCallLog {

namespace {
QStringList &log()
{
    static QStringList entries;
    return entries;
}
} // namespace

void record(const QString &call)
{
    // Bounded: a long-running program must not grow this without end.
    constexpr int kMaxEntries = 500;
    QStringList &entries = log();
    entries.append(call);
    if (entries.size() > kMaxEntries)
        entries.remove(0, entries.size() - kMaxEntries);
}

QStringList entries()
{
    return log();
}

void clear()
{
    log().clear();
}

} // namespace trovara::ServiceCallLog
