// The Drive queue: intake from the source folder, its monitor and the camera, the queue actions,
// and the run that uploads ready items in parallel under the adaptive limit.
#include "core/drive/google_drive_service.h"

#include "core/camera/camera_transport_manager.h"
#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/clock.h"
#include "core/common/endpoints.h"
#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <QCoroTimer>

#include <cmath>

namespace trovara {

namespace {

using namespace std::chrono_literals;

// The monitor queues a file only when two scans agree on it, so a file seen for the first time
// waits at least one such interval before it can be queued.
constexpr auto kScanInterval = 8s;
// Both bounds are in bytes per second and are compared with the smoothed rate, not with a single
// file's rate. 3'145'728 is 3 × 1024 × 1024 and 524'288 is 512 × 1024; a rate between them moves
// the limit neither way.
constexpr double kFastThroughput = 3'145'728;
constexpr double kSlowThroughput = 524'288;
constexpr qsizetype kUploadedFingerprintLimit = 5000;

const QString kNotSignedIn = QStringLiteral("Login ke Google Drive terlebih dahulu.");
const QString kNoDestination = QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu.");
const QString kRetried = QStringLiteral("Upload ulang dimasukkan ke antrean.");

// Used as the error of an upload whose service was destroyed while the upload was suspended; at
// that point no member may be read any more.
QString kServiceGoneText()
{
    return QStringLiteral("Layanan Google Drive sudah tidak tersedia.");
}

// Sixteen hex digits are the first 64 bits of the SHA-256, which keeps fingerprints short while
// different settings still give different text in practice.
QString hexPrefix(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

// The unit separator keeps the three parts apart: without it, path "a" with signature "bc" would
// give the same key as path "ab" with signature "c". An empty destination is a valid part and
// marks an item that has no target folder yet.
QString queueKey(const QString &path, const QString &signature, const QString &destination)
{
    return path + QChar(0x1F) + signature + QChar(0x1F) + destination;
}

// The listing of a folder off the main thread.
QCoro::Task<QList<GoogleDriveScannedFile>> listFolder(QString folder)
{
    // The folder is captured by value, so the work on the pool has its own copy and shares nothing
    // with the main thread.
    auto scan = [folder] { return GoogleDriveFiles::scanSourceFiles(folder); };
    co_return co_await onPool(std::move(scan));
}

} // namespace

// ---------------------------------------------------------------- grading and watermark choice

void GoogleDriveService::setGradingSources(LUTManager *lutManager, WatermarkManager *watermarkManager)
{
    // Both are kept as raw pointers and read again for each upload, so they must outlive their use
    // here. A null pointer makes the upload code fall back to the shared manager.
    m_lutManager = lutManager;
    m_watermarkManager = watermarkManager;
}

void GoogleDriveService::setUploadedPhotoSink(std::function<void(const GoogleDriveUploadedPhoto &)> sink)
{
    // applyDriveQueueResult calls the sink for each newly uploaded and verified file, but not for
    // duplicates or failures. An empty function turns the reporting off.
    m_uploadedPhotoSink = std::move(sink);
}

// No value means "upload without a watermark", either because the extension is not a photo
// extension or because the watermark is switched off for Drive. startQueueUpload asks the same
// question before a run, so its check and the upload itself agree.
std::optional<TrovaraWatermarkSettings> GoogleDriveService::googleDriveWatermarkSettings(const QString &fileName) const
{
    if (!GoogleDriveFiles::photoExtensions().contains(GoogleDriveFiles::lowerExtension(fileName)))
        return std::nullopt;
    const WatermarkManager &manager = m_watermarkManager ? *m_watermarkManager : WatermarkManager::shared();
    if (!manager.settings().enabledForGoogleDrive)
        return std::nullopt;
    return manager.settings();
}

// Extends the plain fingerprint with the look that is applied to the file, so the same source
// under another watermark or grading counts as a different upload. "abc" stays "abc" without a
// look and becomes "abc-gdrive-wm-" plus 16 hex digits with a watermark; grading adds a second
// suffix after it.
QString GoogleDriveService::effectiveFingerprint(const QString &fingerprint,
                                                 const std::optional<TrovaraWatermarkSettings> &watermark,
                                                 const std::optional<QByteArray> &lutData,
                                                 const std::optional<TrovaraCustomLUTSettings> &developSettings)
{
    QString out = fingerprint;
    if (watermark)
        out += QStringLiteral("-gdrive-wm-") + hexPrefix(QJsonDocument(watermark->toJson()).toJson(QJsonDocument::Compact));
    // The cube bytes and the develop settings go into one hash, so a change in either changes the
    // suffix. A cube that is present but empty, with no develop settings, counts as no grading.
    QByteArray grading = lutData.value_or(QByteArray());
    if (developSettings)
        grading += QJsonDocument(developSettings->toJson()).toJson(QJsonDocument::Compact);
    if (!grading.isEmpty())
        out += QStringLiteral("-gdrive-lut-") + hexPrefix(grading);
    return out;
}

// An override is forced into 1 to 6: 0 becomes 1 and 9 becomes 6. Without an override the device
// decides.
int GoogleDriveService::uploadConcurrencyCap() const
{
    return m_capOverride ? std::clamp(*m_capOverride, 1, 6) : deviceDerivedUploadConcurrencyCap();
}

void GoogleDriveService::setUploadConcurrencyCapOverride(std::optional<int> cap)
{
    // The override must be stored first, because uploadConcurrencyCap() reads it. The current
    // limit then restarts at 3 at most: a cap of 6 gives 3, a cap of 2 gives 2, and
    // adaptConcurrency moves it from there.
    m_capOverride = cap;
    m_maximumUploadConcurrency = uploadConcurrencyCap();
    publish(m_currentUploadConcurrencyLimit, std::min(m_maximumUploadConcurrency, 3));
}

// ---------------------------------------------------------------- source folder

// The source folder is a plain path here: there is no sandbox access to restore, only a folder
// that must still exist.
void GoogleDriveService::restoreSourceFolderAccess()
{
    if (m_sourceFolderPath.isEmpty())
        return;
    if (QFileInfo(m_sourceFolderPath).isDir()) {
        m_sourceFolderURL = QUrl::fromLocalFile(GoogleDriveFiles::standardizedPath(m_sourceFolderPath));
        m_sourceScopeIsActive = true;
    } else {
        // The stored path is kept although the folder is not there now, so a later call can find
        // it again, for example once a removable disk is back.
        m_sourceFolderURL.reset();
    }
}

// Restores the folder on demand and then checks the disk on each call, since a folder that was
// valid when chosen can be removed or lose its read permission later.
bool GoogleDriveService::ensureSourceFolderAccess()
{
    if (!m_sourceFolderURL)
        restoreSourceFolderAccess();
    if (!m_sourceFolderURL)
        return false;
    const QFileInfo info(m_sourceFolderURL->toLocalFile());
    return info.isDir() && info.isReadable();
}

// Makes a folder the source, stores it for the next start and begins reading it in the background.
// A bad path changes nothing but the status message.
void GoogleDriveService::chooseSourceFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) {
        setStatusMessage(QStringLiteral("Tidak dapat menyimpan akses folder: folder tidak ditemukan."));
        return;
    }
    // The standardized form is used everywhere from here on. The background reads compare this
    // text with the current folder to learn whether the choice has changed, so both sides need the
    // same spelling.
    const QString folder = GoogleDriveFiles::standardizedPath(info.absoluteFilePath());
    m_sourceFolderURL = QUrl::fromLocalFile(folder);
    m_sourceScopeIsActive = true;
    publish(m_sourceFolderPath, folder);
    // Picking a folder switches camera detection off, both in memory and in the stored settings.
    // The reverse does not hold: turning detection on leaves the folder choice as it is.
    publish(m_isCameraDetectionEnabled, false);
    m_defaults.set(cameraDetectionEnabledKey, false);
    m_defaults.set(sourcePathKey, folder);
    // Signatures seen by the monitor belong to the previous choice. Without them, each file must
    // again be found unchanged by two scans before the monitor queues it.
    m_observedSignatures.clear();
    setStatusMessage(QStringLiteral("Folder sumber dipilih: %1. Foto dan video sedang dibaca di latar belakang dan akan "
                                    "dimasukkan ke antrean.")
                         .arg(QFileInfo(folder).fileName()));
    // This has to follow the assignment of m_sourceFolderURL, because the read drops its result
    // when that URL does not match the folder it was given.
    enqueueSourceFolderContentsInBackground(folder);
    if (m_isAutoUploadEnabled)
        restartMonitor();
}

// Forgets the folder and stops what works on it. Items already in the queue stay there and can
// still be uploaded.
void GoogleDriveService::clearSourceFolderSelection()
{
    setAutoUploadEnabled(false);
    // Cancelling does not stop a listing that is already on the pool; the coroutine sees the
    // cancelled token when it resumes and drops the files.
    for (auto *task : {&m_sourceReadTask, &m_sourceMetricsTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    // A cancelled read returns before it reaches its own reset of this flag, so it is cleared
    // here. Left on, it would make clearQueue refuse from then on.
    publish(m_isReadingSourceFiles, false);
    m_sourceScopeIsActive = false;
    m_sourceFolderURL.reset();
    publish(m_sourceFolderPath, QString());
    publish(m_sourceFileCount, 0);
    publish(m_sourceUploadedCount, 0);
    m_observedSignatures.clear();
    m_defaults.remove(sourceBookmarkKey);
    m_defaults.remove(sourcePathKey);
    setStatusMessage(QStringLiteral("Pilihan folder sumber dihapus dari Trovara. Folder asli di komputer tidak dihapus."));
}

// Lists the folder off the main thread and adds each file not yet queued as a waiting item. A
// newer call replaces an older one: the older coroutine finds its token cancelled and leaves the
// queue and the reading flag to its successor.
void GoogleDriveService::enqueueSourceFolderContentsInBackground(const QString &folder)
{
    if (m_sourceReadTask)
        m_sourceReadTask->cancel();
    publish(m_isReadingSourceFiles, true);
    const CancellationToken token;
    m_sourceReadTask = token;
    // The lambda captures nothing and gets its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the closure object, and that temporary is gone once
    // the coroutine has suspended.
    [](QPointer<GoogleDriveService> self, QString folder, CancellationToken token) -> QCoro::Task<> {
        const QList<GoogleDriveScannedFile> files = co_await listFolder(folder);
        if (!self || token.isCancelled() || !self->m_sourceFolderURL
            || self->m_sourceFolderURL->toLocalFile() != folder)
            co_return;
        self->publish(self->m_sourceFileCount, int(files.size()));
        // The destination is read after the listing, so a target folder picked while the files
        // were being read is already used. It may still be empty.
        const QString destination = self->m_selectedFolderID;
        // Items count as known whatever their status, so a file that has been sent or has failed
        // is not added a second time. A file whose content changed has a new signature, hence a
        // new key, and is added again.
        QSet<QString> known;
        for (const GoogleDriveQueueItem &item : std::as_const(self->m_queue))
            known.insert(queueKey(item.filePath, item.signature, item.destinationFolderID));
        QList<GoogleDriveQueueItem> added;
        for (const GoogleDriveScannedFile &file : files) {
            const QString path = GoogleDriveFiles::standardizedPath(file.url.toLocalFile());
            const QString key = queueKey(path, file.signature, destination);
            // The second lookup catches the same file queued before a destination was chosen. That
            // item gets its destination later through assignQueuedFilesWithoutDestination, so
            // adding the file here too would queue it twice.
            if (known.contains(key) || known.contains(queueKey(path, file.signature, QString())))
                continue;
            known.insert(key);
            const QString fingerprint = GoogleDriveFiles::fingerprint(path, file.signature, destination);
            self->m_pendingFingerprints.insert(fingerprint);
            // Without a destination the item is waiting but not ready: hasReadyItem and the run
            // pass over it until a folder has been assigned.
            added.append(GoogleDriveQueueItem(
                QFileInfo(path).fileName(), path, fingerprint, destination, GoogleDriveQueueItem::waiting,
                destination.isEmpty() ? QStringLiteral("Menunggu folder tujuan Google Drive dipilih.")
                                      : QStringLiteral("Ditemukan di folder sumber. Tekan Mulai Upload untuk mengirim."),
                std::nullopt, file.signature));
        }
        self->m_queue.append(added);
        self->m_changes.mark();
        self->publish(self->m_isReadingSourceFiles, false);
        self->publish(self->m_sourceUploadedCount, 0);
        self->setStatusMessage(
            destination.isEmpty()
                ? QStringLiteral("Pembacaan latar belakang selesai: %1 file foto ditemukan, %2 ditambahkan ke antrean. "
                                 "Pilih folder tujuan Google Drive lalu tekan Mulai Upload.")
                      .arg(files.size())
                      .arg(added.size())
                : QStringLiteral("Pembacaan latar belakang selesai: %1 file foto/video ditemukan, %2 ditambahkan ke "
                                 "antrean. Tekan Mulai Upload untuk memulai.")
                      .arg(files.size())
                      .arg(added.size()));
        // This starts a run only if auto upload is on or an upload has already been started;
        // otherwise the new items wait for the user.
        self->processQueueIfNeeded();
    }(QPointer<GoogleDriveService>(this), folder, token);
}

// Recounts the files in the source folder and how many of them the queue shows as uploaded to the
// selected destination. The work is limited by a 30 second pause per folder, so callers may ask
// freely.
void GoogleDriveService::refreshSourceMetrics()
{
    if (!m_sourceFolderURL || !QFileInfo::exists(m_sourceFolderURL->toLocalFile())) {
        if (m_sourceMetricsTask)
            m_sourceMetricsTask->cancel();
        publish(m_sourceFileCount, 0);
        publish(m_sourceUploadedCount, 0);
        return;
    }
    const QString folder = m_sourceFolderURL->toLocalFile();
    // A refresh at 0 s makes one at 10 s return at once, while one at 30 s scans again. Another
    // folder is scanned without waiting.
    if (folder == m_lastSourceMetricsRefreshPath && m_lastSourceMetricsRefreshAt
        && m_lastSourceMetricsRefreshAt->msecsTo(now()) < 30'000)
        return;
    // The time is noted before the listing starts, so further calls during a slow listing are held
    // back as well.
    m_lastSourceMetricsRefreshPath = folder;
    m_lastSourceMetricsRefreshAt = now();
    if (m_sourceMetricsTask)
        m_sourceMetricsTask->cancel();
    const CancellationToken token;
    m_sourceMetricsTask = token;
    [](QPointer<GoogleDriveService> self, QString folder, CancellationToken token) -> QCoro::Task<> {
        const QList<GoogleDriveScannedFile> files = co_await listFolder(folder);
        if (!self || token.isCancelled() || !self->m_sourceFolderURL
            || self->m_sourceFolderURL->toLocalFile() != folder)
            co_return;
        // Fingerprints are matched instead of paths: a file that changed after its upload has a
        // new signature and no longer counts as uploaded.
        QSet<QString> uploaded;
        for (const GoogleDriveQueueItem &item : std::as_const(self->m_queue)) {
            if (item.status == GoogleDriveQueueItem::succeeded)
                uploaded.insert(item.fingerprint);
        }
        int count = 0;
        for (const GoogleDriveScannedFile &file : files) {
            const QString path = GoogleDriveFiles::standardizedPath(file.url.toLocalFile());
            count += uploaded.contains(GoogleDriveFiles::fingerprint(path, file.signature, self->m_selectedFolderID));
        }
        self->publish(self->m_sourceFileCount, int(files.size()));
        self->publish(self->m_sourceUploadedCount, count);
    }(QPointer<GoogleDriveService>(this), folder, token);
}

// ---------------------------------------------------------------- folder monitor

void GoogleDriveService::restartMonitor()
{
    // The old monitor is stopped first because the pointer to its timer is overwritten below; a
    // timer left running would go on scanning beside the new one.
    stopMonitor();
    if (!m_isAutoUploadEnabled || !m_isConnected || m_selectedFolderID.isEmpty() || !m_sourceFolderURL
        || !ensureSourceFolderAccess())
        return;
    m_scanTimer = new QTimer(this);
    m_scanTimer->setInterval(kScanInterval);
    QObject::connect(m_scanTimer, &QTimer::timeout, this, [this] { scanSourceFolder(); });
    m_scanTimer->start();
    // The first scan does not wait for the timer. For files without a recorded signature it only
    // records one, so they can be queued by the next scan at the earliest.
    scanSourceFolder();
}

QCoro::Task<> GoogleDriveService::scanSourceFolder()
{
    // The timer can fire while a listing is still on the pool. The flag makes such a tick return,
    // so two scans never compare and update the signatures at the same time.
    if (m_isScanning || !m_isAutoUploadEnabled || !m_isConnected || !m_sourceFolderURL || !ensureSourceFolderAccess())
        co_return;
    m_isScanning = true;
    const QString folder = m_sourceFolderURL->toLocalFile();
    QPointer<GoogleDriveService> self(this);
    const QList<GoogleDriveScannedFile> files = co_await listFolder(folder);
    // After the wait the service may be gone, so the guard is tested before any member is touched.
    if (!self)
        co_return;
    if (!m_sourceFolderURL || m_sourceFolderURL->toLocalFile() != folder) {
        // The flag must be cleared on this way out too, or each later scan would return at its
        // first check and monitoring would stand still.
        m_isScanning = false;
        co_return;
    }
    publish(m_sourceFileCount, int(files.size()));
    QSet<QString> seen;
    // The fingerprints are collected once, so each file costs a hash lookup and not a walk through
    // the whole queue.
    QSet<QString> queued;
    for (const GoogleDriveQueueItem &item : std::as_const(m_queue))
        queued.insert(item.fingerprint);
    QList<GoogleDriveQueueItem> added;
    for (const GoogleDriveScannedFile &file : files) {
        const QString path = GoogleDriveFiles::standardizedPath(file.url.toLocalFile());
        seen.insert(path);
        // A file is stable once two scans in a row find the same size and time.
        if (m_observedSignatures.value(path) == file.signature) {
            const QString fingerprint = GoogleDriveFiles::fingerprint(path, file.signature, m_selectedFolderID);
            // Two sets are needed. The pending set covers items that wait or are being uploaded; a
            // finished item has left it but is still listed in the queue, and must not be queued
            // again.
            if (!m_pendingFingerprints.contains(fingerprint) && !queued.contains(fingerprint)) {
                m_pendingFingerprints.insert(fingerprint);
                queued.insert(fingerprint);
                added.append(GoogleDriveQueueItem(QFileInfo(path).fileName(), path, fingerprint, m_selectedFolderID,
                                                  GoogleDriveQueueItem::waiting,
                                                  QStringLiteral("File foto/video stabil dan siap diunggah otomatis."),
                                                  std::nullopt, file.signature));
            }
        }
        // Stored after the comparison, so each scan compares with the one before. A file still
        // being copied may give S1, then S2, then S2 again: the first two scans only record, the
        // third queues it.
        m_observedSignatures.insert(path, file.signature);
    }
    // Files that have vanished are forgotten, so one that returns must prove itself stable again.
    // erase() returns the next entry, which is why the loop header has no step of its own.
    for (auto it = m_observedSignatures.begin(); it != m_observedSignatures.end();) {
        it = seen.contains(it.key()) ? std::next(it) : m_observedSignatures.erase(it);
    }
    if (!added.isEmpty()) {
        m_queue.append(added);
        m_changes.mark();
    }
    // Ready items from earlier also start a run here, not only those this scan added.
    if (!added.isEmpty() || hasReadyItem())
        processQueueIfNeeded();
    m_isScanning = false;
}

// ---------------------------------------------------------------- camera

void GoogleDriveService::enqueueCameraImportIfNeeded(const QUrl &url)
{
    // A photo imported from the camera goes into the queue and is sent without a press on the
    // start button. Photos are ignored silently when detection is off, the extension is not a
    // camera photo type or no signature can be obtained.
    const QString path = GoogleDriveFiles::standardizedPath(url.toLocalFile());
    if (!m_isCameraDetectionEnabled || !GoogleDriveFiles::cameraPhotoExtensions().contains(GoogleDriveFiles::lowerExtension(path)))
        return;
    const auto signature = GoogleDriveFiles::signature(path);
    if (!signature)
        return;
    // The photo is not kept for later in this case, which is why the message asks for a new
    // detection once a folder is chosen.
    if (!m_isConnected || m_selectedFolderID.isEmpty()) {
        setStatusMessage(QStringLiteral("Foto kamera diterima, tetapi belum ada folder tujuan Google Drive. Pilih folder "
                                        "tujuan, lalu lakukan Deteksi Ulang untuk mengimpor kembali."));
        return;
    }
    if (!enqueueForDestination(path, *signature, QStringLiteral("Terdeteksi langsung dari kamera USB.")))
        return;
    refreshSourceMetrics();
    // The run this allows takes every ready item, so files that were waiting for the start button
    // go up together with the camera photo.
    publish(m_isQueueUploadStarted, true);
    processQueueIfNeeded();
}

void GoogleDriveService::startCameraDetection()
{
    // The first call only switches detection on and puts the camera in standby. A scan is
    // requested by later calls, while detection is already on, and only one at a time.
    CameraTransportManager &camera = CameraTransportManager::shared();
    if (m_isCameraDetectionEnabled) {
        if (camera.isOneShotScanning()) {
            setStatusMessage(QStringLiteral("Pemindaian kamera masih berlangsung. Tunggu sampai Trovara melepas koneksi USB."));
            return;
        }
        camera.scanNewMediaNow();
        setStatusMessage(QStringLiteral("Pemindaian satu kali dimulai. Setelah foto diimpor, Trovara melepas USB agar "
                                        "shutter fisik dapat digunakan kembali."));
        return;
    }
    if (!m_isConnected) {
        setStatusMessage(kNotSignedIn);
        return;
    }
    if (m_selectedFolderID.isEmpty()) {
        setStatusMessage(kNoDestination);
        return;
    }
    publish(m_isCameraDetectionEnabled, true);
    m_defaults.set(cameraDetectionEnabledKey, true);
    camera.stopForPhysicalShutterStandby();
    setStatusMessage(QStringLiteral("Deteksi kamera aktif dalam mode standby. Ambil foto dengan shutter fisik, lalu tekan "
                                    "Deteksi Ulang untuk memindai. Pilihan Folder Sumber tetap seperti semula."));
}

// ---------------------------------------------------------------- queue actions

QList<GoogleDriveQueueItem>::iterator GoogleDriveService::findItem(const QUuid &id)
{
    // The iterator is good only until the queue changes, so it must not be held across a co_await.
    // An unknown id gives end(), which callers have to test for.
    return std::find_if(m_queue.begin(), m_queue.end(), [&](const GoogleDriveQueueItem &item) { return item.id == id; });
}

// An item is ready when it is waiting and has a destination. The search in drainQueue uses the
// same test, and the two must stay alike: if this one accepted an item the search passes over, the
// outer loop there would turn without starting anything.
bool GoogleDriveService::hasReadyItem() const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::waiting && !item.destinationFolderID.isEmpty();
    });
}

// Adds one file for the selected folder and tells whether it was added. Callers make sure that a
// folder is selected; a file already pending, or in the queue with any status, is refused.
bool GoogleDriveService::enqueueForDestination(const QString &path, const QString &signature, const QString &detail)
{
    const QString fingerprint = GoogleDriveFiles::fingerprint(path, signature, m_selectedFolderID);
    if (m_pendingFingerprints.contains(fingerprint) || isQueued(fingerprint))
        return false;
    m_pendingFingerprints.insert(fingerprint);
    m_queue.append(GoogleDriveQueueItem(QFileInfo(path).fileName(), path, fingerprint, m_selectedFolderID,
                                        GoogleDriveQueueItem::waiting, detail, std::nullopt, signature));
    m_changes.mark();
    return true;
}

// Finished and failed items count as well, so a failed file comes back through the retry methods
// and not by being added again.
bool GoogleDriveService::isQueued(const QString &fingerprint) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [&](const GoogleDriveQueueItem &item) { return item.fingerprint == fingerprint; });
}

void GoogleDriveService::chooseFilesForManualUpload(const QStringList &paths)
{
    if (!m_isConnected) {
        setStatusMessage(kNotSignedIn);
        return;
    }
    if (m_selectedFolderID.isEmpty()) {
        setStatusMessage(kNoDestination);
        return;
    }
    if (paths.isEmpty())
        return;
    // Unsupported files are dropped without a message as long as one supported file remains.
    QStringList kept;
    for (const QString &path : paths) {
        if (GoogleDriveFiles::supportedMediaExtensions().contains(GoogleDriveFiles::lowerExtension(path)))
            kept.append(path);
    }
    if (kept.isEmpty()) {
        setStatusMessage(QStringLiteral("Tidak ada file foto/video yang didukung dipilih."));
        return;
    }
    int added = 0;
    for (const QString &chosen : std::as_const(kept)) {
        const QString path = GoogleDriveFiles::standardizedPath(QFileInfo(chosen).absoluteFilePath());
        const auto signature = GoogleDriveFiles::signature(path);
        // A file without a signature, or whose signature tells of no bytes, is left out; it does
        // not show up in the count of added files.
        if (!signature || GoogleDriveFiles::expectedSize(*signature) <= 0)
            continue;
        // The bool adds 1 or 0, so a file that is already queued does not raise the number shown
        // to the user.
        added += enqueueForDestination(path, *signature,
                                       QStringLiteral("Ditambahkan ke antrean. Tekan Mulai Upload untuk memulai."));
    }
    m_changes.mark();
    setStatusMessage(added > 0 ? QStringLiteral("%1 file foto/video ditambahkan ke antrean. Tekan Mulai Upload pada kartu "
                                                "Antrean Google Drive untuk memulai.")
                                     .arg(added)
                               : QStringLiteral("Tidak ada file baru yang perlu ditambahkan ke antrean."));
    // If a run is going on this call returns at once, and the run picks the new items up itself as
    // its slots become free.
    processQueueIfNeeded();
}

// Checks everything that would make the whole run pointless before setting the flag that allows
// uploads, so a refusal leaves the started flag unchanged.
void GoogleDriveService::startQueueUpload()
{
    if (!m_isConnected) {
        setStatusMessage(QStringLiteral("Login ke Google Drive terlebih dahulu sebelum memulai upload."));
        return;
    }
    if (m_selectedFolderID.isEmpty()) {
        setStatusMessage(kNoDestination);
        return;
    }
    // This comes before the count and the start: items queued before a destination was chosen
    // would otherwise be waiting but never ready.
    assignQueuedFilesWithoutDestination(m_selectedFolderID);
    const auto waiting = std::count_if(m_queue.cbegin(), m_queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::waiting;
    });
    if (waiting == 0) {
        setStatusMessage(QStringLiteral("Tidak ada file yang menunggu untuk diunggah."));
        return;
    }
    // Photos asking for a PNG watermark whose file is missing would all fail: no run, and why.
    const bool photoLacksWatermark = std::any_of(
        m_queue.cbegin(), m_queue.cend(), [this](const GoogleDriveQueueItem &item) {
            if (item.status != GoogleDriveQueueItem::waiting)
                return false;
            const std::optional<TrovaraWatermarkSettings> watermark = googleDriveWatermarkSettings(item.fileName);
            return watermark && watermark->lacksPNG();
        });
    if (photoLacksWatermark) {
        setStatusMessage(TrovaraWatermarkSettings::missingPNGMessage);
        return;
    }
    publish(m_isQueueUploadStarted, true);
    setStatusMessage(QStringLiteral("Upload antrean dimulai: %1 file disiapkan di background dan dikirim paralel secara "
                                    "adaptif ke Google Drive.")
                         .arg(waiting));
    processQueueIfNeeded();
}

// Gives the selected folder to waiting items that have none. The destination is part of the
// fingerprint, so the fingerprint is made anew, and the pending set has to follow it.
void GoogleDriveService::assignQueuedFilesWithoutDestination(const QString &destinationID)
{
    if (destinationID.isEmpty())
        return;
    bool changedAny = false;
    for (GoogleDriveQueueItem &item : m_queue) {
        if (!item.destinationFolderID.isEmpty() || item.status != GoogleDriveQueueItem::waiting)
            continue;
        // The old fingerprint must leave the set before the item's field is overwritten;
        // afterwards it could no longer be found and would stay behind.
        m_pendingFingerprints.remove(item.fingerprint);
        item.fingerprint = GoogleDriveFiles::fingerprint(item.filePath, item.signature, destinationID);
        item.destinationFolderID = destinationID;
        m_pendingFingerprints.insert(item.fingerprint);
        // An earlier upload changes only the text. The item stays waiting and goes through the
        // normal upload with its duplicate check, because the file may have been removed from
        // Drive since.
        item.detail = m_uploadedFingerprints.contains(item.fingerprint)
                          ? QStringLiteral("Memeriksa keberadaan file di Google Drive sebelum melewati upload.")
                          : QStringLiteral("Menunggu upload ke %1.")
                                .arg(m_selectedFolderName.isEmpty() ? QStringLiteral("folder tujuan") : m_selectedFolderName);
        changedAny = true;
    }
    if (changedAny)
        m_changes.mark();
}

void GoogleDriveService::retryUpload(const QUuid &id)
{
    if (!m_isConnected) {
        setStatusMessage(QStringLiteral("Login ke Google Drive terlebih dahulu sebelum mengulang upload."));
        return;
    }
    const auto it = findItem(id);
    // Only failed items are taken, so a second press on the same item finds it waiting or
    // uploading and does nothing.
    if (it == m_queue.end() || it->status != GoogleDriveQueueItem::failed)
        return;
    if (it->destinationFolderID.isEmpty()) {
        setStatusMessage(QStringLiteral("Folder tujuan untuk file ini tidak tersedia. Pilih folder tujuan lalu tambahkan "
                                        "file kembali."));
        return;
    }
    it->status = GoogleDriveQueueItem::waiting;
    it->detail = kRetried;
    // The failure took the fingerprint out of the pending set, so it goes back in along with the
    // new waiting status.
    m_pendingFingerprints.insert(it->fingerprint);
    m_changes.mark();
    setStatusMessage(QStringLiteral("Upload ulang dijadwalkan: %1.").arg(it->fileName));
    // Auto upload already allows a run by itself; otherwise the started flag has to be set, or
    // processQueueIfNeeded would return at once.
    if (!m_isAutoUploadEnabled)
        publish(m_isQueueUploadStarted, true);
    processQueueIfNeeded();
}

void GoogleDriveService::retryFailedUploads()
{
    if (!m_isConnected) {
        setStatusMessage(QStringLiteral("Login ke Google Drive terlebih dahulu sebelum mengulang upload."));
        return;
    }
    const bool anyFailed = std::any_of(m_queue.cbegin(), m_queue.cend(), [](const GoogleDriveQueueItem &item) {
        return item.status == GoogleDriveQueueItem::failed;
    });
    if (!anyFailed) {
        setStatusMessage(QStringLiteral("Tidak ada file gagal yang perlu diunggah ulang."));
        return;
    }
    int retried = 0;
    for (GoogleDriveQueueItem &item : m_queue) {
        // Failed items without a destination stay failed, since the run would never pick them up.
        // If all failed items are of this kind, the count stays 0 and no run is started.
        if (item.status != GoogleDriveQueueItem::failed || item.destinationFolderID.isEmpty())
            continue;
        item.status = GoogleDriveQueueItem::waiting;
        item.detail = kRetried;
        m_pendingFingerprints.insert(item.fingerprint);
        ++retried;
    }
    if (retried == 0) {
        setStatusMessage(QStringLiteral("Tidak ada file yang dapat diulang."));
        return;
    }
    m_changes.mark();
    setStatusMessage(QStringLiteral("%1 file gagal dimasukkan kembali ke antrean upload.").arg(retried));
    if (!m_isAutoUploadEnabled)
        publish(m_isQueueUploadStarted, true);
    processQueueIfNeeded();
}

void GoogleDriveService::clearQueue()
{
    // A read that is still going would append its files after the clearing, and a run still has
    // items of this queue in flight.
    if (m_processingTask || m_isReadingSourceFiles) {
        setStatusMessage(QStringLiteral("Tunggu upload dan persiapan file selesai sebelum membersihkan antrean."));
        return;
    }
    // With auto upload left on, the next scan would find the stable files in neither the pending
    // set nor the queue and would add them all again.
    setAutoUploadEnabled(false);
    publish(m_isQueueUploadStarted, false);
    // Only the pending set goes with the queue. The fingerprints of uploaded files are kept, so
    // the record of earlier uploads survives.
    m_pendingFingerprints.clear();
    m_queue.clear();
    m_changes.mark();
    setStatusMessage(QStringLiteral("Antrean Google Drive dibersihkan. File di komputer dan Google Drive tidak dihapus."));
    refreshSourceMetrics();
}

// ---------------------------------------------------------------- the run

void GoogleDriveService::processQueueIfNeeded()
{
    // The token in m_processingTask also serves as the lock that allows one run at a time. Calls
    // made during a run are dropped without loss: the run looks for ready items whenever a slot is
    // free, and the check after it catches the rest.
    if ((!m_isAutoUploadEnabled && !m_isQueueUploadStarted) || m_processingTask)
        return;
    const CancellationToken token;
    // Set before the coroutine first suspends, so a second call in the same turn already sees a
    // run and returns.
    m_processingTask = token;
    [](QPointer<GoogleDriveService> self, CancellationToken token) -> QCoro::Task<> {
        // The run is a task of its own: it begins after the caller's turn.
        co_await QCoro::sleepFor(0ms);
        if (!self || token.isCancelled())
            co_return;
        auto draining = self->drainQueue(token);
        co_await std::move(draining);
        // A cancelled run leaves m_processingTask alone, because by now it may hold the token of a
        // newer run.
        if (!self || token.isCancelled())
            co_return;
        // The lock is released before the check below; otherwise the nested call would see a run
        // in progress and return, leaving items that became ready late without one.
        self->m_processingTask.reset();
        self->m_changes.mark();
        if ((self->m_isAutoUploadEnabled || self->m_isQueueUploadStarted) && self->hasReadyItem())
            self->processQueueIfNeeded();
    }(QPointer<GoogleDriveService>(this), token);
}

// Each turn of the outer loop is one pass: get a token, start uploads up to the limit, then apply
// each result and refill the free slots until nothing is running. Items that become ready after
// the last refill are met by the next turn.
QCoro::Task<> GoogleDriveService::drainQueue(CancellationToken cancel)
{
    QPointer<GoogleDriveService> self(this);
    // What was learned about duplicates and checksums lasts for one run only, since files on Drive
    // and on disk can change between runs.
    m_driveDuplicateInventoryByFolder.clear();
    m_driveDuplicateInventoryTasks.clear();
    m_checksumsAhead.clear();

    while (!cancel.isCancelled() && (m_isAutoUploadEnabled || m_isQueueUploadStarted) && hasReadyItem()) {
        const DriveResult<QString> token = co_await validAccessToken();
        if (!self || cancel.isCancelled())
            co_return;
        if (!token) {
            const QString description = token.error().description();
            // Without a token no item can succeed, so all ready ones fail with the same reason.
            // That also leaves nothing ready, so the caller does not start another run at once;
            // the user can retry them.
            for (GoogleDriveQueueItem &item : m_queue) {
                if (item.status != GoogleDriveQueueItem::waiting || item.destinationFolderID.isEmpty())
                    continue;
                item.status = GoogleDriveQueueItem::failed;
                item.detail = description;
                m_pendingFingerprints.remove(item.fingerprint);
            }
            m_changes.mark();
            setStatusMessage(QStringLiteral("Upload Google Drive gagal: ") + description);
            // Leaving by break, not by return, lets the closing steps after the loop still clear
            // the started flag.
            break;
        }

        // The limit is passed as a function, so a change made while uploads are running is seen.
        // The fallback of 1 serves the time after the service is gone.
        BoundedTaskGroup<GoogleDriveUploadBatchResult> group([self] { return self ? self->m_currentUploadConcurrencyLimit : 1; });
        // Items are taken one at a time as slots free up, so one that becomes ready meanwhile joins.
        auto fill = [&] {
            // With a limit of 3 and one upload running, two more start. If the limit falls from 4
            // to 2 while three are running, none is stopped and no new one starts until only one
            // is left.
            while (self && group.running() < std::max(1, m_currentUploadConcurrencyLimit)
                   && (m_isAutoUploadEnabled || m_isQueueUploadStarted)) {
                const auto it = std::find_if(m_queue.begin(), m_queue.end(), [](const GoogleDriveQueueItem &item) {
                    return item.status == GoogleDriveQueueItem::waiting && !item.destinationFolderID.isEmpty();
                });
                if (it == m_queue.end())
                    return;
                // The upload works on a copy, because the queue can grow or be rearranged while it
                // is suspended and the iterator would not survive that.
                const GoogleDriveQueueItem item = *it;
                // The status changes before the next search, or the same item would be found again
                // and uploaded twice.
                it->status = GoogleDriveQueueItem::uploading;
                it->detail = QStringLiteral("Memeriksa duplikat; jika belum ada, upload langsung dimulai…");
                m_changes.mark();
                const QString passToken = *token;
                group.add([self, item, passToken]() -> QCoro::Task<GoogleDriveUploadBatchResult> {
                    if (!self)
                        co_return GoogleDriveUploadBatchResult{item.id, item.fingerprint, item.fileName, kServiceGoneText(),
                                                               0, std::nullopt, false};
                    auto upload = self->processQueuedUpload(item, passToken);
                    co_return co_await std::move(upload);
                }, [item](const QString &description) {
                    // A file whose upload throws fails alone; the queue goes on.
                    return GoogleDriveUploadBatchResult{item.id, item.fingerprint, item.fileName,
                                                        description.isEmpty() ? QStringLiteral("Upload gagal.") : description,
                                                        0, std::nullopt, false};
                });
            }
            // The checksums of the files next in line are read while these go up.
            if (self)
                hashAhead(std::max(1, m_currentUploadConcurrencyLimit));
        };
        fill();
        while (!cancel.isCancelled()) {
            const std::optional<GoogleDriveUploadBatchResult> result = co_await group.next();
            if (!result || !self || cancel.isCancelled())
                break;
            // The result goes in before the refill, since it can change the limit that decides how
            // many uploads may start next.
            applyDriveQueueResult(*result);
            fill();
            setStatusMessage(QStringLiteral("Google Drive • %1 proses aktif • batas adaptif %2")
                                 .arg(group.running())
                                 .arg(m_currentUploadConcurrencyLimit));
        }
        if (!self || cancel.isCancelled())
            co_return;
        // The fingerprints are stored once per pass, not once per file. A cancelled run returns
        // above without this step.
        saveUploadedFingerprints();
        refreshSourceMetrics();
    }
    if (!self)
        co_return;
    m_checksumsAhead.clear();
    refreshUploadMetricsDisplay(false);
    refreshSourceMetrics();
    // A manual start lasts until nothing is ready any more; files added afterwards wait for a new
    // start. With auto upload on, the flag is left as it is.
    if (!m_isAutoUploadEnabled && !hasReadyItem())
        publish(m_isQueueUploadStarted, false);
}

// Uploads one item and reports the outcome as a value, leaving the item's status to
// applyDriveQueueResult. The parameters are taken by value because the coroutine outlives the call
// that made it.
QCoro::Task<GoogleDriveUploadBatchResult> GoogleDriveService::processQueuedUpload(GoogleDriveQueueItem item,
                                                                                  QString accessToken)
{
    QPointer<GoogleDriveService> self(this);
    // The result carries the plain fingerprint, because the pending set and the queue are keyed by
    // it. Having no error message is what marks success.
    GoogleDriveUploadBatchResult result{item.id, item.fingerprint, item.fileName, std::nullopt, 0, std::nullopt, false};
    // The look is read when the upload of this file begins, so a change of settings during a run
    // affects the files that have not started yet.
    const std::optional<TrovaraWatermarkSettings> watermark = googleDriveWatermarkSettings(item.fileName);
    const LUTManager &luts = m_lutManager ? *m_lutManager : LUTManager::shared();
    const std::optional<QByteArray> lutData = luts.activeGoogleDriveData();
    const std::optional<TrovaraCustomLUTSettings> developSettings = luts.activeGoogleDriveDevelopSettings();
    const QString effective = effectiveFingerprint(item.fingerprint, watermark, lutData, developSettings);
    GoogleDriveQueueItem upload = item;
    // The upload goes by the extended fingerprint, so a session begun with one look is not
    // mistaken for the same file with another.
    upload.fingerprint = effective;
    const qint64 expected = GoogleDriveFiles::expectedSize(item.signature);

    // A pass can outlive the token it started with; one that has a minute or less left is renewed.
    const DriveResult<QString> fresh = co_await validAccessToken();
    if (!self) {
        result.errorMessage = kServiceGoneText();
        co_return result;
    }
    // If no fresh token can be had, the upload goes on with the one it was given, and a refusal
    // then shows up as the error of this file.
    if (fresh)
        accessToken = *fresh;

    const auto start = Clock::current().monotonic();
    // The look is applied once: its develop settings, or its cube when it has none.
    const std::optional<QByteArray> cube = developSettings ? std::nullopt : lutData;
    auto uploading = uploadFile(upload, accessToken, watermark, cube, developSettings);
    const DriveResult<UploadOutcome> outcome = co_await std::move(uploading);
    if (!self) {
        result.errorMessage = kServiceGoneText();
        co_return result;
    }
    if (!outcome) {
        result.errorMessage = outcome.error().description();
        co_return result;
    }
    // The clock counts milliseconds, hence the division by 1000, and the floor of 0.001 s prevents
    // a division by zero. The rate uses the source file's size: 8'000'000 bytes in 2 s give
    // 4'000'000 bytes per second. The verification below is not part of the time.
    const double elapsed = std::max(double((Clock::current().monotonic() - start).count()) / 1000.0, 0.001);
    double throughput = expected > 0 ? double(expected) / elapsed : 0;
    if (!std::isfinite(throughput))
        throughput = 0;
    // For a duplicate nothing new was stored, so there is nothing to verify. A new file counts as
    // uploaded only after this check; if it fails, the item fails although the transfer itself
    // went through.
    if (!outcome->isDuplicate) {
        auto verifying = verifyUploadedFile(outcome->fileID, item.destinationFolderID, accessToken);
        const DriveResult<void> verified = co_await std::move(verifying);
        if (!self) {
            result.errorMessage = kServiceGoneText();
            co_return result;
        }
        if (!verified) {
            result.errorMessage = verified.error().description();
            co_return result;
        }
    }
    // Reached only on success. After a failure the session is kept, so a retry can still make use
    // of it, and the stored sessions are written again only if one was really removed.
    if (removeResumableSession(effective))
        persistResumableSessions();
    result.transferBytesPerSecond = throughput;
    result.remoteFileID = outcome->fileID;
    result.isDuplicate = outcome->isDuplicate;
    co_return result;
}

// Turns the outcome of one upload into the item's final status, tells the sink about new files and
// lets the limit adapt. An item no longer in the queue is skipped, but its pending entry and its
// effect on the limit are still handled.
void GoogleDriveService::applyDriveQueueResult(const GoogleDriveUploadBatchResult &result)
{
    const auto it = findItem(result.id);
    if (it != m_queue.end()) {
        if (result.errorMessage) {
            it->status = GoogleDriveQueueItem::failed;
            it->detail = *result.errorMessage;
        } else if (result.isDuplicate) {
            m_uploadedFingerprints.insert(result.fingerprint);
            it->status = GoogleDriveQueueItem::duplicate;
            it->detail = QStringLiteral("Checksum cocok dengan file yang sudah ada di folder Google Drive tujuan. Antrean "
                                        "langsung melanjutkan file berikutnya.");
        } else {
            m_uploadedFingerprints.insert(result.fingerprint);
            it->status = GoogleDriveQueueItem::succeeded;
            it->detail = QStringLiteral("Tersimpan dan diverifikasi di folder Google Drive tujuan.");
            if (m_uploadedPhotoSink) {
                GoogleDriveUploadedPhoto photo;
                photo.fileURL = QUrl::fromLocalFile(it->filePath);
                photo.fileName = it->fileName;
                // Without a file id both links stay empty, and the photo's id below is built from
                // the fingerprint instead.
                if (result.remoteFileID) {
                    const QUrl web = Endpoints::googleDriveWebUrl();
                    photo.remoteURL = withQuery(appendPath(web, QStringLiteral("/uc")),
                                                {{QStringLiteral("export"), QStringLiteral("download")},
                                                 {QStringLiteral("id"), *result.remoteFileID}});
                    photo.previewURL = withQuery(appendPath(web, QStringLiteral("/thumbnail")),
                                                 {{QStringLiteral("id"), *result.remoteFileID},
                                                  {QStringLiteral("sz"), QStringLiteral("w1280")}});
                }
                photo.remoteID = QStringLiteral("gdrive:") + result.remoteFileID.value_or(result.fingerprint);
                const auto folder = std::find_if(m_folders.cbegin(), m_folders.cend(), [&](const GoogleDriveFolder &f) {
                    return f.id == it->destinationFolderID;
                });
                // The name comes from the loaded folder list if the folder is in it, then from the
                // current selection if it is the same folder, and last from a fixed text.
                photo.treeName = folder != m_folders.cend()                     ? folder->name
                                 : m_selectedFolderID == it->destinationFolderID && !m_selectedFolderName.isEmpty()
                                     ? m_selectedFolderName
                                     : QStringLiteral("Google Drive");
                photo.uploadedAt = now();
                m_uploadedPhotoSink(photo);
            }
        }
        m_changes.mark();
    }
    // Removed after success and failure alike. From here on the entry in the queue itself keeps
    // the file from being added again, and a retry puts the fingerprint back.
    m_pendingFingerprints.remove(result.fingerprint);
    adaptConcurrency(result);
}

// Falls quickly on errors and rises slowly on good transfers. Every path leaves the limit at 1 or
// more, so the queue cannot come to a stop through it.
void GoogleDriveAdaptiveLimit::apply(const std::optional<QString> &errorMessage, bool isDuplicate, double bytesPerSecond,
                                     int cap)
{
    if (errorMessage) {
        // The kind of error is read from its text. Rate limiting halves the limit, rounding down:
        // 6 becomes 3, then 1. Any other error takes off one. Both end the current streaks but
        // leave the smoothed rate as it was.
        const bool rateLimited = errorMessage->contains(QLatin1String("429"))
                                 || errorMessage->contains(QLatin1String("rateLimit"), Qt::CaseInsensitive);
        limit = rateLimited ? (limit < 2 ? 1 : limit / 2) : std::max(limit - 1, 1);
        fastTransferSamples = 0;
        slowTransferSamples = 0;
        return;
    }
    // A duplicate transfers no file, so its sample is 0 and is skipped below; it changes neither
    // the average nor the streaks.
    const double sample = isDuplicate ? 0 : bytesPerSecond;
    if (std::isfinite(sample) && sample > 0) {
        // The first sample is taken as it is, later ones weigh 30 percent. An average of 4'000'000
        // and a sample of 1'000'000 give 3'100'000, just under the fast bound, so one slower file
        // is enough here to end a fast streak.
        smoothedUploadThroughput = smoothedUploadThroughput <= 0 ? sample : 0.3 * sample + 0.7 * smoothedUploadThroughput;
        if (smoothedUploadThroughput >= kFastThroughput) {
            slowTransferSamples = 0;
            // Two fast results in a row add one slot and the count starts over, so going from 3 to
            // 5 takes four of them. The cap holds the limit there.
            if (++fastTransferSamples >= 2) {
                limit = std::min(limit + 1, cap);
                fastTransferSamples = 0;
            }
        } else if (smoothedUploadThroughput < kSlowThroughput) {
            fastTransferSamples = 0;
            if (++slowTransferSamples >= 2) {
                limit = std::max(limit - 1, 1);
                slowTransferSamples = 0;
            }
        } else {
            // A rate between the bounds ends both streaks, so two fast results with a middling one
            // between them do not raise the limit.
            fastTransferSamples = 0;
            slowTransferSamples = 0;
        }
    }
    // Applied even when nothing was sampled, because the cap may have been lowered since the last
    // result.
    limit = std::max(1, std::min(limit, cap));
}

void GoogleDriveService::adaptConcurrency(const GoogleDriveUploadBatchResult &result)
{
    // The cap is asked for again on each result, so a change during a run takes effect with the
    // next finished file.
    m_maximumUploadConcurrency = uploadConcurrencyCap();
    // The published limit is copied in first because setUploadConcurrencyCapOverride changes it
    // without touching m_adaptive; otherwise the step would start from an old value.
    m_adaptive.limit = m_currentUploadConcurrencyLimit;
    m_adaptive.apply(result.errorMessage, result.isDuplicate, result.transferBytesPerSecond, m_maximumUploadConcurrency);
    m_smoothedUploadThroughput = m_adaptive.smoothedUploadThroughput;
    publish(m_currentUploadConcurrencyLimit, m_adaptive.limit);
}

void GoogleDriveService::saveUploadedFingerprints()
{
    QStringList list(m_uploadedFingerprints.cbegin(), m_uploadedFingerprints.cend());
    // With 5200 entries, 200 are dropped and 5000 stay. The set in memory is rebuilt from the
    // shortened list, so it holds the same entries as the stored one and neither grows without
    // bound.
    if (list.size() > kUploadedFingerprintLimit) {
        list = list.mid(list.size() - kUploadedFingerprintLimit);
        m_uploadedFingerprints = QSet<QString>(list.cbegin(), list.cend());
    }
    m_defaults.set(uploadedFingerprintsKey, list);
}

} // namespace trovara
