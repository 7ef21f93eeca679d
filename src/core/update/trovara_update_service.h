#pragma once

#include "core/update/trovara_update_info.h"

#include <QObject>

#include <QCoroTask>

#include <optional>

namespace trovara {

// The update checker. One instance. Main thread.
class TrovaraUpdateService : public QObject
{
    Q_OBJECT
public:
    static TrovaraUpdateService &shared();

    // Looks for a newer version; publishes it in `updateInfo`. Failures stay inside.
    QCoro::Task<> checkForUpdates();

    const std::optional<TrovaraUpdateInfo> &updateInfo() const { return m_updateInfo; }
    void setUpdateInfo(std::optional<TrovaraUpdateInfo> info);
    void clearUpdate();

Q_SIGNALS:
    void changed();

private:
    TrovaraUpdateService();

    std::optional<TrovaraUpdateInfo> m_updateInfo;
};

} // namespace trovara
