// Upload of one file to Drive: duplicate check by content, prepared copies, multipart or resumable
// transfer, verification.
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/clock.h"
#include "core/common/signal_awaiter.h"
#include "core/drive/google_drive_prepared_copies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <functional>

namespace trovara {

// A listing of one destination folder that is in progress. Uploads aimed at the same folder share
// one instance through m_driveDuplicateInventoryTasks: the first caller runs the listing and
// stores its outcome here, later callers wait for the signal, and each then reads the same result.
// Callers hold it by shared_ptr, so it stays valid for a suspended caller even if the service is
// destroyed.
struct GoogleDriveService::InventoryLoad
{
    // Empty means the listing is still running; a stored error means it ended without an
    // inventory. Waiters test this field and not just the signal, so it has to be set before done
    // is emitted.
    std::optional<DriveResult<GoogleDriveDuplicateInventory>> result;
    TaskGroupSignals done;
};

namespace {

using namespace std::chrono_literals;

// Returned when a QPointer check after a co_await finds that the service was destroyed during the
// wait. Going on from there would touch members that no longer exist.
const QString kServiceGone = QStringLiteral("Layanan Google Drive sudah tidak tersedia.");
const QString kFullDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive");
const QString kUploadPath = QStringLiteral("/upload/drive/v3/files");
const QString kUploadFields = QStringLiteral("id,name,mimeType,webViewLink,parents,appProperties");

DriveFailure failure(const QString &text)
{
    return GoogleDriveError::message(text);
}

DriveFailure unreadableChunk(const QString &fileName)
{
    return failure(QStringLiteral("Tidak dapat membaca bagian file berikutnya: %1.").arg(fileName));
}

double secondsSince(std::chrono::milliseconds start)
{
    // Measured on the monotonic clock, so a change of the system time during a transfer does not
    // distort the speed.
    return double((Clock::current().monotonic() - start).count()) / 1000.0;
}

// Bytes per second, with the time held to at least one millisecond so that a reply within the same
// clock tick does not divide by zero: 1000 bytes in 0 s gives 1,000,000 and not infinity.
double rate(qint64 bytes, double seconds)
{
    return double(bytes) / std::max(seconds, 0.001);
}

// The failure a transport error or a refused status gives; none for a 2xx reply.
std::optional<DriveFailure> replyFailure(const HttpResponse &response)
{
    // The transport failure is tested first because such a reply carries no HTTP status worth
    // judging.
    if (response.isTransportFailure())
        return DriveFailure::transport(response.failure);
    if (auto error = GoogleDriveRequests::requireSuccess(response))
        return DriveFailure(*error);
    return std::nullopt;
}

// True for a Drive error with HTTP status 404 or 410, the two codes that mean the session address
// is gone. sendResumable uses it to decide whether a new session is worth opening. Code that
// detects an expired session without such a reply builds a 410 error itself so that it passes this
// test.
bool isExpiredSessionFailure(const DriveFailure &failure)
{
    if (!failure.isDrive() || failure.driveError().kind() != GoogleDriveError::Kind::httpStatus)
        return false;
    const int code = failure.driveError().code();
    return code == 404 || code == 410;
}

// Makes one copy off the main thread; a copy made becomes the file to send and its folder is
// noted for removal. The caller's locals outlive the wait.
QCoro::Task<DriveResult<void>> takeCopy(std::function<DriveResult<std::optional<GoogleDriveCopy>>()> make,
                                        QString *uploadPath, QStringList *temporaryFolders)
{
    // The work is moved to the pool and this coroutine waits. The two pointers are written after
    // the wait, back in the coroutine, so the pool thread does not touch the caller's variables.
    const DriveResult<std::optional<GoogleDriveCopy>> copy = co_await onPool(std::move(make));
    if (!copy)
        co_return Err{copy.error()};
    // A success without a copy means the step had nothing to change. The path then stays as it was
    // and the next step works on the same file as this one did.
    if (*copy) {
        temporaryFolders->append((*copy)->directory);
        *uploadPath = (*copy)->path;
    }
    co_return {};
}

// Whether the file still holds the piece a chunk sends; the transport reads it from the file itself.
bool holdsRange(const QString &path, qint64 offset, qint64 length)
{
    const QFileInfo info(path);
    // The end is offset + length, so a file of exactly that size passes: offset 1000 and length
    // 500 need at least 1500 bytes. A file that has grown also passes, since this looks at the
    // range and not at the total size.
    return info.isFile() && info.isReadable() && info.size() >= offset + length;
}

} // namespace

// ---------------------------------------------------------------- metrics

void GoogleDriveService::updateUploadMetrics(const QUuid &id, qint64 bytesSent, double bytesPerSecond)
{
    // An unknown ID is ignored. A progress callback may still arrive after its upload has ended
    // and its entry was removed, and it must not bring the entry back.
    auto it = m_activeUploadMetrics.find(id);
    if (it == m_activeUploadMetrics.end())
        return;
    // Held between zero and the file's size, so a count that overshoots cannot show more than the
    // whole file. With a total of 1000, a report of 1200 is stored as 1000.
    it->bytesSent = std::clamp<qint64>(bytesSent, 0, it->totalBytes);
    // NaN, infinity and negative speeds become 0. One such value would otherwise spoil the sum
    // over the parallel uploads.
    it->bytesPerSecond = std::isfinite(bytesPerSecond) && bytesPerSecond >= 0 ? bytesPerSecond : 0;
    // Not forced, so the frequent progress reports are thinned out by the interval check. The
    // stored numbers are up to date even when this call publishes nothing.
    refreshUploadMetricsDisplay(false);
}

// Adds up the active uploads and publishes one combined name, byte count, total and speed.
// Unforced calls within 120 ms of the last publication are dropped: after one at 0 ms, a call at
// 50 ms does nothing and one at 130 ms publishes. The start and end of an upload pass force,
// because no later call may come to show those changes.
void GoogleDriveService::refreshUploadMetricsDisplay(bool force)
{
    const auto nowMs = Clock::current().monotonic();
    const auto since = nowMs - m_lastUploadMetricsPublishedAt;
    if (!force && (since < 120ms || since < 0ms))
        return;
    m_lastUploadMetricsPublishedAt = nowMs;
    QString name;
    qint64 sent = 0;
    qint64 total = 0;
    double speed = 0;
    // Just the uploads still in the table count, so a finished file leaves both the sent and the
    // total figure. With an empty table the result is an empty name and zeros, which clears the
    // display.
    for (const ActiveUploadMetric &metric : std::as_const(m_activeUploadMetrics)) {
        sent += metric.bytesSent;
        total += metric.totalBytes;
        speed += metric.bytesPerSecond;
        name = metric.fileName;
    }
    // With one upload the loop has left that file's name; with several, a single name would
    // mislead, so the number of parallel files is shown instead.
    if (m_activeUploadMetrics.size() > 1)
        name = QStringLiteral("%1 file sedang diunggah paralel").arg(m_activeUploadMetrics.size());
    publish(m_currentUploadFileName, name);
    publish(m_currentUploadBytesSent, sent);
    publish(m_currentUploadTotalBytes, total);
    publish(m_currentUploadBytesPerSecond, speed);
}

// ---------------------------------------------------------------- duplicates

std::optional<GoogleDriveError> GoogleDriveService::requireFullDriveScopeForPersistentDuplicateScan() const
{
    // Tokens in memory take precedence over the saved ones. With neither, the scope below is empty
    // and the scan is refused.
    const std::optional<GoogleDriveTokens> current = m_tokens ? m_tokens : loadSavedTokens();
    const QString scope = current ? current->scope : QString();
    // The granted scopes are one string separated by white space. It is split and compared entry
    // by entry because a substring search would also accept narrower scopes such as drive.file,
    // whose names begin with the full scope. Under drive.file a listing leaves out files the app
    // has no access to, so duplicates would go unnoticed.
    if (scope.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).contains(kFullDriveScope))
        return std::nullopt;
    return GoogleDriveError::message(
        QStringLiteral("Deteksi duplikat untuk seluruh isi folder membutuhkan izin Google Drive penuh. Putuskan koneksi "
                       "Google Drive di Trovara, lalu Login Google kembali dan setujui akses Google Drive. Setelah "
                       "tersambung, pilih kembali folder tujuan. Tidak ada file di Google Drive yang dihapus."));
}

// Adds a finished upload to the folder's inventory in memory, so the next file with the same
// content is found without listing the folder again. Several checksums may point to one file ID.
void GoogleDriveService::recordDriveChecksums(const QSet<QString> &checksums, const QString &fileID,
                                              const QString &destinationFolderID)
{
    GoogleDriveDuplicateInventory &inventory = m_driveDuplicateInventoryByFolder[destinationFolderID];
    // Stored in lower case because existingDriveFileID lowers its keys before the lookup; a key in
    // another case would not match.
    for (const QString &token : checksums)
        inventory.insert(token.toLower(), fileID);
}

// Looks for a file in the destination folder that shares a checksum with the given set and returns
// its ID, or an empty optional if there is none. The folder's inventory is fetched on the first
// question and kept for later ones. An error means that the question could not be answered, which
// callers must not treat as "no duplicate".
QCoro::Task<DriveResult<std::optional<QString>>> GoogleDriveService::existingDriveFileID(QSet<QString> checksums,
                                                                                        QString destinationFolderID,
                                                                                        QString accessToken)
{
    if (auto refusal = requireFullDriveScopeForPersistentDuplicateScan())
        co_return Err{DriveFailure(*refusal)};
    QSet<QString> keys;
    for (const QString &token : std::as_const(checksums)) {
        const QString key = token.trimmed().toLower();
        if (!key.isEmpty())
            keys.insert(key);
    }
    // Without a usable checksum the lookup would find nothing and report the file as new, so this
    // is an error and not an empty answer.
    if (keys.isEmpty())
        co_return Err{failure(QStringLiteral("Checksum file tidak dapat dihitung; upload dihentikan agar duplikat tidak "
                                             "terlewat."))};

    QPointer<GoogleDriveService> self(this);
    // An entry that exists but holds nothing is a valid answer for an empty folder, so the test is
    // whether the key is there and not whether the inventory has content.
    if (!m_driveDuplicateInventoryByFolder.contains(destinationFolderID)) {
        std::shared_ptr<InventoryLoad> load = m_driveDuplicateInventoryTasks.value(destinationFolderID);
        if (!load) {
            load = std::make_shared<InventoryLoad>();
            // Registered before the first co_await. A second upload to the same folder that gets
            // here while this one is suspended then finds the load and waits for it, and the
            // folder is not listed twice.
            m_driveDuplicateInventoryTasks.insert(destinationFolderID, load);
            auto listing = fetchDriveDuplicateInventory(destinationFolderID, accessToken);
            DriveResult<GoogleDriveDuplicateInventory> result = co_await std::move(listing);
            // The result and the signal belong to the load, not to the service, so waiters are
            // released even when the service went away and the listing returned an error.
            load->result = std::move(result);
            Q_EMIT load->done.completed();
        }
        // The caller that ran the listing has the result already and skips this loop. For the
        // others the result is tested before each wait, because waiting for a signal that has
        // already been sent would not end.
        while (!load->result)
            co_await nextSignal(&load->done, &TaskGroupSignals::completed);
        if (!self)
            co_return Err{failure(kServiceGone)};
        // Each caller resumed by the same load comes through here. The comparison lets the first
        // one remove it, and keeps a late one from removing a newer load registered for the same
        // folder since.
        if (m_driveDuplicateInventoryTasks.value(destinationFolderID) == load)
            m_driveDuplicateInventoryTasks.remove(destinationFolderID);
        // A failed listing leaves no inventory behind, and its load is already unregistered, so
        // the next upload to this folder lists it again.
        if (!*load->result)
            co_return Err{load->result->error()};
        // Uploads recorded while the listing ran stay: they are newer than what it read.
        GoogleDriveDuplicateInventory merged = load->result->value();
        const GoogleDriveDuplicateInventory recorded = m_driveDuplicateInventoryByFolder.value(destinationFolderID);
        // Recorded entries are inserted last and so replace listed ones under the same checksum.
        // Repeating the merge for each waiter changes nothing that was already there.
        for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
            merged.insert(it.key(), it.value());
        m_driveDuplicateInventoryByFolder.insert(destinationFolderID, merged);
    }
    // The reference is used without another co_await in between. Across a wait, other uploads
    // could change the map and leave it dangling.
    const GoogleDriveDuplicateInventory &inventory = m_driveDuplicateInventoryByFolder[destinationFolderID];
    // One shared checksum is enough for a match; the other keys need not be present in the
    // folder's inventory.
    for (const QString &key : std::as_const(keys)) {
        if (const auto it = inventory.constFind(key); it != inventory.cend())
            co_return std::optional<QString>(*it);
    }
    co_return std::optional<QString>();
}

// Asks Drive about the destination folder and returns the ID of the shared drive it lies in, or an
// empty optional when there is none. The inventory listing needs this to choose where to search.
// No member is used after the wait, so no check for a destroyed service is needed here.
QCoro::Task<DriveResult<std::optional<QString>>> GoogleDriveService::driveIDForDestinationFolder(QString folderID,
                                                                                                QString accessToken)
{
    const QUrl url = withQuery(driveURL(QStringLiteral("/drive/v3/files/") + GoogleDriveRequests::pathSegment(folderID)),
                               {{QStringLiteral("fields"), QStringLiteral("id,mimeType,driveId,trashed")},
                                {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
    if (!url.isValid())
        co_return Err{failure(QStringLiteral("URL pemeriksaan folder Google Drive tidak valid."))};
    HttpRequest request = GoogleDriveRequests::make("GET", url, m_configuration.requestTimeout);
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (auto refused = replyFailure(response))
        co_return Err{*refused};
    co_return GoogleDriveUploadWire::readDestinationFolder(response.body, folderID);
}

// Lists the files directly inside the folder that are not in the trash, page by page, and collects
// their checksums. The result is the complete inventory or an error: a partial one would let
// duplicates through, so a failure on a later page discards what was read before.
QCoro::Task<DriveResult<GoogleDriveDuplicateInventory>> GoogleDriveService::fetchDriveDuplicateInventory(QString folderID,
                                                                                                        QString accessToken)
{
    QPointer<GoogleDriveService> self(this);
    auto destination = co_await driveIDForDestinationFolder(folderID, accessToken);
    if (!destination)
        co_return Err{destination.error()};
    if (!self)
        co_return Err{failure(kServiceGone)};
    const std::optional<QString> drive = *destination;
    GoogleDriveDuplicateInventory inventory;
    std::optional<QString> pageToken;
    // Page tokens already received, kept to detect a listing that goes in circles.
    QSet<QString> seenTokens;
    for (;;) {
        QList<QPair<QString, QString>> query{
            {QStringLiteral("q"), QStringLiteral("'%1' in parents and trashed = false")
                                      .arg(GoogleDriveRequests::queryLiteral(folderID))},
            {QStringLiteral("corpora"), drive ? QStringLiteral("drive") : QStringLiteral("user")},
            {QStringLiteral("pageSize"), QStringLiteral("1000")},
            {QStringLiteral("fields"),
             QStringLiteral("nextPageToken,incompleteSearch,files(id,name,mimeType,md5Checksum,sha256Checksum,parents)")},
            {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
        // A search in a shared drive has to name that drive and ask for its items explicitly. For
        // a folder outside shared drives, the user corpus chosen above suffices.
        if (drive) {
            query.append({QStringLiteral("driveId"), *drive});
            query.append({QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")});
        }
        // Absent on the first request. Later ones repeat the same query with the token of the page
        // before.
        if (pageToken)
            query.append({QStringLiteral("pageToken"), *pageToken});
        const QUrl url = withQuery(driveURL(QStringLiteral("/drive/v3/files")), query);
        if (!url.isValid())
            co_return Err{failure(QStringLiteral("URL pemeriksaan duplikat Google Drive tidak valid."))};
        HttpRequest request = GoogleDriveRequests::make("GET", url, m_configuration.requestTimeout);
        request.header("Authorization", "Bearer " + accessToken.toUtf8());
        const HttpResponse response = co_await HttpClient::send(std::move(request));
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (auto refused = replyFailure(response))
            co_return Err{*refused};
        // Adds the page's entries to the inventory passed in and returns the next page token. An
        // empty token ends the listing; an error means that the page could not be accepted.
        auto next = GoogleDriveUploadWire::readInventoryPage(response.body, folderID, inventory);
        if (!next)
            co_return Err{next.error()};
        if (!*next)
            co_return inventory;
        // A page token seen before would list the same pages forever.
        if (seenTokens.contains(**next))
            co_return Err{failure(QStringLiteral("Respons daftar file Google Drive tidak valid saat memeriksa duplikat."))};
        seenTokens.insert(**next);
        pageToken = *next;
    }
}

// ---------------------------------------------------------------- checksums

void GoogleDriveService::hashAhead(int count)
{
    // Starts hashing for the next files in the queue so that their checksums are ready, or under
    // way, when their turn comes. Files that are not waiting or have no destination yet are passed
    // over without using up the count.
    for (const GoogleDriveQueueItem &item : std::as_const(m_queue)) {
        if (count <= 0)
            return;
        if (item.status != GoogleDriveQueueItem::waiting || item.destinationFolderID.isEmpty())
            continue;
        // Counted before the check for an existing entry: count is the length of the window, not
        // the number of new jobs. With count 2 and the first two waiting files already hashed,
        // nothing is started and the third file is left alone.
        --count;
        if (m_checksumsAhead.contains(item.filePath))
            continue;
        // Taken before the hashing starts, so checksumsOf can tell later whether the file was
        // changed in the meantime. A file without a signature is skipped here and hashed when it
        // is uploaded.
        const std::optional<QString> signature = GoogleDriveFiles::signature(item.filePath);
        if (!signature)
            continue;
        // The pool thread gets its own copy of the path, since the queue item may be changed or
        // removed while the hash runs.
        const QString path = item.filePath;
        m_checksumsAhead.insert(path, {*signature, QtConcurrent::run(&m_checksumPool, [path] {
                                           return GoogleDriveFiles::contentChecksums(path);
                                       })});
    }
}

// Returns the checksums of a file, using the result of hashAhead when there is one that still fits
// and hashing now otherwise. Both ways run on the checksum pool.
QCoro::Task<DriveResult<GoogleDriveChecksums>> GoogleDriveService::checksumsOf(QString path)
{
    const auto it = m_checksumsAhead.constFind(path);
    if (it != m_checksumsAhead.cend()) {
        // Copied before the erase, which makes the iterator invalid. Erasing it before the wait
        // means that a result is used once: a later call for the same path hashes the file again.
        const ChecksumsAhead ahead = *it;
        m_checksumsAhead.erase(it);
        const DriveResult<GoogleDriveChecksums> taken = co_await ahead.checksums;
        // Taken from the version of the file that is there now; a failure is tried once more.
        if (taken && GoogleDriveFiles::signature(path) == ahead.signature)
            co_return taken;
    }
    auto hash = [path] { return GoogleDriveFiles::contentChecksums(path); };
    co_return co_await onPool(m_checksumPool, std::move(hash));
}

// ---------------------------------------------------------------- one file

QCoro::Task<DriveResult<GoogleDriveService::UploadOutcome>> GoogleDriveService::uploadFile(
    GoogleDriveQueueItem item, QString accessToken, std::optional<TrovaraWatermarkSettings> watermark,
    std::optional<QByteArray> lutData, std::optional<TrovaraCustomLUTSettings> developSettings)
{
    // Files chosen here are plain paths: there is no sandbox access to take or give back.
    const QString sourcePath = item.filePath;
    // The cheap checks come before hashing, which has to read the whole file.
    if (!QFileInfo(sourcePath).isFile())
        co_return Err{failure(QStringLiteral("File sumber sudah tidak ada."))};
    if (item.destinationFolderID.isEmpty())
        co_return Err{failure(QStringLiteral("Folder tujuan Google Drive belum dipilih."))};

    QPointer<GoogleDriveService> self(this);
    auto hashing = checksumsOf(sourcePath);
    const DriveResult<GoogleDriveChecksums> sourceChecksums = co_await std::move(hashing);
    if (!self)
        co_return Err{failure(kServiceGone)};
    if (!sourceChecksums)
        co_return Err{sourceChecksums.error()};

    // Asked with the source's checksums before any copy is made, so a known file costs neither
    // grading, compression nor a transfer.
    auto firstCheck = co_await existingDriveFileID(sourceChecksums->tokens(), item.destinationFolderID, accessToken);
    if (!self)
        co_return Err{failure(kServiceGone)};
    if (!firstCheck)
        co_return Err{firstCheck.error()};
    if (*firstCheck) {
        setStatusMessage(QStringLiteral("Duplikat terdeteksi: %1 dilewati sebelum kompresi dan upload.")
                             .arg(QFileInfo(sourcePath).fileName()));
        // The second value marks a skipped duplicate; the ID is that of the file already in the
        // folder.
        co_return UploadOutcome{**firstCheck, true};
    }

    // Filled by prepareAndSend through the pointer below. It lives in this coroutine's frame,
    // which stays in place while that one is awaited.
    QStringList temporaryFolders;
    auto sending = prepareAndSend(item, accessToken, watermark, lutData, developSettings, sourcePath, *sourceChecksums,
                                  &temporaryFolders);
    DriveResult<UploadOutcome> outcome = co_await std::move(sending);
    // Runs after success and failure alike, as prepareAndSend reports errors through its result.
    // It uses local values alone, so the folders are also removed when the service is gone by now.
    for (const QString &folder : std::as_const(temporaryFolders))
        QDir(folder).removeRecursively();
    co_return outcome;
}

// Turns the source into the file to send and sends it. Grading, compression and watermark run in
// that order, each on the output of the step before, and uploadPath follows the latest copy.
// Earlier copies stay on disk until uploadFile removes their folders, because a later step may
// still read them. The source itself is not replaced by these steps.
QCoro::Task<DriveResult<GoogleDriveService::UploadOutcome>> GoogleDriveService::prepareAndSend(
    GoogleDriveQueueItem item, QString accessToken, std::optional<TrovaraWatermarkSettings> watermark,
    std::optional<QByteArray> lutData, std::optional<TrovaraCustomLUTSettings> developSettings, QString sourcePath,
    GoogleDriveChecksums sourceChecksums, QStringList *temporaryFolders)
{
    QPointer<GoogleDriveService> self(this);
    QString uploadPath = sourcePath;

    if (lutData || developSettings) {
        // The lambda captures the path by value at this point: takeCopy later overwrites
        // uploadPath, and the pool thread must not read it at the same time.
        auto grade = [uploadPath, lutData, developSettings] {
            return GoogleDrivePreparedCopies::makeLUTTemporaryCopy(uploadPath, lutData, developSettings);
        };
        auto gradedTask = takeCopy(std::move(grade), &uploadPath, temporaryFolders);
        const DriveResult<void> graded = co_await std::move(gradedTask);
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (!graded)
            co_return Err{graded.error()};
    }
    if (m_googleDriveCompressionEnabled) {
        // Read here and captured as a value, so the pool thread does not access the service and a
        // setting changed meanwhile does not affect this file.
        const double target = m_googleDriveCompressionTargetMB;
        auto compress = [uploadPath, target] {
            return GoogleDrivePreparedCopies::makeCompressedTemporaryCopy(uploadPath, target);
        };
        auto compressedTask = takeCopy(std::move(compress), &uploadPath, temporaryFolders);
        const DriveResult<void> compressed = co_await std::move(compressedTask);
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (!compressed)
            co_return Err{compressed.error()};
    }
    // Comes after compression, so the mark is drawn on the picture or video that is actually sent
    // and is not compressed by the step above.
    if (watermark) {
        const TrovaraWatermarkSettings settings = *watermark;
        auto mark = [uploadPath, settings]() -> DriveResult<std::optional<GoogleDriveCopy>> {
            auto copy = GoogleDrivePreparedCopies::makeWatermarkedTemporaryCopy(uploadPath, settings);
            if (!copy)
                return Err{copy.error()};
            // This step gives a copy whenever it succeeds, without the "nothing to do" case of the
            // others. The result is wrapped to fit the type takeCopy expects.
            return std::optional<GoogleDriveCopy>(*copy);
        };
        auto markedTask = takeCopy(std::move(mark), &uploadPath, temporaryFolders);
        const DriveResult<void> marked = co_await std::move(markedTask);
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (!marked)
            co_return Err{marked.error()};
    }

    const QFileInfo uploadInfo(uploadPath);
    if (!uploadInfo.exists())
        co_return Err{failure(QStringLiteral("File sumber sudah tidak ada."))};
    // The size of the final file, which may differ from the source. It decides the kind of
    // transfer and is announced to Drive as the total.
    const qint64 fileSize = uploadInfo.size();
    // An empty file has no byte range to send, so it is refused here and the transfer methods can
    // rely on a size above zero.
    if (fileSize <= 0)
        co_return Err{failure(QStringLiteral("File kosong tidak dapat diunggah."))};

    // The path tells whether a step made a copy, since uploadPath still equals the source path if
    // none did.
    const bool isCopy = uploadPath != sourcePath;
    // Without a copy the source's checksums describe the file to send, and it is not hashed a
    // second time.
    GoogleDriveChecksums uploadChecksums = sourceChecksums;
    if (isCopy) {
        auto hashCopy = checksumsOf(uploadPath);
        const auto copySums = co_await std::move(hashCopy);
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (!copySums)
            co_return Err{copySums.error()};
        uploadChecksums = *copySums;
    }
    // Both sets are recorded after the upload. Drive knows just the checksums of the copy it
    // received; with the source's added, the same source is recognised by the first check while
    // this inventory is kept, before another copy is made.
    const QSet<QString> recordSet = sourceChecksums.tokens() + uploadChecksums.tokens();
    if (isCopy) {
        // The copy may already be in the folder although the source's checksums are unknown there,
        // for instance when it was uploaded before this inventory was read.
        auto secondCheck = co_await existingDriveFileID(uploadChecksums.tokens(), item.destinationFolderID, accessToken);
        if (!self)
            co_return Err{failure(kServiceGone)};
        if (!secondCheck)
            co_return Err{secondCheck.error()};
        if (*secondCheck) {
            setStatusMessage(QStringLiteral("Duplikat terdeteksi: hasil kompresi/watermark sudah ada di folder tujuan."));
            co_return UploadOutcome{**secondCheck, true};
        }
    }
    // A source that changed since it was hashed would go up under checksums of another version.
    if (!isCopy && uploadInfo.size() != QFileInfo(sourcePath).size())
        co_return Err{failure(QStringLiteral("File sumber berubah saat dibaca: %1. Upload dihentikan agar checksum sesuai "
                                             "dengan isi file; coba Upload Ulang setelah file selesai disalin.")
                                  .arg(uploadInfo.fileName()))};

    // A random key, so two parallel uploads of files with the same name keep separate figures.
    const QUuid metricsID = QUuid::createUuid();
    // The display shows the source's name, while the total is the size of the file that is sent,
    // so progress ends at 100 percent for a smaller copy too.
    m_activeUploadMetrics.insert(metricsID, ActiveUploadMetric{QFileInfo(sourcePath).fileName(), fileSize, 0, 0});
    refreshUploadMetricsDisplay(true);
    const QString mimeType = GoogleDriveFiles::uploadMIMEType(uploadPath);

    // A placeholder that one of the two branches replaces.
    DriveResult<QString> sent = Err{failure(kServiceGone)};
    // A file exactly at the limit still goes as one multipart request. Larger ones use a session,
    // which can continue after an interruption.
    if (fileSize <= GoogleDriveUploadWire::multipartLimit) {
        auto request = sendMultipart(uploadPath, item.destinationFolderID, item.fingerprint, mimeType, accessToken,
                                     fileSize, metricsID);
        sent = co_await std::move(request);
    } else {
        auto transfer = sendResumable(uploadPath, item.destinationFolderID, item.fingerprint, mimeType, accessToken,
                                      fileSize, metricsID);
        sent = co_await std::move(transfer);
    }
    if (!self)
        co_return Err{failure(kServiceGone)};
    // Recorded only after success; otherwise a failed upload would be skipped as a duplicate on
    // the next attempt.
    if (sent)
        recordDriveChecksums(recordSet, *sent, item.destinationFolderID);
    // Done for success and failure before either is returned, so no finished upload keeps counting
    // in the totals.
    m_activeUploadMetrics.remove(metricsID);
    refreshUploadMetricsDisplay(true);
    if (!sent)
        co_return Err{sent.error()};
    co_return UploadOutcome{*sent, false};
}

// Sends metadata and content in a single request and returns the new file's ID. There is no
// partial progress to resume: after a failure the whole body has to be sent again.
QCoro::Task<DriveResult<QString>> GoogleDriveService::sendMultipart(QString path, QString destinationID,
                                                                   QString fingerprint, QString mimeType,
                                                                   QString accessToken, qint64 fileSize, QUuid metricsID)
{
    const QUrl url = withQuery(appendPath(m_configuration.uploadURL, kUploadPath),
                               {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                {QStringLiteral("fields"), kUploadFields},
                                {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
    if (!url.isValid() || url.host().isEmpty())
        co_return Err{failure(QStringLiteral("URL multipart Google Drive tidak valid."))};
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile() || !info.isReadable())
        co_return Err{DriveFailure::file(QStringLiteral("File \"%1\" tidak dapat dibaca.").arg(name))};
    // The announced lengths are built from fileSize. A file that has since grown or shrunk would
    // not fit them, nor the checksums that are recorded for it afterwards.
    if (info.size() != fileSize)
        co_return Err{failure(QStringLiteral("File sumber berubah saat dibaca: %1. Upload dihentikan agar checksum sesuai "
                                             "dengan isi file; coba Upload Ulang setelah file selesai disalin.")
                                  .arg(name))};
    const QByteArray boundary = GoogleDriveUploadWire::newBoundary();
    auto framing = GoogleDriveUploadWire::multipartFraming(
        boundary, GoogleDriveUploadWire::uploadMetadata(name, destinationID, fingerprint), mimeType);
    HttpRequest request = GoogleDriveRequests::make("POST", url, m_configuration.requestTimeout);
    // The file goes out from the disk between its framing: a copy in memory would cost more than the
    // transfer itself.
    const qint64 bodySize = framing.head.size() + fileSize + framing.tail.size();
    // The head and tail are moved away here, so the body size has to be computed before this line.
    request.bodyFile = HttpBodyFile{path, 0, fileSize, std::move(framing.head), std::move(framing.tail)};
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    request.header("Content-Type", "multipart/related; boundary=" + boundary);
    // The length covers the framing as well as the file: a head of 400 bytes, a file of 1,000,000
    // and a tail of 50 give 1,000,450.
    request.header("Content-Length", QByteArray::number(bodySize));
    // Sent once, on the connection the last upload left open: a handshake per file costs more than
    // a small file's transfer.
    request.reuseConnection = true;

    QPointer<GoogleDriveService> self(this);
    const auto start = Clock::current().monotonic();
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (!self)
        co_return Err{failure(kServiceGone)};
    if (auto refused = replyFailure(response))
        co_return Err{*refused};
    auto id = GoogleDriveUploadWire::fileID(
        response.body, QStringLiteral("Multipart upload mendapat respons sukses, tetapi Google Drive tidak mengirim ID file."));
    // Progress jumps to the full size once Drive has returned an ID. The speed is the average over
    // the request, including the wait for the reply.
    if (id)
        updateUploadMetrics(metricsID, fileSize, rate(fileSize, secondsSince(start)));
    co_return id;
}

// Continues the session saved under this fingerprint or opens a new one, then sends the remaining
// chunks. If the session turns out to be expired, it is dropped and replaced once, so the loop
// runs at most twice. Other errors are returned as they are and leave the session stored for a
// later attempt.
QCoro::Task<DriveResult<QString>> GoogleDriveService::sendResumable(QString path, QString destinationID,
                                                                   QString fingerprint, QString mimeType,
                                                                   QString accessToken, qint64 fileSize, QUuid metricsID)
{
    QPointer<GoogleDriveService> self(this);
    const QString name = QFileInfo(path).fileName();
    std::optional<QUrl> session = savedResumableSession(fingerprint);
    bool recreateAllowed = true;
    for (;;) {
        DriveResult<QString> outcome = Err{failure(kServiceGone)};
        if (!session) {
            auto opening = createResumableSession(path, destinationID, fingerprint, fileSize, mimeType, accessToken);
            DriveResult<QUrl> opened = co_await std::move(opening);
            if (!self)
                co_return Err{failure(kServiceGone)};
            if (!opened)
                co_return Err{opened.error()};
            session = *opened;
            const qint64 start = 0;
            auto sending = uploadResumableChunks(path, *session, fileSize, mimeType, name, start, metricsID);
            outcome = co_await std::move(sending);
        } else {
            // A saved session is asked first how much it holds. Drive may have received more than
            // was noticed before the interruption, or even the complete file.
            auto probe = queryResumableSession(*session, fileSize);
            const DriveResult<GoogleDriveResumableSessionStatus> status = co_await std::move(probe);
            if (!self)
                co_return Err{failure(kServiceGone)};
            if (!status) {
                outcome = Err{status.error()};
            } else if (status->isExpired) {
                // Written as a 410 error so that the test after the branches treats it like an
                // expiry found during the transfer.
                outcome = Err{DriveFailure(GoogleDriveError::httpStatus(
                    410, QStringLiteral("Sesi upload Google Drive telah kedaluwarsa; membuat sesi baru.")))};
            } else if (status->completedFileID) {
                // The file was already complete, so nothing is sent and the speed is 0.
                updateUploadMetrics(metricsID, fileSize, 0);
                co_return *status->completedFileID;
            } else {
                // Sending resumes at the first byte Drive has not confirmed: with 3,000,000 bytes
                // confirmed, the bytes 0 to 2,999,999 are not sent again.
                const qint64 start = status->confirmedOffset;
                auto sending = uploadResumableChunks(path, *session, fileSize, mimeType, name, start, metricsID);
                outcome = co_await std::move(sending);
            }
        }
        if (!self)
            co_return Err{failure(kServiceGone)};
        // Success, a second expiry and errors of another kind end here. Just a first expiry goes
        // on to open a new session.
        if (outcome || !recreateAllowed || !isExpiredSessionFailure(outcome.error()))
            co_return outcome;
        // The expired address has to leave the stored sessions too, or the next attempt would
        // start with it again.
        if (removeResumableSession(fingerprint))
            persistResumableSessions();
        // An empty session sends the second round into the branch that opens a new one, starting
        // at byte 0.
        session.reset();
        recreateAllowed = false;
    }
}

// Reads the uploaded file's entry back from Drive and has it compared with the expected ID and
// destination folder. The content is not downloaded.
QCoro::Task<DriveResult<void>> GoogleDriveService::verifyUploadedFile(QString fileID, QString destinationFolderID,
                                                                     QString accessToken)
{
    const QUrl url = withQuery(driveURL(QStringLiteral("/drive/v3/files/") + GoogleDriveRequests::pathSegment(fileID)),
                               {{QStringLiteral("fields"), QStringLiteral("id,name,parents,webViewLink")},
                                {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
    // With an empty ID the path would address the file collection instead of one file.
    if (!url.isValid() || fileID.isEmpty())
        co_return Err{failure(QStringLiteral("URL pemeriksaan hasil upload tidak valid."))};
    HttpRequest request = GoogleDriveRequests::make("GET", url, m_configuration.requestTimeout);
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (auto refused = replyFailure(response))
        co_return Err{*refused};
    co_return GoogleDriveUploadWire::readVerification(response.body, fileID, destinationFolderID);
}

// ---------------------------------------------------------------- resumable sessions

std::optional<QUrl> GoogleDriveService::savedResumableSession(const QString &fingerprint) const
{
    // Returns the stored address for this fingerprint if it still fits the configured upload host.
    // An address that is refused counts as no session, so sendResumable opens a new one, which
    // overwrites the entry.
    const auto it = m_resumableSessionURLs.constFind(fingerprint);
    if (it == m_resumableSessionURLs.cend())
        return std::nullopt;
    const QUrl url(*it, QUrl::StrictMode);
    const QUrl &host = m_configuration.uploadURL;
    // The file's bytes go to this address without a token: only Drive's own upload host gets them.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().compare(host.host(), Qt::CaseInsensitive) != 0
        || url.port(443) != host.port(443) || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// Removes the session from both the address table and the age list, which must stay in step.
// Returns true if an address was stored, so the caller can skip saving when nothing changed. It
// does not persist by itself.
bool GoogleDriveService::removeResumableSession(const QString &fingerprint)
{
    m_resumableSessionOrder.removeAll(fingerprint);
    return m_resumableSessionURLs.remove(fingerprint) > 0;
}

// Stores a session as the newest one and drops the oldest beyond 50.
void GoogleDriveService::saveResumableSession(const QUrl &url, const QString &fingerprint)
{
    m_resumableSessionURLs.insert(fingerprint, url.toString(QUrl::FullyEncoded));
    // Removed before it is appended, so a fingerprint saved again moves to the end and is listed
    // once.
    m_resumableSessionOrder.removeAll(fingerprint);
    m_resumableSessionOrder.append(fingerprint);
    // Sessions read at start come first (their age is unknown), then those saved since, oldest first.
    QStringList order;
    for (auto it = m_resumableSessionURLs.cbegin(); it != m_resumableSessionURLs.cend(); ++it) {
        if (!m_resumableSessionOrder.contains(it.key()))
            order.append(it.key());
    }
    // A separate list is built because removeResumableSession changes m_resumableSessionOrder
    // during the loop below.
    order += m_resumableSessionOrder;
    // With 50 sessions stored, saving one under a new fingerprint makes 51 and removes the first
    // in order. The session just saved stands last and is therefore kept.
    while (m_resumableSessionURLs.size() > 50 && !order.isEmpty())
        removeResumableSession(order.takeFirst());
    persistResumableSessions();
}

void GoogleDriveService::persistResumableSessions()
{
    m_resumableSessionWriter.changed();
}

// Gives the sessions as a compact JSON object from fingerprint to address. The order of saving is
// not part of it, which is why the age of sessions read at start is unknown.
std::optional<QByteArray> GoogleDriveService::encodedResumableSessions() const
{
    // No session left: the item goes, as it does when the account is released.
    if (m_resumableSessionURLs.isEmpty())
        return std::nullopt;
    QJsonObject object;
    for (auto it = m_resumableSessionURLs.cbegin(); it != m_resumableSessionURLs.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void GoogleDriveService::flushResumableSessions()
{
    m_resumableSessionWriter.flush();
}

// Opens an upload session: a request with the metadata and the announced type and size, but no
// file content. Drive answers with the session's address in the Location header, and the chunks go
// to that address.
QCoro::Task<DriveResult<QUrl>> GoogleDriveService::createResumableSession(QString path, QString destinationFolderID,
                                                                         QString fingerprint, qint64 fileSize,
                                                                         QString mimeType, QString accessToken)
{
    const QUrl url = withQuery(appendPath(m_configuration.uploadURL, kUploadPath),
                               {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                                {QStringLiteral("fields"), kUploadFields},
                                {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
    if (!url.isValid() || url.host().isEmpty())
        co_return Err{failure(QStringLiteral("URL upload Google Drive tidak valid."))};
    HttpRequest request = GoogleDriveRequests::make("POST", url, m_configuration.requestTimeout);
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    request.header("Content-Type", "application/json; charset=UTF-8");
    request.header("X-Upload-Content-Type", mimeType.toUtf8());
    // Announces the size of the file to come, not of this request's JSON body. Later range headers
    // must give the same total.
    request.header("X-Upload-Content-Length", QByteArray::number(fileSize));
    request.body = GoogleDriveUploadWire::uploadMetadata(QFileInfo(path).fileName(), destinationFolderID, fingerprint);
    // With redirects left to this code, a 3xx reply fails the status check below instead of
    // repeating the request elsewhere.
    request.redirects = RedirectMode::Manual;
    request.reuseConnection = true;

    QPointer<GoogleDriveService> self(this);
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (!self)
        co_return Err{failure(kServiceGone)};
    if (response.isTransportFailure())
        co_return Err{DriveFailure::transport(response.failure)};
    if (response.status == 0)
        co_return Err{failure(QStringLiteral("Google Drive tidak memberikan respons HTTP saat membuka sesi upload."))};
    if (response.status < 200 || response.status > 299)
        co_return Err{DriveFailure(
            GoogleDriveError::httpStatus(response.status, QStringLiteral("Gagal memulai sesi upload resumable.")))};
    const QUrl session(QString::fromUtf8(response.headerValue("Location")), QUrl::StrictMode);
    if (!session.isValid() || session.isRelative() || session.host().isEmpty())
        co_return Err{failure(QStringLiteral("Google Drive tidak mengirim URL sesi upload."))};
    // Saved before the first chunk is sent, so a transfer that breaks off later can be continued
    // from this address.
    saveResumableSession(session, fingerprint);
    co_return session;
}

// Asks a session how far it has come, without sending file content. The answer is expired,
// completed with a file ID, or in progress with the number of bytes confirmed; a reply that fits
// none of these is an error. Members are used only before the wait.
QCoro::Task<DriveResult<GoogleDriveResumableSessionStatus>> GoogleDriveService::queryResumableSession(QUrl sessionURL,
                                                                                                     qint64 fileSize)
{
    HttpRequest request = GoogleDriveRequests::make("PUT", sessionURL, m_configuration.requestTimeout);
    request.header("Content-Length", "0");
    request.header("Content-Range", "bytes */" + QByteArray::number(fileSize));
    request.header("Content-Type", "application/octet-stream");
    // Drive uses 308 for "not complete yet", while HTTP clients know it as a permanent redirect.
    // Following it would lose the answer.
    request.redirects = RedirectMode::Manual;
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return Err{DriveFailure::transport(response.failure)};
    const int status = response.status;
    if (status == 0)
        co_return Err{failure(QStringLiteral("Google Drive tidak memberikan status sesi upload."))};
    // 400 and 416 come back for a session that no longer matches the file (another size after a
    // changed setting): like a session that is gone, it is replaced once.
    if (status == 404 || status == 410 || status == 400 || status == 416)
        co_return GoogleDriveResumableSessionStatus::expired();
    if (status == 200 || status == 201) {
        auto id = GoogleDriveUploadWire::fileID(
            response.body,
            QStringLiteral("Sesi Google Drive menyatakan selesai, tetapi ID file tidak tersedia untuk verifikasi."));
        if (!id)
            co_return Err{id.error()};
        co_return GoogleDriveResumableSessionStatus::completed(*id);
    }
    // The Range header gives the last byte held, counted from zero: "bytes=0-999" means that 1000
    // bytes have arrived and the next one to send is at offset 1000.
    if (status == 308)
        co_return GoogleDriveResumableSessionStatus::inProgress(
            GoogleDriveUploadWire::acknowledgedOffset(response.headerValue("Range"), fileSize));
    // Replies outside 2xx get their own error here. What remains is a 2xx status other than 200
    // and 201, which has no meaning for a session query.
    if (auto refused = GoogleDriveRequests::requireSuccess(response))
        co_return Err{DriveFailure(*refused)};
    co_return Err{failure(QStringLiteral("Status sesi resumable Google Drive tidak dikenali."))};
}

// Sends the file from initialOffset in chunks and returns the ID Drive gives at the end. The
// offset moves forward only by what Drive confirms, not by what was sent. After a broken
// connection or an unclear reply the session is queried first. The retry counter covers
// consecutive attempts without progress and goes back to 0 as soon as the offset advances.
QCoro::Task<DriveResult<QString>> GoogleDriveService::uploadResumableChunks(QString path, QUrl sessionURL,
                                                                           qint64 fileSize, QString mimeType,
                                                                           QString fileName, qint64 initialOffset,
                                                                           QUuid metricsID)
{
    QPointer<GoogleDriveService> self(this);
    // Chosen once per call from the measured throughput, the memory and the number of parallel
    // uploads, so it stays the same for this transfer.
    const qint64 chunk = GoogleDriveUploadWire::chunkSize(m_smoothedUploadThroughput, GoogleDriveUploadWire::physicalMemory(),
                                                          m_currentUploadConcurrencyLimit);
    if (!QFileInfo(path).isReadable())
        co_return Err{DriveFailure::file(QStringLiteral("File \"%1\" tidak dapat dibuka.").arg(fileName))};
    // Held within the file. An offset equal to the size skips the loop and goes straight to the
    // final query.
    qint64 offset = std::clamp<qint64>(initialOffset, 0, fileSize);
    // Shows the bytes already confirmed at once, so a resumed upload does not appear to begin at
    // zero.
    updateUploadMetrics(metricsID, offset, 0);
    int retries = 0;

    auto wait = [](int attempt) { return Clock::current().sleep(GoogleDriveUploadWire::retryDelay(attempt), CancellationToken::none()); };

    while (offset < fileSize) {
        // The last chunk is whatever remains: 2500 bytes with a chunk size of 1000 go as 1000,
        // 1000 and 500.
        const qint64 length = std::min(fileSize - offset, chunk);
        // Checked again for each chunk because the file can be shortened, moved or deleted while
        // the transfer runs.
        if (!holdsRange(path, offset, length))
            co_return Err{unreadableChunk(fileName)};
        HttpRequest request = GoogleDriveRequests::make("PUT", sessionURL, m_configuration.requestTimeout);
        request.header("Content-Type", mimeType.toUtf8());
        request.header("Content-Length", QByteArray::number(length));
        // The end of the range is inclusive, hence the minus one: offset 1000 with length 500 in a
        // file of 2500 bytes gives "bytes 1000-1499/2500".
        request.header("Content-Range", "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(offset + length - 1)
                                            + '/' + QByteArray::number(fileSize));
        request.bodyFile = HttpBodyFile{path, offset, length};
        // A redirect is the answer, never followed. After a broken connection Drive is asked what
        // arrived, so only the missing bytes go again.
        request.redirects = RedirectMode::Manual;
        request.sendOnce = true;
        request.reuseConnection = true;
        // The callback needs the offset this request began with, so it gets a copy that the loop
        // does not change later.
        const qint64 chunkStart = offset;
        // The count given to the callback starts at zero for each request, so the chunk's start is
        // added. The last speed is kept, as a new one is computed when the chunk has been
        // answered. The QPointer makes a late call harmless once the service is gone.
        request.uploadProgress = [self, metricsID, chunkStart](qint64 sent, qint64) {
            if (self)
                self->updateUploadMetrics(metricsID, chunkStart + sent, self->m_activeUploadMetrics.value(metricsID).bytesPerSecond);
        };
        const auto start = Clock::current().monotonic();
        const HttpResponse response = co_await HttpClient::send(std::move(request));
        if (!self)
            co_return Err{failure(kServiceGone)};
        const double elapsed = secondsSince(start);

        if (response.isTransportFailure()) {
            // A file cut short while it was read is not the network's fault: asking Drive would not help.
            if (!holdsRange(path, offset, length))
                co_return Err{unreadableChunk(fileName)};
            // The connection broke: Drive may hold part of the chunk. Ask before sending again.
            setStatusMessage(QStringLiteral("Koneksi terputus saat mengirim %1; memeriksa progres yang sudah diterima "
                                            "Google Drive…")
                                 .arg(fileName));
            auto probe = queryResumableSession(sessionURL, fileSize);
            const auto status = co_await std::move(probe);
            if (!self)
                co_return Err{failure(kServiceGone)};
            // The query failed as well. Three such attempts in a row are followed by a pause and a
            // new try with the same chunk; the next one returns the query's error.
            if (!status) {
                if (retries + 1 > 3)
                    co_return Err{status.error()};
                ++retries;
                {
                auto pause = wait(retries);
                co_await std::move(pause);
            }
                continue;
            }
            // Reported as 410, so sendResumable can recognise the expiry and open a new session if
            // it has not done so already.
            if (status->isExpired)
                co_return Err{DriveFailure(GoogleDriveError::httpStatus(
                    410, QStringLiteral("Sesi resumable Google Drive berakhir saat transfer; sesi akan dibuat ulang saat "
                                        "percobaan berikutnya.")))};
            // The last chunk arrived and just its reply was lost. Sending it again is unnecessary,
            // as the session already has the file's ID.
            if (status->completedFileID) {
                updateUploadMetrics(metricsID, fileSize, rate(length, elapsed));
                co_return *status->completedFileID;
            }
            int next = retries + 1;
            qint64 newOffset = offset;
            // Drive kept part of the chunk. With offset 1000, length 500 and 1300 confirmed, the
            // next request starts at 1300, and the speed is computed from the 300 bytes gained.
            if (status->confirmedOffset > offset) {
                newOffset = std::min(status->confirmedOffset, fileSize);
                updateUploadMetrics(metricsID, newOffset, rate(newOffset - offset, elapsed));
                next = 0;
            } else if (next > 3) {
                co_return Err{failure(QStringLiteral("Koneksi terputus dan Google Drive belum menerima bagian file "
                                                     "berikutnya setelah beberapa percobaan: %1. Periksa koneksi lalu "
                                                     "pilih Upload Ulang; Trovara akan mencoba melanjutkan sesi.")
                                          .arg(fileName))};
            }
            {
                auto pause = wait(next);
                co_await std::move(pause);
            }
            // The new offset and counter are taken over after the pause, and the loop then cuts a
            // new chunk from there.
            offset = newOffset;
            retries = next;
            continue;
        }

        const int status = response.status;
        if (status == 0)
            co_return Err{failure(QStringLiteral("Google Drive tidak memberikan respons HTTP untuk bagian file %1.").arg(fileName))};
        // Drive sends 200 or 201 when the file is complete, so this ends the transfer. A reply
        // without an ID is an error, since the result could not be recorded or verified.
        if (status == 200 || status == 201) {
            auto id = GoogleDriveUploadWire::fileID(
                response.body, QStringLiteral("Upload resumable selesai, tetapi Google Drive tidak mengirim ID file."));
            if (id)
                updateUploadMetrics(metricsID, fileSize, rate(std::max<qint64>(fileSize - offset, 0), elapsed));
            co_return id;
        }
        if (status == 404 || status == 410)
            co_return Err{DriveFailure(
                GoogleDriveError::httpStatus(status, QStringLiteral("Sesi resumable Google Drive kedaluwarsa.")))};
        // The normal answer to a chunk that is not the last. Drive may confirm less than was sent,
        // and the next chunk then begins at the confirmed position.
        if (status == 308) {
            const qint64 confirmed = GoogleDriveUploadWire::acknowledgedOffset(response.headerValue("Range"), fileSize);
            if (confirmed > offset) {
                updateUploadMetrics(metricsID, confirmed, rate(confirmed - offset, elapsed));
                offset = confirmed;
                retries = 0;
                continue;
            }
        }
        // Reached by a 308 that confirmed nothing new, by rate limiting and by server errors. None
        // of them says reliably what was stored, so the session is asked before the chunk goes out
        // again.
        if (status == 308 || status == 429 || (status >= 500 && status <= 599)) {
            auto probe = queryResumableSession(sessionURL, fileSize);
            const auto answer = co_await std::move(probe);
            if (!self)
                co_return Err{failure(kServiceGone)};
            if (!answer) {
                // The same limit as after a broken connection: three pauses, then the error, here
                // with the cause of the failed query in the text.
                if (retries >= 3)
                    co_return Err{failure(QStringLiteral("Google Drive belum dapat mengonfirmasi progres upload %1: %2")
                                              .arg(fileName, answer.error().description()))};
                ++retries;
                {
                auto pause = wait(retries);
                co_await std::move(pause);
            }
                continue;
            }
            if (answer->isExpired)
                co_return Err{DriveFailure(
                    GoogleDriveError::httpStatus(410, QStringLiteral("Sesi resumable Google Drive kedaluwarsa.")))};
            if (answer->completedFileID) {
                updateUploadMetrics(metricsID, fileSize, rate(length, elapsed));
                co_return *answer->completedFileID;
            }
            // The query found more than the reply had shown, so the transfer goes on at once
            // without a pause.
            if (answer->confirmedOffset > offset) {
                const qint64 newOffset = std::min(answer->confirmedOffset, fileSize);
                updateUploadMetrics(metricsID, newOffset, rate(newOffset - offset, elapsed));
                offset = newOffset;
                retries = 0;
                continue;
            }
            // The query worked but showed no progress. This counts as an attempt too, otherwise a
            // server that keeps answering 503 would hold the loop forever.
            ++retries;
            if (retries > 3)
                co_return Err{failure(QStringLiteral("Google Drive tidak melanjutkan penerimaan data untuk %1. Periksa "
                                                     "koneksi lalu coba Upload Ulang.")
                                          .arg(fileName))};
            {
                auto pause = wait(retries);
                co_await std::move(pause);
            }
            continue;
        }
        // Statuses not handled above end the transfer without a retry, because repeating the same
        // chunk would not change a refusal such as 403.
        if (auto refused = GoogleDriveRequests::requireSuccess(response))
            co_return Err{DriveFailure(*refused)};
        co_return Err{failure(QStringLiteral("Respons upload Google Drive tidak dikenali untuk %1.").arg(fileName))};
    }

    // Reached when the confirmed offset equals the file's size but no reply carried the file ID,
    // for example after a 308 that covers the last byte. A query is then the way to obtain the ID.
    auto finalProbe = queryResumableSession(sessionURL, fileSize);
    const auto last = co_await std::move(finalProbe);
    if (!self)
        co_return Err{failure(kServiceGone)};
    if (!last)
        co_return Err{last.error()};
    if (last->completedFileID) {
        updateUploadMetrics(metricsID, fileSize, 0);
        co_return *last->completedFileID;
    }
    co_return Err{failure(QStringLiteral("Semua byte file terkirim, tetapi Google Drive belum mengonfirmasi penyelesaian. "
                                         "Coba Upload Ulang untuk melanjutkan sesi."))};
}

} // namespace trovara
