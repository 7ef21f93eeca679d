// The preparation of one upload on a generated 24-megapixel JPEG, as the upload protocol runs it
// (decode and thumbnail to 4000 px, develop settings and a 32-point cube in one grading pass, a text
// watermark, a JPEG at quality 82, its MD5), upright and with EXIF orientation 6; also each step on
// its own, four photos at once, peak memory, the parse of a 64-point .cube and a develop preview.
//
// TROVARA_BENCH_DIR keeps the generated files (photo.jpg, photo6.jpg, look32.cube) for
// bench/imaging_compare.sh. With TROVARA_BENCH_PHOTOS=<n> the program only prepares that directory's
// TROVARA_BENCH_PHOTO (default photo.jpg) n times in one process (TROVARA_BENCH_AT_ONCE of them side
// by side, default 1) and writes out<i>.jpg, so that the script can time it exactly like the
// command-line tools.

#include "core/imaging/cube_lut.h"
#include "core/imaging/lightroom_xmp_converter.h"
#include "core/imaging/lut_preview_renderer.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "core/imaging/trovara_watermark_renderer.h"
#include "core/lumora/lumora_upload_service.h"
#include "camera_photo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace trovara;
using namespace trovara::bench;

namespace {

struct Fixture
{
    QString dir;
    QString photo;
    QString rotatedPhoto; // the same pixels stored sideways, EXIF orientation 6
    QByteArray cube32;
    QByteArray cube64;
    QImage thumbnail; // the photo at 4000 px, decoded once
    TrovaraCustomLUTSettings settings;
};

std::unique_ptr<QTemporaryDir> g_tempDir;
Fixture *g_fixture = nullptr;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The JPEG with an EXIF block saying "rotate 90° clockwise to show" (orientation 6) after its
// start marker.
QByteArray withOrientation6(const QByteArray &jpeg)
{
    static const unsigned char exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,             // APP1, 34 bytes
        'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                  // TIFF header, first IFD at 8
        0x01, 0x00,                                                    // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, // Orientation = 6
        0x00, 0x00, 0x00, 0x00,                                        // no next IFD
    };
    return jpeg.left(2) + QByteArray(reinterpret_cast<const char *>(exif), sizeof(exif)) + jpeg.mid(2);
}

TrovaraWatermarkSettings benchWatermark()
{
    TrovaraWatermarkSettings w;
    w.enabled = true;
    w.text = QStringLiteral("© Trovara Foto");
    return w;
}

Fixture &fixture()
{
    if (g_fixture)
        return *g_fixture;
    auto *f = new Fixture;
    f->dir = qEnvironmentVariable("TROVARA_BENCH_DIR");
    if (f->dir.isEmpty()) {
        g_tempDir = std::make_unique<QTemporaryDir>();
        f->dir = g_tempDir->path();
    }
    QDir().mkpath(f->dir);
    f->photo = f->dir + QStringLiteral("/photo.jpg");
    f->rotatedPhoto = f->dir + QStringLiteral("/photo6.jpg");
    if (!QFile::exists(f->photo) || !QFile::exists(f->rotatedPhoto)) {
        const QByteArray jpeg = *TrovaraImageIO::encodeJPEG(makePhoto(), 90);
        writeFile(f->photo, jpeg);
        writeFile(f->rotatedPhoto, withOrientation6(jpeg));
    }

    f->settings = benchSettings();

    f->cube32 = *LightroomXMPConverter::makeCube(32, f->settings);
    f->cube64 = *LightroomXMPConverter::makeCube(64, f->settings);
    writeFile(f->dir + QStringLiteral("/look32.cube"), f->cube32);
    f->thumbnail = *TrovaraImageIO::thumbnail(f->photo, 4000);
    g_fixture = f;
    return *f;
}

// One upload's photo preparation, as the upload protocol runs it.
QByteArray prepare(const Fixture &f, const QString &photo)
{
    const auto prepared = LumoraUploadService::prepareJPEG(QUrl::fromLocalFile(photo), 4000, 82, std::nullopt, f.cube32,
                                                           f.settings, benchWatermark());
    if (!prepared.ok())
        qFatal("preparation failed: %s", qPrintable(prepared.error().errorDescription()));
    return prepared->data;
}

// Peak resident memory since the last reset, in megabytes (Linux).
double peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// CPU time of the whole process (every thread), in milliseconds: under a busy machine this says
// more than the wall clock.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Adds the process CPU time per iteration when the benchmark ends.
class CpuCounter
{
public:
    explicit CpuCounter(benchmark::State &state) : m_state(state), m_start(processCpuMs()) {}
    ~CpuCounter()
    {
        m_state.counters["cpu_ms"] = (processCpuMs() - m_start) / double(std::max<benchmark::IterationCount>(m_state.iterations(), 1));
    }

private:
    benchmark::State &m_state;
    double m_start;
};

void BM_DecodeThumbnail4000(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrovaraImageIO::thumbnail(f.photo, 4000));
}

void BM_DevelopChainWithHSL(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrovaraDevelopEngine::shared().render(f.thumbnail, f.settings));
    state.counters["steps"] = double(TrovaraDevelopEngine::plan(f.settings).size());
}

void BM_Cube32(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(LUTPreviewRenderer::applyCube(f.cube32, f.thumbnail));
}

void BM_TextWatermark(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrovaraWatermarkRenderer::apply(benchWatermark(), f.thumbnail));
}

void BM_EncodeJPEG82(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrovaraImageIO::encodeJPEG(f.thumbnail, 82));
}

void fullPipeline(benchmark::State &state, const QString &photo)
{
    const Fixture &f = fixture();
    const double before = residentMB();
    resetPeak();
    qsizetype bytes = 0;
    const double cpu = processCpuMs();
    for (auto _ : state)
        bytes = prepare(f, photo).size();
    state.counters["cpu_ms_per_photo"] = (processCpuMs() - cpu) / double(state.iterations());
    state.counters["peak_MB_per_photo"] = peakResidentMB() - before;
    state.counters["jpeg_KB"] = double(bytes) / 1024;
}

void BM_FullPipeline(benchmark::State &state)
{
    fullPipeline(state, fixture().photo);
}

void BM_FullPipelineOrientation6(benchmark::State &state)
{
    fullPipeline(state, fixture().rotatedPhoto);
}

void BM_FullPipelineFourAtOnce(benchmark::State &state)
{
    const Fixture &f = fixture();
    const double before = residentMB();
    resetPeak();
    const double cpu = processCpuMs();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&f] { benchmark::DoNotOptimize(prepare(f, f.photo)); });
        for (std::thread &t : threads)
            t.join();
    }
    state.counters["cpu_ms_per_photo"] = (processCpuMs() - cpu) / (4.0 * double(state.iterations()));
    state.counters["peak_MB_per_photo"] = (peakResidentMB() - before) / 4;
    state.counters["photos_per_s"] = benchmark::Counter(4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParseCube64(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(CubeLUT::fromData(f.cube64));
    state.SetBytesProcessed(state.iterations() * f.cube64.size());
}

void BM_DevelopPreview900(benchmark::State &state)
{
    const Fixture &f = fixture();
    const CpuCounter cpu(state);
    for (auto _ : state) {
        const auto thumbnail = TrovaraImageIO::thumbnail(f.photo, 900);
        benchmark::DoNotOptimize(TrovaraDevelopEngine::shared().render(*thumbnail, f.settings));
    }
}

} // namespace

BENCHMARK(BM_FullPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FullPipelineOrientation6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FullPipelineFourAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_DecodeThumbnail4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopChainWithHSL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cube32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextWatermark)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJPEG82)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseCube64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopPreview900)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Text needs the GUI application's font database.
    QGuiApplication app(argc, argv);

    const int photos = qEnvironmentVariableIntValue("TROVARA_BENCH_PHOTOS");
    if (photos > 0) {
        Fixture f;
        f.dir = qEnvironmentVariable("TROVARA_BENCH_DIR");
        const QString name = qEnvironmentVariable("TROVARA_BENCH_PHOTO", QStringLiteral("photo.jpg"));
        f.photo = f.dir + QLatin1Char('/') + name;
        QFile cube(f.dir + QStringLiteral("/look32.cube"));
        if (!cube.open(QIODevice::ReadOnly))
            return 1;
        f.cube32 = cube.readAll();
        f.settings = benchSettings();
        const int atOnce = std::max(1, qEnvironmentVariableIntValue("TROVARA_BENCH_AT_ONCE"));
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < atOnce; ++t) {
            threads.emplace_back([&] {
                for (int i = next++; i < photos; i = next++)
                    writeFile(f.dir + QStringLiteral("/out%1.jpg").arg(i), prepare(f, f.photo));
            });
        }
        for (std::thread &t : threads)
            t.join();
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
