#pragma once

#include <QObject>

namespace trovara {

// The USB tether service. One instance. Main thread.
class CameraTetherService : public QObject
{
    Q_OBJECT
public:
    static inline const QString autoDownloadNewPhotosKey = QStringLiteral("Trovara.tether.autoDownloadNewPhotos.v1");

    static CameraTetherService &shared();

    // Starts looking for a USB camera, once.
    void start();
    bool hasStarted() const { return m_started; }

    // New photos are downloaded without being asked; saved, on by default.
    bool autoDownloadNewPhotos() const { return m_autoDownloadNewPhotos; }
    void setAutoDownloadNewPhotos(bool on);
    // A camera is being looked for.
    bool isSearching() const { return m_isSearching; }

Q_SIGNALS:
    void changed();

private:
    CameraTetherService();

    bool m_started = false;
    bool m_autoDownloadNewPhotos = true;
    bool m_isSearching = false;
};

} // namespace trovara
