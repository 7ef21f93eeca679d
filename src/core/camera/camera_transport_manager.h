#pragma once

#include <QObject>

namespace trovara {

// Chooses among the camera transports. One instance. Main thread.
class CameraTransportManager : public QObject
{
    Q_OBJECT
public:
    static CameraTransportManager &shared();

    // Ends camera intake on every transport.
    void stop();

private:
    CameraTransportManager() = default;
};

} // namespace trovara
