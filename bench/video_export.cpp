// Export of a 10 s 1080p clip: the first four seconds re-encoded at 1440 × 810, as an upload with
// the default longest side does it.
#include "core/lumora/video_preparation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "test_util.h"

#include <benchmark/benchmark.h>

namespace {

// Set once in main() before the benchmarks run, as a benchmark function is handed no path.
QString g_clip;

void BM_ExportTenSecond1080p(benchmark::State &state)
{
    for (auto _ : state) {
        const auto media = trovara::test::run(trovara::VideoPreparation::prepareVideo(g_clip, false, 1920));
        if (!media.ok()) {
            // The message goes into the report, and the return leaves the timed loop after the
            // first failed export.
            state.SkipWithError(media.error().errorDescription().toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(media->data.size());
        // Overwritten on each pass, so the report shows the size of the last export.
        state.counters["exportBytes"] = double(media->data.size());
    }
}
// Wall time is what counts, as CPU time spent in an ffmpeg child process is not booked to this
// thread.
BENCHMARK(BM_ExportTenSecond1080p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_clip = dir.filePath(QStringLiteral("clip-1080p.mp4"));
    // Makes 30 × 10 = 300 frames with a sine tone as sound; the "file:" prefix keeps a colon in
    // the path from being read as a protocol.
    const int made = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("file:") + g_clip});
    // execute() gives -2 if ffmpeg cannot start, -1 if it crashes and its exit code otherwise, so
    // one test covers all three.
    if (made != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
