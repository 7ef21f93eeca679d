// The bib index file at 1k, 20k, 50k and 100k records (three candidates each, every field set):
// reading it (decode and clean-up, off the GUI thread), a store ready to search (constructed until
// the index is loaded), writing it, and one search snapshot; beside `jq length` on the same file, as
// a whole process. The rounds alternate ours and jq. TROVARA_BENCH_ROUNDS changes the rounds (5).
#include "private_home.h"
#include "run_until.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/bib/bib_search.h"
#include "core/common/user_defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace trovara;

namespace {

// Builds `count` records from the index alone, apart from the random paths. All share one tree
// name and event slug, so a search for that event has to consider each of them.
QList<BIBAnalysisRecord> makeRecords(int count)
{
    const QDateTime base(QDate(2026, 3, 1), QTime(6, 0), QTimeZone::utc());
    QList<BIBAnalysisRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        BIBAnalysisRecord r;
        // Padded to seven digits, so 42 becomes 0000042: ids stay distinct and equally long, and
        // the bytes per record hardly change with the count.
        const QString drive = QStringLiteral("1AbCdEfGhIjKlMnOpQrStUvWxYz%1").arg(i, 7, 10, QLatin1Char('0'));
        r.id = QStringLiteral("remote:gdrive:") + drive;
        r.fileName = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        r.filePath = QStringLiteral("/tmp/TrovaraDriveIndex/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            QStringLiteral(".JPG");
        r.remoteURL = QStringLiteral("https://drive.google.com/file/d/") + drive + QStringLiteral("/view");
        r.previewURL = QStringLiteral("https://drive.google.com/thumbnail?id=") + drive + QStringLiteral("&sz=w1280");
        r.remoteID = QStringLiteral("gdrive:") + drive;
        r.treeName = QStringLiteral("Jakarta City Run 2026");
        r.runnerEventSlug = QStringLiteral("jakarta-city-run-2026");
        r.uploadedAt = base.addSecs(i);
        r.analyzedAt = base.addSecs(i + 30);
        r.fileSize = 4'000'000 + i;
        r.fileModifiedAt = base.addSecs(i - 60);
        r.status = BIBAnalysisStatus::recognized;
        // Five digits throughout, 10000 to 99999. From the 90,001st record on the numbers repeat,
        // so the largest set has bibs shared by two records.
        const QString bib = QString::number(10000 + i % 90000);
        // For i = 1234 the bib is 11234, and the candidates are 11234, 112 and 01234, the last
        // with the text "OCR alternatif: O1234".
        r.candidates = {{bib, bib, 0.93f, 2},
                        {bib.left(3), bib.left(3), 0.61f, 1},
                        {QStringLiteral("0") + bib.mid(1), QStringLiteral("OCR alternatif: O") + bib.mid(1), 0.6f, 1}};
        records.append(std::move(r));
    }
    return records;
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the mean of
// the middle two: 1, 2, 3, 10 gives 2.5. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// From nanoseconds, because elapsed() would cut a short search down to whole milliseconds.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Keeps the first three fields of the line, the 1, 5 and 15 minute averages, and drops the process
// counts after them. Empty where the file can't be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

} // namespace

int main(int argc, char **argv)
{
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIsSet("TROVARA_BENCH_ROUNDS")
        ? qEnvironmentVariableIntValue("TROVARA_BENCH_ROUNDS")
        : 5;
    // jq is optional: without it its samples stay empty and both of its columns print as zero.
    const bool haveJq = !QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::printf("%9s %8s %11s %12s %10s %10s %10s %14s\n", "records", "file MB", "read ms", "store ms", "write ms",
                "search ms", "jq ms", "jq / read");
    for (const int count : {1000, 20000, 50000, 100000}) {
        // Built once per size, outside the timed rounds.
        const QList<BIBAnalysisRecord> records = makeRecords(count);
        const QString path = dir.filePath(QStringLiteral("index-%1.json").arg(count));
        std::vector<double> read, ready, write, search, jq;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            // First in the round, because load, jq and the store below all read the file written
            // here.
            BIBIndexDiskStore::write(records, path);
            write.push_back(ms(timer));

            timer.restart();
            const BIBIndexDiskStore::Loaded loaded = BIBIndexDiskStore::load(path, QDateTime::currentDateTimeUtc());
            read.push_back(ms(timer));
            // A record lost in writing, reading or clean-up ends the run with 1, so no time is
            // printed for a shorter list.
            if (loaded.records.size() != count) {
                std::fprintf(stderr, "read %lld of %d records\n", qlonglong(loaded.records.size()), count);
                return 1;
            }

            if (haveJq) {
                timer.restart();
                QProcess process;
                process.setStandardOutputFile(QProcess::nullDevice());
                process.start(QStringLiteral("jq"), {QStringLiteral("length"), path});
                // -1 waits without a limit; the default would give up after 30 seconds and record
                // a time for an unfinished jq.
                process.waitForFinished(-1);
                jq.push_back(ms(timer));
            }

            // Constructed until loaded: the read on the pool, then the hand-over on this thread.
            timer.restart();
            {
                BIBAnalyzerEnvironment environment;
                environment.indexPath = path;
                // Only a pointer is handed over: `defaults` is declared outside the loops and so
                // outlives each round's store.
                environment.defaults = &defaults;
                BIBAnalyzerStore store(environment);
                runUntil([&store] { return store.isIndexLoaded(); }, 1);
                // Taken inside the block, so tearing down the store is not counted; it is gone
                // before the search is timed.
                ready.push_back(ms(timer));
            }

            timer.restart();
            const BIBSearchSnapshot snapshot = buildBIBSearchSnapshot(
                loaded.records, QStringLiteral("jakarta-city-run-2026"), QString(), QStringLiteral("1234"),
                QDateTime::currentDateTimeUtc().addDays(-1), QDateTime::currentDateTimeUtc().addYears(-10));
            search.push_back(ms(timer));
            // The total must cover the records whatever the query: with 1,000 records the bibs end
            // at 10999 and none contains 1234, yet 1,000 is expected.
            if (snapshot.totalCount != count)
                return 1;
        }
        // Keeps an empty list away from median().
        const double jqMs = jq.empty() ? 0 : median(jq);
        // MB here are millions of bytes. The ratio is taken between the two medians, not round by
        // round: jq at 900 ms against a read of 300 ms prints 3.00x.
        std::printf("%9d %8.1f %11.1f %12.1f %10.1f %10.1f %10.1f %13.2fx\n", count,
                    double(QFileInfo(path).size()) / 1e6, median(read), median(ready), median(write), median(search),
                    jqMs, jq.empty() ? 0.0 : jqMs / median(read));
    }
    std::printf("load average after:  %s\n", qPrintable(loadAverage()));
    std::printf("(medians of %d rounds; read = decode and clean-up; store = constructed until the index is loaded; "
                "jq / read > 1 means ours reads faster)\n",
                rounds);
    return 0;
}
