// Uploads the photos of a folder through the upload queue, as the upload screen will: signs in,
// finds the Canopy, queues the folder and runs the upload. Used with `scripts/run --sandbox
// --upload <folder>` against the fake marketplace.
#include "core/common/endpoints.h"
#include "core/common/process_memory.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/lumora/lumora_tree_service.h"
#include "core/lumora/video_tools.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace trovara;

namespace {

std::atomic<bool> g_stopRequested{false};

void printItem(const UploadItem &item)
{
    std::printf("%-30s %-10s %s\n", qPrintable(item.fileName), qPrintable(displayName(item.status)),
                qPrintable(item.errorMessage.value_or(item.remotePhotoID.value_or(QString()))));
}

// Each item as it finishes, so the output up to a kill tells what had finished; again when its
// outcome changes (a failed photo whose creation the list shows after all).
class FinishedItemsPrinter
{
public:
    void print(const UploadStore &store, bool all = false)
    {
        for (const UploadItem &item : store.items()) {
            const bool finished = item.status == UploadStatus::completed || item.status == UploadStatus::failed
                                  || item.status == UploadStatus::duplicate;
            const auto printed = m_printed.constFind(item.id);
            if ((all || finished) && (printed == m_printed.cend() || *printed != item.status)) {
                m_printed.insert(item.id, item.status);
                printItem(item);
            }
        }
        std::fflush(stdout);
    }

private:
    QHash<QUuid, UploadStatus> m_printed;
};

QCoro::Task<int> uploadFolder(QString folder, QString identifier, QString password, QString query)
{
    const LumoraAuthService auth(APIConfig::baseURL());
    const auto login = co_await auth.login(identifier, password);
    if (!login || !login->tokens) {
        std::fprintf(stderr, "login gagal\n");
        co_return 1;
    }
    const QString token = login->tokens->accessToken;
    const LumoraTreeService trees(APIConfig::baseURL());
    const auto found = co_await trees.search(query, token);
    if (!found || found->isEmpty()) {
        std::fprintf(stderr, "Canopy \"%s\" tidak ditemukan di Lumora.\n", qPrintable(query));
        co_return 1;
    }

    UploadStore store;
    // TROVARA_UPLOAD_MEDIA=video sends the folder's videos instead of its photos.
    const bool videos = qEnvironmentVariable("TROVARA_UPLOAD_MEDIA") == QLatin1String("video");
    QList<QUrl> urls;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        static const QStringList videoExtensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                                 QStringLiteral("3gp"), QStringLiteral("3g2")};
        const bool wanted = videos ? videoExtensions.contains(info.suffix().toLower())
                                   : FolderAutoDetectManager::isSupportedExtension(info.fileName());
        if (wanted)
            urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    store.addFiles(urls);
    UploadRunOptions options;
    options.tree = found->first();
    options.price = 10000;
    options.accessToken = token;
    options.currencyID = login->currencyID;
    options.maxDimension = 1440;
    options.jpegQuality = 82;
    if (videos)
        options.mediaKind = QJMediaKind::video;
    // Wait for the folder to be queued, as the upload screen's scan does before it starts.
    while (store.isDiscoveringFiles())
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    store.startUpload(std::nullopt, options);
    FinishedItemsPrinter printer;
    // TROVARA_UPLOAD_RETRIES=n puts the failed items back n times, as the queue's retry does.
    int retries = qEnvironmentVariableIntValue("TROVARA_UPLOAD_RETRIES");
    // The notice of records that cannot be written, once as it comes and once as it goes.
    bool held = false;
    // TROVARA_UPLOAD_ANSWER=lanjut answers what the queue screen asks (records that cannot be read,
    // photos that may be on the Canopy) with the photographer's yes; =tunggu leaves a held run
    // waiting until the records read; without it a run held by records that cannot be read is
    // stopped, and the photos of unknown outcome stay failed.
    const QString answer = qEnvironmentVariable("TROVARA_UPLOAD_ANSWER");
    const bool goOn = answer == QLatin1String("lanjut");
    const bool waits = answer == QLatin1String("tunggu");
    QString asked;
    bool stoppedUnanswered = false;
    int answers = 0;
    const auto ask = [&asked](const QString &question) {
        if (question.isEmpty() || question == asked)
            return false;
        asked = question;
        std::printf("?? %s\n", qPrintable(question));
        std::fflush(stdout);
        return true;
    };
    for (;;) {
        while (store.isUploading() && !g_stopRequested) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            printer.print(store);
            if (store.recordWriteFailure().has_value() != held) {
                held = !held;
                std::printf("%s\n", held ? qPrintable(store.statusMessage()) : "Catatan upload tersimpan lagi.");
                std::fflush(stdout);
            }
            if (store.isHeldByUnreadableRecords() && ask(store.recordsQuestion())) {
                if (goOn) {
                    std::printf("-- lanjutkan: foto yang tidak dikenali di-upload ulang\n");
                    store.uploadUnrecognisedAgain();
                } else if (!waits) {
                    store.stopUpload();
                    stoppedUnanswered = true;
                }
            }
        }
        if (g_stopRequested || stoppedUnanswered)
            break;
        if (!store.photosOfUnknownOutcome().isEmpty() && answers < 3) {
            ask(store.recordsQuestion());
            if (goOn) {
                ++answers;
                printer.print(store, true);
                std::printf("-- lanjutkan: %d foto didaftarkan lagi\n", int(store.photosOfUnknownOutcome().size()));
                printer = FinishedItemsPrinter();
                store.uploadUnrecognisedAgain();
                store.startUpload(std::nullopt, options);
                continue;
            }
        }
        if (store.failedCount() == 0 || retries-- <= 0)
            break;
        printer.print(store, true);
        std::printf("%s\n", qPrintable(store.statusMessage()));
        std::printf("-- upload ulang %d foto gagal\n", store.failedCount());
        printer = FinishedItemsPrinter();
        store.requestRetryFailed();
        store.consumeRetryRequest();
        store.startUpload(store.consumeRetryItemIDs(), options);
    }
    if (g_stopRequested) {
        // As the program quits: the run stops, a registration already sent is waited for, and the
        // video tools the run started stop.
        store.stopForApplicationTermination();
        co_await store.settleRegistrationsInFlight(std::chrono::seconds(60));
        VideoTools::stopAll();
        std::printf("%s\n", qPrintable(store.statusMessage()));
        co_return 143;
    }
    printer.print(store, true);
    std::printf("%s\n", qPrintable(store.statusMessage()));
    store.stopForApplicationTermination();
    if (stoppedUnanswered)
        co_return 3;
    co_return store.failedCount() > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    boundMallocArenas();
    QCoreApplication app(argc, argv);
    // SIGTERM and SIGINT end the run in order, as they do in the program.
    for (const int signal : {SIGTERM, SIGINT})
        std::signal(signal, [](int) { g_stopRequested = true; });
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: trovara-upload-folder <folder> <identifier> <password> [canopy]\n");
        return 2;
    }
    Endpoints::installExtraCaCertificates();
    int exitCode = 1;
    QTimer::singleShot(0, [&] {
        [](QString folder, QString identifier, QString password, QString query, int *code) -> QCoro::Task<> {
            *code = co_await uploadFolder(folder, identifier, password, query);
            QCoreApplication::quit();
        }(args.at(1), args.at(2), args.at(3), args.value(4, QStringLiteral("Jakarta")), &exitCode);
    });
    app.exec();
    return exitCode;
}
