// The tether service's catalogue comparisons, download queue and the tether notification.

#include "core/camera/camera_settings.h"
#include "core/camera/camera_tether_service.h"

#include "core/camera/camera_files.h"
#include "core/common/clock.h"
#include "core/common/notification_hub.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace trovara {

using namespace std::chrono_literals;

// The key holds neither the path nor the device, so two files with the same name, size and time
// count as one photo, even on different cameras. A file IMG_0001.JPG of 5000 bytes without a
// creation time gives "media:IMG_0001.JPG|5000|0". Keys are saved in the settings, so a change to
// this format would make every saved key stop matching.
QString CameraTetherService::cameraObjectKey(const CameraFile &file)
{
    return QStringLiteral("media:") + file.name + QLatin1Char('|') + QString::number(file.size) + QLatin1Char('|')
        + QString::number(file.creationTime.value_or(0));
}

QList<CameraFile> CameraTetherService::photoFiles() const
{
    QList<CameraFile> photos;
    for (const CameraFile &file : m_mediaFiles) {
        if (CameraFiles::isTetherPhoto(file.name))
            photos.append(file);
    }
    return photos;
}

namespace {

// The greatest `limit` keys, in string order.
QStringList boundedKeys(QStringList keys, int limit)
{
    // Sorting first decides which keys survive. With a limit of 3, the keys d, a, c, b become a,
    // b, c, d and mid(1) keeps b, c, d.
    std::sort(keys.begin(), keys.end());
    if (keys.size() > limit)
        keys = keys.mid(keys.size() - limit);
    return keys;
}

} // namespace

// In memory a key can be both known and owed, but it is saved as owed only. After a restart it is
// therefore not known, and the first catalogue can take the photo again. The limit applies to the
// saved lists and leaves the sets in memory whole.
void CameraTetherService::persistKnownCameraObjects()
{
    QStringList known;
    known.reserve(m_knownCameraObjects.size());
    for (const QString &key : std::as_const(m_knownCameraObjects)) {
        if (!m_owedCameraObjects.contains(key))
            known.append(key);
    }
    CameraSettings::knownCameraObjects.set(boundedKeys(std::move(known), knownCameraObjectsLimit));
    CameraSettings::owedCameraObjects.set(
        boundedKeys(QStringList(m_owedCameraObjects.begin(), m_owedCameraObjects.end()), knownCameraObjectsLimit));
}

// Runs when the keeper reports a photo as stored. A repeated call finds no owed key and writes
// nothing.
void CameraTetherService::photoKept(const QString &key)
{
    if (m_owedCameraObjects.remove(key))
        persistKnownCameraObjects();
}

// Decides what to take from a full listing and then settles the session: for a PTP camera it
// either queues downloads, which release the session once the queue is empty, or releases it
// directly.
void CameraTetherService::onCatalogueComplete(const QString &deviceId, const QList<CameraFile> &files)
{
    if (!isCurrent(deviceId))
        return;
    m_mediaFiles = files;
    const CameraDevice device = *m_camera;
    // A mounted device is treated as a plain disk even when it is on USB.
    const bool ptpDevice = device.usb && !device.mounted;
    const QList<CameraFile> photos = photoFiles();
    QList<CameraFile> fresh;
    // The 5-minute window keeps an old card from flooding the queue. It is applied to a body's first
    // catalogue of the launch and to a card none of whose photos was seen before (another card, or
    // another body that gives no serial number), so photos shot between two scans of a known card
    // are never skipped.
    const bool firstForCamera = !m_hasEstablishedInitialCatalog && !m_camerasPastFirstCatalogue.contains(device.identity);
    // A card that was blank at this body's last catalogue is known too: what is on it now was shot since.
    const bool blankBefore = m_hasEstablishedInitialCatalog && m_lastCatalogueWasBlank;
    // With no photos none_of is true, so an empty card goes to the window branch, where the loop
    // has nothing to do but the body is still marked as past its first catalogue.
    const bool unseenCard = !blankBefore && std::none_of(photos.cbegin(), photos.cend(), [this](const CameraFile &photo) {
        return m_knownCameraObjects.contains(cameraObjectKey(photo));
    });
    // Must stay below blankBefore, which needs the value left by the previous catalogue.
    m_lastCatalogueWasBlank = photos.isEmpty();
    if (!firstForCamera && !unseenCard) {
        for (const CameraFile &photo : photos) {
            const QString key = cameraObjectKey(photo);
            if (m_knownCameraObjects.contains(key))
                continue;
            // Inserting inside the loop also drops a second entry with the same key.
            m_knownCameraObjects.insert(key);
            fresh.append(photo);
        }
    } else {
        // The copy is needed because the loop adds to the live set, while the test has to be made
        // against what was known before this catalogue.
        const QSet<QString> knownBefore = m_knownCameraObjects;
        // Seconds since the epoch. A scan started at 1700000000 gives 1699999700: a photo from
        // exactly that second is recent, one from a second earlier is not. Without a manual scan
        // the current time is the base. A photo with no creation time is never recent.
        const qint64 threshold = m_manualScanStartedAt.value_or(now()).toSecsSinceEpoch() - 300;
        for (const CameraFile &photo : photos) {
            const QString key = cameraObjectKey(photo);
            // A photo owed since an earlier launch is taken whatever its age.
            const bool recent = photo.creationTime && *photo.creationTime >= threshold;
            if (m_autoDownloadNewPhotos && !knownBefore.contains(key) && (recent || m_owedCameraObjects.contains(key)))
                fresh.append(photo);
            m_knownCameraObjects.insert(key);
        }
        m_camerasPastFirstCatalogue.insert(device.identity);
    }
    m_hasEstablishedInitialCatalog = true;
    persistKnownCameraObjects();
    setCatalogReady(true);
    setCatalogCount(int(photos.size()));
    // Voids the timers begun when the session opened. Scans scheduled after this point belong to
    // the new generation.
    stopPolling();

    setConnected(true);
    setSearching(false);
    setPTP(ptpDevice);
    setTransportLabel(ptpDevice ? QStringLiteral("PTP / USB") : QStringLiteral("Mass Storage"));
    setCameraName(device.name.isEmpty() ? QStringLiteral("Kamera USB") : device.name);
    setCanTakePicture(false);
    // Nothing is downloaded from a mounted device, even if a full import was asked for.
    if (!ptpDevice) {
        setStatus(QStringLiteral("Mass Storage terdeteksi • ubah USB Connection kamera ke PTP/EOS Utility."));
        return;
    }
    // A full import ignores the known keys and takes precedence over the new photos, which are
    // part of the same list. The flag is cleared first so that it serves one catalogue only.
    if (m_manualFullImportRequested) {
        m_manualFullImportRequested = false;
        setStatus(QStringLiteral("Import manual: mengambil ") + QString::number(photos.size())
                  + QStringLiteral(" foto dari kamera…"));
        enqueueDownloads(photos);
    } else if (m_autoDownloadNewPhotos && !fresh.isEmpty()) {
        setStatus(QStringLiteral("Foto baru terdeteksi • mengunduh ") + QString::number(fresh.size())
                  + QStringLiteral(" file…"));
        enqueueDownloads(fresh);
    } else {
        setStatus(QStringLiteral("Katalog diperiksa: ") + QString::number(photos.size())
                  + QStringLiteral(" foto • melepaskan USB agar shutter fisik aktif…"));
        releaseSessionForPhysicalShutter();
    }
}

// Compares the list already in memory and does not ask the camera for a new one. A call from an
// earlier generation, or one made before the catalogue is complete, does nothing.
void CameraTetherService::scanCatalog(int generation)
{
    if (!m_isPTP || !m_catalogReady || !m_hasEstablishedInitialCatalog || !m_camera || generation != m_pollGeneration)
        return;
    const QList<CameraFile> photos = photoFiles();
    setCatalogCount(int(photos.size()));
    QList<CameraFile> collected;
    for (const CameraFile &photo : photos) {
        const QString key = cameraObjectKey(photo);
        if (m_knownCameraObjects.contains(key) || m_pendingDownloadKeys.contains(key) || m_downloadedKeys.contains(key))
            continue;
        // The key becomes known even with automatic download off, so turning it on later does not
        // fetch photos that were already seen.
        m_knownCameraObjects.insert(key);
        if (m_autoDownloadNewPhotos)
            collected.append(photo);
    }
    if (!collected.isEmpty())
        enqueueDownloads(collected);
}

void CameraTetherService::onFilesAdded(const QString &deviceId, const QList<CameraFile> &files)
{
    if (!isCurrent(deviceId))
        return;
    for (const CameraFile &file : files) {
        // The list is matched by path, unlike the download check below, which uses the key.
        const bool listed = std::any_of(m_mediaFiles.cbegin(), m_mediaFiles.cend(),
                                        [&](const CameraFile &other) { return other.path == file.path; });
        if (!listed)
            m_mediaFiles.append(file);
    }
    // A file that arrives before the catalogue is ready is listed but not marked known, so the
    // catalogue comparison can still take it.
    if (!m_autoDownloadNewPhotos || !m_isPTP || !m_catalogReady || !m_hasEstablishedInitialCatalog)
        return;
    QList<CameraFile> fresh;
    for (const CameraFile &file : files) {
        if (!CameraFiles::isTetherPhoto(file.name))
            continue;
        const QString key = cameraObjectKey(file);
        if (m_knownCameraObjects.contains(key))
            continue;
        m_knownCameraObjects.insert(key);
        fresh.append(file);
    }
    if (!fresh.isEmpty())
        enqueueDownloads(fresh);
}

// The owed keys are saved before the first download starts, so a crash during it leaves a record.
// downloadNext is called even when nothing was added, because that is what releases the session.
void CameraTetherService::enqueueDownloads(const QList<CameraFile> &files)
{
    for (const CameraFile &file : files) {
        const QString key = cameraObjectKey(file);
        if (m_pendingDownloadKeys.contains(key) || m_downloadedKeys.contains(key))
            continue;
        m_pendingDownloadKeys.insert(key);
        m_pendingDownloadQueue.append(file);
        m_owedCameraObjects.insert(key);
    }
    persistKnownCameraObjects();
    downloadNext();
}

// Runs one download at a time; onDownloadFinished calls it again for the next.
void CameraTetherService::downloadNext()
{
    if (m_downloadInProgress)
        return;
    if (m_pendingDownloadQueue.isEmpty() || !m_camera) {
        // The release waits for the next event-loop turn and checks the queue again there, so
        // files queued in the meantime keep the session open.
        QTimer::singleShot(0, this, [this] {
            if (m_isPTP)
                releaseSessionForPhysicalShutter();
        });
        return;
    }
    const CameraFile file = m_pendingDownloadQueue.takeFirst();
    m_downloadKey = cameraObjectKey(file);
    m_downloadFileName = CameraFiles::downloadName(file.name);
    const QString destination =
        CameraFiles::uniqueDestinationPath(m_downloadDirectory, m_downloadFileName, QLatin1Char('-'), 9999);
    m_downloadInProgress = true;
    // The counter is raised before use, so the first request is 1 and 0 can mean that none is in
    // flight.
    m_downloadRequest = ++m_lastDownloadRequest;
    setStatus(QStringLiteral("Mengambil ") + m_downloadFileName + QStringLiteral(" dari kamera…"));
    m_backend->download(m_downloadRequest, m_camera->id, file, m_downloadDirectory,
                        QFileInfo(destination).fileName());
}

void CameraTetherService::onDownloadFinished(quint64 requestId, const QString &, const CameraFile &file,
                                             const QString &writtenPath, const QString &error)
{
    // A missing error is not enough: the backend must also give a path, and a file must exist
    // there.
    const bool written = error.isEmpty() && !writtenPath.isEmpty() && QFileInfo(writtenPath).isFile();
    const auto announce = [this, &file, &writtenPath] {
        // The key comes from the file in the signal, because m_downloadKey may already belong to a
        // newer request when a late completion arrives.
        const QString key = cameraObjectKey(file);
        m_downloadedKeys.insert(key);
        // The keeper may answer after this service is destroyed, hence the guarded pointer.
        if (m_photoKeeper)
            m_photoKeeper(writtenPath, [self = QPointer<CameraTetherService>(this), key] {
                if (self)
                    self->photoKept(key);
            });
        else
            m_owedCameraObjects.remove(key);
        persistKnownCameraObjects();
        ++m_downloadedCount;
        markChanged();
        Q_EMIT downloadedCountChanged(m_downloadedCount);
        NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(writtenPath));
    };
    if (requestId != m_downloadRequest || !m_downloadInProgress) {
        // Asked for before a stop: a complete file is still announced, so nothing is left behind unqueued.
        if (written)
            announce();
        return;
    }
    const QString key = m_downloadKey;
    const QString fileName = m_downloadFileName;
    // Cleared before downloadNext is called, which would otherwise return at once and stall the
    // queue.
    m_downloadInProgress = false;
    m_downloadRequest = 0;
    m_pendingDownloadKeys.remove(key);
    if (!error.isEmpty()) {
        // Once forgotten, the key can be taken again by a later comparison. It also stays owed,
        // which covers a quit before that happens.
        m_knownCameraObjects.remove(key);
        setStatus(QStringLiteral("Gagal mengambil ") + fileName + QStringLiteral(": ") + error
                  + QStringLiteral(" • akan dicoba lagi."));
        scheduleCatalogueScan(1500ms);
        downloadNext();
        return;
    }
    if (!written) {
        m_knownCameraObjects.remove(key);
        setStatus(QStringLiteral("Foto diterima dari kamera, tetapi file hasil download belum ditemukan • akan dicoba "
                                 "lagi."));
        scheduleCatalogueScan(1s);
    } else {
        announce();
        setStatus(QStringLiteral("Foto masuk queue: ") + QFileInfo(writtenPath).fileName());
    }
    downloadNext();
}

// Only opens the session and returns; onSessionOpened and onCatalogueComplete do the rest. It
// needs a closed session and an empty queue, so two reads cannot overlap.
void CameraTetherService::scanNewPhotosNow()
{
    if (!m_camera) {
        setStatus(QStringLiteral("Kamera belum terdeteksi. Periksa kabel USB lalu tekan Deteksi Kamera."));
        return;
    }
    if (m_isPTP || m_isReleasingSessionForPhysicalShutter || m_downloadInProgress || !m_pendingDownloadQueue.isEmpty()) {
        setStatus(QStringLiteral("Kamera sedang membaca atau mengunduh foto. Tunggu sampai shutter siap kembali."));
        return;
    }
    cancelPhysicalShutterRescan();
    m_manualFullImportRequested = false;
    // The window counts back from the request, so a slow opening does not make a photo too old.
    m_manualScanStartedAt = now();
    setSearching(true);
    setCanTakePicture(false);
    setCatalogReady(false);
    setStatus(QStringLiteral("Memeriksa foto baru sebentar • kontrol kamera akan dipulihkan setelah pemindaian."));
    m_backend->openSession(m_camera->id);
}

// With a session open the files already listed are queued at once. Otherwise a flag is left for
// onCatalogueComplete, which queues the full list when it arrives.
void CameraTetherService::importAllPhotos()
{
    if (!m_camera) {
        setStatus(QStringLiteral("Kamera belum terhubung."));
        return;
    }
    if (m_isPTP) {
        const QList<CameraFile> photos = photoFiles();
        if (!photos.isEmpty()) {
            setStatus(QStringLiteral("Mengambil ") + QString::number(photos.size())
                      + QStringLiteral(" foto dari kamera…"));
            enqueueDownloads(photos);
        } else {
            setStatus(QStringLiteral("Tidak ada foto JPEG yang tersedia di kamera."));
            releaseSessionForPhysicalShutter();
        }
        return;
    }
    // A second request while the first is waiting must not open another session.
    if (m_manualFullImportRequested)
        return;
    cancelPhysicalShutterRescan();
    m_manualFullImportRequested = true;
    setStatus(QStringLiteral("Membuka koneksi USB sementara untuk membaca semua foto…"));
    m_backend->openSession(m_camera->id);
}

} // namespace trovara
