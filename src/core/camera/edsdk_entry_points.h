#pragma once

// Our own declarations of the camera SDK's C entry points that the bridge looks up at run time, and
// of the two records it reads. Only what the bridge passes and reads is declared; every call returns
// a 32-bit result, 0 meaning success. The fake SDK the tests load is built from this file too.

#include <cstdint>

extern "C" {

typedef void *EdsRef;
typedef uint32_t EdsResult;

typedef EdsResult (*EdsObjectHandler)(uint32_t event, EdsRef object, void *context);
typedef EdsResult (*EdsPropertyHandler)(uint32_t event, uint32_t property, uint32_t parameter, void *context);
typedef EdsResult (*EdsStateHandler)(uint32_t event, uint32_t parameter, void *context);

// The device's information; the bridge reads the description.
struct EdsDeviceInformation
{
    char portName[256];
    char description[256];
    uint32_t subType;
    uint32_t reserved;
};

// A directory item's information; the bridge reads the size, the folder flag and the file name.
struct EdsItemInformation
{
    uint64_t size;
    int32_t isFolder;
    uint32_t groupID;
    uint32_t option;
    char fileName[256];
    uint32_t format;
    uint32_t dateTime;
};

typedef EdsResult (*EdsInitializeSDKFn)();
typedef EdsResult (*EdsTerminateSDKFn)();
typedef EdsResult (*EdsGetCameraListFn)(EdsRef *list);
typedef EdsResult (*EdsGetChildCountFn)(EdsRef list, uint32_t *count);
typedef EdsResult (*EdsGetChildAtIndexFn)(EdsRef list, int32_t index, EdsRef *child);
typedef EdsResult (*EdsGetDeviceInfoFn)(EdsRef camera, EdsDeviceInformation *info);
typedef EdsResult (*EdsGetDirectoryItemInfoFn)(EdsRef item, EdsItemInformation *info);
typedef EdsResult (*EdsCreateFileStreamFn)(const char *path, uint32_t disposition, uint32_t access, EdsRef *stream);
typedef EdsResult (*EdsDownloadFn)(EdsRef item, uint64_t size, EdsRef stream);
typedef EdsResult (*EdsDownloadCompleteFn)(EdsRef item);
typedef EdsResult (*EdsReleaseFn)(EdsRef ref);
typedef EdsResult (*EdsRetainFn)(EdsRef ref);
typedef EdsResult (*EdsOpenSessionFn)(EdsRef camera);
typedef EdsResult (*EdsCloseSessionFn)(EdsRef camera);
typedef EdsResult (*EdsSendCommandFn)(EdsRef camera, uint32_t command, int32_t parameter);
typedef EdsResult (*EdsSetPropertyDataFn)(EdsRef ref, uint32_t property, int32_t parameter, uint32_t size,
                                          const void *data);
typedef EdsResult (*EdsSetObjectEventHandlerFn)(EdsRef camera, uint32_t mask, EdsObjectHandler handler, void *context);
typedef EdsResult (*EdsSetPropertyEventHandlerFn)(EdsRef camera, uint32_t mask, EdsPropertyHandler handler,
                                                  void *context);
typedef EdsResult (*EdsSetCameraStateEventHandlerFn)(EdsRef camera, uint32_t mask, EdsStateHandler handler,
                                                     void *context);
typedef EdsResult (*EdsGetEventFn)();

} // extern "C"
