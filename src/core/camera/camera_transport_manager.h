#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"
#include "core/common/raw_enum.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace trovara {

class CameraTetherService;
class MTPService;

// The one way the rest of the program takes photos from a camera: chooses the transport (the USB
// tether service or the MTP fallback), mirrors it for the screens, and runs one-shot scans that hold
// the USB connection only for one scan or one full import, so the camera's own shutter works in
// between. Photos do not pass through it: they are announced by the transports. Reports through its
// one-line status only. One instance. Main thread.
class CameraTransportManager : public QObject
{
    Q_OBJECT
public:
    enum class Transport { searching, canonUSB, ptp, mtp, none };

    static CameraTransportManager &shared();
    CameraTransportManager(CameraTetherService &tether, MTPService &mtp, QObject *parent = nullptr);
    ~CameraTransportManager() override;

    Transport transport() const { return m_transport; }
    bool isConnected() const { return m_isConnected; }
    const QString &deviceName() const { return m_deviceName; }
    const QString &status() const { return m_status; }
    int downloadedCount() const { return m_downloadedCount; }
    bool isOneShotScanning() const { return m_isOneShotScanning; }

    // Begins camera intake: search, probe every 0.5 s.
    void start();
    // Ends camera intake on every transport and releases the USB connection.
    void stop();
    // Stops and leaves the camera's own shutter free.
    void stopForPhysicalShutterStandby();
    // One scan for new photos, or one import of everything on the card.
    void scanNewMediaNow();
    void importAll();

    static inline const std::chrono::milliseconds probeInterval{500};
    static inline const std::chrono::milliseconds noDeviceTimeout{25000};
    static inline const std::chrono::milliseconds scanTimeout{240000};
    static inline const std::chrono::milliseconds importTimeout{600000};

Q_SIGNALS:
    void changed();

private:
    void probe();
    void beginOneShotScan(bool fullImport);
    void beginPendingOneShotOperation();
    void scheduleOneShotTimeout(std::chrono::milliseconds after, const QString &message);
    void finishOneShot(const QString &message);
    void endIntake();
    void importFromMTPThenFinish(const QString &message);

    void setTransport(Transport transport);
    void setConnected(bool on);
    void setDeviceName(const QString &name);
    void setStatus(const QString &text);
    void setDownloadedCount(int count);
    void setOneShotScanning(bool on);

    CameraTetherService &m_tether;
    MTPService &m_mtp;
    ChangeCoalescer m_coalescer;

    Transport m_transport = Transport::none;
    bool m_isConnected = false;
    QString m_deviceName = QStringLiteral("Kamera standby");
    QString m_status = QStringLiteral("Mode standby • USB Trovara tidak aktif.");
    int m_downloadedCount = 0;
    bool m_isOneShotScanning = false;

    std::optional<CancellationToken> m_probeTimer;
    bool m_isRunning = false;
    std::optional<std::chrono::milliseconds> m_startedAt;
    bool m_didStartMTPFallback = false;
    bool m_pendingOneShotScan = false;
    bool m_pendingFullImport = false;
    bool m_oneShotSessionDidOpen = false;
    std::optional<CancellationToken> m_oneShotTimeout;
    bool m_mtpImportRunning = false;
};

template<>
struct RawEnum<CameraTransportManager::Transport>
{
    using T = CameraTransportManager::Transport;
    static constexpr std::array<std::pair<T, const char *>, 5> cases{{
        {T::searching, "searching"},
        {T::canonUSB, "canonUSB"},
        {T::ptp, "ptp"},
        {T::mtp, "mtp"},
        {T::none, "none"},
    }};
};

} // namespace trovara
