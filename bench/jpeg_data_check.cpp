// The check every JPEG gets after its decode (JpegDataCheck::isWhole: damaged or cut-short data),
// timed pair by pair against what a user would run to see whether a JPEG's data is whole: a libjpeg
// decode of the file at 1/8 scale to nowhere (what `djpeg -scale 1/8` does). On four generated files:
//   camera   6000 × 4000, quality 90, 4:2:0, standard tables: an ordinary camera photo
//   grain    4000 × 3000 of fine grain, quality 98, 4:2:0: finely coded, every block costly
//   damaged  grain with 160 zero bytes at 15 % of its data: the loss the check must see
//   flat     4000 × 3000, nine tenths of it flat sky, optimised tables: zero runs its tables
//            allow, so the check decodes it as well
// The counters give the median of the check, of the decode and of their ratio over the pairs, and the
// load average.
//
// TROVARA_BENCH_DIR keeps the generated files. With TROVARA_BENCH_CHECKS=<n> the program only checks
// each file (or only TROVARA_BENCH_PHOTO, by name) n times and exits, so that farm-bench can pair two
// builds of the check (--vs).

#include "core/imaging/jpeg_data_check.h"
#include "camera_photo.h"
#include "load_average.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace trovara;

namespace {

struct Coding
{
    int quality;
    bool optimize;
};

QByteArray encode(const QImage &image, Coding coding)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, coding.quality, TRUE);
    info.optimize_coding = coding.optimize;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar *>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// Fine grain over soft gradients, below `skyRows` rows of one flat colour.
QImage grain(int width, int height, int skyRows)
{
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int base[3] = {60 + x * 120 / width, 80 + y * 100 / height, 160 - x * 60 / width};
            const int sky[3] = {120, 170, 230};
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = y < skyRows ? uchar(sky[c]) : uchar(std::clamp(base[c] + noise(random), 0, 255));
        }
    }
    return image;
}

struct Photo
{
    const char *name;
    QString path;
};

std::vector<Photo> g_photos;

QString writeOnce(const QString &dir, const char *name, const std::function<QByteArray()> &make)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".jpg");
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(make()) <= 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    return path;
}

void makePhotos(const QString &dir)
{
    const auto camera = [] { return encode(bench::makePhoto(), {90, false}); };
    const auto grainy = [] { return encode(grain(4000, 3000, 0), {98, false}); };
    const auto damaged = [&] {
        QByteArray bytes = grainy();
        const qsizetype sos = bytes.indexOf("\xff\xda");
        const qsizetype start = sos + 2 + ((uchar(bytes[sos + 2]) << 8) | uchar(bytes[sos + 3]));
        bytes.replace(start + (bytes.size() - 2 - start) * 15 / 100, 160, QByteArray(160, '\0'));
        return bytes;
    };
    const auto flat = [] { return encode(grain(4000, 3000, 2700), {90, true}); };
    g_photos = {{"camera", writeOnce(dir, "camera", camera)},
                {"grain", writeOnce(dir, "grain", grainy)},
                {"damaged", writeOnce(dir, "damaged", damaged)},
                {"flat", writeOnce(dir, "flat", flat)}};
}

// The file's bytes, read once: both contenders then work from memory.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void decodeEighth(const QByteArray &bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const uchar *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(size_t(info.output_width) * size_t(info.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_CheckAgainstDecode(benchmark::State &state)
{
    const Photo &photo = g_photos[size_t(state.range(0))];
    const QByteArray bytes = readAll(photo.path);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    std::vector<double> checks, decodes, ratios;
    bool whole = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        whole = JpegDataCheck::isWhole(data, size_t(bytes.size()));
        const double check = double(timer.nsecsElapsed()) / 1e6;
        timer.start();
        decodeEighth(bytes);
        const double decode = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(check / 1e3);
        checks.push_back(check);
        decodes.push_back(decode);
        ratios.push_back(check / decode);
    }
    state.counters["check_ms"] = median(checks);
    state.counters["decode_ms"] = median(decodes);
    state.counters["ratio"] = median(ratios);
    state.counters["whole"] = whole;
    state.SetLabel(QStringLiteral("%1, load %2").arg(QLatin1String(photo.name), loadAverage()).toStdString());
}

BENCHMARK(BM_CheckAgainstDecode)->DenseRange(0, 3)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QTemporaryDir> temporary;
    QString dir = qEnvironmentVariable("TROVARA_BENCH_DIR");
    if (dir.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        dir = temporary->path();
    }
    QDir().mkpath(dir);
    makePhotos(dir);

    if (const int checks = qEnvironmentVariableIntValue("TROVARA_BENCH_CHECKS"); checks > 0) {
        const QString only = qEnvironmentVariable("TROVARA_BENCH_PHOTO");
        for (const Photo &photo : g_photos) {
            if (!only.isEmpty() && only != QLatin1String(photo.name))
                continue;
            const QByteArray bytes = readAll(photo.path);
            for (int i = 0; i < checks; ++i)
                benchmark::DoNotOptimize(
                    JpegDataCheck::isWhole(reinterpret_cast<const uchar *>(bytes.constData()), size_t(bytes.size())));
        }
        return 0;
    }
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
