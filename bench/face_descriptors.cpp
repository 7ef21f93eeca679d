// Face descriptors per second on the CPU: the real face page (library and models built into the
// program, run by the web engine) over the six sample portraits the face library ships, each at
// its own size and upscaled to 4000 px, the way photos from a camera arrive. The first call also
// loads the models; it is timed apart. TROVARA_BENCH_ROUNDS sets the rounds over the samples (1).
#include "private_home.h"
#include "run_until.h"

#include "core/runner/runner_face_descriptor_extractor.h"
#include "gui/runner/runner_face_web_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>
#include <unistd.h>
#include <optional>

using namespace trovara;

namespace {

using Outcome = Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>;

Outcome extract(RunnerFaceDescriptorExtractor &extractor, const QString &path)
{
    std::optional<Outcome> outcome;
    auto task = [&]() -> QCoro::Task<> { outcome = co_await extractor.descriptors(path); };
    task();
    runUntil([&outcome] { return outcome.has_value(); }, 1);
    return *outcome;
}

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    PrivateHome home;
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = qEnvironmentVariableIsSet("TROVARA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("TROVARA_BENCH_ROUNDS") : 1;

    QTemporaryDir dir;
    QStringList samples;
    for (int i = 1; i <= 6; ++i) {
        const QString source = QStringLiteral(TROVARA_FACE_API_DIR "/demo/sample%1.jpg").arg(i);
        samples << source;
        QImage large = QImage(source).scaled(4000, 4000, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString copy = dir.filePath(QStringLiteral("large%1.jpg").arg(i));
        large.save(copy, "JPG", 92);
        samples << copy;
    }

    RunnerFaceDescriptorExtractor extractor(RunnerFaceWebPage::factory());
    QElapsedTimer clock;
    clock.start();
    const Outcome first = extract(extractor, samples.first());
    if (!first.ok()) {
        std::fprintf(stderr, "face page failed: %s\n", qPrintable(first.error().description()));
        return 1;
    }
    std::printf("first photo (page and models load): %.2f s\n", clock.elapsed() / 1000.0);

    qint64 photos = 0;
    qint64 descriptors = 0;
    clock.restart();
    for (int r = 0; r < rounds; ++r) {
        for (const QString &path : std::as_const(samples)) {
            const Outcome outcome = extract(extractor, path);
            if (!outcome.ok()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(outcome.error().description()));
                return 1;
            }
            ++photos;
            std::printf("  %s: %lld descriptors\n", qPrintable(QFileInfo(path).fileName()), qint64(outcome->size()));
            descriptors += outcome->size();
        }
    }
    const double seconds = clock.elapsed() / 1000.0;
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("%lld photos, %lld descriptors in %.2f s: %.2f photos/s, %.2f descriptors/s (%.0f ms per photo)\n",
                photos, descriptors, seconds, photos / seconds, descriptors / seconds, 1000.0 * seconds / photos);
    std::printf("load average: %s\n", loadavg.constData());
    return 0;
}
