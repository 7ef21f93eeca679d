// Drive upload speed: 200 photos of 2-5 MB through the Drive queue (checksums, duplicate check,
// multipart or resumable transfer, verification) and through curl, with the same files and the
// same parallelism, against one nginx over HTTPS on 127.0.0.1 that plays Drive's routes (it reads
// every body in full before it answers). Rounds alternate the two clients. Then: the adaptive
// limit over a run against a rate-limited route, and a resumed upload after a dropped connection
// with the bytes the server received counted.
//   bench/drive_compare.sh [rounds]   (prints the load average beside the figures)
#include "google/fake_google.h"
#include "in_memory_keychain.h"

#include "core/common/endpoints.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_service.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include "private_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace trovara;
using namespace trovara::test;

namespace {

constexpr int kFiles = 200;
constexpr qint64 MiB = 1024 * 1024;
const QString kFolder = QStringLiteral("benchfolder");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

void writeNoise(const QString &path, qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// nginx in front, reading each body in full, with a small upstream that makes Drive's answers.
class Nginx
{
public:
    bool start(const QString &sourceDir)
    {
        port = freePort();
        const quint16 inner = freePort();
        QDir(m_dir.path()).mkpath(QStringLiteral("logs"));
        for (const char *name : {"server.pem", "server.key"})
            QFile::copy(sourceDir + QStringLiteral("/tests/support/tls/") + QLatin1String(name), m_dir.filePath(QLatin1String(name)));
        QFile config(m_dir.filePath(QStringLiteral("nginx.conf")));
        config.open(QIODevice::WriteOnly);
        QString text = QStringLiteral(R"(
worker_processes 2;
error_log logs/error.log error;
pid logs/nginx.pid;
events { worker_connections 512; }
http {
  log_format bytes '$request_method $uri $request_length $status';
  access_log logs/access.log bytes;
  client_max_body_size 64m;
  client_body_buffer_size 6m;
  client_body_temp_path logs/body;
  proxy_temp_path logs/proxy;
  keepalive_requests 100000;
  limit_req_zone $binary_remote_addr zone=drive:1m rate=8r/s;
  upstream answers { server 127.0.0.1:INNER; keepalive 16; }
  server {
    listen 127.0.0.1:INNER;
    access_log off;
    default_type application/json;
    location = /session { add_header Location "https://127.0.0.1:PORT/upload/drive/v3/files?upload_id=$request_id" always; return 200 ''; }
    location = /file { return 200 '{"id":"f$request_id"}'; }
  }
  server {
    listen 127.0.0.1:PORT ssl;
    ssl_certificate server.pem;
    ssl_certificate_key server.key;
    default_type application/json;
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_pass_request_body off;
    proxy_set_header Content-Length "";
    proxy_request_buffering on;
    location = /upload/drive/v3/files {
      if ($arg_uploadType = resumable) { rewrite ^ /session break; }
      rewrite ^ /file break;
      proxy_pass http://answers;
    }
    location = /limited/upload/drive/v3/files {
      limit_req zone=drive burst=2 nodelay;
      limit_req_status 429;
      rewrite ^ /file break;
      proxy_pass http://answers;
    }
    location ~ ^/drive/v3/files/(.+)$ { return 200 '{"id":"$1","parents":["benchfolder"],"mimeType":"application/vnd.google-apps.folder"}'; }
    location = /drive/v3/files { return 200 '{"files":[]}'; }
  }
}
)");
        text.replace(QStringLiteral("INNER"), QString::number(inner)).replace(QStringLiteral("PORT"), QString::number(port));
        config.write(text.toUtf8());
        config.close();
        m_process.setProgram(QStringLiteral("nginx"));
        m_process.setArguments({QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("nginx.conf")),
                                QStringLiteral("-g"), QStringLiteral("daemon off;")});
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Nginx()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QUrl url(const QString &path = {}) const { return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)); }
    // Body bytes nginx logged for uploads so far.
    qint64 uploadBytes() const
    {
        QFile log(m_dir.filePath(QStringLiteral("logs/access.log")));
        log.open(QIODevice::ReadOnly);
        qint64 total = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4 && parts.at(1).contains("/upload/"))
                total += parts.at(2).toLongLong();
        }
        return total;
    }

    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

struct Run
{
    double seconds = 0;
    qint64 bytes = 0;
    int succeeded = 0;
    QList<std::pair<double, int>> limits;
};

// One Drive service on the bench's own keyring and settings, pointed at `base`.
struct Drive
{
    explicit Drive(const QUrl &api, const QUrl &upload, int cap)
    {
        GoogleDriveConfiguration configuration;
        configuration.driveApiURL = api;
        configuration.uploadURL = upload;
        configuration.openIdURL = api;
        configuration.accountsURL = api;
        KeychainService keychain(KeychainService::defaultServiceName, keyring);
        const GoogleDriveTokens tokens{QStringLiteral("bench-token"), QStringLiteral("bench-refresh"), QStringLiteral("Bearer"),
                                       QStringLiteral("https://www.googleapis.com/auth/drive"),
                                       QDateTime::currentDateTimeUtc().addDays(1)};
        keychain.saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        service = std::make_unique<GoogleDriveService>(keychain, configuration, &defaults);
        service->setGradingSources(&luts, &watermarks);
        service->setUploadConcurrencyCapOverride(cap);
        service->chooseDestinationFolder(kFolder);
    }

    Run upload(const QStringList &paths)
    {
        Run run;
        QElapsedTimer timer;
        timer.start();
        const auto watch = QObject::connect(service.get(), &GoogleDriveService::changed, service.get(), [&] {
            if (run.limits.isEmpty() || run.limits.last().second != service->currentUploadConcurrencyLimit())
                run.limits.append({timer.nsecsElapsed() / 1e9, service->currentUploadConcurrencyLimit()});
        });
        service->chooseFilesForManualUpload(paths);
        service->startQueueUpload();
        while (service->isProcessing() || service->isQueueUploadStarted())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        run.seconds = timer.nsecsElapsed() / 1e9;
        QObject::disconnect(watch);
        for (const auto &item : service->queue()) {
            if (item.status == GoogleDriveQueueItem::succeeded) {
                ++run.succeeded;
                run.bytes += QFileInfo(item.filePath).size();
            }
        }
        return run;
    }

    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.ini"))};
    LUTManager luts{defaults};
    WatermarkManager watermarks{defaults};
    std::unique_ptr<GoogleDriveService> service;
};

Run curlUpload(const Nginx &nginx, const QString &caPath, const QStringList &paths, int parallel, const QString &dir)
{
    // Each file to the same multipart or resumable route the queue uses, one request per file.
    QFile config(dir + QStringLiteral("/curl.conf"));
    config.open(QIODevice::WriteOnly);
    for (const QString &path : paths) {
        const bool small = QFileInfo(path).size() <= 4 * MiB;
        if (path != paths.first())
            config.write("next\n");
        config.write(QStringLiteral("url = \"%1\"\ndata-binary = \"@%2\"\noutput = \"/dev/null\"\ncacert = \"%4\"\n"
                                    "header = \"Authorization: Bearer bench-token\"\nheader = \"Content-Type: %3\"\nheader = \"Expect:\"\n")
                         .arg(nginx.url(QStringLiteral("/upload/drive/v3/files?uploadType=%1").arg(small ? "multipart" : "media")).toString(),
                              path, small ? QStringLiteral("multipart/related; boundary=x") : QStringLiteral("image/jpeg"), caPath)
                         .toUtf8());
    }
    config.close();
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--no-progress-meter"), QStringLiteral("-Z"), QStringLiteral("--parallel-immediate"),
                                        QStringLiteral("--parallel-max"), QString::number(parallel), QStringLiteral("-K"),
                                        config.fileName()});
    curl.waitForFinished(600000);
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    for (const QString &path : paths)
        run.bytes += QFileInfo(path).size();
    run.succeeded = curl.exitCode() == 0 ? int(paths.size()) : 0;
    return run;
}

void print(const char *name, const Run &run)
{
    std::printf("  %-12s %6.1f files/s %7.1f MB/s  (%d files, %.2f s)\n", name, run.succeeded / run.seconds,
                run.bytes / 1e6 / run.seconds, run.succeeded, run.seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PrivateHome home;
    const int rounds = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 3;
    const int parallel = 3;
    const QString source = QString::fromLocal8Bit(qgetenv("TROVARA_SOURCE_DIR"));
    QTemporaryDir work;
    const QString caPath = work.filePath(QStringLiteral("ca.pem"));
    {
        QFile ca(caPath);
        ca.open(QIODevice::WriteOnly);
        ca.write(FakePeer::caCertificatePem());
    }
    qputenv(Endpoints::kExtraCaCertsVar, caPath.toUtf8());
    Endpoints::installExtraCaCertificates();

    Nginx nginx;
    if (!nginx.start(source)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    // 200 files 2-4 MiB (one multipart request each) and 200 of 4-5 MiB (a resumable session each).
    QStringList multipart;
    QStringList resumable;
    QRandomGenerator sizes(7);
    for (int i = 0; i < kFiles; ++i) {
        const QString a = work.filePath(QStringLiteral("m_%1.jpg").arg(i));
        writeNoise(a, 2 * MiB + sizes.bounded(int(2 * MiB)), quint32(i + 1));
        multipart.append(a);
        const QString b = work.filePath(QStringLiteral("r_%1.jpg").arg(i));
        writeNoise(b, 4 * MiB + 4096 + sizes.bounded(int(MiB - 8192)), quint32(i + 1000));
        resumable.append(b);
    }

    std::printf("Drive queue against nginx (HTTPS, 127.0.0.1), %d files per path, %d in flight; load average before: %s\n",
                kFiles, parallel, qPrintable(loadAverage()));
    for (const auto &[label, paths] : {std::pair{"multipart 2-4 MiB", multipart}, std::pair{"resumable 4-5 MiB", resumable}}) {
        QList<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            std::printf("%s, round %d (load %s)\n", label, round + 1, qPrintable(loadAverage()));
            Run queue;
            Run curl;
            // Alternate which client goes first.
            if (round % 2 == 0) {
                Drive drive(nginx.url(), nginx.url(), parallel);
                queue = drive.upload(paths);
                curl = curlUpload(nginx, caPath, paths, parallel, work.path());
            } else {
                curl = curlUpload(nginx, caPath, paths, parallel, work.path());
                Drive drive(nginx.url(), nginx.url(), parallel);
                queue = drive.upload(paths);
            }
            print("Drive queue", queue);
            print("curl", curl);
            const double ratio = (curl.bytes / curl.seconds) / (queue.bytes / queue.seconds);
            ratios.append(ratio);
            std::printf("  curl / queue %.2fx (goal: at most 1.1x)\n", ratio);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("%s: median curl / queue %.2fx over %d rounds\n\n", label, ratios.at(ratios.size() / 2), rounds);
    }

    // The limit over a run where Drive limits the request rate (8 per second, a burst of 2).
    {
        Drive drive(nginx.url(), nginx.url(QStringLiteral("/limited")), 6);
        const Run run = drive.upload(multipart.mid(0, 120));
        std::printf("Adaptive limit over a rate-limited run (cap 6): %d of 120 uploaded in %.2f s\n  time s  limit\n",
                    run.succeeded, run.seconds);
        for (const auto &[at, limit] : run.limits)
            std::printf("  %6.3f  %d\n", at, limit);
        std::printf("\n");
    }

    // A 40 MiB resumable upload whose connection drops after part of the first chunk.
    {
        FakeGoogle google;
        google.start();
        Drive drive(google.apis().url(), google.apis().url(), 1);
        drive.keyring->items.clear();
        const GoogleDriveTokens tokens{google.issueAccessToken(), google.issueRefreshToken(), QStringLiteral("Bearer"),
                                       google.scope, QDateTime::currentDateTimeUtc().addDays(1)};
        KeychainService(KeychainService::defaultServiceName, drive.keyring).saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        drive.service = std::make_unique<GoogleDriveService>(KeychainService(KeychainService::defaultServiceName, drive.keyring),
                                                             google.configuration(), &drive.defaults);
        drive.service->setGradingSources(&drive.luts, &drive.watermarks);
        const QString folder = google.drive().addFolder(QStringLiteral("Bench"));
        drive.service->chooseDestinationFolder(folder);
        const QString big = work.filePath(QStringLiteral("big.mp4"));
        writeNoise(big, 40 * MiB, 99);
        bool dropped = false;
        google.drive().chunkHook = [&](FakeDrive::UploadSession &session, const RecordedRequest &request) -> std::optional<FakeReply> {
            if (dropped)
                return std::nullopt;
            dropped = true;
            FakeDrive::acceptPrefix(session, request, 5 * MiB);
            return FakeReply::drop();
        };
        const Run run = drive.upload({big});
        // What went over the line after the broken chunk: chunks (their ranges) and probes. The
        // transport may send the broken chunk again on a new connection before the program asks.
        qint64 afterBreak = 0;
        int probes = 0;
        int resends = 0;
        bool first = true;
        for (const auto &request : google.apis().requests("PUT", FakeDrive::uploadPath)) {
            const QByteArray range = request.header("Content-Range");
            if (first) {
                first = false;
                continue;
            }
            if (range.startsWith("bytes */")) {
                ++probes;
                continue;
            }
            if (range.startsWith("bytes 0-"))
                ++resends;
            afterBreak += request.body.size();
        }
        std::printf("Resumed upload after a dropped connection: %d of 1 uploaded; file %lld bytes, %lld taken before the "
                    "break; afterwards %d probe(s), the broken chunk sent again %d time(s), %lld bytes sent in all "
                    "(%lld were missing)\n",
                    run.succeeded, 40 * MiB, 5 * MiB, probes, resends, afterBreak, 35 * MiB);
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
