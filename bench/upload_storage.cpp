// The storage upload as a whole process, for bench/upload_compare.sh to clock against curl putting
// the same files: every file of a list is PUT over HTTPS to <base>/<file name>, N at a time, through
// the program's transport as the storage transfer uses it, either straight from the file (as a
// resumable Drive upload sends it) or from memory (as a prepared photo goes, each file read into
// memory first).
// Prints the count and exits non-zero when a PUT failed. Without --base it only says how to run the
// comparison.
#include "core/common/bounded_task_group.h"
#include "core/common/endpoints.h"
#include "core/common/http_client.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <numeric>

using namespace trovara;
using namespace std::chrono_literals;

namespace {

struct Run
{
    QString base;
    QStringList files;
    bool fromMemory = false;
    bool readOnly = false;
};

// A PUT as the storage transfer makes it: its headers, and the sent fraction sampled every 100 ms.
QCoro::Task<bool> put(HttpRequest request)
{
    request.method = "PUT";
    request.timeout = std::chrono::seconds(300);
    request.header("Content-Type", "image/jpeg").header("x-amz-meta-imagewidth", "4000").header("x-amz-meta-imageheight", "2667");
    auto fraction = std::make_shared<std::atomic<double>>(0);
    request.uploadProgress = [fraction](qint64 sent, qint64 total) { fraction->store(double(sent) / double(total)); };
    QTimer poller;
    poller.setInterval(100);
    QObject::connect(&poller, &QTimer::timeout, [fraction] { (void)fraction->load(); });
    poller.start();
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    co_return response.isSuccess();
}

QCoro::Task<bool> putFile(QString path, QUrl url)
{
    HttpRequest request;
    request.url = url;
    request.bodyFile = HttpBodyFile{path};
    auto sending = put(std::move(request));
    co_return co_await sending;
}

// Bodies as preparation leaves them: in memory. Each file is read into a buffer first (one copy more
// than curl's -T pays), and the buffers are reused, as curl reuses its own: a finished transfer's
// frames may still share one for a moment, so a buffer is taken again only once it is the pool's alone.
struct Buffers
{
    QList<QByteArray> all;

    // The file's bytes in a free buffer; empty when it cannot be read.
    QByteArray read(QFile &file)
    {
        const qint64 size = file.size();
        auto free = std::find_if(all.begin(), all.end(),
                                 [size](const QByteArray &b) { return b.isDetached() && b.capacity() >= size; });
        if (free == all.end()) {
            all.append(QByteArray(size, Qt::Uninitialized));
            free = all.end() - 1;
        }
        free->resize(size);
        if (file.read(free->data(), size) != size)
            return {};
        return *free;
    }
};

QCoro::Task<bool> putFromMemory(std::shared_ptr<Buffers> buffers, QString path, QUrl url, bool readOnly)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    HttpRequest request;
    request.url = url;
    request.body = buffers->read(file);
    if (request.body.isEmpty())
        co_return false;
    file.close();
    if (readOnly)
        co_return true;
    auto sending = put(std::move(request));
    co_return co_await sending;
}

QCoro::Task<> putAll(Run run, int inFlight, int *failures)
{
    std::vector<int> indexes(size_t(run.files.size()));
    std::iota(indexes.begin(), indexes.end(), 0);
    auto buffers = std::make_shared<Buffers>();
    std::function<QCoro::Task<bool>(int)> work = [run, buffers](int i) {
        const QString path = run.files[i];
        const QUrl url(run.base + QLatin1Char('/') + QFileInfo(path).fileName());
        return run.fromMemory ? putFromMemory(buffers, path, url, run.readOnly) : putFile(path, url);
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
    const QCommandLineOption readOnly(QStringLiteral("read-only"),
                                      QStringLiteral("With --memory: only read the files, to clock that part alone."));
    const QCommandLineOption cacert(QStringLiteral("cacert"), QStringLiteral("Extra trusted CA (PEM)."), QStringLiteral("path"));
    parser.addOptions({base, list, parallel, memory, readOnly, cacert});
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
    run.readOnly = parser.isSet(readOnly);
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
