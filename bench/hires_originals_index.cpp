// The originals folder at scale: 2,000 and 20,000 small JPEGs with camera dates in folders of 500
// (plus RAW files and a hidden folder the index skips). Measures building the store's index off the
// GUI thread (with the longest GUI-thread stall meanwhile) and one matching pass over 500 requests,
// against what a photographer would use instead: `find` listing the folder, and `grep -iFf`
// looking the 500 names up in that listing. Pairs run alternately; medians are printed with the
// load average. The photos are made once into a cache folder (TROVARA_BENCH_CACHE, else
// ~/.cache/trovara-bench); TROVARA_BENCH_SIZES="2000,20000" and TROVARA_BENCH_ROUNDS change the run.
#include "load_average.h"
#include "private_home.h"
#include "run_until.h"
#include "stall_meter.h"

#include "core/common/user_defaults.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/trovara_large_data_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <exiv2/exiv2.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace trovara;

namespace {

constexpr int kRequests = 500;
constexpr int kPerFolder = 500;

QString cacheRoot()
{
    const QString configured = qEnvironmentVariable("TROVARA_BENCH_CACHE");
    if (!configured.isEmpty())
        return configured;
    return QDir::homePath() + QStringLiteral("/.cache/trovara-bench");
}

QString photoName(int i)
{
    return QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
}

QString photoPath(const QString &root, int i)
{
    return root + QStringLiteral("/DCIM/%1CANON/").arg(100 + i / kPerFolder) + photoName(i);
}

// Made once: one small JPEG, copied and stamped with its own capture date.
QString ensureFolder(int count)
{
    const QString root = cacheRoot() + QStringLiteral("/hires-originals-%1").arg(count);
    const QString marker = root + QStringLiteral("/.complete");
    if (QFileInfo::exists(marker))
        return root;
    QDir(root).removeRecursively();
    std::printf("making %d photos in %s (once)\n", count, qPrintable(root));
    std::fflush(stdout);
    QImage image(96, 64, QImage::Format_RGB888);
    image.fill(QColor(90, 120, 160));
    const QString templatePath = root + QStringLiteral("/.template.jpg");
    QDir().mkpath(root);
    image.save(templatePath, "JPEG", 80);
    QList<int> indexes(count);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [root, templatePath](int i) {
        const QString path = photoPath(root, i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(templatePath, path);
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData &exif = file->exifData();
        const QDateTime shot = QDateTime(QDate(2026, 3, 1), QTime(6, 0)).addSecs(i);
        exif["Exif.Photo.DateTimeOriginal"] = shot.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        exif["Exif.Image.Make"] = std::string("Canon");
        exif["Exif.Image.Model"] = std::string("Canon EOS R6");
        file->writeMetadata();
        // Camera cards carry RAW files beside the JPEGs; the index leaves them out.
        if (i % 10 == 0) {
            QFile raw(QString(path).replace(QStringLiteral(".JPG"), QStringLiteral(".CR3")));
            raw.open(QIODevice::WriteOnly);
            raw.write("raw");
        }
    });
    QDir().mkpath(root + QStringLiteral("/.thumbnails"));
    QFile::copy(templatePath, root + QStringLiteral("/.thumbnails/IMG_00000.JPG"));
    QFile done(marker);
    done.open(QIODevice::WriteOnly);
    return root;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double runProcessMs(const QString &program, const QStringList &arguments, const QString &outputFile = QString())
{
    QProcess process;
    if (outputFile.isEmpty())
        process.setStandardOutputFile(QProcess::nullDevice());
    else
        process.setStandardOutputFile(outputFile);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

QStringList findArguments(const QString &root)
{
    return {root, QStringLiteral("-name"), QStringLiteral(".*"), QStringLiteral("-prune"), QStringLiteral("-o"), QStringLiteral("-type"),
            QStringLiteral("f"), QStringLiteral("("), QStringLiteral("-iname"), QStringLiteral("*.jpg"), QStringLiteral("-o"),
            QStringLiteral("-iname"), QStringLiteral("*.jpeg"), QStringLiteral("-o"), QStringLiteral("-iname"),
            QStringLiteral("*.png"), QStringLiteral(")"), QStringLiteral("-print")};
}

// 500 open requests: most name a photo of the folder (in another letter case), some name none.
void storeRequests(int count)
{
    QRandomGenerator random(25);
    QJsonArray array;
    for (int i = 0; i < kRequests; ++i) {
        HiResRequest request = HiResRequest::make(QStringLiteral("ph-%1").arg(i), HiResRequest::Status::retry);
        const int photo = i % 10 == 9 ? count + i : int(random.bounded(count));
        request.fileName = photoName(photo).toLower();
        array.append(request.toJson());
    }
    TrovaraLargeDataStore::set(QJsonDocument(array).toJson(QJsonDocument::Compact), HiResMonitorStore::requestsKey);
}

struct Figures
{
    double indexMs = 0;
    double findMs = 0;
    double stallMs = 0;
    double matchMs = 0;
    double grepMs = 0;
    int indexed = 0;
    int matched = 0;
};

Figures measure(int count, int rounds)
{
    const QString root = ensureFolder(count);
    storeRequests(count);
    HiResMonitorEnvironment env = HiResMonitorEnvironment::live();
    HiResMonitorStore store(env);
    QList<double> index, find, stalls, match, grep;
    Figures out;
    const QString listing = QDir::temp().filePath(QStringLiteral("trovara-bench-listing.txt"));
    const QString names = QDir::temp().filePath(QStringLiteral("trovara-bench-names.txt"));
    {
        QFile file(names);
        file.open(QIODevice::WriteOnly);
        for (const HiResRequest &r : store.requests())
            file.write(r.fileName->toUtf8() + '\n');
    }
    // Warm the page cache for both contenders.
    runProcessMs(QStringLiteral("find"), findArguments(root));
    for (int round = 0; round < rounds; ++round) {
        // Ours: choosing the folder starts the scan on the thread pool; the GUI thread keeps ticking.
        {
            store.clearOriginalFolder();
            StallMeter meter;
            QElapsedTimer timer;
            timer.start();
            store.setOriginalFolder(QUrl::fromLocalFile(root));
            runUntil([&store] { return bool(store.lastOriginalFolderIndexScan()); }, 1);
            index.append(double(timer.nsecsElapsed()) / 1e6);
            stalls.append(meter.longestMs());
            out.indexed = int(store.originalFolderFileIndex().size());
        }
        find.append(runProcessMs(QStringLiteral("find"), findArguments(root), listing));
        for (int pass = 0; pass < 5; ++pass) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(store.refreshMatchedOriginals(false));
            match.append(double(timer.nsecsElapsed()) / 1e6);
            grep.append(runProcessMs(QStringLiteral("grep"), {QStringLiteral("-iFf"), names, listing}));
        }
        out.matched = int(store.matchedOriginalPaths().size());
        // Let the sends the folder choice scheduled end before the next round.
        QCoreApplication::processEvents();
    }
    out.indexMs = median(index);
    out.findMs = median(find);
    out.stallMs = *std::max_element(stalls.cbegin(), stalls.cend());
    out.matchMs = median(match);
    out.grepMs = median(grep);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const QString cache = cacheRoot();
    const PrivateHome home;
    // The photos outlive the private home.
    qputenv("TROVARA_BENCH_CACHE", cache.toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The monitor is off and signed out: choosing the folder indexes and matches, nothing is sent.
    UserDefaults::standard().set(HiResMonitorStore::enabledKey, false);
    QList<int> sizes;
    for (const QString &size : qEnvironmentVariable("TROVARA_BENCH_SIZES", QStringLiteral("2000,20000")).split(QLatin1Char(',')))
        sizes.append(size.toInt());
    const int rounds = qEnvironmentVariableIsSet("TROVARA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("TROVARA_BENCH_ROUNDS") : 5;
    std::printf("%7s %8s %9s %8s %6s %10s %8s %8s %6s %8s  %s\n", "photos", "indexed", "index_ms", "find_ms", "ratio",
                "gui_stall", "match_ms", "grep_ms", "ratio", "matched", "load average");
    for (int count : std::as_const(sizes)) {
        const QString before = loadAverage();
        const Figures f = measure(count, rounds);
        std::printf("%7d %8d %9.1f %8.1f %6.2f %8.1fms %8.2f %8.2f %6.2f %8d  %s -> %s\n", count, f.indexed, f.indexMs, f.findMs,
                    f.indexMs / f.findMs, f.stallMs, f.matchMs, f.grepMs, f.matchMs / f.grepMs, f.matched, qPrintable(before),
                    qPrintable(loadAverage()));
        std::fflush(stdout);
    }
    benchmark::Shutdown();
    return 0;
}
