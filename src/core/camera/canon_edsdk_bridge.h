#pragma once

#include "core/camera/edsdk_entry_points.h"
#include "core/common/cancellation_token.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace trovara {

// Reaches the camera maker's SDK without linking against it: the library is looked for at a user
// setting and a few install locations, loaded at run time and its entry points looked up by name.
// Opens a session with the first camera, takes pictures, downloads objects the camera announces and
// pumps the SDK's events every 0.15 s while a session is open. Without the SDK every operation
// fails softly and `lastLoadError` says why. Main thread, except the object handler (see below).
class CanonEDSDKBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr int32_t ok = 0;
    static constexpr int32_t deviceNotFound = 0x80;
    static constexpr uint32_t takePictureCommand = 0;
    static constexpr uint32_t saveToPropertyID = 0x0B;
    static constexpr uint32_t saveToCamera = 1;
    static constexpr uint32_t objectEventAll = 0x200;
    static constexpr uint32_t stateEventAll = 0x300;
    static constexpr uint32_t propertyEventAll = 0x100;
    static constexpr uint32_t stateEventShutdown = 0x301;
    static constexpr uint32_t stateEventCaptureError = 0x305;

    static CanonEDSDKBridge &shared();
    // Where the SDK is looked for after the user's setting, in order.
    static QStringList defaultLocations();

    explicit CanonEDSDKBridge(QStringList locations = defaultLocations(), QObject *parent = nullptr);
    ~CanonEDSDKBridge() override;

    // Loads and initialises the SDK when needed and opens a session with the first camera.
    bool prepare();
    // Makes sure a session is ready, stores pictures on the camera's card and takes one.
    bool takePicture();
    bool retainObject(EdsRef object);
    void releaseObject(EdsRef object);
    // Downloads one directory item into `directory`; consumes one reference of the item in every case.
    std::optional<QString> downloadObjectToFile(EdsRef item, const QString &directory);
    // Ends the session and the event pump; the SDK stays loaded.
    void closeSessionOnly();
    // Ends the session, terminates and unloads the SDK.
    void close();

    bool isAvailable() const { return m_isAvailable; }
    bool cameraReady() const { return m_cameraReady.load(); }
    const QString &cameraName() const { return m_cameraName; }
    int32_t lastError() const { return m_lastError.load(); }
    const QString &lastLoadError() const { return m_lastLoadError; }
    uint32_t lastObjectEvent() const { return m_lastObjectEvent.load(); }

    // Called for every object event, at once, on the thread the SDK calls from. A receiver that keeps
    // the object takes its own reference with retainObject().
    std::function<void(uint32_t event, EdsRef object)> onObjectEvent;
    // Called for every state event, on the main thread.
    std::function<void(uint32_t event)> onStateEvent;

private:
    bool loadLibrary();
    void forgetEntryPoints();
    bool initialise();
    bool openFirstCameraSession();
    std::optional<QString> deviceName(EdsRef camera);
    void startEventPump();
    void stopEventPump();
    QStringList candidates() const;

    static EdsResult objectEventCallback(uint32_t event, EdsRef object, void *context);
    static EdsResult propertyEventCallback(uint32_t event, uint32_t property, uint32_t parameter, void *context);
    static EdsResult stateEventCallback(uint32_t event, uint32_t parameter, void *context);

    QStringList m_locations;
    void *m_handle = nullptr;
    bool m_initialized = false;
    EdsRef m_cameraRef = nullptr;
    bool m_cameraSessionOpen = false;
    std::optional<CancellationToken> m_eventTimer;

    bool m_isAvailable = false;
    std::atomic<bool> m_cameraReady{false};
    QString m_cameraName = QStringLiteral("Canon EOS Camera");
    std::atomic<int32_t> m_lastError{0};
    QString m_lastLoadError;
    std::atomic<uint32_t> m_lastObjectEvent{0};

    EdsInitializeSDKFn m_edsInitialize = nullptr;
    EdsTerminateSDKFn m_edsTerminate = nullptr;
    EdsGetCameraListFn m_edsGetCameraList = nullptr;
    EdsGetChildCountFn m_edsGetChildCount = nullptr;
    EdsGetChildAtIndexFn m_edsGetChildAtIndex = nullptr;
    EdsGetDeviceInfoFn m_edsGetDeviceInfo = nullptr;
    EdsGetDirectoryItemInfoFn m_edsGetDirectoryItemInfo = nullptr;
    EdsCreateFileStreamFn m_edsCreateFileStream = nullptr;
    EdsDownloadFn m_edsDownload = nullptr;
    EdsDownloadCompleteFn m_edsDownloadComplete = nullptr;
    EdsReleaseFn m_edsRelease = nullptr;
    EdsRetainFn m_edsRetain = nullptr;
    EdsOpenSessionFn m_edsOpenSession = nullptr;
    EdsCloseSessionFn m_edsCloseSession = nullptr;
    EdsSendCommandFn m_edsSendCommand = nullptr;
    EdsSetPropertyDataFn m_edsSetPropertyData = nullptr;
    EdsSetObjectEventHandlerFn m_edsSetObjectEventHandler = nullptr;
    EdsSetPropertyEventHandlerFn m_edsSetPropertyEventHandler = nullptr;
    EdsSetCameraStateEventHandlerFn m_edsSetCameraStateEventHandler = nullptr;
    EdsGetEventFn m_edsGetEvent = nullptr;
};

} // namespace trovara
