/*
 * Finds the images in a Drive folder and downloads single ones to local scratch files for
 * indexing. listImageFilesForIndex walks folders through a queue and returns file records;
 * downloadImageForIndex takes one such record and returns the URL of a local copy. Both use the
 * service's shared request methods, and both test a QPointer after their waits because the service
 * may be gone by then.
 */
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/json_util.h"

#include <QDir>
#include <QQueue>
#include <QUuid>

namespace trovara {

namespace {

const QString kNotSignedIn = QStringLiteral("Login ke Google Drive terlebih dahulu.");
const QString kBadFolderID = QStringLiteral("ID folder Google Drive tidak valid.");
const QString kBadSize = QStringLiteral("Ukuran foto kosong atau melebihi batas 150 MB.");

// The extension of the name's last path component, or "jpg" when it has none.
QString downloadExtension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    // A dot at position 0 does not start an extension, and a trailing dot leaves an empty one. So
    // "a/b.PNG" gives "PNG" and "x.tar.gz" gives "gz", while ".foto", "foto." and "foto" all give
    // "jpg".
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? last.mid(dot + 1) : QString();
    return extension.isEmpty() ? QStringLiteral("jpg") : extension;
}

} // namespace

// Reads folders breadth first: with start S holding A and B, the order is S, A, B, then their
// subfolders. Without recursive, only S is read. An error in any folder fails the whole call, and
// images found so far are not returned.
QCoro::Task<DriveResult<QList<GoogleDriveIndexFile>>> GoogleDriveService::listImageFilesForIndex(QString folderID,
                                                                                                bool recursive)
{
    if (!m_isConnected)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    const QString start = json::trimmed(folderID);
    if (start.isEmpty())
        co_return Err{GoogleDriveError::message(QStringLiteral("Pilih folder Google Drive terlebih dahulu."))};

    QPointer<GoogleDriveService> self(this);
    const QUrl endpoint = driveURL(QStringLiteral("/drive/v3/files"));
    QQueue<QString> toRead;
    toRead.enqueue(start);
    QSet<QString> read;
    QList<GoogleDriveIndexFile> result;
    while (!toRead.isEmpty()) {
        const QString folder = toRead.dequeue();
        // The same folder can be queued more than once, for instance when it is reached through
        // two parents. Skipping IDs already read avoids repeated requests and guarantees that a
        // cycle ends.
        if (read.contains(folder))
            continue;
        read.insert(folder);
        // The identifier goes inside a quoted query literal; outside Drive's alphabet it names no folder.
        if (!GoogleDriveRequests::isDriveIdentifier(folder))
            co_return Err{GoogleDriveError::message(kBadFolderID)};
        const QList<QPair<QString, QString>> query{
            {QStringLiteral("q"),
             QStringLiteral("'%1' in parents and trashed = false").arg(GoogleDriveRequests::queryLiteral(folder))},
            {QStringLiteral("pageSize"), QStringLiteral("50")},
            {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,mimeType,modifiedTime,size,parents)")},
            {QStringLiteral("orderBy"), QStringLiteral("name")},
            {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
            {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")}};
        const PageReader reader = [&](const QByteArray &body) -> DriveResult<std::optional<QString>> {
            auto page = GoogleDriveFilePage<GoogleDriveIndexFile>::read(body);
            if (!page)
                return Err{page.error()};
            for (GoogleDriveIndexFile &file : page->files) {
                // Folders are matched by their exact type and only queued, never returned. Images
                // are matched by a lowercased prefix, so "IMAGE/PNG" is accepted; other types are
                // dropped.
                if (file.mimeType == folderMimeType) {
                    if (recursive)
                        toRead.enqueue(file.id);
                } else if (file.mimeType.toLower().startsWith(QLatin1String("image/")) && !file.id.isEmpty()) {
                    result.append(std::move(file));
                }
            }
            return page->nextPageToken;
        };
        const DriveResult<void> pages = co_await readAllPages(endpoint, query, reader);
        if (!self)
            co_return Err{GoogleDriveError::message(kNotSignedIn)};
        if (!pages)
            co_return Err{pages.error()};
    }
    co_return result;
}

// Checks type and ID before any request, then fetches the content into memory and writes it to a
// new file. Nothing here deletes that file, so its lifetime is left to whoever receives the URL.
QCoro::Task<DriveResult<QUrl>> GoogleDriveService::downloadImageForIndex(GoogleDriveIndexFile file)
{
    if (!file.mimeType.toLower().startsWith(QLatin1String("image/")))
        co_return Err{GoogleDriveError::message(QStringLiteral("File bukan gambar."))};
    if (!GoogleDriveRequests::isDriveIdentifier(file.id))
        co_return Err{GoogleDriveError::message(QStringLiteral("ID file Google Drive tidak valid."))};

    // "alt=media" makes Drive send the file's content; without it the reply would be the JSON
    // metadata.
    const QUrl url = withQuery(driveURL(QStringLiteral("/drive/v3/files/") + GoogleDriveRequests::pathSegment(file.id)),
                               {{QStringLiteral("alt"), QStringLiteral("media")}});
    QPointer<GoogleDriveService> self(this);
    const QByteArray method = "GET";
    auto request = co_await authorizedRequest(method, url);
    if (!self)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    if (!request)
        co_return Err{request.error()};
    request->timeout = m_configuration.downloadTimeout;
    request->header("Cache-Control", "no-store");
    // The transport stops reading as soon as the body passes the limit.
    request->maxBodyBytes = indexDownloadLimit;
    const HttpResponse response = co_await HttpClient::send(std::move(*request));
    if (!self)
        co_return Err{GoogleDriveError::message(kNotSignedIn)};
    // Tested before checkedBody so that an oversized photo gets the size message rather than a
    // general transfer error.
    if (response.failure == HttpFailure::BodyTooLarge)
        co_return Err{GoogleDriveError::message(kBadSize)};
    const auto body = GoogleDriveRequests::checkedBody(response);
    if (!body)
        co_return Err{body.error()};
    if (body->isEmpty() || body->size() > indexDownloadLimit)
        co_return Err{GoogleDriveError::message(kBadSize)};

    const QString folder = QDir::tempPath() + QStringLiteral("/TrovaraDriveIndex");
    if (!QDir().mkpath(folder))
        co_return Err{DriveFailure::file(QStringLiteral("Folder sementara %1 tidak dapat dibuat.").arg(folder))};
    // Each download gets a new UUID as its name, so fetching the same photo twice does not
    // overwrite the first copy. Only the extension comes from the Drive name.
    const QString name = AppPaths::safeFileName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                + QLatin1Char('.') + downloadExtension(file.name));
    const QString path = folder + QLatin1Char('/') + name;
    const auto written = DurableFile::write(path, *body, DurableFile::Durability::scratch);
    // The two-argument form of arg fills both placeholders in one pass, so a "%2" inside the path
    // is not mistaken for the second one.
    if (!written)
        co_return Err{DriveFailure::file(QStringLiteral("Foto tidak dapat disimpan ke %1: %2").arg(path, written.error().description()))};
    co_return QUrl::fromLocalFile(path);
}

} // namespace trovara
