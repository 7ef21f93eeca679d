/*
 * Drives one USB camera through a cycle of opening a session, reading the catalogue and closing
 * the session again so that the camera's own shutter works. Backend signals move it along: a found
 * device leads to a session, except that a Canon body waits for a request, and a close either
 * leaves the camera connected and idle or ends the connection. Callbacks for a device other than
 * m_camera change no state. Each stop of the poll raises a generation number, which voids timers
 * set earlier. Published values go through setters that stay silent when nothing changed.
 */
#include "core/camera/camera_tether_service.h"

#include "core/camera/camera_files.h"
#include "core/camera/camera_settings.h"
#include "core/camera/camera_timers.h"
#include "core/camera/canon_edsdk_bridge.h"
#include "core/camera/gphoto_camera_backend.h"
#include "core/common/clock.h"
#include "core/common/service_call_log.h"
#include "core/common/trovara_logger.h"

#include <QDir>

namespace trovara {

using namespace std::chrono_literals;

// Created on the first call and never deleted, so the destructor does not run for this instance.
CameraTetherService &CameraTetherService::shared()
{
    static auto *service = [] {
        ServiceCallLog::record(QStringLiteral("CameraTetherService.shared"));
        return new CameraTetherService(new GPhotoCameraBackend, &CanonEDSDKBridge::shared(),
                                       CameraFiles::tetherDirectory());
    }();
    return *service;
}

// The saved settings are loaded before the signals are connected, so that no callback can compare
// photos against empty sets. The bridge is not owned and may be null.
CameraTetherService::CameraTetherService(CameraBackend *backend, CanonEDSDKBridge *bridge,
                                         const QString &downloadDirectory, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_bridge(bridge)
    , m_coalescer(this, [this] { Q_EMIT changed(); })
    , m_downloadDirectory(downloadDirectory)
{
    // A backend without a parent is adopted and deleted with this service; one that has a parent
    // stays with it.
    if (!m_backend->parent())
        m_backend->setParent(this);
    m_connectionMode = CameraSettings::connectionMode.value();
    m_autoDownloadNewPhotos = CameraSettings::autoDownloadNewPhotos.value();
    const QStringList known = CameraSettings::knownCameraObjects.value();
    m_knownCameraObjects = QSet<QString>(known.begin(), known.end());
    const QStringList owed = CameraSettings::owedCameraObjects.value();
    m_owedCameraObjects = QSet<QString>(owed.begin(), owed.end());
    QDir().mkpath(m_downloadDirectory);

    connect(m_backend, &CameraBackend::deviceAdded, this, &CameraTetherService::onDeviceAdded);
    connect(m_backend, &CameraBackend::deviceRemoved, this, &CameraTetherService::onDeviceRemoved);
    connect(m_backend, &CameraBackend::enumerationFinished, this, &CameraTetherService::onEnumerationFinished);
    connect(m_backend, &CameraBackend::sessionOpened, this, &CameraTetherService::onSessionOpened);
    connect(m_backend, &CameraBackend::sessionClosed, this, &CameraTetherService::onSessionClosed);
    connect(m_backend, &CameraBackend::catalogueComplete, this, &CameraTetherService::onCatalogueComplete);
    connect(m_backend, &CameraBackend::filesAdded, this, &CameraTetherService::onFilesAdded);
    connect(m_backend, &CameraBackend::cameraEvent, this, &CameraTetherService::onCameraEvent);
    connect(m_backend, &CameraBackend::downloadFinished, this, &CameraTetherService::onDownloadFinished);
    connect(m_backend, &CameraBackend::deviceError, this, &CameraTetherService::onDeviceError);
}

CameraTetherService::~CameraTetherService()
{
    stopPolling();
    cancelPhysicalShutterRescan();
}

// ---- settings

void CameraTetherService::setConnectionMode(CameraConnectionMode mode)
{
    // Saved before the comparison, so choosing the mode already in use still writes it to the
    // settings.
    CameraSettings::connectionMode.set(mode);
    if (m_connectionMode == mode)
        return;
    m_connectionMode = mode;
    markChanged();
}

void CameraTetherService::setAutoDownloadNewPhotos(bool on)
{
    if (m_autoDownloadNewPhotos == on)
        return;
    m_autoDownloadNewPhotos = on;
    CameraSettings::autoDownloadNewPhotos.set(on);
    markChanged();
}

// ---- start and stop

void CameraTetherService::start()
{
    ServiceCallLog::record(QStringLiteral("CameraTetherService.start"));
    if (m_isConnected || m_didStartBrowser)
        return;
    setSearching(true);
    setStatus(QStringLiteral("Canon USB • membuka koneksi PTP pasif…"));
    // Set before browsing begins, so a callback made from inside startBrowsing already sees the
    // browser as running; the shutter rescan depends on this flag.
    m_didStartBrowser = true;
    m_backend->startBrowsing();
}

void CameraTetherService::stop()
{
    stopPolling();
    cancelPhysicalShutterRescan();
    m_isReleasingSessionForPhysicalShutter = false;
    m_hasEstablishedInitialCatalog = false;
    m_manualFullImportRequested = false;
    if (m_camera) {
        // Also ends a session that is still being opened.
        m_backend->closeSession(m_camera->id);
        // With the camera cleared, a close that is reported later is no longer current and cannot
        // overwrite the stopped state.
        m_camera.reset();
    }
    m_mediaFiles.clear();
    setConnected(false);
    setCatalogReady(false);
    setCatalogCount(0);
    setCanTakePicture(false);
    setCameraName(QStringLiteral("Belum ada kamera"));
    setTransportLabel(QStringLiteral("Belum terdeteksi"));
    setPTP(false);
    // Photos dropped from the queue below keep their owed keys, and this save records them for the
    // next launch.
    persistKnownCameraObjects();
    m_manualScanStartedAt.reset();
    m_pendingDownloadKeys.clear();
    m_pendingDownloadQueue.clear();
    // A download that is still running is not cancelled here. If request 5 was in flight, its
    // completion no longer matches the 0 set below and goes to the branch that only announces the
    // file.
    m_downloadInProgress = false;
    m_downloadRequest = 0;
    setStatus(QStringLiteral("Tether USB dihentikan."));
    setSearching(false);
    if (m_bridge)
        m_bridge->close();
    if (m_didStartBrowser) {
        m_backend->stopBrowsing();
        m_didStartBrowser = false;
    }
}

// ---- browser and session callbacks

bool CameraTetherService::isCanonBody(const QString &name)
{
    return name.contains(QLatin1String("canon"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("eos"), Qt::CaseInsensitive);
}

void CameraTetherService::onDeviceAdded(const CameraDevice &device)
{
    // The first camera only.
    if (m_camera)
        return;
    m_camera = device;
    m_mediaFiles.clear();
    setCameraName(device.name.isEmpty() ? QStringLiteral("Kamera USB") : device.name);
    setTransportLabel(device.usb && !device.mounted ? QStringLiteral("PTP / USB") : QStringLiteral("Mass Storage"));
    // A Canon body is shown as connected without any session, which leaves its shutter free until
    // a scan or an import is asked for. Other cameras are opened at once and become connected in
    // onSessionOpened. The test uses the name set above, including the fallback for a device
    // without one.
    if (isCanonBody(m_cameraName)) {
        setConnected(true);
        setSearching(false);
        setPTP(false);
        setCatalogReady(false);
        setCanTakePicture(true);
        setTransportLabel(QStringLiteral("Canon USB • shutter priority"));
        setStatus(m_cameraName
                  + QStringLiteral(" terdeteksi • sesi USB tertutup • shutter fisik siap. Setelah memotret, tekan "
                                   "Deteksi Ulang untuk mengambil foto baru."));
        return;
    }
    setStatus(QStringLiteral("Membuka koneksi ") + m_cameraName + QStringLiteral("…"));
    m_backend->openSession(device.id);
}

// The camera is cleared along with the catalogue state, so another one can be accepted. The
// identities in m_camerasPastFirstCatalogue are kept, so a body plugged in again during this
// launch does not count as new.
void CameraTetherService::onDeviceRemoved(const QString &deviceId)
{
    if (!isCurrent(deviceId))
        return;
    stopPolling();
    cancelPhysicalShutterRescan();
    m_hasEstablishedInitialCatalog = false;
    m_camera.reset();
    m_mediaFiles.clear();
    m_isReleasingSessionForPhysicalShutter = false;
    // What was still queued cannot come from a camera that is gone: forget it, so the next
    // catalogue that lists it takes it again.
    for (const CameraFile &file : std::as_const(m_pendingDownloadQueue)) {
        const QString key = cameraObjectKey(file);
        m_pendingDownloadKeys.remove(key);
        m_knownCameraObjects.remove(key);
    }
    // The download in flight left the queue when it started, so its key is untouched here and is
    // settled by its own completion.
    m_pendingDownloadQueue.clear();
    setConnected(false);
    setCatalogReady(false);
    setCanTakePicture(false);
    setCameraName(QStringLiteral("Kamera terputus"));
    setStatus(QStringLiteral("Kamera USB terputus."));
}

// The search can end with a camera already found, in which case its status text is kept.
void CameraTetherService::onEnumerationFinished()
{
    setSearching(false);
    if (!m_camera)
        setStatus(QStringLiteral("Tidak ada kamera USB/PTP yang ditemukan."));
}

void CameraTetherService::onSessionOpened(const QString &deviceId, const QString &error)
{
    if (!isCurrent(deviceId)) {
        // A session that was still opening when the camera was let go: give it back at once.
        if (error.isEmpty())
            m_backend->closeSession(deviceId);
        return;
    }
    // A rescan still waiting would ask for a second session on top of this one.
    cancelPhysicalShutterRescan();
    // A failed opening does not mean the camera is gone. It stays connected with its shutter free,
    // and the catalogue counts as ready again if one was read earlier.
    if (!error.isEmpty()) {
        setPTP(false);
        setCatalogReady(m_hasEstablishedInitialCatalog);
        setConnected(true);
        setCanTakePicture(true);
        setSearching(false);
        setStatus(QStringLiteral("Tidak bisa memindai kamera sekarang: ") + error
                  + QStringLiteral(". Shutter fisik diprioritaskan; akan mencoba lagi."));
        m_isReleasingSessionForPhysicalShutter = false;
        // Comes after the setters, because it returns without doing anything unless the camera is
        // connected and PTP is off.
        schedulePhysicalShutterRescan();
        return;
    }
    m_isReleasingSessionForPhysicalShutter = false;
    setStatus(QStringLiteral("Sinkronisasi USB singkat • membaca foto baru…"));
    setConnected(true);
    setPTP(true);
    setCanTakePicture(false);
    setCatalogReady(false);
    // Must come before the delayed scans. It raises the generation that they capture, so scans
    // scheduled earlier would be void at once.
    startPolling();
    scheduleCatalogueScan(800ms);
    scheduleCatalogueScan(2s);
    scheduleCatalogueScan(4s);
}

// The release flag tells a close that this service asked for from one that came unexpectedly. The
// first keeps the camera connected and plans the next check; the second marks it as disconnected.
void CameraTetherService::onSessionClosed(const QString &deviceId, const QString &error)
{
    if (!isCurrent(deviceId))
        return;
    stopPolling();
    if (m_isReleasingSessionForPhysicalShutter) {
        m_isReleasingSessionForPhysicalShutter = false;
        setConnected(true);
        setPTP(false);
        setCatalogReady(m_hasEstablishedInitialCatalog);
        setCanTakePicture(true);
        setSearching(false);
        // A device may come without a name, and the displayed name is then tested instead.
        const bool canon = isCanonBody(m_camera->name.isEmpty() ? m_cameraName : m_camera->name);
        const QString base = canon ? QStringLiteral("EOS R50 siap memotret • sesi USB tertutup. Tekan Deteksi Ulang "
                                                    "setelah memotret untuk mengimpor foto baru.")
                                   : QStringLiteral("Shutter fisik siap • sesi USB dilepas sementara • pemeriksaan "
                                                    "foto baru otomatis setiap 8 detik.");
        const QString suffix = canon ? QStringLiteral(". Cabut-pasang USB bila kontrol kamera belum pulih.")
                                     : QStringLiteral(". Shutter fisik diprioritaskan; akan mencoba ulang pemindaian.");
        setStatus(error.isEmpty() ? base : QStringLiteral("Sesi USB ditutup dengan pesan: ") + error + suffix);
        schedulePhysicalShutterRescan();
        return;
    }
    setConnected(false);
    setCatalogReady(false);
    setCanTakePicture(false);
    setStatus(error.isEmpty() ? QStringLiteral("Sesi kamera ditutup.") : QStringLiteral("Sesi kamera ditutup: ") + error);
}

// Reports the text only; connection, session and queue stay as they are.
void CameraTetherService::onDeviceError(const QString &deviceId, const QString &error)
{
    if (!isCurrent(deviceId) || error.isEmpty())
        return;
    setStatus(QStringLiteral("Kamera: ") + error);
}

// ---- polling

void CameraTetherService::startPolling()
{
    // Stopping first leaves at most one timer, and the generation has to be read after it. From
    // generation 3 this gives 4, which the timer captures; the next stop makes it 5, and a late
    // tick carrying 4 is ignored.
    stopPolling();
    const int generation = m_pollGeneration;
    m_pollTimer = CameraTimers::every(1s, this, [this, generation] {
        if (generation == m_pollGeneration)
            scanCatalog(generation);
    });
}

void CameraTetherService::stopPolling()
{
    // Raised even when no poll timer runs, because the delayed scans depend on the same number.
    ++m_pollGeneration;
    m_generationToken.cancel();
    // A new token is needed, or scans scheduled from now on would be tied to the cancelled one.
    m_generationToken = CancellationToken();
    if (m_pollTimer) {
        m_pollTimer->cancel();
        m_pollTimer.reset();
    }
}

void CameraTetherService::scheduleCatalogueScan(std::chrono::milliseconds delay)
{
    if (!m_camera)
        return;
    const int generation = m_pollGeneration;
    const CancellationToken token = m_generationToken;
    const CancellationToken timer = CameraTimers::after(delay, this, [this, generation] {
        if (generation == m_pollGeneration)
            scanCatalog(generation);
    });
    // Cancelling the generation's token also cancels this timer, so a stopped poll leaves no scan
    // waiting. The generation check inside the callback covers one that fires anyway.
    connect(token.state(), &CancellationState::cancelRequested, timer.state(), [timer] { timer.cancel(); });
}

void CameraTetherService::onCameraEvent(const QString &deviceId)
{
    if (!isCurrent(deviceId) || !m_isPTP)
        return;
    m_lastPTPEventAt = now();
    setStatus(QStringLiteral("PTP event diterima • memeriksa foto baru…"));
    // The event names no file, so the list is compared now and twice more shortly after, in case
    // the new entry is added later than the event.
    scanCatalog(m_pollGeneration);
    scheduleCatalogueScan(350ms);
    scheduleCatalogueScan(1s);
}

// ---- physical shutter

void CameraTetherService::releaseSessionForPhysicalShutter()
{
    // Keeps the session while a download runs or waits, and asks for only one close at a time.
    if (!m_isPTP || !m_camera || m_downloadInProgress || !m_pendingDownloadQueue.isEmpty()
        || m_isReleasingSessionForPhysicalShutter)
        return;
    stopPolling();
    // Set before the close is requested, since onSessionClosed reads it to recognise a deliberate
    // release.
    m_isReleasingSessionForPhysicalShutter = true;
    setStatus(QStringLiteral("Menutup sesi USB agar kontrol EOS R50 kembali ke kamera…"));
    m_backend->closeSession(m_camera->id);
}

void CameraTetherService::cancelPhysicalShutterRescan()
{
    if (m_physicalShutterScanTimer) {
        m_physicalShutterScanTimer->cancel();
        m_physicalShutterScanTimer.reset();
    }
}

// Keeps at most one rescan waiting. For cameras other than Canon bodies this closes the cycle:
// release, 8 seconds, open, catalogue, release.
void CameraTetherService::schedulePhysicalShutterRescan()
{
    cancelPhysicalShutterRescan();
    if (!m_isConnected || !m_camera || m_isPTP || !m_didStartBrowser)
        return;
    // A Canon body gets no timer, so its next session comes only from a request by the user.
    if (isCanonBody(m_camera->name.isEmpty() ? m_cameraName : m_camera->name)) {
        setStatus(QStringLiteral("EOS R50 siap memotret • sesi USB tertutup. Setelah memotret, tekan Deteksi Ulang "
                                 "untuk mengimpor foto baru."));
        setCanTakePicture(true);
        setSearching(false);
        return;
    }
    m_physicalShutterScanTimer = CameraTimers::after(8s, this, [this] {
        // The conditions are tested again because the camera may have gone, or a session may have
        // opened, during the wait.
        if (!m_camera || !m_isConnected || m_isPTP || !m_didStartBrowser)
            return;
        m_physicalShutterScanTimer.reset();
        setCatalogReady(false);
        setSearching(true);
        setCanTakePicture(true);
        setStatus(QStringLiteral("Shutter fisik siap • memeriksa foto baru melalui USB…"));
        m_backend->openSession(m_camera->id);
    });
}

// ---- publishing

void CameraTetherService::setSearching(bool on)
{
    if (m_isSearching == on)
        return;
    m_isSearching = on;
    markChanged();
}

// The field is assigned before the signals, so a slot that reads the service sees the new value.
// connectionChanged goes out at once, while changed waits to be merged with others.
void CameraTetherService::setConnected(bool on)
{
    if (m_isConnected == on)
        return;
    m_isConnected = on;
    markChanged();
    Q_EMIT connectionChanged();
}

void CameraTetherService::setCameraName(const QString &name)
{
    if (m_cameraName == name)
        return;
    m_cameraName = name;
    markChanged();
    Q_EMIT connectionChanged();
}

void CameraTetherService::setStatus(const QString &text)
{
    // Repeated text is neither logged nor announced, which keeps periodic checks from filling the
    // log.
    if (m_status == text)
        return;
    m_status = text;
    TrovaraLogger::shared().log("[Tether]", text);
    markChanged();
    Q_EMIT statusChanged(text);
}

void CameraTetherService::setCanTakePicture(bool on)
{
    if (m_canTakePicture == on)
        return;
    m_canTakePicture = on;
    markChanged();
}

// This flag also works as the mark of an open session: scanNewPhotosNow refuses to start while it
// is on, and the release needs it on.
void CameraTetherService::setPTP(bool on)
{
    if (m_isPTP == on)
        return;
    m_isPTP = on;
    markChanged();
    Q_EMIT connectionChanged();
}

void CameraTetherService::setTransportLabel(const QString &label)
{
    if (m_transportLabel == label)
        return;
    m_transportLabel = label;
    markChanged();
}

// Turned off at the start of each session, unlike m_hasEstablishedInitialCatalog, which lasts
// until a stop or a removal and is used to restore this value after a release.
void CameraTetherService::setCatalogReady(bool on)
{
    if (m_catalogReady == on)
        return;
    m_catalogReady = on;
    markChanged();
}

// The count covers tether photos and not every file on the card. scanCatalog sets it on each pass,
// so an unchanged count must not publish.
void CameraTetherService::setCatalogCount(int count)
{
    if (m_catalogCount == count)
        return;
    m_catalogCount = count;
    markChanged();
}

} // namespace trovara
