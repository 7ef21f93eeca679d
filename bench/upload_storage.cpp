// Storage transfer speed: 200 prepared photos of 2-5 MB put to the fake marketplace's presigned
// storage on 127.0.0.1 (HTTPS), four at a time, by the upload client and by curl with the same
// files, the same addresses and the same parallelism. bench/upload_compare.sh prints the ratio.
#include "fake_lumora.h"
#include "fake_lumora_upload.h"
#include "fake_peer.h"

#include "core/common/bounded_task_group.h"
#include "core/common/endpoints.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <numeric>

using namespace trovara;
using namespace trovara::test;

namespace {

constexpr int kPhotos = 200;
constexpr int kInFlight = 4;

// The fake marketplace on a thread of its own, so the server never waits for the client's loop.
class PeerThread : public QThread
{
public:
    void run() override
    {
        FakeLumora lumora;
        if (lumora.start()) {
            base = lumora.api().url().toString();
            uploads = &lumora.uploads();
            api = &lumora.api();
        }
        ready.store(true);
        exec();
        uploads = nullptr;
        api = nullptr;
    }

    std::atomic<bool> ready{false};
    QString base;
    FakeLumoraUploads *uploads = nullptr;
    FakePeer *api = nullptr;
};

struct Fixture
{
    PeerThread peer;
    QTemporaryDir dir;
    QString caPath;
    QList<QByteArray> photos;
    QStringList files;
    qint64 totalBytes = 0;
    int round = 0;

    Fixture()
    {
        peer.start();
        while (!peer.ready.load())
            QThread::msleep(5);
        caPath = dir.filePath(QStringLiteral("ca.pem"));
        QFile ca(caPath);
        ca.open(QIODevice::WriteOnly);
        ca.write(FakePeer::caCertificatePem());
        ca.close();
        qputenv(Endpoints::kExtraCaCertsVar, caPath.toUtf8());
        Endpoints::installExtraCaCertificates();

        // Encoded photos do not compress: random bytes stand in for them.
        QRandomGenerator random(5);
        for (int i = 0; i < kPhotos; ++i) {
            const int size = 2'000'000 + int(random.bounded(3'000'001));
            QByteArray data(size, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
            const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(data);
            files.append(path);
            totalBytes += size;
            photos.append(std::move(data));
        }
    }

    ~Fixture()
    {
        peer.quit();
        peer.wait();
    }

    // Fresh presigned addresses for one round, and nothing kept from the previous one.
    QStringList addresses()
    {
        peer.api->clearRequests();
        QStringList out;
        for (int i = 0; i < kPhotos; ++i)
            out.append(peer.uploads->presignedURL(peer.base, QStringLiteral("bench/%1/%2.jpg").arg(round).arg(i)));
        ++round;
        return out;
    }
};

Fixture *g_fixture = nullptr;

Fixture &fixture()
{
    return *g_fixture;
}

QCoro::Task<bool> putOne(LumoraUploadService service, QByteArray data, QUrl url)
{
    const auto stored = co_await service.putBinary(std::move(data), url, 4000, 2667, QStringLiteral("image/jpeg"), {});
    co_return stored.ok();
}

QCoro::Task<> putAll(LumoraUploadService service, QList<QByteArray> photos, QStringList urls, int *failures)
{
    std::vector<int> indexes(size_t(photos.size()));
    std::iota(indexes.begin(), indexes.end(), 0);
    std::function<QCoro::Task<bool>(int)> work = [service, photos, urls](int i) {
        return putOne(service, photos[i], QUrl(urls[i]));
    };
    std::function<void(bool)> count = [failures](bool ok) { *failures += ok ? 0 : 1; };
    auto task = runBounded<int, bool>(std::move(indexes), [] { return kInFlight; }, std::move(work), std::move(count));
    co_await std::move(task);
}

void report(benchmark::State &state, qint64 bytes)
{
    state.counters["photos_per_s"] = benchmark::Counter(kPhotos, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UploadClientPut(benchmark::State &state)
{
    Fixture &f = fixture();
    const LumoraUploadService service(QUrl(f.peer.base), QStringLiteral("https://www.lumora.example"));
    for (auto _ : state) {
        const QStringList urls = f.addresses();
        int failures = 0;
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(putAll(service, f.photos, urls, &failures));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (failures > 0)
            state.SkipWithError("storage refused a photo");
    }
    report(state, f.totalBytes);
}

void BM_CurlPut(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QStringList urls = f.addresses();
        QFile config(f.dir.filePath(QStringLiteral("curl.conf")));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int i = 0; i < kPhotos; ++i) {
            config.write("upload-file = \"" + f.files[i].toUtf8() + "\"\nurl = \"" + urls[i].toUtf8()
                         + "\"\noutput = \"/dev/null\"\n");
        }
        config.close();
        QElapsedTimer timer;
        timer.start();
        const int code = QProcess::execute(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--no-progress-meter"), QStringLiteral("--fail"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
             QString::number(kInFlight), QStringLiteral("--cacert"), f.caPath, QStringLiteral("-H"),
             QStringLiteral("Content-Type: image/jpeg"), QStringLiteral("-H"), QStringLiteral("Expect:"),
             QStringLiteral("-K"), config.fileName()});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (code != 0)
            state.SkipWithError("curl failed");
    }
    report(state, f.totalBytes);
}

BENCHMARK(BM_UploadClientPut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Fixture fixture;
        g_fixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        g_fixture = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

