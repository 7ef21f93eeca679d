// Storage transfer speed: 200 prepared photos of 2-5 MB put to presigned storage on 127.0.0.1
// (HTTPS), four at a time, by the upload client and by curl with the same files, the same
// addresses and the same parallelism. Two servers: the fake marketplace's storage route (the one
// the tests and the sandbox use), and a lean storage sink that only counts bytes, so that the
// figures show the clients rather than the fake server's own buffering.
// bench/upload_compare.sh prints the ratios.
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "fake_peer.h"

#include "core/common/bounded_task_group.h"
#include "core/common/endpoints.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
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

// A lean storage server: TLS, HTTP/1.1 keep-alive, every PUT with a signature and without an
// Authorization header is read to its end, counted and answered 200.
class StorageSink : public QSslServer
{
public:
    StorageSink()
    {
        const auto read = [](const char *path) {
            QFile file(QString::fromLatin1(path));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(read(":/trovara-test/tls/server.pem"), QSsl::Pem));
        config.setPrivateKey(QSslKey(read(":/trovara-test/tls/server.key"), QSsl::Rsa, QSsl::Pem));
        setSslConfiguration(config);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto *socket = qobject_cast<QSslSocket *>(nextPendingConnection()))
                serve(socket);
        });
    }

    std::atomic<qint64> received{0};

private:
    struct Connection
    {
        QByteArray head;
        qint64 remaining = -1; // body bytes still to come; -1 while reading the head
        bool accepted = false;
    };

    void serve(QSslSocket *socket)
    {
        auto state = std::make_shared<Connection>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, state] {
            static thread_local QByteArray scratch(1 << 20, Qt::Uninitialized);
            while (socket->bytesAvailable() > 0) {
                if (state->remaining < 0) {
                    state->head += socket->read(socket->bytesAvailable());
                    const int end = int(state->head.indexOf("\r\n\r\n"));
                    if (end < 0)
                        return;
                    const QByteArray head = state->head.left(end).toLower();
                    QByteArray rest = state->head.mid(end + 4);
                    const int at = int(head.indexOf("content-length:"));
                    state->remaining = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    state->accepted = head.startsWith("put ") && head.contains("x-amz-signature=")
                                      && !head.contains("\r\nauthorization:");
                    state->head.clear();
                    const qint64 take = std::min<qint64>(rest.size(), state->remaining);
                    state->remaining -= take;
                    received += take;
                    if (take < rest.size())
                        state->head = rest.mid(take); // pipelined: the next request's head
                } else {
                    const qint64 got = socket->read(scratch.data(), std::min<qint64>(scratch.size(), state->remaining));
                    if (got <= 0)
                        return;
                    state->remaining -= got;
                    received += got;
                }
                if (state->remaining == 0) {
                    socket->write(state->accepted ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
                                                  : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                    state->remaining = -1;
                }
            }
        });
    }
};

class SinkThread : public QThread
{
public:
    void run() override
    {
        StorageSink sink;
        if (sink.listen(QHostAddress::LocalHost, 0))
            base = QStringLiteral("https://127.0.0.1:%1").arg(sink.serverPort());
        ready.store(true);
        exec();
    }

    std::atomic<bool> ready{false};
    QString base;
};

struct Fixture
{
    PeerThread peer;
    SinkThread sink;
    QTemporaryDir dir;
    QString caPath;
    QList<QByteArray> photos;
    QStringList files;
    qint64 totalBytes = 0;
    int round = 0;

    Fixture()
    {
        // Reading the CA also registers the test certificates the servers load.
        caPath = dir.filePath(QStringLiteral("ca.pem"));
        QFile ca(caPath);
        ca.open(QIODevice::WriteOnly);
        ca.write(FakePeer::caCertificatePem());
        ca.close();
        peer.start();
        sink.start();
        while (!peer.ready.load() || !sink.ready.load())
            QThread::msleep(5);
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
        sink.quit();
        sink.wait();
    }

    // Fresh presigned addresses for one round, and nothing kept from the previous one.
    QStringList addresses(bool lean)
    {
        peer.api->clearRequests();
        QStringList out;
        for (int i = 0; i < kPhotos; ++i)
            out.append(peer.uploads->presignedURL(lean ? sink.base : peer.base,
                                                  QStringLiteral("bench/%1/%2.jpg").arg(round).arg(i)));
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

void clientPut(benchmark::State &state, bool lean)
{
    Fixture &f = fixture();
    const LumoraUploadService service(QUrl(f.peer.base), QStringLiteral("https://www.lumora.example"));
    for (auto _ : state) {
        const QStringList urls = f.addresses(lean);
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

void curlPut(benchmark::State &state, bool lean)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QStringList urls = f.addresses(lean);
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

void BM_UploadClientPut_FakeMarketplace(benchmark::State &state) { clientPut(state, false); }
void BM_CurlPut_FakeMarketplace(benchmark::State &state) { curlPut(state, false); }
void BM_UploadClientPut_LeanSink(benchmark::State &state) { clientPut(state, true); }
void BM_CurlPut_LeanSink(benchmark::State &state) { curlPut(state, true); }

BENCHMARK(BM_UploadClientPut_FakeMarketplace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPut_FakeMarketplace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadClientPut_LeanSink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPut_LeanSink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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

