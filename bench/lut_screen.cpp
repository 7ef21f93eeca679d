// The LUT screen on the GUI thread, with a generated 24-megapixel camera JPEG as the sample photo:
//  - a slider change to the graded preview shown on the canvas, at the screen's 360 px and at 900 px,
//    with every develop control in use (tone, colour, curve, HSL, sharpening); the render alone is
//    set beside a plain Qt chain (QImageReader's scaled decode, then the same develop render);
//  - bursts of 30 slider changes, 8 ms and 17 ms apart (a fast and a 60 Hz drag): how many renders
//    start, how many answers reach the screen, and whether the last one shown is the last value;
//  - sample folders of 1k, 2k and 20k photos (hard links of that JPEG, 100 to a subfolder): the
//    longest GUI-thread stall while a folder is chosen, its first photo shown and "Acak" pressed,
//    and while the screen opens onto the saved folder; its listing beside a plain QDirIterator one.
// The stall is the longest gap between the ticks of a 1 ms timer on the GUI thread.
#include "camera_photo.h"
#include "private_home.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "gui/imaging/lut_canvas.h"
#include "gui/imaging/lut_view.h"
#include "gui/imaging/value_slider_row.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace trovara;

namespace {

QElapsedTimer g_clock;
class TimedApplication;
TimedApplication *g_app = nullptr;

double nowMs()
{
    return g_clock.nsecsElapsed() / 1e6;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Figures
{
    double median = 0;
    double minimum = 0;
    double maximum = 0;
};

Figures figures(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// The camera photo as a JPEG, and every develop control away from its neutral value.
QByteArray makeCameraJPEG()
{
    const auto jpeg = TrovaraImageIO::encodeJPEG(trovara::bench::makePhoto(), 92);
    if (!jpeg)
        qFatal("cannot encode the sample photo");
    return *jpeg;
}

TrovaraCustomLUTSettings fullChain()
{
    TrovaraCustomLUTSettings s = trovara::bench::benchSettings();
    s.sharpening = 40;
    for (const QString &name : trovaraHSLChannelNames)
        s.hsl[name] = {6, -8, 5};
    return s;
}

// Runs the event loop until `done` holds (or `limitMs` passes); false on time-out.
bool spinUntil(const std::function<bool()> &done, double limitMs = 30'000)
{
    const double end = nowMs() + limitMs;
    while (!done()) {
        if (nowMs() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            usleep(200);
    }
    return true;
}

void spinFor(double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        usleep(200);
    }
}

// Until nothing is rendering and no debounced change is left to start one.
void settle()
{
    do {
        spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        spinFor(40);
    } while (QThreadPool::globalInstance()->activeThreadCount() != 0);
}

// Time of the canvas's latest paint.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    double lastPaint = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            lastPaint = nowMs();
        return false;
    }
};

// Times every event the GUI thread delivers, to name what held it longest.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    double longest = 0;
    QString longestWhat;
    int depth = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const double start = nowMs();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        const double took = nowMs() - start;
        if (depth == 0 && took > longest) {
            longest = took;
            longestWhat = QStringLiteral("%1 to %2").arg(int(event->type())).arg(QString::fromLatin1(receiver->metaObject()->className()));
        }
        return result;
    }
};

// The longest gap between the ticks of a 1 ms timer: how long the GUI thread was held at once.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = nowMs();
            if (m_last >= 0)
                longest = std::max(longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        g_app->longest = 0;
        longest = 0;
        m_last = nowMs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest = 0;

private:
    QTimer m_timer;
    double m_last = -1;
};

struct Screen
{
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/defaults.conf")};
    LUTManager manager{defaults};
    std::unique_ptr<LUTView> view;
    std::unique_ptr<PaintWatch> paints;

    void open(int previewSize)
    {
        paints.reset();
        view = std::make_unique<LUTView>(&manager, HiResSwitches{}, &defaults);
        view->setPreviewSize(previewSize);
        view->resize(1500, 1000);
        paints = std::make_unique<PaintWatch>(view->canvas());
        view->show();
    }
};

// From one slider change to the answer painted on the canvas.
Figures sliderLatency(Screen &screen, int rounds)
{
    ValueSliderRow *exposure = screen.view->toneSlider(QStringLiteral("Exposure"));
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        settle();
        const int applied = screen.view->appliedPreviews();
        const double start = nowMs();
        exposure->slider()->setValue(round % 2 ? 560 : 600);
        spinUntil([&] { return screen.view->appliedPreviews() > applied && screen.paints->lastPaint > start; });
        QCoreApplication::processEvents();
        times.push_back(screen.paints->lastPaint - start);
    }
    return figures(times);
}

// The render alone, as the screen asks for it and as a plain Qt chain would do it.
Figures chainOurs(LUTManager &manager, const QUrl &photo, const TrovaraCustomLUTSettings &settings, int size, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        bool done = false;
        const double start = nowMs();
        manager.previewDevelop(settings, photo, size, [&](auto, auto graded, auto) { done = graded.has_value(); });
        spinUntil([&] { return done; });
        times.push_back(nowMs() - start);
        settle();
    }
    return figures(times);
}

Figures chainQt(const QString &photo, const TrovaraCustomLUTSettings &settings, int size, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const double start = nowMs();
        QImageReader reader(photo);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
        const QImage decoded = reader.read();
        const auto graded = TrovaraDevelopEngine::shared().render(decoded, settings);
        if (!graded)
            qFatal("reference render failed");
        times.push_back(nowMs() - start);
    }
    return figures(times);
}

// The render's steps one by one: reading the header, the decoder's thumbnail, the develop chain.
void steps(const QString &photo, const TrovaraCustomLUTSettings &settings, int size, int rounds)
{
    std::vector<double> header, decode, develop;
    for (int round = 0; round < rounds; ++round) {
        double start = nowMs();
        TrovaraImageIO::properties(photo);
        header.push_back(nowMs() - start);
        start = nowMs();
        const auto thumbnail = TrovaraImageIO::thumbnail(photo, size);
        decode.push_back(nowMs() - start);
        start = nowMs();
        TrovaraDevelopEngine::shared().render(*thumbnail, settings);
        develop.push_back(nowMs() - start);
    }
    std::printf("  steps (medians): header %6.1f ms, decoder thumbnail %6.1f ms, develop chain %6.1f ms\n",
                figures(header).median, figures(decode).median, figures(develop).median);
}

void burst(Screen &screen, const QUrl &photo, int size, double spacingMs)
{
    ValueSliderRow *exposure = screen.view->toneSlider(QStringLiteral("Exposure"));
    settle();
    const int started = screen.view->startedRenders();
    const int applied = screen.view->appliedPreviews();
    for (int change = 0; change < 30; ++change) {
        exposure->slider()->setValue(500 + 10 * (change + 1));
        spinFor(spacingMs);
    }
    const double lastChange = nowMs();
    settle();
    const double shownAfter = screen.paints->lastPaint - lastChange;

    // What the last value renders to, straight from the library.
    std::optional<QImage> expected;
    bool done = false;
    screen.manager.previewDevelop(screen.view->customSettings(), photo, size, [&](auto, auto graded, auto) {
        expected = graded;
        done = true;
    });
    spinUntil([&] { return done; });
    const bool last = expected && screen.view->lutPreview() && *expected == *screen.view->lutPreview();
    std::printf("  burst of 30, %4.1f ms apart, %4d px: %2d renders started, %2d shown, last shown %5.1f ms after the "
                "last change, shows the last value: %s\n",
                spacingMs, size, screen.view->startedRenders() - started, screen.view->appliedPreviews() - applied,
                std::max(0.0, shownAfter), last ? "yes" : "NO");
    std::fflush(stdout);
}

void latencyBenchmarks(Screen &screen, const QString &folder, const QString &photo)
{
    for (int size : {360, 900}) {
        screen.open(size);
        screen.view->setCustomSettings(fullChain());
        screen.view->chooseSampleFolder(folder);
        settle();
        const Figures shown = sliderLatency(screen, 21);
        std::printf("slider change → preview shown, %4d px: median %6.1f ms (min %6.1f, max %6.1f)\n", size, shown.median,
                    shown.minimum, shown.maximum);
        const Figures ours = chainOurs(screen.manager, QUrl::fromLocalFile(photo), fullChain(), size, 11);
        const Figures qt = chainQt(photo, fullChain(), size, 11);
        std::printf("  render alone: ours median %6.1f ms (min %6.1f)   QImageReader + same develop %6.1f ms (min %6.1f)"
                    "   ratio %5.2f\n",
                    ours.median, ours.minimum, qt.median, qt.minimum, ours.median > 0 ? qt.median / ours.median : 0.0);
        steps(photo, fullChain(), size, 7);
        for (double spacing : {8.0, 17.0})
            burst(screen, QUrl::fromLocalFile(photo), size, spacing);
        std::fflush(stdout);
    }
    screen.view.reset();
}

// `count` hard links of the photo, 100 to a subfolder, named as a camera names them.
QString makeFolder(const QString &root, const QString &photo, int count)
{
    const QString folder = root + QStringLiteral("/sample-%1").arg(count);
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/%1").arg(100 + i / 100);
        if (i % 100 == 0)
            QDir().mkpath(sub);
        const QString path = sub + QStringLiteral("/IMG_%1.JPG").arg(i + 1);
        if (::link(QFile::encodeName(photo).constData(), QFile::encodeName(path).constData()) != 0)
            qFatal("cannot link %s", qPrintable(path));
    }
    return folder;
}

double plainListing(const QString &folder)
{
    const double start = nowMs();
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    std::sort(paths.begin(), paths.end());
    return nowMs() - start;
}

void folderBenchmarks(Screen &screen, const QString &root, const QString &photo)
{
    StallWatch stalls;
    for (int count : {1'000, 2'000, 20'000}) {
        const QString folder = makeFolder(root, photo, count);
        screen.defaults.remove(LUTView::sampleFolderKey);
        screen.defaults.remove(LUTView::samplePhotoKey);
        screen.open(360);
        settle();

        // Choosing the folder, its first photo graded on screen, then "Acak" five times, 150 ms apart.
        const int applied = screen.view->appliedPreviews();
        stalls.start();
        const double start = nowMs();
        QTimer::singleShot(0, screen.view.get(), [&] { screen.view->chooseSampleFolder(folder); });
        spinUntil([&] { return screen.view->appliedPreviews() > applied; });
        const double firstShown = nowMs() - start;
        for (int press = 0; press < 5; ++press) {
            screen.view->shuffleButton()->click();
            spinFor(150);
        }
        settle();
        stalls.stop();
        const double chooseStall = stalls.longest;
        std::printf("  (choosing: longest event %.1f ms, %s)\n", g_app->longest, qPrintable(g_app->longestWhat));

        // The screen opened again onto the saved folder.
        screen.view.reset();
        stalls.start();
        QTimer::singleShot(0, [&] { screen.open(360); });
        spinUntil([&] { return screen.view && screen.view->appliedPreviews() > 0; });
        settle();
        stalls.stop();
        const double openStall = stalls.longest;
        std::printf("  (opening: longest event %.1f ms, %s)\n", g_app->longest, qPrintable(g_app->longestWhat));
        if (screen.view->samplePhotoURLs().size() != count)
            qFatal("listed %lld of %d photos", qlonglong(screen.view->samplePhotoURLs().size()), count);

        std::vector<double> ours, plain;
        for (int round = 0; round < 5; ++round) {
            const double start = nowMs();
            const auto listed = LUTView::samplePhotos(folder);
            ours.push_back(nowMs() - start);
            plain.push_back(plainListing(folder));
        }
        const Figures o = figures(ours), p = figures(plain);
        std::printf("sample folder %6d photos: first graded photo after %6.1f ms; longest GUI stall %6.1f ms choosing "
                    "and drawing, %6.1f ms opening the screen; listing ours %6.1f ms, plain QDirIterator %6.1f ms, "
                    "ratio %5.2f\n",
                    count, firstShown, chooseStall, openStall, o.median, p.median, o.median > 0 ? p.median / o.median : 0.0);
        std::fflush(stdout);
        screen.view.reset();
        QDir(folder).removeRecursively();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    PrivateHome home;
    TimedApplication app(argc, argv);
    g_app = &app;
    g_clock.start();
    std::printf("LUT screen on the GUI thread (%d pool threads); load average %s\n",
                QThreadPool::globalInstance()->maxThreadCount(), qPrintable(loadAverage()));

    const QString root = QDir::homePath() + QStringLiteral("/bench");
    const QString single = root + QStringLiteral("/single");
    QDir().mkpath(single);
    const QString photo = single + QStringLiteral("/IMG_0001.JPG");
    QFile file(photo);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeCameraJPEG()) <= 0)
        qFatal("cannot write the sample photo");
    file.close();

    Screen screen;
    const bool latency = argc < 2 || QByteArray(argv[1]) != "folders";
    const bool folders = argc < 2 || QByteArray(argv[1]) != "latency";
    if (latency)
        latencyBenchmarks(screen, single, photo);
    if (folders)
        folderBenchmarks(screen, root, photo);
    std::printf("load average after %s\n", qPrintable(loadAverage()));
    return 0;
}
