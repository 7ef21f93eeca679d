#pragma once

#include <QString>
#include <QStringList>

namespace trovara {

// Start and stop calls of the long-lived services, in the order they happened. Start-up and
// shutdown order matters (the coordinator fixes it), and this is where it can be read back.
// Main thread.
namespace ServiceCallLog {

void record(const QString &call);
QStringList entries();
void clear();

} // namespace ServiceCallLog
} // namespace trovara
