// The queue at scale. Adding 1,000, 20,000 and 100,000 paths: time to the first 30 queued items,
// total time until every file is queued and fingerprinted, the longest stall of the GUI thread
// and its longest busy stretch, per item, so the growth shows. Then the records at 1,000, 20,000 and 100,000 entries
// per map: what one completion costs the GUI thread, and, with 20 completions a second, what the
// writer thread spends and the longest a completion waited until it was on disk (what a crash
// could lose), and the start-up with those records: what holds up the window, when the records are
// in, and what they take in memory.
#include "private_home.h"
#include "stall_meter.h"
#include "upload_records_fixture.h"

#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <ctime>

#include <malloc.h>
#include <unistd.h>

using namespace trovara;

namespace {

QTemporaryDir *g_files = nullptr;
QList<QUrl> g_urls;

void makeFiles(int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = g_files->filePath(QStringLiteral("IMG_%1.jpg").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(i));
        g_urls.append(QUrl::fromLocalFile(path));
    }
}

// CPU time of the calling thread: unlike the wall clock it does not count time the thread spent
// waiting for a core on a busy machine.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void BM_AddPaths(benchmark::State &state)
{
    const QList<QUrl> urls = g_urls.first(state.range(0));
    for (auto _ : state) {
        UploadStore store;
        StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        store.addFiles(urls);
        qint64 first30 = -1;
        // Every file queued and fingerprinted: nothing pending is left without a fingerprint.
        const auto done = [&store, &urls] {
            if (store.isDiscoveringFiles() || store.totalCount() < urls.size())
                return false;
            const auto &items = store.items();
            return std::all_of(items.cbegin(), items.cend(), [](const UploadItem &item) {
                return item.status != UploadStatus::pending || item.fingerprint.has_value();
            });
        };
        qint64 longestBusy = 0;
        qint64 busy = 0;
        QElapsedTimer sinceCheck;
        sinceCheck.start();
        while (true) {
            // One event at a time, so each measured slice is one piece of the store's work.
            const qint64 before = threadCpuNs();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const qint64 spent = threadCpuNs() - before;
            longestBusy = std::max(longestBusy, spent);
            busy += spent;
            if (first30 < 0 && store.totalCount() >= 30)
                first30 = timer.nsecsElapsed();
            // The check walks the queue: only now and then, and outside the measured slices.
            if (sinceCheck.elapsed() >= 100) {
                if (done())
                    break;
                sinceCheck.restart();
            }
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["first_30_ms"] = double(first30) / 1e6;
        state.counters["longest_stall_ms"] = stalls.longestMs();
        state.counters["longest_stall_cpu_ms"] = stalls.longestCpuMs();
        state.counters["longest_stall_wait_ms"] = stalls.longestWaitMs();
        state.counters["longest_busy_cpu_ms"] = double(longestBusy) / 1e6;
        state.counters["us_per_item"] = seconds * 1e6 / double(urls.size());
        state.counters["gui_cpu_us_per_item"] = double(busy) / 1e3 / double(urls.size());
        state.counters["items"] = double(store.totalCount());
    }
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// One completion at 1,000 to 100,000 entries: the GUI thread's part (record, hand to the writer),
// and the write it starts on the writer thread.
void BM_CompletionWithRecords(benchmark::State &state)
{
    const int entries = int(state.range(0));
    writeRecords(entries);
    QTemporaryDir dir;
    const QList<QUrl> urls = newFiles(dir, 8);
    for (auto _ : state) {
        QElapsedTimer load;
        load.start();
        UploadStore store;
        const double loadMs = double(load.nsecsElapsed()) / 1e6;
        store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
        QCoro::waitFor(store.addFilesBatch(urls));
        store.waitForPendingRecordWrites();
        const QUuid id = store.items().first().id;
        QElapsedTimer gui;
        gui.start();
        store.markCompleted(id, std::nullopt, QStringLiteral("new-1"), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, marathon());
        const double guiMs = double(gui.nsecsElapsed()) / 1e6;
        QElapsedTimer writer;
        writer.start();
        store.waitForPendingRecordWrites();
        const double writerMs = double(writer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(guiMs / 1e3);
        state.counters["gui_thread_ms"] = guiMs;
        state.counters["write_ms"] = writerMs;
        state.counters["load_at_start_ms"] = loadMs;
        writeRecords(entries);
    }
}

// Start-up with 1,000 to 100,000 entries per record: how long constructing the store holds up the first
// window, when the records are in (the first lookup answers), and what they then take in memory
// against their stored size.
void BM_StartWithRecords(benchmark::State &state)
{
    writeRecords(int(state.range(0)));
    const double stored = double(storedRecordBytes());
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 residentBefore = residentBytes();
        QElapsedTimer timer;
        timer.start();
        auto store = std::make_unique<UploadStore>();
        const double windowHeldMs = double(timer.nsecsElapsed()) / 1e6;
        store->setActiveRemoteAccountID(QStringLiteral("acc-1"));
        const bool known = store->canopyMetadataForRemoteID(QStringLiteral("photo-5")).has_value();
        const double recordsInMs = double(timer.nsecsElapsed()) / 1e6;
        store->waitForPendingRecordWrites();
        malloc_trim(0);
        const double resident = double(residentBytes() - residentBefore);
        state.SetIterationTime(windowHeldMs / 1e3);
        state.counters["window_held_ms"] = windowHeldMs;
        state.counters["records_in_ms"] = recordsInMs;
        state.counters["found"] = known;
        state.counters["resident_mb"] = resident / 1e6;
        state.counters["stored_mb"] = stored / 1e6;
        state.counters["resident_per_stored_byte"] = resident / stored;
        state.counters["records_heap_mb"] = double(store->recordMemoryBytes()) / 1e6;
        store.reset();
    }
}

// The fold of the journal into the records at 1,000 to 100,000 entries, which runs beside the writer once
// the journal holds a quarter of the records: how long it takes, how many completions come between
// two folds, and the share of the writer's time it adds at 20 completions a second.
void BM_FoldOfRecords(benchmark::State &state)
{
    for (auto _ : state) {
        writeRecords(int(state.range(0)));
        UploadRecordWriter writer;
        writer.load().waitForFinished();
        UploadedCanopyMetadata canopy = UploadedCanopyMetadata::forCanopy(marathon(), QDateTime::currentDateTimeUtc());
        int completions = 0;
        while (writer.statistics().folds == 0) {
            for (int i = 0; i < 200; ++i, ++completions) {
                const QString name = QStringLiteral("NEW_%1.jpg").arg(completions);
                const QString path = QStringLiteral("/home/fotografer/Pictures/Event2/") + name;
                writer.setFingerprint(QStringLiteral("acc-1"), fingerprintOf(1'000'000 + completions), name);
                for (const QString &id : {QStringLiteral("ph-%1").arg(completions), QStringLiteral("cr-%1").arg(completions)}) {
                    writer.setOriginal(QStringLiteral("acc-1"), id, path);
                    writer.setMetadata(QStringLiteral("acc-1"), QStringLiteral("remote:") + id, canopy);
                }
                writer.setMetadata(QStringLiteral("acc-1"), QStringLiteral("path:") + path, canopy);
            }
            writer.schedule();
            writer.waitForDone();
        }
        const double foldSeconds = writer.statistics().foldSeconds;
        state.SetIterationTime(foldSeconds);
        state.counters["fold_ms"] = foldSeconds * 1e3;
        state.counters["completions_between_folds"] = completions;
        state.counters["fold_share_at_20_per_s_pct"] = 100.0 * foldSeconds / (completions / 20.0);
    }
}

// 20 completions a second for 10 seconds at 1,000 to 100,000 entries, as a fast run would produce
// them.
void BM_CompletionsAt20PerSecond(benchmark::State &state)
{
    constexpr int kPerSecond = 20;
    constexpr int kSeconds = 10;
    const int entries = int(state.range(0));
    writeRecords(entries);
    QTemporaryDir dir;
    const QList<QUrl> urls = newFiles(dir, kPerSecond * kSeconds);
    for (auto _ : state) {
        UploadStore store;
        store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
        QCoro::waitFor(store.addFilesBatch(urls));
        store.waitForPendingRecordWrites();
        const UploadRecordWriter::Statistics before = store.recordWriterStatistics();
        const QList<UploadItem> items = store.items();
        int next = 0;
        qint64 guiNs = 0;
        qint64 guiLongestNs = 0;
        StallMeter stalls;
        QTimer completions;
        completions.setTimerType(Qt::PreciseTimer);
        completions.setInterval(1000 / kPerSecond);
        QObject::connect(&completions, &QTimer::timeout, [&] {
            if (next >= items.size())
                return;
            const qint64 start = threadCpuNs();
            store.markCompleted(items[next].id, std::nullopt, QStringLiteral("new-%1").arg(next), std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, marathon());
            const qint64 spent = threadCpuNs() - start;
            guiNs += spent;
            guiLongestNs = std::max(guiLongestNs, spent);
            ++next;
        });
        QElapsedTimer wall;
        wall.start();
        completions.start();
        while (next < items.size())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        completions.stop();
        store.waitForPendingRecordWrites();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const UploadRecordWriter::Statistics after = store.recordWriterStatistics();
        const int writes = after.writes - before.writes;
        state.SetIterationTime(seconds);
        state.counters["writes"] = writes;
        state.counters["completions_per_write"] = double(items.size()) / std::max(1, writes);
        state.counters["writer_busy_pct"] = 100.0 * (after.busySeconds - before.busySeconds) / seconds;
        state.counters["writer_cpu_pct"] = 100.0 * (after.busyCpuSeconds - before.busyCpuSeconds) / seconds;
        state.counters["longest_write_ms"] = after.longestSeconds * 1e3;
        state.counters["crash_window_ms"] = after.longestUnsavedSeconds * 1e3;
        state.counters["gui_ms_per_completion"] = double(guiNs) / 1e6 / double(items.size());
        state.counters["gui_longest_ms"] = double(guiLongestNs) / 1e6;
        state.counters["longest_stall_ms"] = stalls.longestMs();
        state.counters["folds"] = after.folds - before.folds;
        writeRecords(entries);
    }
}

BENCHMARK(BM_AddPaths)->Arg(1000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionWithRecords)->Arg(1000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionsAt20PerSecond)->Arg(1000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldOfRecords)->Arg(1000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// One iteration: memory freed by an earlier one would be reused unseen.
BENCHMARK(BM_StartWithRecords)->Arg(1000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        QTemporaryDir files;
        g_files = &files;
        makeFiles(100'000);
        benchmark::RunSpecifiedBenchmarks();
        g_files = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
