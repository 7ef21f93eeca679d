/*
 * Loads Canon's EDSDK at run time and drives one camera session through function pointers looked
 * up by symbol name. prepare() leads from loading the library through initialising the SDK to a
 * session with the first listed camera; takePicture() and downloadObjectToFile() then work with
 * that camera and its items. A repeating timer polls the SDK for events, and the static callbacks
 * find the bridge through their context pointer. SDK objects are reference counted, so ownership
 * matters on each exit. close() undoes the steps in reverse order.
 */
#include "core/camera/canon_edsdk_bridge.h"

#include "core/camera/camera_files.h"
#include "core/camera/camera_settings.h"
#include "core/camera/camera_timers.h"
#include "core/common/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <dlfcn.h>

namespace trovara {

using namespace std::chrono_literals;

namespace {

// Records are read from generously padded buffers, so an SDK that fills more than we declare
// cannot write past them.
template<typename Record>
struct Padded
{
    // Must stay the first member, so that bytes written past its end land in the padding.
    Record record;
    char padding[4096];
};

// Reads at most `capacity` bytes, since a full field may lack a terminator. Invalid UTF-8 gives
// nullopt instead of replacement characters, so callers can use a fallback; an empty field gives
// an empty string.
std::optional<QString> strictUtf8(const char *bytes, size_t capacity)
{
    const size_t length = strnlen(bytes, capacity);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

CanonEDSDKBridge &CanonEDSDKBridge::shared()
{
    static auto *bridge = new CanonEDSDKBridge;
    return *bridge;
}

QStringList CanonEDSDKBridge::defaultLocations()
{
    QStringList locations{QStringLiteral("/usr/local/lib/libEDSDK.so"), QStringLiteral("/usr/lib/libEDSDK.so"),
                          QStringLiteral("/usr/lib/x86_64-linux-gnu/libEDSDK.so"),
                          QStringLiteral("/opt/EDSDK/lib/libEDSDK.so")};
    // Beside the program, as a package of ours would install it.
    if (QCoreApplication::instance()) {
        // applicationDirPath() needs an application object; a call made before one exists returns
        // the system paths alone.
        const QString own = QCoreApplication::applicationDirPath();
        locations << own + QStringLiteral("/../lib/trovara/libEDSDK.so") << own + QStringLiteral("/libEDSDK.so");
    }
    return locations;
}

CanonEDSDKBridge::CanonEDSDKBridge(QStringList locations, QObject *parent)
    : QObject(parent)
    , m_locations(std::move(locations))
{
}

CanonEDSDKBridge::~CanonEDSDKBridge()
{
    close();
}

// The path from the settings goes first and is left out when it recurs among the locations, so the
// same file is not tried twice. The comparison is textual. The setting is read on each call, so a
// changed path counts at the next load.
QStringList CanonEDSDKBridge::candidates() const
{
    QStringList out;
    const QString chosen = CameraSettings::edsdkLibraryPath.value().trimmed();
    if (!chosen.isEmpty())
        out << chosen;
    for (const QString &location : m_locations) {
        if (!out.contains(location))
            out << location;
    }
    return out;
}

// Has to accompany each dlclose(), because the pointers would otherwise lead into unloaded code.
// The null values also make the checks before SDK calls work.
void CanonEDSDKBridge::forgetEntryPoints()
{
    m_edsInitialize = nullptr;
    m_edsTerminate = nullptr;
    m_edsGetCameraList = nullptr;
    m_edsGetChildCount = nullptr;
    m_edsGetChildAtIndex = nullptr;
    m_edsGetDeviceInfo = nullptr;
    m_edsGetDirectoryItemInfo = nullptr;
    m_edsCreateFileStream = nullptr;
    m_edsDownload = nullptr;
    m_edsDownloadComplete = nullptr;
    m_edsRelease = nullptr;
    m_edsRetain = nullptr;
    m_edsOpenSession = nullptr;
    m_edsCloseSession = nullptr;
    m_edsSendCommand = nullptr;
    m_edsSetPropertyData = nullptr;
    m_edsSetObjectEventHandler = nullptr;
    m_edsSetPropertyEventHandler = nullptr;
    m_edsSetCameraStateEventHandler = nullptr;
    m_edsGetEvent = nullptr;
}

// Keeps the first candidate that opens and has all required symbols. One that fails is passed over
// and the search goes on, so a broken library at the chosen path does not hide a working one
// further down.
bool CanonEDSDKBridge::loadLibrary()
{
    for (const QString &candidate : candidates()) {
        const QFileInfo info(candidate);
        if (!info.isFile() || !info.isReadable())
            continue;
        m_lastLoadError.clear();
        // RTLD_NOW resolves the library's function references at once, so an unmet dependency
        // fails here and not in the middle of a later call. RTLD_GLOBAL offers its symbols to
        // libraries loaded afterwards.
        void *handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            if (const char *message = dlerror())
                m_lastLoadError = QString::fromLocal8Bit(message);
            continue;
        }
        m_handle = handle;
        // The cast takes the function type from the field itself. dlsym() gives null for an absent
        // symbol, and the list below decides whether that matters.
        const auto find = [handle](auto &field, const char *symbol) {
            field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(handle, symbol));
        };
        find(m_edsInitialize, "EdsInitializeSDK");
        find(m_edsTerminate, "EdsTerminateSDK");
        find(m_edsGetCameraList, "EdsGetCameraList");
        find(m_edsGetChildCount, "EdsGetChildCount");
        find(m_edsGetChildAtIndex, "EdsGetChildAtIndex");
        find(m_edsGetDeviceInfo, "EdsGetDeviceInfo");
        find(m_edsGetDirectoryItemInfo, "EdsGetDirectoryItemInfo");
        find(m_edsCreateFileStream, "EdsCreateFileStream");
        find(m_edsDownload, "EdsDownload");
        find(m_edsDownloadComplete, "EdsDownloadComplete");
        find(m_edsRelease, "EdsRelease");
        find(m_edsRetain, "EdsRetain");
        find(m_edsOpenSession, "EdsOpenSession");
        find(m_edsCloseSession, "EdsCloseSession");
        find(m_edsSendCommand, "EdsSendCommand");
        find(m_edsSetPropertyData, "EdsSetPropertyData");
        find(m_edsSetObjectEventHandler, "EdsSetObjectEventHandler");
        find(m_edsSetPropertyEventHandler, "EdsSetPropertyEventHandler");
        find(m_edsSetCameraStateEventHandler, "EdsSetCameraStateEventHandler");
        find(m_edsGetEvent, "EdsGetEvent");

        // Six entry points are left out because the bridge can work without them: EdsTerminateSDK,
        // EdsGetDeviceInfo, EdsGetEvent and the three event handler setters. Their uses test for
        // null.
        const std::pair<const void *, const char *> required[] = {
            {reinterpret_cast<const void *>(m_edsInitialize), "EdsInitializeSDK"},
            {reinterpret_cast<const void *>(m_edsGetCameraList), "EdsGetCameraList"},
            {reinterpret_cast<const void *>(m_edsGetChildCount), "EdsGetChildCount"},
            {reinterpret_cast<const void *>(m_edsGetChildAtIndex), "EdsGetChildAtIndex"},
            {reinterpret_cast<const void *>(m_edsOpenSession), "EdsOpenSession"},
            {reinterpret_cast<const void *>(m_edsCloseSession), "EdsCloseSession"},
            {reinterpret_cast<const void *>(m_edsRelease), "EdsRelease"},
            {reinterpret_cast<const void *>(m_edsRetain), "EdsRetain"},
            {reinterpret_cast<const void *>(m_edsSendCommand), "EdsSendCommand"},
            {reinterpret_cast<const void *>(m_edsSetPropertyData), "EdsSetPropertyData"},
            {reinterpret_cast<const void *>(m_edsGetDirectoryItemInfo), "EdsGetDirectoryItemInfo"},
            {reinterpret_cast<const void *>(m_edsCreateFileStream), "EdsCreateFileStream"},
            {reinterpret_cast<const void *>(m_edsDownload), "EdsDownload"},
            {reinterpret_cast<const void *>(m_edsDownloadComplete), "EdsDownloadComplete"},
        };
        QStringList missing;
        for (const auto &[entry, symbol] : required) {
            if (!entry)
                missing << QString::fromLatin1(symbol);
        }
        if (missing.isEmpty()) {
            m_isAvailable = true;
            return true;
        }
        m_isAvailable = false;
        m_lastLoadError = QStringLiteral("EDSDK termuat tetapi symbol tidak lengkap: ") + missing.join(QStringLiteral(", "));
        // An incomplete library is unloaded and its pointers dropped before the next candidate, so
        // entry points of two libraries never mix.
        dlclose(handle);
        m_handle = nullptr;
        forgetEntryPoints();
    }
    // The general text is used only if no more precise reason was recorded.
    if (m_lastLoadError.isEmpty())
        m_lastLoadError = QStringLiteral("libEDSDK.so Canon tidak ditemukan. Install EOS Utility/EDSDK Canon terlebih dahulu.");
    return false;
}

bool CanonEDSDKBridge::initialise()
{
    // One initialisation lasts until close() clears the flag, which keeps it paired with a single
    // terminate call.
    if (m_initialized)
        return true;
    if (!loadLibrary() || !m_edsInitialize)
        return false;
    m_lastError = int32_t(m_edsInitialize());
    if (m_lastError != ok)
        return false;
    m_initialized = true;
    return true;
}

// Each stage is skipped when it is already done. After a camera shutdown only m_cameraReady is
// false, so the library and the SDK stay up and just the session is opened anew.
bool CanonEDSDKBridge::prepare()
{
    if (m_cameraReady)
        return true;
    if (!initialise())
        return false;
    return openFirstCameraSession();
}

bool CanonEDSDKBridge::openFirstCameraSession()
{
    if (!m_edsGetCameraList || !m_edsGetChildCount || !m_edsGetChildAtIndex || !m_edsOpenSession || !m_edsRelease)
        return false;
    // A session whose camera shut down is replaced by one with the first camera of a new list.
    if (m_cameraSessionOpen)
        closeSessionOnly();
    // The list and the camera are references to be released here. The list goes on each exit that
    // obtained it; the camera is kept only if its session opens.
    EdsRef list = nullptr;
    m_lastError = int32_t(m_edsGetCameraList(&list));
    if (m_lastError != ok || !list)
        return false;
    uint32_t count = 0;
    m_lastError = int32_t(m_edsGetChildCount(list, &count));
    if (count == 0 || m_lastError != ok) {
        // A count of zero is reported as deviceNotFound even when the call itself succeeded, so
        // the caller does not see a failure with an ok code.
        if (count == 0)
            m_lastError = deviceNotFound;
        m_edsRelease(list);
        return false;
    }
    EdsRef camera = nullptr;
    // With several cameras attached, the one at index 0 is used.
    m_lastError = int32_t(m_edsGetChildAtIndex(list, 0, &camera));
    if (m_lastError != ok || !camera) {
        m_edsRelease(list);
        return false;
    }
    m_cameraName = deviceName(camera).value_or(QStringLiteral("Canon EOS Camera"));
    // The handlers are registered before the session opens, so they are in place for its first
    // events. Each gets this bridge as its context.
    if (m_edsSetObjectEventHandler)
        m_edsSetObjectEventHandler(camera, objectEventAll, &CanonEDSDKBridge::objectEventCallback, this);
    if (m_edsSetPropertyEventHandler)
        m_edsSetPropertyEventHandler(camera, propertyEventAll, &CanonEDSDKBridge::propertyEventCallback, this);
    if (m_edsSetCameraStateEventHandler)
        m_edsSetCameraStateEventHandler(camera, stateEventAll, &CanonEDSDKBridge::stateEventCallback, this);
    m_lastError = int32_t(m_edsOpenSession(camera));
    if (m_lastError == ok) {
        // The members change only after the session has opened. m_cameraRef takes over the camera
        // reference, which closeSessionOnly() releases later.
        m_cameraRef = camera;
        m_cameraSessionOpen = true;
        m_cameraReady = true;
        startEventPump();
        m_edsRelease(list);
        return true;
    }
    // The camera was not stored in m_cameraRef, so its reference has to be dropped here.
    m_edsRelease(camera);
    m_edsRelease(list);
    return false;
}

std::optional<QString> CanonEDSDKBridge::deviceName(EdsRef camera)
{
    if (!m_edsGetDeviceInfo)
        return std::nullopt;
    Padded<EdsDeviceInformation> info{};
    if (m_edsGetDeviceInfo(camera, &info.record) != ok)
        return std::nullopt;
    return strictUtf8(info.record.description, sizeof info.record.description);
}

void CanonEDSDKBridge::startEventPump()
{
    // Stopping first keeps a single timer when the pump is started again.
    stopEventPump();
    if (!m_edsGetEvent)
        return;
    // The first poll comes 150 ms after the session opens. The lambda checks the state again on
    // each turn, and the bridge as context ends the timer with it.
    m_eventTimer = CameraTimers::every(150ms, this, [this] {
        if (m_cameraSessionOpen && m_edsGetEvent)
            m_edsGetEvent();
    });
}

void CanonEDSDKBridge::stopEventPump()
{
    if (m_eventTimer) {
        m_eventTimer->cancel();
        m_eventTimer.reset();
    }
}

// Calls the handler directly, inside the SDK's callback. The object is neither retained nor
// released here, so the handler is answerable for the reference; passing it to
// downloadObjectToFile() uses it up.
EdsResult CanonEDSDKBridge::objectEventCallback(uint32_t event, EdsRef object, void *context)
{
    auto *bridge = static_cast<CanonEDSDKBridge *>(context);
    if (!bridge)
        return 0;
    bridge->m_lastObjectEvent = event;
    if (bridge->onObjectEvent)
        bridge->onObjectEvent(event, object);
    return 0;
}

EdsResult CanonEDSDKBridge::propertyEventCallback(uint32_t, uint32_t, uint32_t, void *)
{
    return 0;
}

EdsResult CanonEDSDKBridge::stateEventCallback(uint32_t event, uint32_t, void *context)
{
    auto *bridge = static_cast<CanonEDSDKBridge *>(context);
    if (!bridge)
        return 0;
    // The handler runs on a later turn of the event loop, so one that closes the bridge does not
    // do so from inside the SDK's callback.
    QMetaObject::invokeMethod(
        bridge,
        [self = QPointer<CanonEDSDKBridge>(bridge), event] {
            if (self && self->onStateEvent)
                self->onStateEvent(event);
        },
        Qt::QueuedConnection);
    // Cleared at once and not in the queued call, so that no new command counts on this camera.
    // m_cameraSessionOpen stays true, which makes the next prepare() close the old session before
    // it opens another.
    if (event == stateEventShutdown || event == stateEventCaptureError)
        bridge->m_cameraReady = false;
    return 0;
}

bool CanonEDSDKBridge::takePicture()
{
    // A shot without a ready camera first goes through the same stages as prepare(), so callers
    // need not prepare beforehand.
    if (!m_cameraReady) {
        if (!initialise())
            return false;
        if (!openFirstCameraSession() || !m_cameraReady)
            return false;
    }
    if (!m_edsSendCommand)
        return false;
    // The save target is set again before each shot. Its result is ignored, so a refused property
    // does not hold back the shutter command.
    if (m_edsSetPropertyData) {
        const uint32_t value = saveToCamera;
        m_edsSetPropertyData(m_cameraRef, saveToPropertyID, 0, sizeof value, &value);
    }
    m_lastError = int32_t(m_edsSendCommand(m_cameraRef, takePictureCommand, 0));
    return m_lastError == ok;
}

bool CanonEDSDKBridge::retainObject(EdsRef object)
{
    if (!object || !m_edsRetain)
        return false;
    return m_edsRetain(object) == ok;
}

void CanonEDSDKBridge::releaseObject(EdsRef object)
{
    if (object && m_edsRelease)
        m_edsRelease(object);
}

// Takes over the caller's reference to `item`: the exits after the null check release it, so a
// caller that needs the item afterwards must retain it first. A folder or an empty item gives
// nullopt while m_lastError can still be ok.
std::optional<QString> CanonEDSDKBridge::downloadObjectToFile(EdsRef item, const QString &directory)
{
    if (!item) {
        m_lastError = -1;
        return std::nullopt;
    }
    if (!m_edsGetDirectoryItemInfo || !m_edsCreateFileStream || !m_edsDownload || !m_edsDownloadComplete
        || !m_edsRelease) {
        if (m_edsRelease)
            m_edsRelease(item);
        m_lastError = -1;
        return std::nullopt;
    }
    Padded<EdsItemInformation> info{};
    m_lastError = int32_t(m_edsGetDirectoryItemInfo(item, &info.record));
    if (m_lastError != ok || info.record.isFolder || info.record.size == 0) {
        m_edsRelease(item);
        return std::nullopt;
    }
    // Used when the camera's name is not valid UTF-8 or safeName() yields nothing; a clock at
    // 1700000000 seconds gives IMG_1700000000.JPG.
    const QString fallback = QStringLiteral("IMG_") + QString::number(now().toSecsSinceEpoch()) + QStringLiteral(".JPG");
    const std::optional<QString> decoded = strictUtf8(info.record.fileName, sizeof info.record.fileName);
    const QString name = decoded ? CameraFiles::safeName(*decoded).value_or(fallback) : fallback;
    QDir().mkpath(directory);
    const QString target = CameraFiles::uniqueDestinationPath(directory, name, QLatin1Char('-'), 9999);
    EdsRef stream = nullptr;
    m_lastError = int32_t(m_edsCreateFileStream(QFile::encodeName(target).constData(), 1, 2, &stream));
    if (m_lastError != ok || !stream) {
        m_edsRelease(item);
        return std::nullopt;
    }
    m_lastError = int32_t(m_edsDownload(item, info.record.size, stream));
    // Kept apart because m_lastError may be overwritten below. The completion call is made even
    // after a failed download, but its code is reported only when the download succeeded, so the
    // first error is the one that stays.
    const bool downloaded = m_lastError == ok;
    const EdsResult completed = m_edsDownloadComplete(item);
    std::optional<QString> result;
    if (downloaded)
        m_lastError = int32_t(completed);
    if (downloaded && completed == ok) {
        // Success also requires that the file is really on disk.
        if (QFileInfo(target).isFile())
            result = target;
    } else {
        // A partial file is removed so that it cannot be taken for a photo. Linux allows this
        // while the stream still holds the file open.
        QFile::remove(target);
    }
    m_edsRelease(stream);
    m_edsRelease(item);
    return result;
}

// Ends the session but leaves the library loaded and the SDK initialised, so another can be opened
// quickly. The pump stops first, and the reference is released only after the session is closed
// with it. A second call finds nothing left to do.
void CanonEDSDKBridge::closeSessionOnly()
{
    stopEventPump();
    if (m_cameraSessionOpen && m_edsCloseSession)
        m_edsCloseSession(m_cameraRef);
    m_cameraSessionOpen = false;
    m_cameraReady = false;
    if (m_cameraRef && m_edsRelease)
        m_edsRelease(m_cameraRef);
    m_cameraRef = nullptr;
}

// The order is binding: the session needs the SDK, and terminating needs the loaded library, so
// unloading comes after both and the pointers are cleared last. A later prepare() starts again
// from the search for the library.
void CanonEDSDKBridge::close()
{
    closeSessionOnly();
    if (m_initialized && m_edsTerminate)
        m_edsTerminate();
    m_initialized = false;
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    forgetEntryPoints();
    m_isAvailable = false;
    m_lastLoadError.clear();
}

} // namespace trovara
