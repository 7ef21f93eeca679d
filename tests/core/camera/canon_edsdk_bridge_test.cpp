/*
 * Runs the bridge to Canon's EDSDK against fake shared libraries, one complete and one lacking
 * entry points. The bridge loads a library by path, from the user's setting or from the list given
 * to its constructor, while the test scripts the fake through a handle of its own: it queues
 * events, makes items and counts calls and live objects. Events reach the bridge's callbacks only
 * when the clock passes a pump interval. The object counts before and after show whether each
 * reference was given back.
 */
#include "manual_clock.h"
#include "test_util.h"

#include "core/camera/camera_settings.h"
#include "core/camera/canon_edsdk_bridge.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace std::chrono_literals;

namespace trovara::test {

namespace {

// Both macros must expand to string literals, since QStringLiteral works on literals at compile
// time.
const QString kFullSdk = QStringLiteral(TROVARA_FAKE_EDSDK);
const QString kPartialSdk = QStringLiteral(TROVARA_FAKE_EDSDK_PARTIAL);

// The fake SDK's script, reached through a handle of the test's own.
struct FakeSdk
{
    // Opening a library that is already loaded yields the same instance, so what is scripted here
    // is what the bridge sees. The handle also keeps the library loaded, which lets the counters
    // be read after the bridge has closed.
    FakeSdk()
        : handle(dlopen(QFile::encodeName(kFullSdk).constData(), RTLD_NOW))
    {
        reset = fn<void (*)()>("FakeEds_reset");
        setCameraCount = fn<void (*)(int)>("FakeEds_setCameraCount");
        calls = fn<const char *(*)()>("FakeEds_calls");
        liveObjects = fn<int (*)()>("FakeEds_liveObjects");
        lastProperty = fn<uint32_t (*)()>("FakeEds_lastProperty");
        lastPropertyValue = fn<uint32_t (*)()>("FakeEds_lastPropertyValue");
        lastCommand = fn<uint32_t (*)()>("FakeEds_lastCommand");
        makeItem = fn<EdsRef (*)(const char *, uint64_t, int, int)>("FakeEds_makeItem");
        queueObjectEvent = fn<void (*)(uint32_t, const char *)>("FakeEds_queueObjectEvent");
        queueStateEvent = fn<void (*)(uint32_t)>("FakeEds_queueStateEvent");
        // Clears whatever an earlier test left in the library's own state.
        reset();
    }
    ~FakeSdk() { dlclose(handle); }
    // dlsym knows nothing of types, so F has to match the exported function's signature exactly; a
    // mismatch compiles and goes wrong at the call.
    template<typename F>
    F fn(const char *name)
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    // The log is a comma-separated list, and whole entries are compared:
    // "EdsOpenSession,EdsCloseSession,EdsOpenSession" gives 2 for EdsOpenSession.
    int count(const char *call) const
    {
        return int(QString::fromUtf8(calls()).split(QLatin1Char(',')).count(QString::fromLatin1(call)));
    }

    void *handle;
    void (*reset)();
    void (*setCameraCount)(int);
    const char *(*calls)();
    int (*liveObjects)();
    uint32_t (*lastProperty)();
    uint32_t (*lastPropertyValue)();
    uint32_t (*lastCommand)();
    EdsRef (*makeItem)(const char *, uint64_t, int, int);
    void (*queueObjectEvent)(uint32_t, const char *);
    void (*queueStateEvent)(uint32_t);
};

} // namespace

class SdkBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.holdSleeps = true;
        // Other tests here store a library path, which would be tried before the paths a test
        // passes in.
        UserDefaults::standard().remove(CameraSettings::edsdkLibraryPath.key());
        ASSERT_NE(sdk.handle, nullptr) << dlerror();
    }
    ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(8, 30), QTimeZone::utc())};
    FakeSdk sdk;
};

TEST_F(SdkBridge, WithoutTheSDKEveryOperationFailsSoftly)
{
    CanonEDSDKBridge bridge({QStringLiteral("/nonexistent/libEDSDK.so")});
    EXPECT_FALSE(bridge.prepare());
    EXPECT_FALSE(bridge.isAvailable());
    EXPECT_EQ(bridge.lastLoadError(),
              QStringLiteral("libEDSDK.so Canon tidak ditemukan. Install EOS Utility/EDSDK Canon terlebih dahulu."));
    EXPECT_FALSE(bridge.takePicture());
    EXPECT_FALSE(bridge.downloadObjectToFile(nullptr, QDir::tempPath()));
    EXPECT_EQ(bridge.lastError(), -1);
    // Closing a bridge that never loaded anything is allowed, and it also clears the load error.
    bridge.close();
    EXPECT_FALSE(bridge.isAvailable());
    EXPECT_TRUE(bridge.lastLoadError().isEmpty());
}

TEST_F(SdkBridge, ALibraryWithoutEveryRequiredEntryPointIsNamedAndPassedOver)
{
    {
        CanonEDSDKBridge bridge({kPartialSdk});
        EXPECT_FALSE(bridge.prepare());
        // Every missing entry point is listed, not just the first one met.
        EXPECT_EQ(bridge.lastLoadError(),
                  QStringLiteral("EDSDK termuat tetapi symbol tidak lengkap: EdsRetain, EdsDownload"));
    }
    // The user's choice is tried first; a complete library after it is used.
    UserDefaults::standard().set(CameraSettings::edsdkLibraryPath.key(), kPartialSdk);
    // The partial library from the setting fails first, then the list supplies the complete one,
    // and the success wipes the error of the failed attempt.
    CanonEDSDKBridge bridge({kFullSdk});
    EXPECT_TRUE(bridge.prepare());
    EXPECT_TRUE(bridge.isAvailable());
    EXPECT_TRUE(bridge.lastLoadError().isEmpty());
    bridge.close();
}

TEST_F(SdkBridge, OpensASessionPumpsEventsAndDownloadsWhatTheCameraAnnounces)
{
    UserDefaults::standard().set(CameraSettings::edsdkLibraryPath.key(), kFullSdk);
    // With an empty list, the stored setting is the only source of a library path.
    CanonEDSDKBridge bridge{QStringList()};
    sdk.setCameraCount(0);
    EXPECT_FALSE(bridge.prepare());
    EXPECT_EQ(bridge.lastError(), CanonEDSDKBridge::deviceNotFound);
    sdk.setCameraCount(1);
    EXPECT_TRUE(bridge.prepare());
    // Still 1 after two calls to prepare(): the attempt without a camera leaves the SDK
    // initialised, and the second one goes on from there.
    EXPECT_EQ(sdk.count("EdsInitializeSDK"), 1);
    EXPECT_EQ(bridge.cameraName(), QStringLiteral("Canon EOS R50"));
    EXPECT_TRUE(bridge.cameraReady());
    // Objects the open session holds by itself; the downloads below must bring the count back to
    // exactly this number.
    const int sessionObjects = sdk.liveObjects();

    QList<EdsRef> kept;
    // The object is used after the callback has returned, so it needs a reference of its own.
    // downloadObjectToFile gives that reference back, which is why the test never releases it.
    bridge.onObjectEvent = [&](uint32_t, EdsRef object) {
        if (bridge.retainObject(object))
            kept.append(object);
    };
    QList<bool> readyWhenStateArrived;
    bridge.onStateEvent = [&](uint32_t) { readyWhenStateArrived.append(bridge.cameraReady()); };
    sdk.queueObjectEvent(0x208, "IMG_0001.JPG");
    // Events are pumped every 150 ms: nothing arrives at 149 ms, and one more millisecond delivers
    // it.
    clock.advance(149ms);
    spin(5);
    EXPECT_TRUE(kept.isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return kept.size() == 1; }));
    EXPECT_EQ(bridge.lastObjectEvent(), 0x208u);

    QTemporaryDir dir;
    // Occupies the plain name and the first numbered one, so the download has to move on to -2.
    for (const char *name : {"IMG_0001.JPG", "IMG_0001-1.JPG"}) {
        QFile file(dir.path() + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(bridge.downloadObjectToFile(kept.first(), dir.path()), dir.path() + QStringLiteral("/IMG_0001-2.JPG"));
    EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/IMG_0001-2.JPG")).size(), 4);
    // The bytes FF FE are not valid UTF-8, so the name is replaced by IMG_ and the current Unix
    // time in seconds. The clock is under the test's control, which makes that name predictable.
    EXPECT_EQ(bridge.downloadObjectToFile(sdk.makeItem("\xff\xfe.JPG", 8, 0, 0), dir.path()),
              dir.path() + QStringLiteral("/IMG_") + QString::number(clock.now().toSecsSinceEpoch()) + QStringLiteral(".JPG"));
    // A download that breaks off leaves nothing behind; a folder is not downloaded.
    EXPECT_FALSE(bridge.downloadObjectToFile(sdk.makeItem("BROKEN.JPG", 100, 0, 1), dir.path()));
    // The last argument selects how the fake fails, and this is a different failure from the one
    // above. The 1 in the third place of the next item marks a folder.
    EXPECT_FALSE(bridge.downloadObjectToFile(sdk.makeItem("DONE.JPG", 100, 0, 2), dir.path()));
    EXPECT_FALSE(bridge.downloadObjectToFile(sdk.makeItem("DCIM", 100, 1, 0), dir.path()));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/BROKEN.JPG")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/DONE.JPG")));
    // Every item was consumed.
    EXPECT_EQ(sdk.liveObjects(), sessionObjects);

    // A capture error makes the camera unusable at once; the callback follows on the main thread.
    sdk.queueStateEvent(CanonEDSDKBridge::stateEventCaptureError);
    clock.advance(150ms);
    // The callback recorded cameraReady() as it ran, so the single false shows the state had
    // changed before the callback was called.
    ASSERT_TRUE(waitUntil([&] { return !readyWhenStateArrived.isEmpty(); }));
    EXPECT_EQ(readyWhenStateArrived, QList<bool>{false});

    // Taking a picture opens a fresh session first and stores the picture on the card.
    EXPECT_TRUE(bridge.takePicture());
    // The session spoiled by the capture error is closed once, and the second open is the one that
    // takes the picture.
    EXPECT_EQ(sdk.count("EdsCloseSession"), 1);
    EXPECT_EQ(sdk.count("EdsOpenSession"), 2);
    EXPECT_EQ(sdk.lastProperty(), CanonEDSDKBridge::saveToPropertyID);
    EXPECT_EQ(sdk.lastPropertyValue(), CanonEDSDKBridge::saveToCamera);
    EXPECT_EQ(sdk.lastCommand(), CanonEDSDKBridge::takePictureCommand);

    bridge.close();
    EXPECT_EQ(sdk.count("EdsTerminateSDK"), 1);
    EXPECT_FALSE(bridge.isAvailable());
    // Zero, not the session's baseline: closing also gives back the objects the session held.
    EXPECT_EQ(sdk.liveObjects(), 0);
    // No event is pumped once closed.
    const int pumped = sdk.count("EdsGetEvent");
    // Long enough for six pump intervals, had the timer been left running.
    clock.advance(1s);
    spin(5);
    EXPECT_EQ(sdk.count("EdsGetEvent"), pumped);
}

} // namespace trovara::test
