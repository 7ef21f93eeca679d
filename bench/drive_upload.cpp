// The Drive queue as a whole process, for bench/drive_compare.sh to clock against curl -T on the
// same nginx: it uploads the listed files through the program's Drive service (checksums, duplicate
// check, multipart or resumable transfer, verification) and exits.
//   bench_drive_upload --api URL --list FILE [--parallel N]   the queue, at most N in flight
//       [--sessions-in-memory]                                 its resumable sessions not in the keyring
//   bench_drive_upload --list FILE --checksums [--parallel N]  only the checksums the queue takes
//   bench_drive_upload --api URL --list FILE --adaptive        the limit over a rate-limited route
//   bench_drive_upload --resume                                a resumed upload after a dropped connection
// TROVARA_EXTRA_CA_CERTS names the nginx certificate's authority.
#include "google/fake_google.h"
#include "in_memory_keychain.h"

#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/endpoints.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_files.h"
#include "core/drive/google_drive_service.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include "private_home.h"
#include "run_until.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace trovara;
using namespace trovara::test;

namespace {

constexpr qint64 MiB = 1024 * 1024;
const QString kFolder = QStringLiteral("benchfolder");

struct Run
{
    double seconds = 0;
    int succeeded = 0;
    QStringList failures;
    QList<std::pair<double, int>> limits;
};

// One Drive service on the bench's own keyring and settings.
struct Drive
{
    Drive(const GoogleDriveConfiguration &configuration, const GoogleDriveTokens &tokens, int cap)
    {
        // As the program keeps its sessions: in the Secret Service, which bench/drive_compare.sh starts.
        if (qEnvironmentVariableIsSet("TROVARA_BENCH_KEYRING"))
            keyring = KeychainService::secretService();
        KeychainService keychain(KeychainService::defaultServiceName, keyring);
        keychain.saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        service = std::make_unique<GoogleDriveService>(keychain, configuration, &defaults);
        service->setGradingSources(&luts, &watermarks);
        service->setUploadConcurrencyCapOverride(cap);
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
        // Waits in the event loop (never spinning, which would take the processor from the upload).
        QEventLoop loop;
        const auto finish = QObject::connect(service.get(), &GoogleDriveService::changed, &loop, [&] {
            if (!service->isProcessing() && !service->isQueueUploadStarted())
                loop.quit();
        });
        service->chooseFilesForManualUpload(paths);
        service->startQueueUpload();
        if (service->isProcessing() || service->isQueueUploadStarted())
            loop.exec();
        run.seconds = timer.nsecsElapsed() / 1e9;
        QObject::disconnect(watch);
        QObject::disconnect(finish);
        for (const auto &item : service->queue()) {
            if (item.status == GoogleDriveQueueItem::succeeded)
                ++run.succeeded;
            else
                run.failures.append(item.fileName + QStringLiteral(": ") + item.detail);
        }
        return run;
    }

    std::shared_ptr<KeychainBackend> keyring = std::make_shared<InMemoryKeychain>();
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.ini"))};
    LUTManager luts{defaults};
    WatermarkManager watermarks{defaults};
    std::unique_ptr<GoogleDriveService> service;
};

GoogleDriveConfiguration pointedAt(const QUrl &api, const QUrl &upload)
{
    GoogleDriveConfiguration configuration;
    configuration.driveApiURL = api;
    configuration.uploadURL = upload;
    configuration.openIdURL = api;
    configuration.accountsURL = api;
    return configuration;
}

GoogleDriveTokens benchTokens()
{
    return {QStringLiteral("bench-token"), QStringLiteral("bench-refresh"), QStringLiteral("Bearer"),
            QStringLiteral("https://www.googleapis.com/auth/drive"), QDateTime::currentDateTimeUtc().addDays(1)};
}

QStringList readList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            out.append(QString::fromLocal8Bit(line));
    }
    return out;
}

int queue(const QUrl &api, const QStringList &paths, int parallel)
{
    Drive drive(pointedAt(api, api), benchTokens(), parallel);
    drive.service->chooseDestinationFolder(kFolder);
    const Run run = drive.upload(paths);
    for (const QString &failure : run.failures)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    std::printf("%d of %lld uploaded in %.2f s\n", run.succeeded, qlonglong(paths.size()), run.seconds);
    return run.succeeded == paths.size() ? 0 : 1;
}

// The checksums of every file, as many at once as the queue would take them.
int checksums(const QStringList &paths, int parallel)
{
    int failed = 0;
    bool done = false;
    [](QStringList paths, int parallel, int *failed, bool *done) -> QCoro::Task<> {
        BoundedTaskGroup<bool> group([parallel] { return parallel; });
        for (const QString &path : paths) {
            group.add([path]() -> QCoro::Task<bool> {
                auto hash = [path] { return bool(GoogleDriveFiles::contentChecksums(path)); };
                co_return co_await onPool(std::move(hash));
            }, [](const QString &) { return false; });
        }
        while (const auto ok = co_await group.next())
            *failed += !*ok;
        *done = true;
    }(paths, parallel, &failed, &done);
    runUntil(done);
    return failed == 0 ? 0 : 1;
}

// The limit over a run where Drive limits the request rate (8 per second, a burst of 2).
int adaptive(const QUrl &api, const QStringList &paths)
{
    QUrl limited = api;
    limited.setPath(QStringLiteral("/limited"));
    Drive drive(pointedAt(api, limited), benchTokens(), 6);
    drive.service->chooseDestinationFolder(kFolder);
    const Run run = drive.upload(paths);
    std::printf("Adaptive limit over a rate-limited run (cap 6): %d of %lld uploaded in %.2f s\n  time s  limit\n",
                run.succeeded, qlonglong(paths.size()), run.seconds);
    for (const auto &[at, limit] : run.limits)
        std::printf("  %6.3f  %d\n", at, limit);
    return 0;
}

// A 40 MiB resumable upload whose connection drops after part of the first chunk.
int resume()
{
    FakeGoogle google;
    google.start();
    const GoogleDriveTokens tokens{google.issueAccessToken(), google.issueRefreshToken(), QStringLiteral("Bearer"),
                                   google.scope, QDateTime::currentDateTimeUtc().addDays(1)};
    Drive drive(google.configuration(), tokens, 1);
    drive.service->chooseDestinationFolder(google.drive().addFolder(QStringLiteral("Bench")));
    QTemporaryDir work;
    const QString big = work.filePath(QStringLiteral("big.mp4"));
    {
        QByteArray bytes(40 * MiB, Qt::Uninitialized);
        QRandomGenerator(99).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    bool dropped = false;
    google.drive().chunkHook = [&](FakeDrive::UploadSession &session, const RecordedRequest &request) -> std::optional<FakeReply> {
        if (dropped)
            return std::nullopt;
        dropped = true;
        FakeDrive::acceptPrefix(session, request, 5 * MiB);
        return FakeReply::drop();
    };
    const Run run = drive.upload({big});
    // What went over the line after the broken chunk: chunks (their ranges) and probes.
    qint64 afterBreak = 0;
    int probes = 0;
    int resends = 0;
    bool first = true;
    for (const auto &request : google.apis().requests("PUT", FakeDrive::uploadPath)) {
        const QByteArray range = request.header("Content-Range");
        if (std::exchange(first, false))
            continue;
        if (range.startsWith("bytes */")) {
            ++probes;
            continue;
        }
        resends += range.startsWith("bytes 0-");
        afterBreak += request.body.size();
    }
    std::printf("Resumed upload after a dropped connection: %d of 1 uploaded; file %lld bytes, %lld taken before the "
                "break; afterwards %d probe(s), the broken chunk sent again %d time(s), %lld bytes sent in all "
                "(%lld were missing)\n",
                run.succeeded, 40 * MiB, 5 * MiB, probes, resends, afterBreak, 35 * MiB);
    return run.succeeded == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PrivateHome home;
    QCommandLineParser parser;
    const QCommandLineOption apiOption(QStringLiteral("api"), QStringLiteral("Drive's address"), QStringLiteral("url"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("files, one a line"), QStringLiteral("file"));
    const QCommandLineOption parallelOption(QStringLiteral("parallel"), QStringLiteral("uploads in flight"),
                                            QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption checksumsOption(QStringLiteral("checksums"));
    const QCommandLineOption adaptiveOption(QStringLiteral("adaptive"));
    const QCommandLineOption resumeOption(QStringLiteral("resume"));
    const QCommandLineOption inMemoryOption(QStringLiteral("sessions-in-memory"));
    parser.addOptions({apiOption, listOption, parallelOption, checksumsOption, adaptiveOption, resumeOption, inMemoryOption});
    parser.process(app);
    // What keeping each resumable session in the Secret Service costs the queue.
    if (parser.isSet(inMemoryOption))
        qunsetenv("TROVARA_BENCH_KEYRING");
    Endpoints::installExtraCaCertificates();

    int code = 2;
    QTimer::singleShot(0, [&] {
        const QUrl api(parser.value(apiOption));
        const QStringList paths = readList(parser.value(listOption));
        const int parallel = std::clamp(parser.value(parallelOption).toInt(), 1, 6);
        if (parser.isSet(resumeOption))
            code = resume();
        else if (parser.isSet(checksumsOption))
            code = checksums(paths, parallel);
        else if (parser.isSet(adaptiveOption))
            code = adaptive(api, paths);
        else if (api.isValid())
            code = queue(api, paths, parallel);
        else
            std::fprintf(stderr, "usage: see bench/drive_upload.cpp\n");
        QCoreApplication::exit(code);
    });
    return app.exec();
}
