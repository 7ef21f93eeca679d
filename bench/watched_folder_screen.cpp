// The upload screen on the display while the watched folder holds 20,000 photos and a new one
// lands every second: how long the GUI thread answered nothing at a stretch (a 1 ms timer's
// longest gap, with the thread's own CPU time in it and its wait for a core), how many stretches
// lasted 50 ms or more, the GUI thread's CPU time per second, and whether every photo that landed
// was queued. Run it on a real X display (QT_QPA_PLATFORM=xcb under Xvfb) or offscreen.
//   Usage: bench_watched_folder_screen [files] [seconds]   (default 20000 files, 30 s)
#include "load_average.h"
#include "private_home.h"
#include "stall_meter.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"
#include "gui/upload/upload_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace trovara;

namespace {

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void put(const QString &path, int i)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, char('a' + i % 26)) + path.toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20'000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

    QTemporaryDir folder;
    for (int i = 0; i < files; ++i)
        put(folder.filePath(QStringLiteral("OLD_%1.JPG").arg(i)), i);
    UserDefaults::standard().set(UploadSettings::autoDetectFolderEnabled.key(), true);
    UserDefaults::standard().set(UploadSettings::autoDetectFolderPath.key(), folder.path());

    UploadStore store;
    FolderAutoDetectManager detector;
    detector.configure(&store);
    auto view = std::make_unique<UploadView>(&store, nullptr, &LUTManager::shared(), &WatermarkManager::shared(),
                                             nullptr, nullptr, &detector);
    view->resize(1100, 720);
    view->show();
    QApplication::processEvents();

    std::printf("platform %s, %d files in the watched folder, %d s, load average at start: %s\n",
                qPrintable(QGuiApplication::platformName()), files, seconds, qPrintable(loadAverage()));
    // Settled in: the first look has remembered what is there.
    {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    StallMeter stalls;
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = threadCpuNs();
    // TROVARA_BENCH_VERBOSE=1: when each long stretch came, and the GUI thread's CPU time in it.
    QTimer tick;
    qint64 lastTick = 0;
    qint64 lastCpu = cpuStart;
    if (qEnvironmentVariableIntValue("TROVARA_BENCH_VERBOSE") == 1) {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 at = wall.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (at - lastTick >= 50'000'000)
                std::printf("  %.3f s: %.1f ms, GUI CPU %.1f ms\n", double(at) / 1e9, double(at - lastTick) / 1e6,
                            double(cpu - lastCpu) / 1e6);
            lastTick = at;
            lastCpu = cpu;
        });
        tick.start(1);
    }
    int landed = 0;
    QTimer landing;
    QObject::connect(&landing, &QTimer::timeout, [&] {
        put(folder.filePath(QStringLiteral("NEW_%1.JPG").arg(landed)), landed);
        ++landed;
    });
    landing.start(1000);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    landing.stop();
    const double cpuMsPerSecond = double(threadCpuNs() - cpuStart) / 1e6 / (double(wall.nsecsElapsed()) / 1e9);
    const int longBlocks = stalls.longBlocks();
    const double longest = stalls.longestMs();
    const double longestCpu = stalls.longestCpuMs();
    const double longestWait = stalls.longestWaitMs();

    // The last photos settle at the next two looks.
    QEventLoop settle;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (store.totalCount() >= landed && !store.isDiscoveringFiles())
            settle.quit();
    });
    poll.start(50);
    QTimer::singleShot(10'000, &settle, &QEventLoop::quit);
    settle.exec();

    std::printf("GUI blocks >= 50 ms: %d; longest %.1f ms (its GUI CPU %.1f ms, waiting for a core %.1f ms); "
                "GUI CPU %.1f ms per second; %d landed, %d queued\n",
                longBlocks, longest, longestCpu, longestWait, cpuMsPerSecond, landed, int(store.totalCount()));
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    view.reset();
    detector.stopForApplicationTermination();
    store.stopForApplicationTermination();
    return 0;
}
