// Memory of the marketplace upload's photo preparation, as a whole process, for
// bench/upload_memory.sh: each photo decoded, reduced to 1440 px, encoded and its body kept as long
// as an upload holds it, with a fixed number in flight. Prints the peak resident memory.
//   bench_upload_memory --make DIR [COUNT]           24 MP photos, each a little different
//   bench_upload_memory --prepare DIR [--parallel N] [--cycles C]  prepares every photo of DIR, N at
//                                                    a time, C times over, resident memory after each
#include "camera_photo.h"
#include "run_until.h"

#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/process_memory.h"
#include "core/imaging/trovara_image_io.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

using namespace trovara;

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

int make(const QString &folder, int count)
{
    QDir().mkpath(folder);
    const QImage base = bench::makePhoto();
    QList<int> indices;
    for (int i = 0; i < count; ++i)
        indices.append(i);
    // Each photo carries its number in a few pixels, so no two have the same content.
    QtConcurrent::blockingMap(indices, [&](int i) {
        QImage photo = base.copy();
        for (int bit = 0; bit < 16; ++bit) {
            uchar *pixel = photo.scanLine(10) + 3 * (10 + bit);
            pixel[0] = pixel[1] = pixel[2] = (i >> bit) & 1 ? 255 : 0;
        }
        const auto jpeg = TrovaraImageIO::encodeJPEG(photo, 92);
        QFile file(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')));
        if (jpeg && file.open(QIODevice::WriteOnly))
            file.write(*jpeg);
    });
    return 0;
}

int prepareOnce(const QFileInfoList &photos, int parallel)
{
    int failed = 0;
    qint64 bodies = 0;
    bool done = false;
    [](QFileInfoList photos, int parallel, int *failed, qint64 *bodies, bool *done) -> QCoro::Task<> {
        BoundedTaskGroup<qint64> group(parallel);
        for (const QFileInfo &photo : photos) {
            const QUrl url = QUrl::fromLocalFile(photo.absoluteFilePath());
            group.add([url]() -> QCoro::Task<qint64> {
                // As an upload does: 1440 px, quality 82, no look and no watermark.
                auto preparation = [url] {
                    return LumoraUploadService::prepareJPEG(url, 1440, 82, std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt);
                };
                const auto prepared = co_await onPool(std::move(preparation));
                co_return prepared ? qint64(prepared->data.size()) : -1;
            }, [](const QString &) { return qint64(-1); });
        }
        while (const auto size = co_await group.next()) {
            if (*size < 0)
                ++*failed;
            else
                *bodies += *size;
        }
        *done = true;
    }(photos, parallel, &failed, &bodies, &done);
    runUntil(done);
    std::printf("%lld photos, %d in flight: %.1f MB of JPEG bodies, %d failed; peak resident %lld MB, now %lld MB\n",
                qlonglong(photos.size()), parallel, bodies / 1e6, failed, statusKiB("VmHWM:") / 1024,
                statusKiB("VmRSS:") / 1024);
    std::fflush(stdout);
    return failed;
}

// Cycles after the first show whether anything is kept from one photo to the next.
int prepare(const QString &folder, int parallel, int cycles)
{
    const QFileInfoList photos = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    int failed = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
        failed += prepareOnce(photos, parallel);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does.
    boundMallocArenas();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int parallelAt = int(args.indexOf(QStringLiteral("--parallel")));
    const int parallel = parallelAt > 0 ? std::max(1, args.value(parallelAt + 1).toInt()) : 4;
    const int cyclesAt = int(args.indexOf(QStringLiteral("--cycles")));
    const int cycles = cyclesAt > 0 ? std::max(1, args.value(cyclesAt + 1).toInt()) : 1;
    if (args.value(1) == QLatin1String("--make") && args.size() >= 3)
        return make(args.at(2), args.value(3, QStringLiteral("200")).toInt());
    if (args.value(1) == QLatin1String("--prepare") && args.size() >= 3)
        return prepare(args.at(2), parallel, cycles);
    std::fprintf(stderr, "usage: see bench/upload_memory.cpp\n");
    return 2;
}
