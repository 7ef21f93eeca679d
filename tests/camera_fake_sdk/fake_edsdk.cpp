// A stand-in for the camera SDK, built from our own declarations, that the bridge's tests load at
// run time. It keeps one camera list, hands out reference-counted objects, writes downloads through
// its file streams and delivers queued events from EdsGetEvent. The FakeEds_* functions script it.
// Built twice: FAKE_EDSDK_PARTIAL leaves out two required entry points.

#include "core/camera/edsdk_entry_points.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

// Unmangled names with default visibility let these functions be looked up by name once the
// library is loaded, even in a build that hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum class Kind { list, camera, item, stream };

// One type stands behind every EdsRef handed out here, and the entry points cast back to it
// without checking the kind, so callers must pass the right sort of object. A new object holds one
// reference, owned by whoever asked for it.
struct Ref
{
    Kind kind;
    int refs = 1;
    std::string name; // item file name, raw bytes
    uint64_t size = 0;
    bool folder = false;
    int fail = 0; // 1: download fails half way, 2: completion fails
    // Set for streams alone; -1 tells EdsRelease that there is nothing to close, since 0 is a
    // valid descriptor.
    int fd = -1;
};

struct State
{
    int cameraCount = 1;
    std::string description = "Canon EOS R50";
    std::string calls;
    // Raised in make() and lowered when EdsRelease drops the last reference, so a value above zero
    // after a test's clean-up points to a leaked object.
    int live = 0;
    EdsObjectHandler objectHandler = nullptr;
    void *objectContext = nullptr;
    EdsStateHandler stateHandler = nullptr;
    void *stateContext = nullptr;
    // Each queued item carries the single reference it was made with, which EdsGetEvent gives up
    // after delivery.
    std::vector<std::pair<uint32_t, Ref *>> objectEvents;
    std::vector<uint32_t> stateEvents;
    uint32_t lastProperty = 0;
    uint32_t lastPropertyValue = 0;
    // Reads 0xFFFF until EdsSendCommand stores a command.
    uint32_t lastCommand = 0xFFFF;
    EdsResult openResult = 0;
};

State state;

Ref *make(Kind kind)
{
    ++state.live;
    return new Ref{kind};
}

// Joins names with bare commas in call order, as in "EdsInitializeSDK,EdsGetCameraList". Entry
// points that do not call note() leave no trace in the log.
void note(const char *call)
{
    if (!state.calls.empty())
        state.calls += ',';
    state.calls += call;
}

} // namespace

// ---- script

EXPORT void FakeEds_reset()
{
    // Clears script, log, handlers and counters together but frees no objects. Release them first:
    // releasing an older object afterwards would take the live count below zero.
    state = State{};
}
EXPORT void FakeEds_setCameraCount(int count)
{
    state.cameraCount = count;
}
EXPORT void FakeEds_setDescription(const char *bytes)
{
    state.description = bytes;
}
EXPORT void FakeEds_setOpenResult(uint32_t result)
{
    state.openResult = result;
}
EXPORT const char *FakeEds_calls()
{
    // The pointer lasts only until the log next grows or is reset, so copy the text before another
    // recorded call.
    return state.calls.c_str();
}
EXPORT int FakeEds_liveObjects()
{
    return state.live;
}
EXPORT uint32_t FakeEds_lastProperty()
{
    return state.lastProperty;
}
EXPORT uint32_t FakeEds_lastPropertyValue()
{
    return state.lastPropertyValue;
}
EXPORT uint32_t FakeEds_lastCommand()
{
    return state.lastCommand;
}
// The caller owns the returned reference and ends it with EdsRelease.
EXPORT EdsRef FakeEds_makeItem(const char *name, uint64_t size, int folder, int fail)
{
    Ref *item = make(Kind::item);
    item->name = name;
    item->size = size;
    item->folder = folder != 0;
    item->fail = fail;
    return item;
}
EXPORT void FakeEds_queueObjectEvent(uint32_t event, const char *name)
{
    state.objectEvents.emplace_back(event, static_cast<Ref *>(FakeEds_makeItem(name, 4, 0, 0)));
}
EXPORT void FakeEds_queueStateEvent(uint32_t event)
{
    state.stateEvents.push_back(event);
}

// ---- entry points

EXPORT EdsResult EdsInitializeSDK()
{
    note("EdsInitializeSDK");
    return 0;
}
EXPORT EdsResult EdsTerminateSDK()
{
    note("EdsTerminateSDK");
    return 0;
}
EXPORT EdsResult EdsGetCameraList(EdsRef *list)
{
    note("EdsGetCameraList");
    *list = make(Kind::list);
    return 0;
}
EXPORT EdsResult EdsGetChildCount(EdsRef, uint32_t *count)
{
    *count = uint32_t(state.cameraCount);
    return 0;
}
// The index is ignored: each call makes a new camera object, so asking twice for one index gives
// two objects to release.
EXPORT EdsResult EdsGetChildAtIndex(EdsRef, int32_t, EdsRef *child)
{
    *child = make(Kind::camera);
    return 0;
}
EXPORT EdsResult EdsGetDeviceInfo(EdsRef, EdsDeviceInformation *info)
{
    // At most size - 1 bytes are written and the last byte is left alone, so a long description
    // ends properly only in a structure the caller zeroed.
    std::strncpy(info->description, state.description.c_str(), sizeof info->description - 1);
    return 0;
}
EXPORT EdsResult EdsGetDirectoryItemInfo(EdsRef item, EdsItemInformation *info)
{
    const auto *ref = static_cast<Ref *>(item);
    info->size = ref->size;
    info->isFolder = ref->folder ? 1 : 0;
    // Copies the name without a terminator, so this too needs a zeroed structure.
    std::memcpy(info->fileName, ref->name.data(), std::min(ref->name.size(), sizeof info->fileName - 1));
    return 0;
}
EXPORT EdsResult EdsCreateFileStream(const char *path, uint32_t disposition, uint32_t access, EdsRef *stream)
{
    // Checked before the file is touched: other arguments create nothing.
    if (disposition != 1 || access != 2)
        return 0x60;
    // O_EXCL makes an existing file an error, so a download cannot overwrite one.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0x61;
    Ref *ref = make(Kind::stream);
    ref->fd = fd;
    *stream = ref;
    return 0;
}
#ifndef FAKE_EDSDK_PARTIAL
EXPORT EdsResult EdsDownload(EdsRef item, uint64_t size, EdsRef stream)
{
    const auto *ref = static_cast<Ref *>(item);
    // With size 4 and fail 1, two bytes are written before 0x63 is returned, leaving a partial
    // file for the caller to deal with.
    const std::string bytes(size_t(ref->fail == 1 ? size / 2 : size), 'x');
    if (::write(static_cast<Ref *>(stream)->fd, bytes.data(), bytes.size()) < 0)
        return 0x62;
    return ref->fail == 1 ? 0x63 : 0;
}
#endif
EXPORT EdsResult EdsDownloadComplete(EdsRef item)
{
    return static_cast<Ref *>(item)->fail == 2 ? 0x64 : 0;
}
EXPORT EdsResult EdsRelease(EdsRef ref)
{
    auto *object = static_cast<Ref *>(ref);
    if (--object->refs > 0)
        return 0;
    if (object->fd >= 0)
        ::close(object->fd);
    delete object;
    --state.live;
    return 0;
}
EXPORT EdsResult EdsOpenSession(EdsRef)
{
    note("EdsOpenSession");
    return state.openResult;
}
EXPORT EdsResult EdsCloseSession(EdsRef)
{
    note("EdsCloseSession");
    return 0;
}
EXPORT EdsResult EdsSendCommand(EdsRef, uint32_t command, int32_t)
{
    state.lastCommand = command;
    return 0;
}
EXPORT EdsResult EdsSetPropertyData(EdsRef, uint32_t property, int32_t, uint32_t size, const void *data)
{
    state.lastProperty = property;
    // Another size still records the property and succeeds, but keeps the earlier value.
    if (size == sizeof(uint32_t))
        std::memcpy(&state.lastPropertyValue, data, size);
    return 0;
}
EXPORT EdsResult EdsSetObjectEventHandler(EdsRef, uint32_t, EdsObjectHandler handler, void *context)
{
    state.objectHandler = handler;
    state.objectContext = context;
    return 0;
}
EXPORT EdsResult EdsSetPropertyEventHandler(EdsRef, uint32_t, EdsPropertyHandler, void *)
{
    return 0;
}
EXPORT EdsResult EdsSetCameraStateEventHandler(EdsRef, uint32_t, EdsStateHandler handler, void *context)
{
    state.stateHandler = handler;
    state.stateContext = context;
    return 0;
}
EXPORT EdsResult EdsGetEvent()
{
    note("EdsGetEvent");
    // The queue is emptied before delivery, so an object event queued by a handler waits for the
    // next call. Without a handler the event is dropped and its item still released.
    for (const auto &[event, item] : std::exchange(state.objectEvents, {})) {
        if (state.objectHandler)
            state.objectHandler(event, item, state.objectContext);
        EdsRelease(item); // the SDK's own reference; a receiver that keeps the item retains it
    }
    // Taken only now, so a state event queued by an object handler above is delivered in this same
    // call.
    for (const uint32_t event : std::exchange(state.stateEvents, {})) {
        if (state.stateHandler)
            state.stateHandler(event, 0, state.stateContext);
    }
    return 0;
}

#ifndef FAKE_EDSDK_PARTIAL
EXPORT EdsResult EdsRetain(EdsRef ref)
{
    ++static_cast<Ref *>(ref)->refs;
    return 0;
}
#endif
