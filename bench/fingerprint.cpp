// Fingerprinting a folder of 300 files of 10-25 MB: one file at a time, through the queue's
// background preparation (several at once), and sha256sum over the same files in one run.
// TROVARA_BENCH_FILES changes the number of files.
#include "private_home.h"
#include "run_until.h"

#include "core/upload/media_fingerprint_service.h"
#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace trovara;

namespace {

// The temporary directory deletes its files when the struct is destroyed, so the paths are usable
// only while the Folder lives.
struct Folder
{
    QTemporaryDir dir;
    QStringList paths;
    qint64 totalBytes = 0;
};

// Benchmark functions receive nothing but their state, so main hands them the folder here, set
// once the files exist and cleared before the folder goes.
Folder *g_folder = nullptr;

void makeFolder(Folder &folder)
{
    const int count = qEnvironmentVariableIsSet("TROVARA_BENCH_FILES") ? qEnvironmentVariableIntValue("TROVARA_BENCH_FILES") : 300;
    // The fixed seed gives the same sizes and bytes on every run with the same count, which keeps
    // runs comparable.
    QRandomGenerator random(7);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const QString path = folder.dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // 10 MiB plus a random part below 15 MiB, so a file stays just under 25 MiB.
        const qint64 size = (10LL << 20) + random.bounded(15 << 20);
        for (qint64 written = 0; written < size; written += block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            // The last block is cut to what is left: a file of 10.5 MiB takes ten full writes and
            // one of half a block.
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        folder.paths.append(path);
        folder.totalBytes += size;
    }
}

void report(benchmark::State &state, double seconds)
{
    state.SetIterationTime(seconds);
    // The counter is in decimal megabytes per second. The library multiplies the folder's bytes by
    // the iterations before dividing by the total time, so two passes of 5,000 MB at 10 s each
    // give 500.
    state.counters["MB_per_s"] = benchmark::Counter(double(g_folder->totalBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// One file after another on one thread.
void BM_SingleThread(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : std::as_const(g_folder->paths))
            benchmark::DoNotOptimize(MediaFingerprintService::sha256(path));
        report(state, double(timer.nsecsElapsed()) / 1e9);
    }
}

// The queue's own path: files added, then fingerprinted in the background, up to five at once.
void BM_QueuePreparation(benchmark::State &state)
{
    QList<QUrl> urls;
    for (const QString &path : std::as_const(g_folder->paths))
        urls.append(QUrl::fromLocalFile(path));
    for (auto _ : state) {
        // Built before the timer starts, so constructing the store is left out of the figure.
        UploadStore store;
        QElapsedTimer timer;
        timer.start();
        // Blocks in a nested event loop until the batch is added. The clock is already running, so
        // adding counts as part of the queue's time.
        QCoro::waitFor(store.addFilesBatch(urls));
        const auto done = [&store] {
            return std::all_of(store.items().cbegin(), store.items().cend(),
                               [](const UploadItem &item) { return item.fingerprint.has_value(); });
        };
        runUntil(done, 1);
        report(state, double(timer.nsecsElapsed()) / 1e9);
    }
}

// One process gets all the paths, and its start-up is inside the timed span. The wait has no time
// limit, since hashing a large folder can outlast the default of 30 seconds.
void BM_Sha256sum(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("sha256sum"), g_folder->paths);
        process.waitForFinished(-1);
        report(state, double(timer.nsecsElapsed()) / 1e9);
    }
}

// Manual time makes the library use the seconds passed to report(), and the fixed two iterations
// stop it from choosing its own count.
BENCHMARK(BM_SingleThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePreparation)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        // The inner scope deletes the generated files before the library shuts down.
        Folder folder;
        makeFolder(folder);
        g_folder = &folder;
        // Read once so every contender starts from the page cache.
        QProcess warm;
        warm.setStandardOutputFile(QProcess::nullDevice());
        warm.start(QStringLiteral("cat"), folder.paths);
        warm.waitForFinished(-1);
        benchmark::RunSpecifiedBenchmarks();
        g_folder = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
