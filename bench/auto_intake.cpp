// One more found photo handed to the upload store with 0 and with 20,000 photos waiting in the
// stored list of found photos, as the watched folder and the camera hand them on: the GUI thread's
// wall and CPU time in the hand-on (`addFoundFiles`), and the time until the photo is on the disk
// (found in the journal's last lines, or in the list file where no journal is kept). The two sizes
// are alternated round by round in this one process, so both run on the same cores under the same
// load. Prints medians and maxima per size, their ratio, and the load average.
//   Usage: bench_auto_intake [rounds] [photos per round]   (default 5 rounds of 40)
#include "load_average.h"
#include "private_home.h"
#include "run_until.h"

#include "core/session/trovara_large_data_store.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace trovara;

namespace {

constexpr int kWaiting = 20'000;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString journalPath()
{
    QString path = TrovaraLargeDataStore::filePath(AutoIntakeBacklog::storageKey);
    path.chop(5);
    return path + QStringLiteral(".journal");
}

// Whether the path is on the disk: in the journal's last 16 KiB, or, where there is no journal,
// in the list file.
bool onDisk(const QByteArray &needle)
{
    const int fd = ::open(QFile::encodeName(journalPath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        QByteArray tail(qsizetype(std::min<off_t>(size, 16384)), Qt::Uninitialized);
        const ssize_t got = ::pread(fd, tail.data(), size_t(tail.size()), size - tail.size());
        ::close(fd);
        if (got > 0 && tail.left(got).contains(needle))
            return true;
    }
    QFile list(TrovaraLargeDataStore::filePath(AutoIntakeBacklog::storageKey));
    return list.open(QIODevice::ReadOnly) && list.readAll().contains(needle);
}

struct Sample
{
    double guiWallMs = 0;
    double guiCpuMs = 0;
    double storedMs = 0;
};

// One round: a stored list of `waiting` photos, a store that reads it, then `photos` hand-ons a
// tenth of a second apart (the camera's pace), each measured.
std::vector<Sample> round(const QTemporaryDir &dir, int waiting, int photos, int roundIndex)
{
    QFile::remove(journalPath());
    QStringList listed;
    for (int i = 0; i < waiting; ++i)
        listed.append(QStringLiteral("/home/fotografer/Pictures/Event/WAIT_%1.JPG").arg(i));
    if (waiting > 0)
        TrovaraLargeDataStore::set(AutoIntakeBacklog::encode(listed), AutoIntakeBacklog::storageKey);
    else
        TrovaraLargeDataStore::remove(AutoIntakeBacklog::storageKey);

    std::vector<Sample> samples;
    UploadStore store;
    for (int i = -1; i < photos; ++i) {
        const QString path = dir.filePath(QStringLiteral("R%1_%2_IMG_%3.JPG").arg(roundIndex).arg(waiting).arg(i + 1));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(2048, char('a' + i % 26)) + path.toUtf8());
        file.close();
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        store.addFoundFiles({QUrl::fromLocalFile(path)});
        Sample sample;
        sample.guiWallMs = double(wall.nsecsElapsed()) / 1e6;
        sample.guiCpuMs = double(threadCpuNs() - cpu) / 1e6;
        const QByteArray needle = path.toUtf8();
        runUntil([&] { return onDisk(needle); }, 1);
        sample.storedMs = double(wall.nsecsElapsed()) / 1e6;
        runUntil([&] { return !store.isDiscoveringFiles(); }, 5);
        // The first reads the stored list: a start's cost, not a photo's.
        if (i >= 0)
            samples.push_back(sample);
        QElapsedTimer pause;
        pause.start();
        runUntil([&] { return pause.elapsed() >= 100; }, 20);
    }
    store.stopForApplicationTermination();
    return samples;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char **argv)
{
    PrivateHome home;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 40;
    QTemporaryDir dir;
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::vector<Sample> all[2];
    const int sizes[2] = {0, kWaiting};
    for (int r = 0; r < rounds; ++r) {
        for (int s = 0; s < 2; ++s) {
            const int which = (r % 2 == 0) ? s : 1 - s;
            const std::vector<Sample> samples = round(dir, sizes[which], photos, r);
            all[which].insert(all[which].end(), samples.begin(), samples.end());
        }
    }
    double medianWall[2] = {};
    double medianStored[2] = {};
    for (int s = 0; s < 2; ++s) {
        std::vector<double> wall, cpu, stored;
        for (const Sample &sample : all[s]) {
            wall.push_back(sample.guiWallMs);
            cpu.push_back(sample.guiCpuMs);
            stored.push_back(sample.storedMs);
        }
        medianWall[s] = median(wall);
        medianStored[s] = median(stored);
        std::printf("%6d waiting, %zu photos: GUI wall median %.3f ms max %.3f ms, GUI CPU median %.3f ms; "
                    "on the disk after median %.2f ms max %.2f ms\n",
                    sizes[s], all[s].size(), medianWall[s], maximum(wall), median(cpu), medianStored[s],
                    maximum(stored));
    }
    std::printf("20,000 against 0: GUI wall %.2fx, on the disk %.2fx\n", medianWall[1] / medianWall[0],
                medianStored[1] / medianStored[0]);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
