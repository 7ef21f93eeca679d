// The hi-res screen with many open requests, on the GUI thread (offscreen): the time from building
// the screen to its first painted frame, and the longest GUI-thread block while the matching list
// is scrolled from top to bottom (180 px every 16 ms), and the history list after it. Each
// request names an original on disk (hard links of one generated 24-megapixel camera JPEG), so the
// rows in view decode real thumbnails; the same runs without originals. Sizes 100, 200 and 500
// (TROVARA_BENCH_SIZES), rounds alternate the two kinds; medians and worst values are printed with
// the load average. The goals: first frame within 150 ms and no block over 50 ms at 500 requests.
#include "camera_photo.h"
#include "load_average.h"
#include "private_home.h"
#include "stall_meter.h"

#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/imaging/trovara_image_io.h"
#include "core/session/trovara_large_data_store.h"
#include "gui/hires/hi_res_request_cards.h"
#include "gui/hires/hi_res_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace trovara;

namespace {

// The common origin of every time in this program. main starts it before the application exists,
// because notify() reads it for each event.
QElapsedTimer g_clock;

double nowMs()
{
    return g_clock.nsecsElapsed() / 1e6;
}

// Notes when `watched` has finished its first paint, and which event held the GUI thread longest.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *watched = nullptr;
    double firstPaintDone = -1;
    double longest = 0;
    QString longestWhat;
    int depth = 0;
    double paintTotal = 0;
    int paints = 0;

    // Handlers that send further events re-enter this method, so depth tells the outermost event
    // from the nested ones. Only the outermost is recorded, with the nested time inside it: a 30
    // ms event that spends 20 ms in a nested one counts once, as 30 ms.
    bool notify(QObject *receiver, QEvent *event) override
    {
        const double start = nowMs();
        // Read first: a deferred delete ends the receiver inside notify().
        const char *className = receiver->metaObject()->className();
        const int type = event->type();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        // Qt repaints a window's dirty widgets while handling an UpdateRequest sent to the
        // top-level widget. The time is taken after delivery, so it includes that painting, and
        // the test for a negative value keeps the first one only.
        if (watched && firstPaintDone < 0 && type == QEvent::UpdateRequest && receiver == watched)
            firstPaintDone = nowMs();
        const double took = nowMs() - start;
        if (depth == 0 && type == QEvent::UpdateRequest) {
            paintTotal += took;
            ++paints;
        }
        if (depth == 0 && took > longest) {
            longest = took;
            longestWhat = QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(className));
        }
        return result;
    }
};

TimedApplication *g_app = nullptr;

// Runs the event loop for `ms`, or until `done` holds; false when `done` never did.
bool spin(double ms, const std::function<bool()> &done = {})
{
    // Without a condition this runs for the full time, which callers use to let pending work
    // settle.
    const double end = nowMs() + ms;
    while (nowMs() < end) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The short sleep keeps the loop from taking a whole core while there are no events to
        // handle.
        usleep(200);
    }
    // A last check, because the condition may have come true during the final pass of events.
    return !done || done();
}

QString cacheRoot()
{
    const QString configured = qEnvironmentVariable("TROVARA_BENCH_CACHE");
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/trovara-bench") : configured;
}

// 500 names for one camera JPEG, made once.
QString ensureOriginals(int count)
{
    const QString root = cacheRoot() + QStringLiteral("/hires-screen");
    const QString master = root + QStringLiteral("/.camera.jpg");
    QDir().mkpath(root);
    if (!QFileInfo::exists(master)) {
        std::printf("making the camera photo in %s (once)\n", qPrintable(root));
        std::fflush(stdout);
        const auto jpeg = TrovaraImageIO::encodeJPEG(trovara::bench::makePhoto(), 92);
        QFile file(master);
        if (!jpeg || !file.open(QIODevice::WriteOnly) || file.write(*jpeg) != jpeg->size())
            qFatal("cannot write the camera photo");
    }
    // Links left by an earlier run are kept, so a larger count only adds the missing names. A hard
    // link needs both names on one file system, which holds here because they share a folder. The
    // names must match those in storeRequests().
    for (int i = 0; i < count; ++i) {
        const QString path = root + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path) && ::link(QFile::encodeName(master).constData(), QFile::encodeName(path).constData()) != 0)
            qFatal("cannot link %s", qPrintable(path));
    }
    return root;
}

void storeRequests(int count, const QString &originals)
{
    QJsonArray array;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        // Every seventh request fails, starting with number 3 (3, 10, 17 and so on), which makes
        // 14 of 100. The others wait.
        HiResRequest r = HiResRequest::make(QStringLiteral("ph-%1").arg(i), i % 7 == 3 ? HiResRequest::Status::failed
                                                                                        : HiResRequest::Status::waiting);
        r.fileName = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        r.treeEventName = QStringLiteral("Jakarta Marathon 2026");
        // Each request is one second older than the one before it, so number 0 is the newest.
        r.requestedAt = start.addSecs(-i);
        // The only difference between the two kinds of run: without a folder the local path stays
        // unset.
        if (!originals.isEmpty())
            r.localFilePath = originals + QLatin1Char('/') + *r.fileName;
        r.message = i % 7 == 3 ? QStringLiteral("Upload Hi-Res HTTP 500: Layanan penyimpanan sedang sibuk, coba lagi nanti.")
                               : QStringLiteral("Original cocok — tekan Kirim untuk mengirim.");
        array.append(r.toJson());
    }
    TrovaraLargeDataStore::set(json::compact(array), HiResMonitorStore::requestsKey);
}

// The figures of one run. The steps add up over both lists.
struct Run
{
    double firstPaintMs = 0;
    double matchingScrollBlockMs = 0;
    double historyScrollBlockMs = 0;
    int steps = 0;
};

// Scrolls `area` to its end, 180 px every 16 ms (a brisk flick); the longest block meanwhile.
double scrollThrough(QAbstractScrollArea *area, int &steps)
{
    QScrollBar *bar = area->verticalScrollBar();
    // The application's counters are cleared so that the verbose line describes this scroll alone.
    g_app->longest = 0;
    g_app->paintTotal = 0;
    g_app->paints = 0;
    StallMeter meter;
    double next = nowMs();
    // The maximum is read again on each pass, so a list that grows is still followed to its end.
    // The bar clamps the value: with a maximum of 1000, five steps reach 900 and the sixth stops
    // at 1000. A list that fits its area takes no step.
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + 180);
        ++steps;
        // The target advances from the previous target and not from the present, so lost time is
        // caught up. If events block for 50 ms in the first step, the next three steps follow at
        // once, until the target reaches 64 ms and events run again.
        next += 16;
        while (nowMs() < next) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            usleep(200);
        }
    }
    // The meter is still running here, so work that the last steps left behind counts too.
    spin(200);
    if (qEnvironmentVariableIsSet("TROVARA_BENCH_VERBOSE"))
        std::printf("    longest gap %.1f ms (GUI thread cpu %.1f ms, waiting for a core %.1f ms); longest event %.1f ms: %s;"
                    " %d frames, %.1f ms each\n",
                    meter.longestMs(), meter.longestCpuMs(), meter.longestWaitMs(), g_app->longest, qPrintable(g_app->longestWhat),
                    g_app->paints, g_app->paints ? g_app->paintTotal / g_app->paints : 0.0);
    return meter.longestMs();
}

// The caller goes straight to the scroll bar of the result, so the card must contain a scroll
// area.
QAbstractScrollArea *listOf(QWidget *card)
{
    return card->findChild<QAbstractScrollArea *>();
}

Run runOnce(int count, bool withOriginals, const QString &originals)
{
    // The requests must be saved before the store below is constructed, so that it can find them.
    storeRequests(count, withOriginals ? originals : QString());
    HiResMonitorEnvironment env;
    // Neither a token nor an account is given, so the store runs as signed out.
    env.accessToken = [] { return std::optional<QString>(); };
    env.remoteAccountID = [] { return std::optional<QString>(); };
    HiResMonitorStore store(env);
    Run run;

    // Taken after the store is constructed, so the first-paint figure covers building and showing
    // the view but not setting up the store.
    const double start = nowMs();
    auto view = std::make_unique<HiResView>(HiResViewServices{&store, nullptr, nullptr, nullptr});
    // Set before show(), so that the first paint cannot be missed.
    g_app->watched = view.get();
    g_app->firstPaintDone = -1;
    view->resize(1100, 720);
    view->show();
    if (!spin(60'000, [] { return g_app->firstPaintDone >= 0; }))
        qFatal("the screen never painted");
    run.firstPaintMs = g_app->firstPaintDone - start;
    g_app->watched = nullptr;

    // The page scrolls to the matching card, which then scrolls through every request.
    auto *page = view->findChild<QScrollArea *>();
    QWidget *matching = view->matchingCard();
    page->ensureWidgetVisible(matching, 0, 0);
    // Lets the page's own jump to the card settle before scrollThrough() starts its meter.
    spin(300);
    run.matchingScrollBlockMs = scrollThrough(listOf(matching), run.steps);
    QWidget *history = view->historyCard();
    page->ensureWidgetVisible(history, 0, 0);
    spin(300);
    run.historyScrollBlockMs = scrollThrough(listOf(history), run.steps);
    // The view holds a pointer to the store, so it goes first. The events run afterwards let its
    // deferred deletions finish before the next run.
    view.reset();
    spin(50);
    return run;
}

// Sorts its own copy, so the caller's order is kept. For an even count it takes the upper middle
// value, the third of four, and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    // Resolved before the private home exists and then fixed in the environment, so that the later
    // call in ensureOriginals() gets the same folder even if the home path has changed.
    const QString cache = cacheRoot();
    const PrivateHome home;
    qputenv("TROVARA_BENCH_CACHE", cache.toUtf8());
    // Qt picks its platform when the application is constructed, so this has to come first. A
    // platform set by the user is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    g_app = &app;
    UserDefaults::standard().set(HiResMonitorStore::enabledKey, false);

    QList<int> sizes;
    for (const QString &size : qEnvironmentVariable("TROVARA_BENCH_SIZES", QStringLiteral("100,200,500")).split(QLatin1Char(',')))
        sizes.append(size.toInt());
    const int rounds = qEnvironmentVariableIsSet("TROVARA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("TROVARA_BENCH_ROUNDS") : 3;
    // One set made for the largest size serves the smaller ones, which use its first names.
    const QString originals = ensureOriginals(*std::max_element(sizes.cbegin(), sizes.cend()));

    std::printf("%8s %10s %16s %18s %18s  %s\n", "requests", "originals", "first paint ms", "matching block ms",
                "history block ms", "load average");
    for (int count : std::as_const(sizes)) {
        // Index 0 holds the runs without originals and index 1 those with them.
        std::vector<double> paint[2], matching[2], history[2];
        const QString before = loadAverage();
        for (int round = 0; round < rounds; ++round) {
            // Both kinds run in every round, so a change in the machine's load tends to touch
            // both.
            for (int kind = 0; kind < 2; ++kind) {
                const Run run = runOnce(count, kind == 1, originals);
                paint[kind].push_back(run.firstPaintMs);
                matching[kind].push_back(run.matchingScrollBlockMs);
                history[kind].push_back(run.historyScrollBlockMs);
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            std::printf("%8d %10s %8.1f (max %5.1f) %9.1f (max %5.1f) %9.1f (max %5.1f)  %s -> %s\n", count,
                        kind == 1 ? "on disk" : "none", median(paint[kind]), *std::max_element(paint[kind].begin(), paint[kind].end()),
                        median(matching[kind]), *std::max_element(matching[kind].begin(), matching[kind].end()),
                        median(history[kind]), *std::max_element(history[kind].begin(), history[kind].end()),
                        qPrintable(before), qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
    return 0;
}
