#pragma once

#include <QObject>

namespace trovara {

// The USB tether service. One instance. Main thread.
class CameraTetherService : public QObject
{
    Q_OBJECT
public:
    static CameraTetherService &shared();

    // Starts looking for a USB camera, once.
    void start();
    bool hasStarted() const { return m_started; }

Q_SIGNALS:
    void changed();

private:
    CameraTetherService();

    bool m_started = false;
};

} // namespace trovara
