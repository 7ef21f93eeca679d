// Adding 1,000, 20,000 and 100,000 paths with the queue screen open, against the same adding with
// no screen (the store alone). The two are alternated round by round in this one process, so both
// run on the same cores under the same load. Per run: the wall time until every file is queued
// and fingerprinted (and, with the screen, drawn), the GUI thread's CPU time as a share of that,
// and the longest stretch the GUI thread answered nothing (a 5 ms timer's longest gap, with the
// thread's own CPU time in it and its wait for a core, which a busy machine adds), and how many
// stretches lasted 50 ms or more. Two in a hundred files repeat an earlier file's content, so the
// run also marks duplicates, whose rows carry a message.
//
// "extra%" is the screen's own share: its GUI CPU time beyond the store's, over the screen run's
// wall time.
//
// Usage: bench_queue_screen [rounds] [sizes...]   (default: 3 rounds of 1000 20000 100000)
#include "private_home.h"
#include "stall_meter.h"

#include "core/upload/upload_store.h"
#include "gui/upload/queue_view.h"

#include <QAbstractItemView>
#include <QListView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using namespace trovara;

namespace {

constexpr int kStallTickMs = 5;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

QList<QUrl> makeFiles(const QTemporaryDir &dir, int count)
{
    QList<QUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(i % 50 == 49 ? i - 7 : i));
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

struct Run
{
    double seconds = 0;
    double guiCpuSeconds = 0;
    double guiBusyPct = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    // Of that stretch, the time the thread was ready to run but waited for a core.
    double longestStallWaitMs = 0;
    // Stretches of 50 ms or more.
    int longStalls = 0;
};

Run addPaths(const QList<QUrl> &urls, bool withScreen)
{
    UploadStore store;
    std::unique_ptr<QueueView> view;
    if (withScreen) {
        view = std::make_unique<QueueView>(&store, nullptr, nullptr, nullptr);
        view->resize(1100, 720);
        view->show();
        QApplication::processEvents();
        // Opening the screen is not part of the run: its first paint is done before.
        view->repaint();
    }
    const qsizetype expectedDuplicates = urls.size() / 50;
    // Every file queued and resolved; the check is cheap (counts kept by the queue) apart from the
    // last walk, made only once they add up.
    const auto done = [&store, &urls, expectedDuplicates] {
        if (store.isDiscoveringFiles() || store.totalCount() < urls.size() || store.duplicateCount() < expectedDuplicates)
            return false;
        const auto &items = store.items();
        return std::all_of(items.cbegin(), items.cend(), [](const UploadItem &item) {
            return item.status != UploadStatus::pending || item.fingerprint.has_value();
        });
    };
    // A 5 ms tick: the store paces itself by the GUI thread's busy share, which a 1 ms meter would
    // raise by a few percent; 5 ms is fine enough for a 50 ms goal.
    StallMeter stalls(kStallTickMs);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = threadCpuNs();
    qint64 checking = 0;
    // The thread sleeps between events, as the program's own loop does: processEvents with a
    // time limit drops WaitForMoreEvents and would spin, counting the waiting as busy. The run ends
    // at the store's change that completes it: a polling timer would add up to its interval to
    // every run, half the time of a short one.
    QEventLoop loop;
    QObject::connect(&store, &UploadStore::changed, &loop, [&] {
        const qint64 before = threadCpuNs();
        if (done())
            loop.quit();
        checking += threadCpuNs() - before;
    });
    store.addFiles(urls);
    loop.exec();
    if (view) {
        // What is left to draw of the last change.
        view->listView()->viewport()->repaint();
        QApplication::processEvents();
    }
    Run run;
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.guiCpuSeconds = double(threadCpuNs() - cpuStart - checking) / 1e9;
    run.guiBusyPct = 100.0 * run.guiCpuSeconds / run.seconds;
    run.longestStallMs = stalls.longestMs();
    run.longestStallCpuMs = stalls.longestCpuMs();
    run.longestStallWaitMs = stalls.longestWaitMs();
    run.longStalls = stalls.longBlocks();
    view.reset();
    return run;
}

// The meter's own share of the GUI thread, included in every busy figure below.
double idleBusyPct()
{
    StallMeter stalls(kStallTickMs);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = threadCpuNs();
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * double(threadCpuNs() - cpuStart) / double(wall.nsecsElapsed());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 20'000, 100'000};

    QTemporaryDir files;
    const QList<QUrl> all = makeFiles(files, *std::max_element(sizes.cbegin(), sizes.cend()));
    // Fonts, symbols and styles are loaded once per process, not per run.
    addPaths(all.first(50), true);
    printLoad("at start");
    std::printf("GUI thread busy with nothing to do but the stall meter's %d ms timer: %.1f %%\n", kStallTickMs,
                idleBusyPct());
    std::printf("%8s %5s | %9s %9s %7s | %9s %9s %7s %9s %9s %9s | %6s %10s %6s\n", "paths", "round", "store s",
                "us/item", "busy%", "screen s", "us/item", "busy%", "extra%", "stall ms", "stall cpu", "ratio",
                "stall wait", ">=50ms");
    for (const int size : sizes) {
        const QList<QUrl> urls = all.first(size);
        std::vector<double> ratios, screenPerItem, storePerItem, storeBusy, busy, extraBusy, stall, stallCpu,
            screenGuiPerItem;
        int longStalls = 0;
        for (int round = 0; round < rounds; ++round) {
            const Run alone = addPaths(urls, false);
            const Run screen = addPaths(urls, true);
            const double ratio = screen.seconds / alone.seconds;
            // The screen's own share of the GUI thread: what it costs beyond the store's work.
            const double extra = 100.0 * (screen.guiCpuSeconds - alone.guiCpuSeconds) / screen.seconds;
            std::printf("%8d %5d | %9.2f %9.1f %7.1f | %9.2f %9.1f %7.1f %9.1f %9.1f %9.1f | %6.2f %10.1f %6d\n", size,
                        round + 1, alone.seconds, alone.seconds * 1e6 / size, alone.guiBusyPct, screen.seconds,
                        screen.seconds * 1e6 / size, screen.guiBusyPct, extra, screen.longestStallMs,
                        screen.longestStallCpuMs, ratio, screen.longestStallWaitMs, screen.longStalls);
            std::fflush(stdout);
            ratios.push_back(ratio);
            screenPerItem.push_back(screen.seconds * 1e6 / size);
            storePerItem.push_back(alone.seconds * 1e6 / size);
            storeBusy.push_back(alone.guiBusyPct);
            busy.push_back(screen.guiBusyPct);
            extraBusy.push_back(100.0 * (screen.guiCpuSeconds - alone.guiCpuSeconds) / screen.seconds);
            stall.push_back(screen.longestStallMs);
            stallCpu.push_back(screen.longestStallCpuMs);
            screenGuiPerItem.push_back(screen.guiCpuSeconds * 1e6 / size);
            longStalls += screen.longStalls;
        }
        std::printf("%8d median | store %.1f us/item, GUI busy %.1f %% | screen %.1f us/item, GUI busy %.1f %% "
                    "(screen's own %.1f %%), GUI CPU %.1f us/item, longest stall %.1f ms (CPU %.1f ms), "
                    "stalls of 50 ms or more %d in all | screen/store %.2f\n",
                    size, median(storePerItem), median(storeBusy), median(screenPerItem), median(busy), median(extraBusy),
                    median(screenGuiPerItem), median(stall), median(stallCpu), longStalls, median(ratios));
        printLoad("now");
    }
    return 0;
}
