// Originals: the local folder index, matching, and originals picked by hand.
#include "core/hires/hi_res_monitor_store.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_original_matching.h"
#include "core/hires/hi_res_persistence.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace trovara {

namespace {

// Cleans the path by text alone: "/a/./b" and "/a//b" both become "/a/b", while symbolic links
// stay unresolved. Folder comparisons and the set of used picks rely on one spelling per file.
QString standardPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

// Empty when no folder is chosen. rebuildOriginalFolderIndex() calls it before and after its scan
// to notice that the choice changed meanwhile.
QString HiResMonitorStore::standardFolderPath() const
{
    return m_originalFolderURL ? standardPath(*m_originalFolderURL) : QString();
}

// A recorded path counts only while its file still exists, so a moved or deleted original lets the
// callers go on to their next source.
std::optional<QString> HiResMonitorStore::uploadRecordOriginal(const QString &contentID) const
{
    std::optional<QString> path = m_env.findOriginalFile(contentID);
    if (path && fileExists(*path))
        return path;
    return std::nullopt;
}

// ---- the local folder of originals

void HiResMonitorStore::setOriginalFolder(const QUrl &folder)
{
    const QString path = standardPath(folder);
    m_originalFolderURL = QUrl::fromLocalFile(path);
    m_env.defaults->set(originalFolderBookmarkKey, HiResBookmark::make(path));
    // The old index goes before any matching can run; otherwise a request could be paired with a
    // file of the folder just replaced.
    m_indexedOriginalFolderPath.reset();
    m_lastOriginalFolderIndexScan.reset();
    m_originalFolderFileIndex.clear();
    setMatchedOriginalPaths({});
    markChanged();
    bool changed = false;
    for (HiResRequest &request : m_requests) {
        // Requests with an original picked by hand keep their pick and still wait for a press.
        if (!HiResRequest::isSendable(request.status) || request.requiresManualSend)
            continue;
        // refreshMatchedOriginals() sends by itself only where this flag is set, so choosing a
        // folder is what arms the automatic send.
        if (!request.autoSendWhenMatched) {
            request.autoSendWhenMatched = true;
            changed = true;
        }
        // matchingPath() falls back to this stored path, so leaving it would keep an original from
        // an earlier source alive.
        if (request.localFilePath) {
            request.localFilePath.reset();
            changed = true;
        }
        if (request.status != Status::failed)
            request.message = QStringLiteral("Folder dipilih — mencocokkan original dan menyiapkan pengiriman otomatis.");
    }
    // New message texts alone do not cause a save; only a changed flag or path does.
    if (changed)
        saveRequests();
    setStatusMessage(QStringLiteral("Memindai folder original: ") + QFileInfo(path).fileName());
    // The scan starts on the next event loop turn, after this method has returned. The QPointer
    // turns the call into a no-op if the store is gone by then.
    QTimer::singleShot(0, this, [self = QPointer(this)] { folderChoiceTask(self); });
}

// Runs the steps that follow a folder choice in their required order: scan, match against the new
// index, then send. The store is held through a QPointer because it may be destroyed while the
// scan is awaited.
QCoro::Task<> HiResMonitorStore::folderChoiceTask(QPointer<HiResMonitorStore> self)
{
    if (!self)
        co_return;
    co_await self->rebuildOriginalFolderIndex(true);
    if (!self)
        co_return;
    // The returned requests are already marked preparing, so each id has to reach scheduleSend()
    // below; without that they would stay preparing with no send behind them.
    const QStringList ids = self->refreshMatchedOriginals(true);
    if (!ids.isEmpty()) {
        self->setStatusMessage(QString::number(ids.size()) + QStringLiteral(" permintaan cocok — pengiriman otomatis dimulai"));
        for (const QString &id : ids)
            self->scheduleSend(id);
    } else if (self->failedMatchedCount() > 0) {
        self->setStatusMessage(QStringLiteral("Folder cocok — ada pengiriman gagal yang siap untuk Kirim Ulang Semua"));
    } else {
        self->setStatusMessage(QStringLiteral("Folder dipindai — menunggu permintaan/file original yang cocok"));
    }
}

// Undoes setOriginalFolder() and also stops a running scan. The order inside does not matter to a
// waiting rebuild: it resumes later and then finds both the folder gone and its flag set.
void HiResMonitorStore::clearOriginalFolder()
{
    m_originalFolderURL.reset();
    m_originalFolderFileIndex.clear();
    m_indexedOriginalFolderPath.reset();
    m_lastOriginalFolderIndexScan.reset();
    setMatchedOriginalPaths({});
    // The waiting coroutine holds its own copy of the scan record, so the flag still reaches it
    // after the member is reset.
    if (m_folderIndexTask)
        m_folderIndexTask->cancelled->store(true);
    m_folderIndexTask.reset();
    setIndexingOriginalFolder(false);
    m_env.defaults->remove(originalFolderBookmarkKey);
    markChanged();
}

// Scans the chosen folder on the thread pool and stores the result only if it still belongs to the
// current choice. Callers may overlap: a scan of the same path is shared, one of another path is
// cancelled and replaced.
QCoro::Task<> HiResMonitorStore::rebuildOriginalFolderIndex(bool force)
{
    QPointer<HiResMonitorStore> self(this);
    // With no folder left, the index, the matches and a running scan are all dropped, so nothing
    // can match against stale entries.
    if (!m_originalFolderURL) {
        if (m_folderIndexTask)
            m_folderIndexTask->cancelled->store(true);
        m_folderIndexTask.reset();
        setIndexingOriginalFolder(false);
        m_originalFolderFileIndex.clear();
        m_indexedOriginalFolderPath.reset();
        setMatchedOriginalPaths({});
        co_return;
    }
    const QString path = standardFolderPath();
    // An unforced call is free when the index was already built for this path; files added since
    // then are found only by a forced one.
    if (!force && m_indexedOriginalFolderPath == path)
        co_return;

    std::optional<FolderScan> scan;
    if (m_folderIndexTask && m_folderIndexTask->path == path) {
        // A scan of the same folder is already running: join it.
        scan = m_folderIndexTask;
    } else {
        // The worker for the former folder is told to stop; its result would be refused below in
        // any case.
        if (m_folderIndexTask)
            m_folderIndexTask->cancelled->store(true);
        // Shared ownership keeps the flag valid for the worker even when the store and its scan
        // record are destroyed first.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        // The worker receives only copies, the path and the flag, so the pool thread never touches
        // the store.
        QFuture<QHash<QString, QString>> future = QtConcurrent::run(
            [path, cancelled] { return scanHiResOriginalFolderIndex(path, cancelled.get()); });
        scan = FolderScan{path, future, cancelled};
        m_folderIndexTask = scan;
    }
    setIndexingOriginalFolder(true);
    QFuture<QHash<QString, QString>> future = scan->future;
    const QHash<QString, QString> index = co_await future;
    if (!self)
        co_return;
    // Two kinds of stale result are refused. If folder B was chosen while A was scanned, the paths
    // differ. If A was cleared and chosen again, the paths are equal but the old scan's flag is
    // set.
    if (m_originalFolderURL && standardFolderPath() == path && !scan->cancelled->load()) {
        m_originalFolderFileIndex = index;
        m_indexedOriginalFolderPath = path;
        m_lastOriginalFolderIndexScan = now();
        markChanged();
    }
    // Only a scan of this same path is removed; a newer scan of another folder may hold the member
    // by now, and then the indexing state below stays on for it.
    if (m_folderIndexTask && m_folderIndexTask->path == path)
        m_folderIndexTask.reset();
    setIndexingOriginalFolder(m_folderIndexTask.has_value());
}

// ---- matching

std::optional<QString> HiResMonitorStore::selectedFolderMatchPath(const HiResRequest &request) const
{
    // Without a file name there is nothing to look up in the index; such a request can be matched
    // only through the other sources.
    if (!request.fileName || request.fileName->isEmpty())
        return std::nullopt;
    // Keys are tried in the order given. An entry whose file vanished after the scan does not end
    // the search; the next key gets its chance.
    for (const QString &key : hiResFilenameMatchKeys(*request.fileName)) {
        const auto it = m_originalFolderFileIndex.constFind(key);
        if (it != m_originalFolderFileIndex.constEnd() && fileExists(*it))
            return *it;
    }
    return std::nullopt;
}

// Finds a local original in a fixed order: chosen folder, pick by hand, path stored in the
// request, upload record. The first one whose file exists wins, so a folder match outranks an
// older pick.
std::optional<QString> HiResMonitorStore::matchingPath(const HiResRequest &request) const
{
    if (auto folder = selectedFolderMatchPath(request))
        return folder;
    // Picks are kept by request id, whereas the upload record and the matched paths are looked up
    // by content id.
    if (const auto it = m_manuallyScopedOriginals.constFind(request.id); it != m_manuallyScopedOriginals.constEnd()) {
        if (fileExists(it->toLocalFile()))
            return it->toLocalFile();
    }
    if (request.localFilePath && fileExists(*request.localFilePath))
        return request.localFilePath;
    return uploadRecordOriginal(request.contentID);
}

// Finds the original for a send nobody confirmed. Unlike matchingPath() it does not consult the
// table of hand picks, but adds the last matching result and findOriginal(). An empty result makes
// sendPipeline() try Google Drive.
std::optional<QUrl> HiResMonitorStore::resolveAutomaticOriginal(const HiResRequest &request) const
{
    std::optional<QString> path = selectedFolderMatchPath(request);
    if (!path && request.localFilePath && fileExists(*request.localFilePath))
        path = request.localFilePath;
    if (!path)
        path = uploadRecordOriginal(request.contentID);
    if (!path) {
        // This table dates from the last matching run, so the file is checked again before it is
        // used.
        const auto it = m_matchedOriginalPaths.constFind(request.contentID);
        if (it != m_matchedOriginalPaths.constEnd() && fileExists(*it))
            path = *it;
    }
    if (!path) {
        HiResDiscoveryItem item;
        item.contentID = request.contentID;
        item.fileName = request.fileName;
        path = findOriginal(item);
    }
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

// Matches a discovery item, which has no request state to draw on. The upload record comes first
// here and the folder index second, the reverse of matchingPath().
std::optional<QString> HiResMonitorStore::findOriginal(const HiResDiscoveryItem &item) const
{
    if (auto path = uploadRecordOriginal(item.contentID))
        return path;
    if (!item.fileName || item.fileName->isEmpty())
        return std::nullopt;
    for (const QString &key : hiResFilenameMatchKeys(*item.fileName)) {
        const auto it = m_originalFolderFileIndex.constFind(key);
        if (it != m_originalFolderFileIndex.constEnd() && fileExists(*it))
            return *it;
    }
    return std::nullopt;
}

bool HiResMonitorStore::isRecoverableOriginalMatchFailure(const HiResRequest &request)
{
    return HiResMatchChecks::isRecoverableOriginalMatchFailure(request);
}

// Rebuilds the table of matched originals and brings each sendable request in line with it. With
// the argument true, eligible requests are set to preparing and their ids returned for the caller
// to schedule; with false the list stays empty.
QStringList HiResMonitorStore::refreshMatchedOriginals(bool autoSendEligibleRequests)
{
    // The table is collected apart and replaces the old one in a single step after the loop, so
    // requests that lost their match drop out of it.
    QHash<QString, QString> matches;
    QStringList toSend;
    bool changed = false;
    for (HiResRequest &request : m_requests) {
        if (!HiResRequest::isSendable(request.status))
            continue;
        if (request.requiresManualSend) {
            // Only a pick counts for such a request. The table entry comes first; the stored path
            // is accepted only along with a bookmark, which attachManualOriginal() writes together
            // with it.
            const auto picked = m_manuallyScopedOriginals.constFind(request.id);
            if (picked != m_manuallyScopedOriginals.constEnd() && fileExists(picked->toLocalFile()))
                matches.insert(request.contentID, picked->toLocalFile());
            else if (request.localFilePath && request.localFileBookmarkData && fileExists(*request.localFilePath))
                matches.insert(request.contentID, *request.localFilePath);
            // Leaving here skips the status changes below, so a hand-picked original is never sent
            // without a press.
            continue;
        }
        // The folder is asked on its own first because a match from there is treated differently
        // below; matchingPath() alone would not tell where its result came from.
        std::optional<QString> match = selectedFolderMatchPath(request);
        const bool fromFolder = match.has_value();
        if (!match)
            match = matchingPath(request);
        if (!match) {
            // A stored path that no longer leads to a file is forgotten, so later code does not
            // take the request for one that has an original.
            if (request.localFilePath) {
                request.localFilePath.reset();
                changed = true;
            }
            continue;
        }
        matches.insert(request.contentID, *match);
        // A match in the chosen folder supersedes an earlier pick, so both its open access and its
        // bookmark are released.
        if (fromFolder) {
            if (m_manuallyScopedOriginals.contains(request.id)) {
                closeHandPickedAccess(request.id);
                changed = true;
            }
            if (request.localFileBookmarkData) {
                request.localFileBookmarkData.reset();
                changed = true;
            }
        }
        if (request.localFilePath != match) {
            request.localFilePath = match;
            changed = true;
        }
        // This has to precede the automatic send, which accepts waiting requests only. A request
        // in retry with the flag set thus goes retry, waiting, preparing in one pass, while an
        // unrecoverable failure stays failed.
        if (request.status == Status::retry || HiResMatchChecks::isRecoverableOriginalMatchFailure(request)) {
            request.status = Status::waiting;
            request.message = QStringLiteral("Original cocok dengan permintaan Lumora — pengiriman otomatis dimulai.");
            changed = true;
        }
        if (autoSendEligibleRequests && request.autoSendWhenMatched && fileExists(*match)
            && request.status == Status::waiting) {
            request.status = Status::preparing;
            request.message = fromFolder ? QStringLiteral("Original cocok di folder terpilih — pengiriman otomatis dimulai.")
                                         : QStringLiteral("Original cocok di indeks Lumora — pengiriman otomatis dimulai.");
            if (!toSend.contains(request.id))
                toSend.append(request.id);
            changed = true;
            continue;
        }
        // A failed request keeps its error text, so the reason remains readable although an
        // original is now known.
        if (request.status != Status::failed)
            request.message = request.autoSendWhenMatched ? QStringLiteral("Original cocok — menyiapkan pengiriman otomatis.")
                                                          : QStringLiteral("Original cocok — tekan Kirim untuk mengirim.");
    }
    setMatchedOriginalPaths(std::move(matches));
    // The loop wrote statuses straight into the requests, so the overall sending state has to be
    // worked out again.
    recomputeIsSending();
    if (changed)
        saveRequests();
    else
        markChanged();
    return toSend;
}

// ---- the Drive folder of originals

std::optional<GoogleDriveIndexFile> HiResMonitorStore::driveFileMatch(const HiResRequest &request) const
{
    // The Drive counterpart of selectedFolderMatchPath(). It tests no existence: the index is
    // metadata, and a file deleted since the listing shows up only when its download fails.
    if (!request.fileName || request.fileName->isEmpty())
        return std::nullopt;
    for (const QString &key : hiResFilenameMatchKeys(*request.fileName)) {
        const auto it = m_driveOriginalIndex.constFind(key);
        if (it != m_driveOriginalIndex.constEnd())
            return *it;
    }
    return std::nullopt;
}

void HiResMonitorStore::setDriveOriginalFolder(const QString &id, const QString &name)
{
    // An id that is blank after trimming leaves the present folder and its index untouched.
    const QString folderID = json::trimmed(id);
    if (folderID.isEmpty())
        return;
    m_driveOriginalFolderID = folderID;
    m_driveOriginalFolderName = name;
    m_env.defaults->set(driveOriginalFolderIDKey, folderID);
    m_env.defaults->set(driveOriginalFolderNameKey, name);
    // Cleared before the listing starts, so driveFileMatch() cannot return a file of the former
    // folder in the meantime.
    m_driveOriginalIndex.clear();
    m_driveOriginalFilesForSearch.clear();
    setIndexingDriveOriginals(true);
    markChanged();
    setStatusMessage(QStringLiteral("Memindai metadata Original Google Drive: ") + name + QStringLiteral("…"));
    // The counter is raised first and the new value handed over, so a listing started earlier no
    // longer matches it and is ignored when it arrives.
    driveListingTask(QPointer(this), folderID, ++m_driveListingGeneration);
}

// Lists the folder's files, builds the lookup by name and the sorted list for searching, then
// schedules the requests that now have a match. No image is downloaded here; sendPipeline() does
// that for a single file when needed.
QCoro::Task<> HiResMonitorStore::driveListingTask(QPointer<HiResMonitorStore> self, QString folderID, quint64 generation)
{
    auto listed = co_await self->m_env.listDriveOriginals(folderID);
    // A listing is applied only for the folder it was asked for, and not after the folder was
    // cleared or another one chosen meanwhile.
    if (!self || self->m_driveListingGeneration != generation || self->m_driveOriginalFolderID != folderID)
        co_return;
    if (!listed) {
        self->setIndexingDriveOriginals(false);
        self->setStatusMessage(QStringLiteral("Gagal membaca folder Google Drive: ") + listed.error());
        co_return;
    }
    const QList<GoogleDriveIndexFile> files = listed.value();
    QHash<QString, GoogleDriveIndexFile> index;
    for (const GoogleDriveIndexFile &file : files) {
        for (const QString &key : hiResFilenameMatchKeys(file.name)) {
            // The first file listed under a key keeps it, so of two files yielding the same key
            // the later one is not reachable through that key.
            if (!index.contains(key))
                index.insert(key, file);
        }
    }
    self->m_driveOriginalIndex = std::move(index);
    // Sorting works on a copy for display; the index above was already built in listing order,
    // which decides between duplicate keys.
    QList<GoogleDriveIndexFile> byName = files;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as "a.jpg" and "A.jpg", keep their listing order.
    std::stable_sort(byName.begin(), byName.end(), [&collator](const GoogleDriveIndexFile &a, const GoogleDriveIndexFile &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    self->m_driveOriginalFilesForSearch = std::move(byName);
    self->setIndexingDriveOriginals(false);
    self->markChanged();
    QStringList toSend;
    for (const HiResRequest &request : std::as_const(self->m_requests)) {
        // A request that also has a local original may be included; sendPipeline() looks at local
        // sources first and then needs no download.
        if (HiResRequest::isSendable(request.status) && !request.requiresManualSend && self->driveFileMatch(request))
            toSend.append(request.id);
    }
    self->setStatusMessage(QStringLiteral("Google Drive siap: ") + QString::number(files.size())
                           + QStringLiteral(" foto terindeks. Original diunduh hanya saat diperlukan."));
    for (const QString &id : std::as_const(toSend))
        self->scheduleSend(id);
}

void HiResMonitorStore::clearDriveOriginalFolder()
{
    // A listing still running is invalidated: its result would fill a folder that is gone.
    ++m_driveListingGeneration;
    m_driveOriginalFolderID.clear();
    m_driveOriginalFolderName.clear();
    m_driveOriginalIndex.clear();
    m_driveOriginalFilesForSearch.clear();
    m_env.defaults->remove(driveOriginalFolderIDKey);
    m_env.defaults->remove(driveOriginalFolderNameKey);
    // The invalidated listing returns before it would reset this state, so it is reset here.
    setIndexingDriveOriginals(false);
    markChanged();
}

// ---- originals picked by hand

QStringList HiResMonitorStore::assignManualOriginalFiles(const QList<QUrl> &files, const QStringList &targetRequestIDs)
{
    static const QStringList accepted = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
                                         QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff")};
    QList<QUrl> acceptedFiles;
    for (const QUrl &file : files) {
        // Only the text after the last dot counts, in lower case: "IMG.1.JPG" gives "jpg". The
        // file content is not examined.
        if (file.isLocalFile() && accepted.contains(QFileInfo(file.toLocalFile()).suffix().toLower()))
            acceptedFiles.append(file);
    }
    if (acceptedFiles.isEmpty()) {
        setStatusMessage(QStringLiteral("Pilih file gambar original JPG, PNG, HEIC, atau TIFF."));
        return {};
    }
    // Targets follow the order of the request list, not of the ids passed in, and ids that can no
    // longer be sent drop out.
    QStringList targets;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (targetRequestIDs.contains(request.id) && HiResRequest::isSendable(request.status))
            targets.append(request.id);
    }
    QList<std::pair<QString, QUrl>> pairs;
    QSet<QString> paired;
    QSet<QString> usedPaths;
    // The two sets keep the later steps from giving one request a second file, or one file a
    // second request.
    const auto pair = [&](const QString &id, const QUrl &file) {
        pairs.append({id, file});
        paired.insert(id);
        usedPaths.insert(standardPath(file));
    };
    // Position decides when the numbers leave no doubt. Three targets and three files pair one to
    // one; a single target with three files takes the first; two targets with three files are left
    // to the name matching below.
    if (targets.size() == 1 || targets.size() == acceptedFiles.size()) {
        for (int i = 0; i < targets.size() && i < acceptedFiles.size(); ++i)
            pair(targets[i], acceptedFiles[i]);
    }
    // Files left over go by name to the first free request sharing a key, whether or not it was
    // among the targets. Requests that already have a local path are passed over.
    for (const QUrl &file : std::as_const(acceptedFiles)) {
        if (usedPaths.contains(standardPath(file)))
            continue;
        const QStringList fileKeys = hiResFilenameMatchKeys(file.toLocalFile());
        if (fileKeys.isEmpty())
            continue;
        for (const HiResRequest &request : std::as_const(m_requests)) {
            if (!HiResRequest::isSendable(request.status) || paired.contains(request.id) || request.localFilePath)
                continue;
            const QStringList requestKeys = hiResFilenameMatchKeys(request.fileName.value_or(QString()));
            const bool shares = std::any_of(requestKeys.cbegin(), requestKeys.cend(),
                                            [&fileKeys](const QString &key) { return fileKeys.contains(key); });
            if (shares) {
                pair(request.id, file);
                break;
            }
        }
    }
    // The last resort for one file without any target: it is attached only if exactly one idle
    // request lacks an original. With two candidates the choice would be arbitrary, so none is
    // made.
    if (pairs.isEmpty() && acceptedFiles.size() == 1 && targets.isEmpty()) {
        QStringList candidates;
        for (const HiResRequest &request : std::as_const(m_requests)) {
            if (HiResRequest::isSendable(request.status) && !request.localFilePath && !matchingPath(request)
                && !m_activeSendIDs.contains(request.id))
                candidates.append(request.id);
        }
        if (candidates.size() == 1)
            pair(candidates.first(), acceptedFiles.first());
    }
    if (pairs.isEmpty()) {
        setStatusMessage(QStringLiteral("File dipilih, tetapi belum ada permintaan yang cocok. Pilih baris permintaan lalu "
                                        "pilih original, atau gunakan nama file yang sama."));
        return {};
    }
    QStringList ids;
    // Nothing is sent here. The requests wait for a press, which goes through
    // sendMatchedRequest().
    for (const auto &[id, file] : std::as_const(pairs)) {
        attachManualOriginal(file, id);
        ids.append(id);
    }
    setStatusMessage(QString::number(pairs.size()) + QStringLiteral(" original dipasangkan secara manual dan siap dikirim."));
    return ids;
}

// Ties a picked file to a request and marks it as needing confirmation. An unknown id, or a
// request that can no longer be sent, is left alone.
void HiResMonitorStore::attachManualOriginal(const QUrl &file, const QString &requestID)
{
    const int index = indexOf(requestID);
    if (index < 0 || !HiResRequest::isSendable(m_requests[index].status))
        return;
    // Access held for an earlier pick is closed before the table entry is overwritten.
    closeHandPickedAccess(requestID);
    const QString path = standardPath(file);
    m_manuallyScopedOriginals.insert(requestID, QUrl::fromLocalFile(path));
    HiResRequest &request = m_requests[index];
    request.localFilePath = path;
    // Path and bookmark are saved with the request, so the pick can still be recognised when the
    // table of picks has no entry for it.
    request.localFileBookmarkData = HiResBookmark::make(path);
    // This flag makes sendPipeline() stop until a press has recorded an approval.
    request.requiresManualSend = true;
    request.message = QStringLiteral("Original dipilih manual — dianggap cocok; tekan Kirim untuk mengirim.");
    QHash<QString, QString> matched = m_matchedOriginalPaths;
    matched.insert(request.contentID, path);
    setMatchedOriginalPaths(std::move(matched));
    saveRequests();
}

} // namespace trovara
