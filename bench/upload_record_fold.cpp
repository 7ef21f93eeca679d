// The crash window of the upload records while the journal is folded into them. 20 completions a
// second at 100,000 entries per record, the journal just short of a fold: the first completion
// starts the fold of the whole records (some 37 MB), and the next ones are written while it runs.
// The crash window is the longest a completion waited until the write carrying it had reached the
// disk (its fdatasync returned): what a crash at the worst moment could lose. In alternate rounds
// beside it, the same completions with no fold due, and a plain log that appends each completion's
// lines and flushes them (write + fdatasync), what any store that survives a crash pays at least
// on this disk. Prints the medians of the rounds' longest windows, their ratios and the load average.
//   BENCH_ROUNDS  rounds of the three (default 5)
#include "load_average.h"
#include "private_home.h"
#include "run_until.h"
#include "upload_records_fixture.h"

#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace trovara;

namespace {

constexpr int kEntries = 100'000;
constexpr int kPerSecond = 20;
constexpr int kCompletions = 100;

// The journal lines one completion writes: its fingerprint, two remote identifiers to its path,
// and the Canopy under each identifier and the path.
QByteArray completionLines(int i)
{
    const QString account = QStringLiteral("acc-1");
    const QString name = QStringLiteral("PRE_%1.jpg").arg(i);
    const QString path = QStringLiteral("/home/fotografer/Pictures/Event2/") + name;
    const UploadedCanopyMetadata canopy = UploadedCanopyMetadata::forCanopy(marathon(), QDateTime::currentDateTimeUtc());
    QByteArray lines = UploadRecords::fingerprintLine(account, fingerprintOf(2'000'000 + i), name);
    for (const QString &id : {QStringLiteral("ph-%1").arg(i), QStringLiteral("cr-%1").arg(i)}) {
        lines += UploadRecords::originalLine(account, id, path);
        lines += UploadRecords::metadataLine(account, QStringLiteral("remote:") + id, canopy);
    }
    return lines + UploadRecords::metadataLine(account, QStringLiteral("path:") + path, canopy);
}

// A journal of earlier completions this many bytes short of a fold.
void fillJournalToAFold(qint64 shortBy)
{
    const qint64 threshold = std::max<qint64>(1 << 20, storedRecordBytes() / 4);
    QByteArray journal;
    for (int i = 0;; ++i) {
        const QByteArray lines = completionLines(i);
        if (journal.size() + lines.size() > threshold - shortBy)
            break;
        journal += lines;
    }
    QFile file(UploadRecordWriter::defaultJournalPath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(journal);
}

struct Round
{
    double windowMs = 0;
    int folds = 0;
    double foldMs = 0;
};

// 20 completions a second through the store, as a run records them.
Round completions(const QList<QUrl> &urls, bool foldDue)
{
    writeRecords(kEntries);
    if (foldDue)
        fillJournalToAFold(4096);
    UploadStore store;
    store.setActiveRemoteAccountID(QStringLiteral("acc-1"));
    QCoro::waitFor(store.addFilesBatch(urls));
    store.waitForPendingRecordWrites();
    const QList<UploadItem> items = store.items();
    int next = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / kPerSecond);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (next >= items.size())
            return;
        store.markCompleted(items[next].id, std::nullopt, QStringLiteral("new-%1").arg(next), std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, marathon());
        ++next;
    });
    tick.start();
    runUntil([&] { return next >= items.size(); });
    tick.stop();
    store.waitForPendingRecordWrites();
    const UploadRecordWriter::Statistics statistics = store.recordWriterStatistics();
    return {statistics.longestUnsavedSeconds * 1e3, statistics.folds, statistics.foldSeconds * 1e3};
}

// The same completions' lines appended to a plain log and flushed, each in its turn.
Round plainLog()
{
    const QString path = TrovaraLargeDataStore::directory() + QStringLiteral("/plain.log");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    Round round;
    int next = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / kPerSecond);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (next >= kCompletions)
            return;
        const QByteArray lines = completionLines(3'000'000 + next);
        QElapsedTimer timer;
        timer.start();
        if (::write(fd, lines.constData(), size_t(lines.size())) != lines.size() || ::fdatasync(fd) != 0)
            std::fprintf(stderr, "plain log: write failed\n");
        round.windowMs = std::max(round.windowMs, double(timer.nsecsElapsed()) / 1e6);
        ++next;
    });
    tick.start();
    runUntil([&] { return next >= kCompletions; });
    ::close(fd);
    QFile::remove(path);
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Results
{
    std::vector<double> fold, noFold, plain, foldMs;
    int roundsWithoutAFold = 0;
    QString loadBefore, loadAfter;
};
Results g_results;

void BM_CrashWindowWhileAFoldRuns(benchmark::State &state)
{
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 5;
    QTemporaryDir dir;
    const QList<QUrl> urls = newFiles(dir, kCompletions);
    Results &r = g_results;
    for (auto _ : state) {
        r.loadBefore = loadAverage();
        for (int round = 0; round < rounds; ++round) {
            // Each of the three goes first in turn, so a drift of the machine's pace hits all alike.
            for (int k = 0; k < 3; ++k) {
                switch ((round + k) % 3) {
                case 0: {
                    const Round folded = completions(urls, true);
                    r.fold.push_back(folded.windowMs);
                    r.foldMs.push_back(folded.foldMs);
                    r.roundsWithoutAFold += folded.folds == 0;
                    break;
                }
                case 1:
                    r.noFold.push_back(completions(urls, false).windowMs);
                    break;
                default:
                    r.plain.push_back(plainLog().windowMs);
                }
            }
        }
        r.loadAfter = loadAverage();
        state.SetIterationTime(1);
        state.counters["crash_window_fold_ms"] = median(r.fold);
        state.counters["crash_window_no_fold_ms"] = median(r.noFold);
        state.counters["plain_log_flush_ms"] = median(r.plain);
        state.counters["fold_ms"] = median(r.foldMs);
    }
}

BENCHMARK(BM_CrashWindowWhileAFoldRuns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Results &r = g_results;
    if (r.fold.empty())
        return 0;
    const auto list = [](const std::vector<double> &values) {
        QString out;
        for (const double v : values)
            out += QString::number(v, 'f', 0) + QLatin1Char(' ');
        return out.trimmed().toStdString();
    };
    std::printf("Crash window at %d entries per record, %d completions a second, medians of %zu alternated rounds:\n",
                kEntries, kPerSecond, r.fold.size());
    std::printf("  while a fold runs   %7.0f ms  (rounds: %s; fold took %.0f ms%s)\n", median(r.fold),
                list(r.fold).c_str(), median(r.foldMs), r.roundsWithoutAFold ? ", SOME ROUNDS HAD NO FOLD" : "");
    std::printf("  no fold due         %7.0f ms  (rounds: %s)\n", median(r.noFold), list(r.noFold).c_str());
    std::printf("  plain log, flushed  %7.0f ms  (rounds: %s)\n", median(r.plain), list(r.plain).c_str());
    std::printf(
        "  ratio while a fold runs / plain log %.2fx, / no fold due %.2fx; goal: at most 250 ms while a fold runs\n",
        median(r.fold) / median(r.plain), median(r.fold) / median(r.noFold));
    std::printf("  load average before: %s, after: %s\n", r.loadBefore.toStdString().c_str(),
                r.loadAfter.toStdString().c_str());
    return 0;
}
