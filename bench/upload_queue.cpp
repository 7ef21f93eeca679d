// The queue at scale: adding 20,000 paths (time to the first 30 queued items, longest stall of the
// GUI thread until every file is queued and fingerprinted) and writing the records at 100,000
// entries (time on the GUI thread per write, and the write on the writer thread).
#include "private_home.h"

#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_records.h"
#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <ctime>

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

// Largest gap between ticks of a 1 ms timer: how long the GUI thread was busy at a stretch.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// CPU time of the calling thread: unlike the wall clock it does not count time the thread spent
// waiting for a core on a busy machine.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void BM_Add20000Paths(benchmark::State &state)
{
    for (auto _ : state) {
        UploadStore store;
        StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        store.addFiles(g_urls);
        qint64 first30 = -1;
        const auto done = [&store] {
            return !store.isDiscoveringFiles()
                && std::all_of(store.items().cbegin(), store.items().cend(),
                               [](const UploadItem &item) { return item.fingerprint.has_value(); });
        };
        qint64 longestBusy = 0;
        while (!done()) {
            // One event at a time, so each measured slice is one piece of the store's work.
            const qint64 before = threadCpuNs();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            longestBusy = std::max(longestBusy, threadCpuNs() - before);
            if (first30 < 0 && store.totalCount() >= 30)
                first30 = timer.nsecsElapsed();
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["first_30_ms"] = double(first30) / 1e6;
        state.counters["longest_stall_ms"] = stalls.longestMs();
        state.counters["longest_busy_cpu_ms"] = double(longestBusy) / 1e6;
        state.counters["items"] = double(store.totalCount());
    }
}

QString fingerprint(int i)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
}

// Stored records of 100,000 uploads of one account.
void writeRecords(int count)
{
    AccountStringMaps fingerprints;
    AccountStringMaps originals;
    AccountCanopyMetadata metadata;
    auto &fp = fingerprints[QStringLiteral("acc-1")];
    auto &orig = originals[QStringLiteral("acc-1")];
    auto &meta = metadata[QStringLiteral("acc-1")];
    const UploadedCanopyMetadata record{QStringLiteral("tree-1"), QStringLiteral("Jakarta Marathon 2026"),
                                        QStringLiteral("https://cdn.lumora.example/covers/1.jpg"),
                                        QStringLiteral("Jakarta Marathon 2026"), QStringLiteral("2026-03-01T05:00:00+07:00"),
                                        QDateTime::currentDateTimeUtc()};
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("DSC_%1.jpg").arg(i);
        const QString path = QStringLiteral("/home/fotografer/Pictures/Event/") + name;
        fp.insert(fingerprint(i), name);
        orig.insert(QStringLiteral("photo-%1").arg(i), path);
        meta.insert(QStringLiteral("remote:photo-%1").arg(i), record);
    }
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(fingerprints), UploadRecords::fingerprintDefaultsKey);
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(originals), UploadRecords::remoteOriginalMapKey);
    TrovaraLargeDataStore::set(UploadRecords::encodeCanopyMetadata(metadata), UploadRecords::uploadedCanopyMetadataKey);
}

void BM_RecordWriteAt100000(benchmark::State &state)
{
    writeRecords(100'000);
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < 8; ++i) {
        QFile file(dir.filePath(QStringLiteral("new_%1.jpg").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write("new " + QByteArray::number(i));
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    Canopy tree;
    tree.id = QStringLiteral("tree-1");
    tree.name = QStringLiteral("Jakarta Marathon 2026");
    for (auto _ : state) {
        QElapsedTimer load;
        load.start();
        UploadStore store;
        const double loadMs = double(load.nsecsElapsed()) / 1e6;
        store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
        QCoro::waitFor(store.addFilesBatch(urls));
        const QList<UploadItem> items = store.items();
        for (qsizetype i = 0; i + 1 < items.size(); ++i)
            store.markCompleted(items[i].id, std::nullopt, QStringLiteral("new-%1").arg(i), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, tree);
        // The eighth completion writes the three maps.
        QElapsedTimer gui;
        gui.start();
        store.markCompleted(items.last().id, std::nullopt, QStringLiteral("new-last"), std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, tree);
        const double guiMs = double(gui.nsecsElapsed()) / 1e6;
        QElapsedTimer writer;
        writer.start();
        store.waitForPendingRecordWrites();
        const double writerMs = double(writer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(guiMs / 1e3);
        state.counters["gui_thread_ms"] = guiMs;
        state.counters["writer_thread_ms"] = writerMs;
        state.counters["load_at_start_ms"] = loadMs;
        writeRecords(100'000);
    }
}

BENCHMARK(BM_Add20000Paths)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWriteAt100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        QTemporaryDir files;
        g_files = &files;
        makeFiles(20'000);
        benchmark::RunSpecifiedBenchmarks();
        g_files = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
