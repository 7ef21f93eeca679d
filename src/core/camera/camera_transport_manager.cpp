/*
 * Runs camera intake as a polled state machine. start() begins with the tether service, a
 * repeating probe() mirrors whichever transport is connected, and outside a one-shot scan MTP is
 * tried after three seconds without a tethered camera. A one-shot scan sets pending flags,
 * launches its operation once a camera is there, and ends in finishOneShot() on completion or
 * time-out. That method and stop() share endIntake(), which clears the flags and stops both
 * transports. The setters mark one coalescer, whose callback emits changed().
 */
#include "core/camera/camera_transport_manager.h"

#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_timers.h"
#include "core/camera/mtp_service.h"
#include "core/common/clock.h"
#include "core/common/service_call_log.h"

#include <QPointer>

#include <QCoroTask>

namespace trovara {

using namespace std::chrono_literals;

namespace {

const QString kStandbySuffix = QStringLiteral(" Shutter fisik siap; ambil foto lalu tekan Deteksi Ulang.");

// The tether service's texts that end a one-shot operation once its session has been open. A camera
// other than the vendor's bodies ends on its released-session text, not on the time-out.
bool isFinishingStatus(const QString &status)
{
    // The text is lowered first, so the fragments compared here have to be written in lower case.
    const QString lower = status.toLower();
    return lower.contains(QLatin1String("siap memotret")) || lower.contains(QLatin1String("sesi usb ditutup"))
        || lower.contains(QLatin1String("katalog diperiksa")) || lower.contains(QLatin1String("sesi usb dilepas"));
}

} // namespace

CameraTransportManager &CameraTransportManager::shared()
{
    // Allocated on first use and never deleted, so its destructor does not run at program exit.
    static auto *manager = new CameraTransportManager(CameraTetherService::shared(), MTPService::shared());
    return *manager;
}

CameraTransportManager::CameraTransportManager(CameraTetherService &tether, MTPService &mtp, QObject *parent)
    : QObject(parent)
    , m_tether(tether)
    , m_mtp(mtp)
    , m_coalescer(this, [this] { Q_EMIT changed(); })
{
    // The total is seeded from both transports. Later each signal brings one transport's own count
    // and the other's is read at that moment: with 3 tethered and 2 MTP downloads, a tether signal
    // of 4 gives 6.
    m_downloadedCount = m_tether.downloadedCount() + m_mtp.downloadedCount();
    const auto probeIfRunning = [this] {
        if (m_isRunning)
            probe();
    };
    // Delivered on a later turn, as the transports finish what they are doing first.
    connect(&m_tether, &CameraTetherService::connectionChanged, this, probeIfRunning, Qt::QueuedConnection);
    connect(&m_mtp, &MTPService::connectionChanged, this, probeIfRunning, Qt::QueuedConnection);
    connect(&m_tether, &CameraTetherService::downloadedCountChanged, this,
            [this](int count) { setDownloadedCount(count + m_mtp.downloadedCount()); });
    connect(&m_mtp, &MTPService::downloadedCountChanged, this,
            [this](int count) { setDownloadedCount(count + m_tether.downloadedCount()); });
}

CameraTransportManager::~CameraTransportManager()
{
    if (m_probeTimer)
        m_probeTimer->cancel();
    if (m_oneShotTimeout)
        m_oneShotTimeout->cancel();
}

// ---- intake

void CameraTransportManager::start()
{
    // A start while intake runs only probes again, so the start time and the MTP fallback flag
    // keep their values.
    if (m_isRunning) {
        probe();
        return;
    }
    m_isRunning = true;
    // probe() measures the three seconds reserved for PTP from here; the monotonic clock is
    // unaffected by changes of the wall time.
    m_startedAt = Clock::current().monotonic();
    m_didStartMTPFallback = false;
    setTransport(Transport::searching);
    setConnected(false);
    setDeviceName(QStringLiteral("Mencari kamera untuk pemindaian…"));
    setStatus(QStringLiteral("Mencari kamera untuk pemindaian satu kali…"));
    m_tether.setConnectionMode(CameraConnectionMode::automatic);
    m_tether.start();
    if (m_probeTimer)
        m_probeTimer->cancel();
    m_probeTimer = CameraTimers::every(probeInterval, this, [this] { probe(); });
}

// Makes one decision per call from the live state of both services, with the tether ahead of MTP.
// It is reached from the timer, from queued connection signals and from a repeated start(), so its
// steps must tolerate being run again in the same state.
void CameraTransportManager::probe()
{
    if (!m_isRunning)
        return;
    if (m_tether.isConnected()) {
        if (m_mtp.isConnected())
            m_mtp.stop();
        // The kind of tether is read from its label, so a change to that wording changes the
        // reported transport.
        setTransport(m_tether.transportLabel().contains(QLatin1String("Canon EDSDK")) ? Transport::canonUSB
                                                                                      : Transport::ptp);
        setConnected(true);
        setDeviceName(m_tether.cameraName());
        setStatus(m_tether.status());
        // The request was made before a camera was there. Launching clears both flags, so the next
        // probe does not launch it again.
        if (m_pendingOneShotScan || m_pendingFullImport)
            beginPendingOneShotOperation();
        if (!m_isOneShotScanning)
            return;
        // A scan counts as opened once a probe has seen PTP. Until then a finishing text left over
        // from an earlier session cannot end it.
        if (m_tether.isPTP()) {
            m_oneShotSessionDidOpen = true;
            return;
        }
        // All three signs are needed: the session was seen open, the tether no longer searches,
        // and its status is one of the finishing texts.
        if (m_oneShotSessionDidOpen && !m_tether.isSearching() && isFinishingStatus(m_tether.status()))
            finishOneShot(QStringLiteral("Pemindaian kamera selesai."));
        return;
    }
    if (m_mtp.isConnected()) {
        if (m_tether.isConnected() || m_tether.isSearching())
            m_tether.stop();
        setTransport(Transport::mtp);
        setConnected(true);
        setDeviceName(m_mtp.deviceName().isEmpty() ? QStringLiteral("Perangkat MTP") : m_mtp.deviceName());
        setStatus(m_mtp.status());
        // Probes keep arriving here while the import runs; m_mtpImportRunning turns the repeated
        // calls into no-ops.
        if (m_isOneShotScanning)
            importFromMTPThenFinish(QStringLiteral("Import perangkat MTP selesai."));
        return;
    }
    // A scan still waiting for a camera keeps its own status and is bounded by its time-out; the
    // search steps below belong to plain intake.
    if (m_isOneShotScanning)
        return;
    // With a probe every 500 ms, elapsed times of 500 to 2500 ms keep the PTP search texts, and
    // the probe at about 3000 ms starts MTP. The flag makes that happen once per intake; later
    // probes take the last branch and ask the tether to start again.
    const auto elapsed = m_startedAt ? Clock::current().monotonic() - *m_startedAt : 0ms;
    if (elapsed >= 3s && !m_didStartMTPFallback) {
        m_didStartMTPFallback = true;
        m_mtp.start();
        setStatus(QStringLiteral("PTP belum terdeteksi • mencoba MTP…"));
    } else if (elapsed < 3s) {
        setTransport(Transport::searching);
        setConnected(false);
        setDeviceName(QStringLiteral("Mencari kamera USB…"));
        setStatus(QStringLiteral("Mencari PTP secara otomatis…"));
    } else {
        m_tether.setConnectionMode(CameraConnectionMode::automatic);
        m_tether.start();
        setTransport(Transport::searching);
        setConnected(false);
        setDeviceName(QStringLiteral("Kamera USB belum terhubung"));
        setStatus(m_mtp.isAvailable() ? QStringLiteral("Menunggu PTP/MTP…")
                                      : QStringLiteral("Menunggu PTP… MTP tidak tersedia di komputer ini."));
    }
}

void CameraTransportManager::importFromMTPThenFinish(const QString &message)
{
    // The MTP tools run as child processes; the scan ends when the import pass has.
    if (m_mtpImportRunning)
        return;
    // Set before the coroutine starts and cleared when the import returns, so one import runs at a
    // time.
    m_mtpImportRunning = true;
    // The lambda captures nothing and takes its data by value: parameters live in the coroutine
    // frame, while captures would die with the temporary lambda at the end of this statement. The
    // pointer is tested after the await because the manager may be gone by then.
    [](QPointer<CameraTransportManager> self, QString text) -> QCoro::Task<> {
        co_await self->m_mtp.importAll();
        if (!self)
            co_return;
        self->m_mtpImportRunning = false;
        self->finishOneShot(text);
    }(QPointer(this), message);
}

// ---- one-shot scans

void CameraTransportManager::scanNewMediaNow()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.scanNewMediaNow"));
    beginOneShotScan(false);
}

void CameraTransportManager::importAll()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.importAll"));
    beginOneShotScan(true);
}

void CameraTransportManager::beginOneShotScan(bool fullImport)
{
    if (m_isOneShotScanning) {
        setStatus(QStringLiteral("Pemindaian kamera masih berjalan. Tunggu sampai USB dilepas kembali."));
        return;
    }
    // m_pendingOneShotScan is set for both kinds of request; m_pendingFullImport decides which
    // time limit and which tether call are used.
    setOneShotScanning(true);
    m_pendingOneShotScan = true;
    m_pendingFullImport = fullImport;
    m_oneShotSessionDidOpen = false;
    setStatus(fullImport ? QStringLiteral("Menyiapkan import media kamera satu kali…")
                         : QStringLiteral("Mencari kamera untuk mengimpor foto baru satu kali…"));
    if (!m_isRunning)
        start();
    // This limit of 25 s covers the wait for a camera. Launching a tether operation replaces it
    // with the longer limit of that operation.
    scheduleOneShotTimeout(noDeviceTimeout, QStringLiteral("Kamera tidak ditemukan. USB Trovara dilepas; coba lagi "
                                                           "setelah memastikan EOS Utility ditutup."));
    // A camera that is already connected is used at once instead of at the next probe.
    if (m_tether.isConnected()) {
        beginPendingOneShotOperation();
    } else if (m_mtp.isConnected()) {
        // MTP has the same import for both kinds of request, so the flags are used up here and
        // cannot launch a tether operation later.
        m_pendingOneShotScan = false;
        m_pendingFullImport = false;
        importFromMTPThenFinish(QStringLiteral("Import MTP selesai. Koneksi USB Trovara dilepas."));
    }
}

// Turns a pending request into a running tether operation. It does nothing without an active scan,
// a connected tether or a pending flag, so both the request and the probes may call it.
void CameraTransportManager::beginPendingOneShotOperation()
{
    if (!m_isOneShotScanning || !m_tether.isConnected())
        return;
    std::chrono::milliseconds limit;
    // The full import is tested first because it has both flags set: it gets 600 s, a scan for new
    // photos 240 s.
    if (m_pendingFullImport)
        limit = importTimeout;
    else if (m_pendingOneShotScan)
        limit = scanTimeout;
    else
        return;
    const bool fullImport = m_pendingFullImport;
    m_pendingOneShotScan = false;
    m_pendingFullImport = false;
    // A session seen before the launch does not count; a probe has to see PTP again before a
    // finishing text can end the scan.
    m_oneShotSessionDidOpen = false;
    scheduleOneShotTimeout(limit, QStringLiteral("Pemindaian melewati batas waktu. Trovara melepaskan koneksi USB; "
                                                 "periksa kamera sebelum mencoba lagi."));
    // The scan may end or the camera may go during the 250 ms, so both are checked again. The kind
    // of operation is captured because its member flag is already cleared.
    CameraTimers::after(250ms, this, [this, fullImport] {
        if (!m_isOneShotScanning || !m_tether.isConnected())
            return;
        if (fullImport)
            m_tether.importAllPhotos();
        else
            m_tether.scanNewPhotosNow();
    });
}

void CameraTransportManager::scheduleOneShotTimeout(std::chrono::milliseconds after, const QString &message)
{
    // Cancelling the former timer keeps one limit in force, so the wait for a camera cannot expire
    // during the operation that followed it.
    if (m_oneShotTimeout)
        m_oneShotTimeout->cancel();
    m_oneShotTimeout = CameraTimers::after(after, this, [this, message] {
        if (m_isOneShotScanning)
            finishOneShot(message);
    });
}

void CameraTransportManager::endIntake()
{
    // Cleared before the transports stop: connection signals caused by stopping are delivered
    // later and then find intake off, so they do not probe.
    m_isRunning = false;
    m_startedAt.reset();
    m_didStartMTPFallback = false;
    m_pendingOneShotScan = false;
    m_pendingFullImport = false;
    m_oneShotSessionDidOpen = false;
    setOneShotScanning(false);
    m_tether.stop();
    m_mtp.stop();
}

// Ends the whole intake and not just the scan, even if start() had been running before the scan
// was requested.
void CameraTransportManager::finishOneShot(const QString &message)
{
    // A completion or time-out that arrives after the scan has ended must not stop anything or
    // replace the current texts.
    if (!m_isOneShotScanning)
        return;
    if (m_oneShotTimeout) {
        m_oneShotTimeout->cancel();
        m_oneShotTimeout.reset();
    }
    if (m_probeTimer) {
        m_probeTimer->cancel();
        m_probeTimer.reset();
    }
    endIntake();
    setTransport(Transport::none);
    setConnected(false);
    setDeviceName(QStringLiteral("Kamera siap memotret"));
    setStatus(message + kStandbySuffix);
}

// Ends intake whether or not a scan is active, unlike finishOneShot(), and cancels both timers so
// that nothing probes or reports afterwards.
void CameraTransportManager::stop()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.stop"));
    if (m_probeTimer) {
        m_probeTimer->cancel();
        m_probeTimer.reset();
    }
    if (m_oneShotTimeout) {
        m_oneShotTimeout->cancel();
        m_oneShotTimeout.reset();
    }
    endIntake();
    setTransport(Transport::none);
    setConnected(false);
    setDeviceName(QStringLiteral("Kamera standby"));
    setStatus(QStringLiteral("Koneksi USB Trovara dilepas."));
}

void CameraTransportManager::stopForPhysicalShutterStandby()
{
    ServiceCallLog::record(QStringLiteral("CameraTransportManager.stopForPhysicalShutterStandby"));
    stop();
    // stop() publishes its own name and status, so these have to be set after it.
    setDeviceName(QStringLiteral("Kamera siap memotret"));
    setStatus(QStringLiteral("Standby aman • Trovara tidak memegang USB. Ambil foto, lalu tekan Deteksi Ulang."));
}

// ---- publishing

void CameraTransportManager::setTransport(Transport transport)
{
    // Here and in the setters below, an equal value returns early, so a probe that finds nothing
    // new does not cause a changed() signal.
    if (m_transport == transport)
        return;
    m_transport = transport;
    m_coalescer.mark();
}

void CameraTransportManager::setConnected(bool on)
{
    if (m_isConnected == on)
        return;
    m_isConnected = on;
    m_coalescer.mark();
}

void CameraTransportManager::setDeviceName(const QString &name)
{
    if (m_deviceName == name)
        return;
    m_deviceName = name;
    m_coalescer.mark();
}

void CameraTransportManager::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    m_coalescer.mark();
}

void CameraTransportManager::setDownloadedCount(int count)
{
    if (m_downloadedCount == count)
        return;
    m_downloadedCount = count;
    m_coalescer.mark();
}

void CameraTransportManager::setOneShotScanning(bool on)
{
    if (m_isOneShotScanning == on)
        return;
    m_isOneShotScanning = on;
    m_coalescer.mark();
}

} // namespace trovara
