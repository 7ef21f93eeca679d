// The storage upload as a whole process, for bench/upload_compare.sh to clock against curl doing
// the same: every file of a list is PUT over HTTPS to <base>/<file name>, N at a time, either
// straight from the file (as a resumable Drive upload sends it) or from memory through the
// marketplace's storage transfer (as a prepared photo goes). Prints the count and exits non-zero
// when a PUT failed. Without --base it only says how to run the comparison.
#include "core/common/bounded_task_group.h"
#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <numeric>

using namespace trovara;

namespace {

struct Run
{
    QString base;
    QStringList files;
    bool fromMemory = false;
};

QCoro::Task<bool> putFile(QString path, QUrl url)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    request.bodyFile = HttpBodyFile{path};
    request.timeout = std::chrono::seconds(300);
    request.header("Content-Type", "image/jpeg");
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    co_return response.isSuccess();
}

QCoro::Task<bool> putFromMemory(LumoraUploadService service, QString path, QUrl url)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    const QByteArray data = file.readAll();
    const QString contentType = QStringLiteral("image/jpeg");
    const std::function<void(double)> noProgress;
    auto put = service.putBinary(data, url, 4000, 2667, contentType, noProgress);
    const auto stored = co_await put;
    co_return stored.ok();
}

QCoro::Task<> putAll(Run run, int inFlight, int *failures)
{
    std::vector<int> indexes(size_t(run.files.size()));
    std::iota(indexes.begin(), indexes.end(), 0);
    const LumoraUploadService service(QUrl(run.base), QStringLiteral("https://www.lumora.example"));
    std::function<QCoro::Task<bool>(int)> work = [run, service](int i) {
        const QString path = run.files[i];
        const QUrl url(run.base + QLatin1Char('/') + QFileInfo(path).fileName());
        return run.fromMemory ? putFromMemory(service, path, url) : putFile(path, url);
    };
    std::function<void(bool)> count = [failures](bool ok) { *failures += ok ? 0 : 1; };
    std::function<int()> limit = [inFlight] { return inFlight; };
    auto all = runBounded<int, bool>(std::move(indexes), std::move(limit), std::move(work), std::move(count));
    co_await all;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption base(QStringLiteral("base"), QStringLiteral("Address the files go under."), QStringLiteral("url"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("File naming one file per line."), QStringLiteral("path"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), QStringLiteral("PUTs in flight."), QStringLiteral("n"),
                                      QStringLiteral("4"));
    const QCommandLineOption memory(QStringLiteral("memory"), QStringLiteral("Read each file into memory first."));
    const QCommandLineOption cacert(QStringLiteral("cacert"), QStringLiteral("Extra trusted CA (PEM)."), QStringLiteral("path"));
    parser.addOptions({base, list, parallel, memory, cacert});
    parser.process(app);
    if (!parser.isSet(base)) {
        std::fputs("Run bench/upload_compare.sh: it starts nginx and clocks this program against curl.\n", stderr);
        return 0;
    }
    if (parser.isSet(cacert))
        qputenv(Endpoints::kExtraCaCertsVar, parser.value(cacert).toLocal8Bit());

    Run run;
    run.base = parser.value(base);
    run.fromMemory = parser.isSet(memory);
    QFile names(parser.value(list));
    if (!names.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    QTextStream in(&names);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            run.files.append(line);
    }

    int failures = 0;
    QCoro::waitFor(putAll(run, std::max(1, parser.value(parallel).toInt()), &failures));
    std::printf("%lld put, %d failed\n", static_cast<long long>(run.files.size()) - failures, failures);
    return failures == 0 ? 0 : 1;
}
