#pragma once

#include "core/camera/camera_backend.h"
#include "core/camera/camera_connection_mode.h"
#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace trovara {

class CanonEDSDKBridge;

// The USB tether service: finds a camera through its backend, opens a session only to read the
// catalogue and download new photos, then hands the camera back to its own shutter. Every photo it
// writes is announced with "Trovara.tetherPhotoImported" (object: the file's URL). Reports through
// its published flags and one-line status only. One instance. Main thread.
class CameraTetherService : public QObject
{
    Q_OBJECT
public:
    // At most this many known keys, and as many owed ones, are saved (the greatest in string order).
    static constexpr int knownCameraObjectsLimit = 10000;

    static CameraTetherService &shared();

    // A service over its own backend and download folder (tests; the shared one uses the camera library).
    CameraTetherService(CameraBackend *backend, CanonEDSDKBridge *bridge, const QString &downloadDirectory,
                        QObject *parent = nullptr);
    ~CameraTetherService() override;

    // Starts looking for a camera; nothing while a camera is connected or the search already runs.
    void start();
    // Ends tethering: the session is closed, the queue dropped, the count kept.
    void stop();
    // A short session that downloads the photos that are new.
    void scanNewPhotosNow();
    // Downloads every photo on the camera not downloaded since launch.
    void importAllPhotos();

    bool isSearching() const { return m_isSearching; }
    bool isConnected() const { return m_isConnected; }
    const QString &cameraName() const { return m_cameraName; }
    const QString &status() const { return m_status; }
    int downloadedCount() const { return m_downloadedCount; }
    bool canTakePicture() const { return m_canTakePicture; }
    bool isPTP() const { return m_isPTP; }
    const QString &transportLabel() const { return m_transportLabel; }
    bool catalogReady() const { return m_catalogReady; }
    int catalogCount() const { return m_catalogCount; }
    std::optional<QDateTime> lastPTPEventAt() const { return m_lastPTPEventAt; }
    const QString &importedDirectory() const { return m_downloadDirectory; }

    CameraConnectionMode connectionMode() const { return m_connectionMode; }
    void setConnectionMode(CameraConnectionMode mode);
    bool autoDownloadNewPhotos() const { return m_autoDownloadNewPhotos; }
    void setAutoDownloadNewPhotos(bool on);

    // "media:" + name + "|" + size + "|" + creation time in whole seconds (0 without one).
    static QString cameraObjectKey(const CameraFile &file);

    // Keeps a written photo where the next launch finds it (the upload store's list of found
    // photos) and calls `kept` once it is on the disk. Until then the photo stays owed, so a crash
    // in between has it taken from the camera again at the next launch instead of lost. Without a
    // keeper a photo stops being owed once it is written.
    using PhotoKeeper = std::function<void(const QString &path, std::function<void()> kept)>;
    void setPhotoKeeper(PhotoKeeper keeper) { m_photoKeeper = std::move(keeper); }

Q_SIGNALS:
    // Any published value changed; coalesced to once per event-loop turn.
    void changed();
    // `isConnected`, `cameraName` or `isPTP` changed; emitted at once.
    void connectionChanged();
    void downloadedCountChanged(int count);
    void statusChanged(const QString &status);

private:
    // Backend callbacks.
    void onDeviceAdded(const CameraDevice &device);
    void onDeviceRemoved(const QString &deviceId);
    void onEnumerationFinished();
    void onSessionOpened(const QString &deviceId, const QString &error);
    void onSessionClosed(const QString &deviceId, const QString &error);
    void onCatalogueComplete(const QString &deviceId, const QList<CameraFile> &files);
    void onFilesAdded(const QString &deviceId, const QList<CameraFile> &files);
    void onCameraEvent(const QString &deviceId);
    void onDownloadFinished(quint64 requestId, const QString &deviceId, const CameraFile &file,
                            const QString &writtenPath, const QString &error);
    void onDeviceError(const QString &deviceId, const QString &error);

    bool isCurrent(const QString &deviceId) const { return m_camera && m_camera->id == deviceId; }
    static bool isCanonBody(const QString &name);
    QList<CameraFile> photoFiles() const;

    // Session and polling.
    void startPolling();
    void stopPolling();
    void scheduleCatalogueScan(std::chrono::milliseconds delay);
    void scanCatalog(int generation);
    void releaseSessionForPhysicalShutter();
    void schedulePhysicalShutterRescan();
    void cancelPhysicalShutterRescan();

    // Downloads.
    void enqueueDownloads(const QList<CameraFile> &files);
    void downloadNext();
    void persistKnownCameraObjects();
    void photoKept(const QString &key);

    // Setters that publish.
    void setSearching(bool on);
    void setConnected(bool on);
    void setCameraName(const QString &name);
    void setStatus(const QString &text);
    void setCanTakePicture(bool on);
    void setPTP(bool on);
    void setTransportLabel(const QString &label);
    void setCatalogReady(bool on);
    void setCatalogCount(int count);
    void markChanged() { m_coalescer.mark(); }

    CameraBackend *m_backend;
    CanonEDSDKBridge *m_bridge;
    ChangeCoalescer m_coalescer;

    bool m_isSearching = false;
    bool m_isConnected = false;
    QString m_cameraName = QStringLiteral("Belum ada kamera");
    QString m_status = QStringLiteral("Hubungkan kamera melalui USB.");
    int m_downloadedCount = 0;
    bool m_canTakePicture = false;
    bool m_isPTP = false;
    CameraConnectionMode m_connectionMode = CameraConnectionMode::automatic;
    QString m_transportLabel = QStringLiteral("Belum terdeteksi");
    bool m_catalogReady = false;
    int m_catalogCount = 0;
    std::optional<QDateTime> m_lastPTPEventAt;
    bool m_autoDownloadNewPhotos = true;

    std::optional<CameraDevice> m_camera;
    QList<CameraFile> m_mediaFiles;
    bool m_didStartBrowser = false;
    std::optional<CancellationToken> m_physicalShutterScanTimer;
    bool m_isReleasingSessionForPhysicalShutter = false;
    std::optional<CancellationToken> m_pollTimer;
    int m_pollGeneration = 0;
    // Scans scheduled for later share one token per generation, so stopping the poll voids them.
    CancellationToken m_generationToken;

    QString m_downloadDirectory;
    QSet<QString> m_knownCameraObjects;
    // Taken for download and not written yet, in this launch or an earlier one. Saved apart from
    // the known keys, which leave them out: a known photo is never taken again.
    QSet<QString> m_owedCameraObjects;
    bool m_hasEstablishedInitialCatalog = false;
    // Cameras whose first catalogue of this launch was read: the 5-minute rule is theirs only once.
    QSet<QString> m_camerasPastFirstCatalogue;
    bool m_lastCatalogueWasBlank = false;
    std::optional<QDateTime> m_manualScanStartedAt;
    bool m_manualFullImportRequested = false;
    QSet<QString> m_pendingDownloadKeys;
    QSet<QString> m_downloadedKeys;
    QList<CameraFile> m_pendingDownloadQueue;
    bool m_downloadInProgress = false;
    // The download in flight; a completion of another one (from before a stop) only announces its file.
    quint64 m_downloadRequest = 0;
    quint64 m_lastDownloadRequest = 0;
    QString m_downloadFileName;
    QString m_downloadKey;
    PhotoKeeper m_photoKeeper;
};

} // namespace trovara
