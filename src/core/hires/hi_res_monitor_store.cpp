// The store's state: construction, settings, persistence, counts, history and the status update.
#include "core/hires/hi_res_monitor_store.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_service.h"
#include "core/hires/hi_res_original_matching.h"
#include "core/hires/hi_res_persistence.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/session/session_store.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_store.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace trovara {

namespace {

// The store that shared() hands out. The constructor sets it, so a store made later takes the
// place of an earlier one, and QPointer turns null by itself when that store is destroyed.
QPointer<HiResMonitorStore> g_live;

// A user-defaults Boolean: stored as one, or as the text the settings file turns it into.
std::optional<bool> storedBool(const QVariant &value)
{
    // The type is checked before any conversion because QVariant::toBool() would also accept
    // numbers and other texts. A stored "1" gives nullopt here, and the caller's default applies.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// Accepts the integer types and canonical decimal text; anything else gives nullopt, so callers
// can tell a missing or malformed value from a real zero.
std::optional<qint64> storedInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        // The settings file keeps numbers as text.
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        // The number must print back to the same text. "60" passes, while "060" parses to 60 but
        // prints as "60" and is refused.
        return ok && QString::number(n) == value.toString() ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

HiResMonitorEnvironment HiResMonitorEnvironment::live()
{
    // Passes the accessor functions themselves, so building this environment does not call any of
    // them; a store is looked up when one of the functions is used.
    return forStores(&SessionStore::shared, &UploadStore::shared, &GoogleDriveService::shared);
}

HiResMonitorEnvironment HiResMonitorEnvironment::forStores(std::function<SessionStore *()> sessionStore,
                                                           std::function<UploadStore *()> uploadStore,
                                                           std::function<GoogleDriveService *()> driveService)
{
    // Fills the functions and leaves luts, watermarks and defaults null; the store's constructor
    // replaces those pointers with the shared instances.
    HiResMonitorEnvironment env;
    env.accessToken = [sessionStore]() -> std::optional<QString> {
        if (SessionStore *session = sessionStore())
            return session->userAccessToken();
        return std::nullopt;
    };
    env.remoteAccountID = [sessionStore]() -> std::optional<QString> {
        // Needs both a session store and a current session, so being signed out gives nullopt just
        // like having no store.
        if (SessionStore *session = sessionStore(); session && session->currentSession())
            return session->currentSession()->account.remoteID;
        return std::nullopt;
    };
    env.setActiveRemoteAccountID = [uploadStore](const std::optional<QString> &remoteID) {
        if (UploadStore *uploads = uploadStore())
            uploads->setActiveRemoteAccountID(remoteID);
    };
    env.findOriginalFile = [uploadStore](const QString &remoteID) -> std::optional<QString> {
        if (UploadStore *uploads = uploadStore())
            return uploads->findOriginalFile(remoteID);
        return std::nullopt;
    };
    env.canopyMetadataForRemoteID = [uploadStore](const QString &remoteID) -> std::optional<UploadedCanopyMetadata> {
        if (UploadStore *uploads = uploadStore())
            return uploads->canopyMetadataForRemoteID(remoteID);
        return std::nullopt;
    };
    env.canopyMetadataForOriginalPath = [uploadStore](const QString &path) -> std::optional<UploadedCanopyMetadata> {
        if (UploadStore *uploads = uploadStore())
            return uploads->canopyMetadataForOriginalPath(path);
        return std::nullopt;
    };
    // A coroutine: folderID is taken by value because the body may suspend, and a reference to the
    // caller's string could be gone when it resumes.
    env.listDriveOriginals = [driveService](QString folderID) -> QCoro::Task<Result<QList<GoogleDriveIndexFile>, QString>> {
        // The service is looked up before the first suspension, and neither this pointer nor the
        // captured accessor is used after it.
        QPointer<GoogleDriveService> drive = driveService();
        if (!drive)
            co_return Err{QStringLiteral("Login ke Google Drive terlebih dahulu.")};
        auto listed = co_await drive->listImageFilesForIndex(folderID, true);
        // The seam reports errors as text, so the service's own error type is reduced to its
        // description here and callers need not know it.
        if (!listed)
            co_return Err{listed.error().description()};
        co_return listed.value();
    };
    env.downloadDriveOriginal = [driveService](GoogleDriveIndexFile file) -> QCoro::Task<Result<QString, QString>> {
        QPointer<GoogleDriveService> drive = driveService();
        if (!drive)
            co_return Err{QStringLiteral("Login ke Google Drive terlebih dahulu.")};
        auto downloaded = co_await drive->downloadImageForIndex(file);
        if (!downloaded)
            co_return Err{downloaded.error().description()};
        co_return downloaded->toLocalFile();
    };
    return env;
}

// Completes the environment, creates the two savers, loads the stored state and then prunes it.
// The order matters: loading reads through m_env.defaults, and saving a repaired list needs
// m_requestSave to exist.
HiResMonitorStore::HiResMonitorStore(HiResMonitorEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    g_live = this;
    // What the caller supplied is kept and gaps alone are filled, so a test can replace a single
    // dependency.
    if (!m_env.luts)
        m_env.luts = &LUTManager::shared();
    if (!m_env.watermarks)
        m_env.watermarks = &WatermarkManager::shared();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    const HiResMonitorEnvironment live = HiResMonitorEnvironment::live();
    if (!m_env.accessToken)
        m_env.accessToken = live.accessToken;
    if (!m_env.remoteAccountID)
        m_env.remoteAccountID = live.remoteAccountID;
    if (!m_env.listDriveOriginals)
        m_env.listDriveOriginals = live.listDriveOriginals;
    if (!m_env.downloadDriveOriginal)
        m_env.downloadDriveOriginal = live.downloadDriveOriginal;
    if (!m_env.setActiveRemoteAccountID)
        m_env.setActiveRemoteAccountID = [](const std::optional<QString> &) {};
    if (!m_env.findOriginalFile)
        m_env.findOriginalFile = [](const QString &) { return std::optional<QString>(); };
    if (!m_env.canopyMetadataForRemoteID)
        m_env.canopyMetadataForRemoteID = [](const QString &) { return std::optional<UploadedCanopyMetadata>(); };
    if (!m_env.canopyMetadataForOriginalPath)
        m_env.canopyMetadataForOriginalPath = [](const QString &) { return std::optional<UploadedCanopyMetadata>(); };
    m_requestSave = std::make_unique<CoalescedSave>(requestsKey, m_env.requestSaveDelay, this);
    m_ledgerSave = std::make_unique<CoalescedSave>(completedLedgerKey, m_env.ledgerSaveDelay, this);

    loadSettings();
    // The result is held back until after the prune, which may add entries to the ledger, so the
    // save at the end covers both changes.
    const bool ledgerDropped = loadLedger();
    // Writes the list back at once when loading repaired or skipped something, so the same repair
    // is not needed on the next start.
    if (loadRequests())
        saveRequests();
    // Runs after both loads because it moves completed requests into the ledger and merges them
    // with the entries already there.
    pruneExpiredCompletedHistory(now());
    // The loop starts from the event loop, after construction has finished. With this as the
    // context object the timer does not fire once the store is gone, and the QPointer lets the
    // loop notice a store destroyed later.
    QTimer::singleShot(0, this, [self = QPointer(this), token = m_historyCleanupToken] { historyCleanupLoop(self, token); });
    if (ledgerDropped)
        saveCompletedContentLedger();
}

HiResMonitorStore::~HiResMonitorStore()
{
    if (m_pollingToken)
        m_pollingToken->cancel();
    m_historyCleanupToken.cancel();
    for (const CancellationToken &token : std::as_const(m_verificationTasks))
        token.cancel();
    for (const CancellationToken &token : std::as_const(m_sendTasks))
        token.cancel();
    // The flag is shared through a shared_ptr, so a scan still running after the store is gone can
    // read it and stop.
    if (m_folderIndexTask)
        m_folderIndexTask->cancelled->store(true);
    m_manuallyScopedOriginals.clear();
}

HiResMonitorStore &HiResMonitorStore::shared()
{
    // The new object needs no assignment here because its constructor registers itself in g_live.
    if (!g_live)
        new HiResMonitorStore; // lives for the rest of the program
    return *g_live;
}

// ---- construction

void HiResMonitorStore::loadSettings()
{
    UserDefaults &defaults = *m_env.defaults;
    m_driveOriginalFolderID = defaults.stringValue(driveOriginalFolderIDKey).value_or(QString());
    m_driveOriginalFolderName = defaults.stringValue(driveOriginalFolderNameKey).value_or(QString());
    m_isEnabled = storedBool(defaults.object(enabledKey)).value_or(false);
    const std::optional<qint64> interval = storedInteger(defaults.object(intervalKey));
    // A value outside the list falls back to 60: a stored 300 is kept, while 45 or unreadable text
    // becomes 60.
    m_pollingIntervalSeconds = interval && QList<qint64>{10, 30, 60, 300, 900}.contains(*interval) ? *interval : 60;
    m_applyLUTToHiRes = storedBool(defaults.object(lutEnabledKey)).value_or(false);
    m_applyWatermarkToHiRes = storedBool(defaults.object(watermarkEnabledKey)).value_or(false);
    // Without a bookmark, or with one that no longer resolves, the folder stays unset and the rest
    // of the settings still load.
    if (const auto bookmark = defaults.dataValue(originalFolderBookmarkKey)) {
        if (const auto path = HiResBookmark::resolve(*bookmark))
            m_originalFolderURL = QUrl::fromLocalFile(*path);
    }
    const QVariant dismissed = defaults.object(dismissedContentIDsKey);
    // A lone string is accepted because QVariant converts it to a list with one element. Any other
    // type leaves the set of dismissed ids empty.
    if (dismissed.typeId() == QMetaType::QStringList || dismissed.typeId() == QMetaType::QVariantList
        || dismissed.typeId() == QMetaType::QString) {
        for (const QString &id : dismissed.toStringList())
            m_suppressedContentIDs.insert(id);
    }
}

// Loads the entries still inside the 24-hour window and returns true when some had expired, which
// tells the constructor to rewrite the stored ledger.
bool HiResMonitorStore::loadLedger()
{
    const std::optional<QByteArray> bytes = TrovaraLargeDataStore::data(completedLedgerKey);
    if (!bytes)
        return false;
    int skipped = 0;
    const QHash<QString, QDateTime> decoded = HiResStoredValues::decodeLedger(*bytes, &skipped);
    // The copy is made while the stored bytes are still untouched; a later ledger save would
    // replace them with the readable entries.
    if (skipped > 0)
        HiResStoredValues::keepUnreadableCopy(completedLedgerKey);
    const QDateTime cutoff = now().addSecs(-historyWindowSeconds);
    for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it) {
        if (it.value() >= cutoff)
            m_completedContentLedger.insert(it.key(), it.value());
    }
    // The ledger is empty before this call, so a size difference means expired entries. With five
    // decoded and one of them 25 hours old, four are kept and the result is true. Skipped entries
    // are not part of decoded and do not count here.
    return m_completedContentLedger.size() != decoded.size();
}

// Returns true when the list in memory differs from the stored one through a repair or a skipped
// entry, so the constructor saves it.
bool HiResMonitorStore::loadRequests()
{
    // Comes before the read so that a list moved over from the user defaults is the one read
    // below.
    TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(requestsKey);
    const std::optional<QByteArray> bytes = TrovaraLargeDataStore::data(requestsKey);
    if (!bytes)
        return false;
    HiResStoredValues::DecodedRequests decoded = HiResStoredValues::decodeRequests(*bytes);
    // Whatever could not be read is kept beside the file before the next save replaces it.
    if (decoded.unreadableAsAWhole || decoded.skipped > 0)
        HiResStoredValues::keepUnreadableCopy(requestsKey);
    m_requests = std::move(decoded.requests);
    bool changed = repairLoadedRequests();
    // Comes after the repair and does not count as a change: the paths are worked out again from
    // the bookmarks at each load, so they need no save of their own.
    restoreHandPickedOriginals();
    return changed || decoded.skipped > 0;
}

// Tasks do not survive a restart, so a request stored in the middle of a send would wait forever.
// This moves such requests to a status from which they can be retried and reports whether any
// request changed.
bool HiResMonitorStore::repairLoadedRequests()
{
    const QString originalNotFound = HiResUploadError::description(HiResUploadError::Kind::originalNotFound);
    bool changed = false;
    for (HiResRequest &request : m_requests) {
        // These two steps come before the upload, so the message offers a plain retry.
        if (request.status == Status::preparing || request.status == Status::requestingLink) {
            request.status = Status::failed;
            request.message = QStringLiteral("Proses Hi-Res terputus saat aplikasi sebelumnya ditutup. Pilih Retry untuk melanjutkan.");
            changed = true;
        } else if (request.status == Status::uploading || request.status == Status::verifying) {
            // An upload or verification cut short may already have delivered the photo, so this
            // message asks the user to look in Lumora before retrying, to avoid a duplicate.
            request.status = Status::failed;
            request.message = QStringLiteral("Proses Hi-Res terputus saat aplikasi sebelumnya ditutup. Periksa Lumora "
                                             "sebelum Retry untuk menghindari duplikat.");
            changed = true;
        } else if (request.status == Status::failed && request.message == originalNotFound) {
            // A missing original is recognised by its message text, compared exactly. If that
            // description is reworded, requests stored with the earlier wording stay failed.
            request.status = Status::retry;
            request.message = QStringLiteral("File original belum ditemukan — siap di-retry saat file tersedia.");
            changed = true;
        }
        // A separate test rather than another else branch, so a request just moved from failed to
        // retry is covered too: it becomes retry above and gets autoSendWhenMatched here, unless
        // it requires a manual send.
        if ((request.status == Status::waiting || request.status == Status::retry) && !request.requiresManualSend
            && !request.autoSendWhenMatched) {
            request.autoSendWhenMatched = true;
            changed = true;
        }
    }
    return changed;
}

// Rebuilds the in-memory map of picked files from the bookmarks stored with the requests.
void HiResMonitorStore::restoreHandPickedOriginals()
{
    for (HiResRequest &request : m_requests) {
        if (!request.localFileBookmarkData)
            continue;
        const std::optional<QString> path = HiResBookmark::resolve(*request.localFileBookmarkData);
        // An unresolved bookmark leaves the request and its stored path as they were; it just gets
        // no entry in the map.
        if (!path)
            continue;
        m_manuallyScopedOriginals.insert(request.id, QUrl::fromLocalFile(*path));
        request.localFilePath = *path;
    }
}

// ---- published setters

void HiResMonitorStore::setEnabled(bool enabled)
{
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        markChanged();
    }
    m_env.defaults->set(enabledKey, enabled);
}

void HiResMonitorStore::setPollingIntervalSeconds(qint64 seconds)
{
    if (m_pollingIntervalSeconds != seconds) {
        m_pollingIntervalSeconds = seconds;
        markChanged();
    }
    // Written even when the value in memory is unchanged, because that value may be a fallback. If
    // 45 was stored and read as 60, choosing 60 announces no change but still replaces the 45.
    m_env.defaults->set(intervalKey, seconds);
}

void HiResMonitorStore::setApplyLUTToHiRes(bool on)
{
    // The narrowed value is what gets stored, so switching this on without a selected LUT writes
    // false and a restart does not bring the wish back.
    const bool value = on && m_env.luts->hasSelectedLUT();
    if (m_applyLUTToHiRes != value) {
        m_applyLUTToHiRes = value;
        markChanged();
    }
    m_env.defaults->set(lutEnabledKey, value);
}

void HiResMonitorStore::setApplyWatermarkToHiRes(bool on)
{
    if (m_applyWatermarkToHiRes != on) {
        m_applyWatermarkToHiRes = on;
        markChanged();
    }
    m_env.defaults->set(watermarkEnabledKey, on);
}

void HiResMonitorStore::setStatusMessage(const QString &message, bool reportsHold)
{
    // Both parts are compared: the same text with a different hold flag is still a change that
    // listeners must hear about.
    if (m_statusMessage == message && m_statusReportsHold == reportsHold)
        return;
    m_statusMessage = message;
    m_statusReportsHold = reportsHold;
    markChanged();
}

void HiResMonitorStore::setIsSending(bool sending)
{
    if (m_isSending == sending)
        return;
    m_isSending = sending;
    markChanged();
}

void HiResMonitorStore::setIndexingOriginalFolder(bool indexing)
{
    if (m_isIndexingOriginalFolder == indexing)
        return;
    m_isIndexingOriginalFolder = indexing;
    markChanged();
}

void HiResMonitorStore::setIndexingDriveOriginals(bool indexing)
{
    if (m_isIndexingDriveOriginals == indexing)
        return;
    m_isIndexingDriveOriginals = indexing;
    markChanged();
}

// Takes the whole map by value. Callers copy the current map, edit the copy and move it in, so the
// comparison here can tell whether anything really changed.
void HiResMonitorStore::setMatchedOriginalPaths(QHash<QString, QString> paths)
{
    if (m_matchedOriginalPaths == paths)
        return;
    m_matchedOriginalPaths = std::move(paths);
    markChanged();
}

void HiResMonitorStore::setEndpointConfigured()
{
    if (m_endpointConfigured)
        return;
    m_endpointConfigured = true;
    markChanged();
}

bool HiResMonitorStore::anyInFlight() const
{
    return std::any_of(m_requests.cbegin(), m_requests.cend(),
                       [](const HiResRequest &r) { return HiResRequest::isInFlight(r.status); });
}

void HiResMonitorStore::recomputeIsSending()
{
    // The flag is derived from the request statuses rather than set by the sends, so code that
    // changes a status or removes a request that may be in flight must call this afterwards.
    setIsSending(anyInFlight());
}

// Returns -1 for an unknown id. The index holds until the list is next changed, so look it up
// again after a removal or a suspension.
int HiResMonitorStore::indexOf(const QString &requestID) const
{
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i].id == requestID)
            return i;
    }
    return -1;
}

bool HiResMonitorStore::fileExists(const QString &path)
{
    // isFile() also rejects a folder that happens to have the given path.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QString> HiResMonitorStore::accessToken() const
{
    std::optional<QString> token = m_env.accessToken();
    // An empty token counts as signed out, so callers have one case to check instead of two.
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

// ---- counts and cached views

qint64 HiResMonitorStore::requestCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(),
                         [](const HiResRequest &r) { return r.status != Status::completed; });
}

qint64 HiResMonitorStore::pendingCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(),
                         [](const HiResRequest &r) { return HiResRequest::isPending(r.status); });
}

qint64 HiResMonitorStore::failedCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(), [](const HiResRequest &r) { return r.status == Status::failed; });
}

qint64 HiResMonitorStore::completedCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(),
                         [](const HiResRequest &r) { return r.status == Status::completed; });
}

qint64 HiResMonitorStore::unsentRequestCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(), [this](const HiResRequest &r) {
        // A request whose send has begun can still have a sendable status, so the active ids are
        // left out as well.
        return HiResRequest::isSendable(r.status) && !m_activeSendIDs.contains(r.id);
    });
}

qint64 HiResMonitorStore::failedMatchedCount() const
{
    return std::count_if(m_requests.cbegin(), m_requests.cend(), [this](const HiResRequest &r) {
        // The lookup of the original stands last, so it runs just for requests that pass the
        // cheaper tests.
        return r.status == Status::failed && !r.requiresManualSend && !m_activeSendIDs.contains(r.id)
               && matchingPath(r).has_value();
    });
}

void HiResMonitorStore::refreshDerivedRequestCachesIfNeeded()
{
    // The revision is the cache key. The cache starts at -1 and the list at 0, so the first call
    // builds both views. A change to m_requests that does not go through saveRequests() leaves
    // these views stale.
    if (m_derivedRequestsCacheRevision == m_requestsRevision)
        return;
    m_cachedHistoryRequests = m_requests;
    // The stable sort keeps requests with equal times in their list order, so rows do not swap
    // places between rebuilds.
    std::stable_sort(m_cachedHistoryRequests.begin(), m_cachedHistoryRequests.end(),
                     [](const HiResRequest &a, const HiResRequest &b) { return a.requestedAt > b.requestedAt; });
    m_cachedMatchingBaseRequests = m_requests;
    std::stable_sort(m_cachedMatchingBaseRequests.begin(), m_cachedMatchingBaseRequests.end(),
                     [](const HiResRequest &a, const HiResRequest &b) { return a.completionTime() > b.completionTime(); });
    m_derivedRequestsCacheRevision = m_requestsRevision;
}

QList<HiResRequest> HiResMonitorStore::historyRequests()
{
    refreshDerivedRequestCachesIfNeeded();
    return m_cachedHistoryRequests;
}

QList<HiResRequest> HiResMonitorStore::matchingRequests()
{
    refreshDerivedRequestCachesIfNeeded();
    // The window is applied at each call and not cached, because it moves with the clock while the
    // revision stands still. A request completed 23 hours 59 minutes ago is listed now and gone
    // two minutes later.
    const QDateTime cutoff = now().addSecs(-historyWindowSeconds);
    QList<HiResRequest> out;
    for (const HiResRequest &request : std::as_const(m_cachedMatchingBaseRequests)) {
        if (request.status != Status::completed || request.completionTime() >= cutoff)
            out.append(request);
    }
    return out;
}

// ---- persistence

void HiResMonitorStore::saveRequests()
{
    // Raised before the signal, so a listener that asks for the sorted views in its handler gets
    // freshly built ones.
    ++m_requestsRevision;
    markChanged();
    Q_EMIT requestsRevisionChanged(m_requestsRevision);
    // The snapshot is captured by value, so edits made before the delayed save runs do not reach
    // it and the encoder does not touch the store. QList shares its data, which keeps the copy
    // cheap until one side changes.
    m_requestSave->schedule([snapshot = m_requests] { return encodedRequestSnapshot(snapshot); });
}

void HiResMonitorStore::saveCompletedContentLedger()
{
    m_ledgerSave->schedule([snapshot = m_completedContentLedger]() -> std::optional<QByteArray> {
        return HiResStoredValues::encodeLedger(snapshot);
    });
}

std::optional<QByteArray> HiResMonitorStore::encodedRequestSnapshot(const QList<HiResRequest> &requests)
{
    return HiResStoredValues::encodeRequestSnapshot(requests);
}

void HiResMonitorStore::flushPendingSaves()
{
    m_requestSave->flush();
    m_ledgerSave->flush();
}

void HiResMonitorStore::waitForPendingSaves()
{
    m_requestSave->waitForIdle();
    m_ledgerSave->waitForIdle();
}

// ---- the status update

void HiResMonitorStore::update(const QString &requestID, Status status, const QString &message,
                               const std::optional<QString> &remoteUploadURL, const std::optional<qint64> &bytesUploaded)
{
    const int index = indexOf(requestID);
    // A request can be deleted while its task is still running; a late report for it ends here
    // without effect.
    if (index < 0)
        return;
    HiResRequest &request = m_requests[index];
    request.status = status;
    request.message = message;
    if (status == Status::completed) {
        // The first completion time is kept, so a repeated completed report does not extend the
        // request's stay in the history.
        if (!request.completedAt)
            request.completedAt = now();
        // Must follow the new status and completion time, since the ledger skips requests that are
        // not completed and records that time.
        rememberCompletedContentIDs({request});
    }
    // An absent URL or byte count keeps the value from an earlier step instead of clearing it.
    if (remoteUploadURL)
        m_requests[index].remoteUploadURL = remoteUploadURL;
    if (bytesUploaded)
        m_requests[index].bytesUploaded = bytesUploaded;
    // Done before the save, so listeners to requestsRevisionChanged already see the right
    // isSending().
    recomputeIsSending();
    saveRequests();
}

// ---- history

void HiResMonitorStore::rememberCompletedContentIDs(const QList<HiResRequest> &requests)
{
    // Works in three steps: drop expired entries, merge the given requests, then cut the ledger to
    // its maximum size. One save follows if any step changed something.
    const QDateTime cutoff = now().addSecs(-historyWindowSeconds);
    bool changed = false;
    for (auto it = m_completedContentLedger.begin(); it != m_completedContentLedger.end();) {
        if (it.value() < cutoff) {
            it = m_completedContentLedger.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const HiResRequest &request : requests) {
        if (request.status != Status::completed)
            continue;
        // Keys are trimmed, so ids that differ just in surrounding spaces share one entry, and an
        // id made of spaces alone is skipped below.
        const QString key = json::trimmed(request.contentID);
        const QDateTime time = request.completionTime();
        if (key.isEmpty() || time < cutoff)
            continue;
        const auto existing = m_completedContentLedger.constFind(key);
        // The later delivery wins: with 10:00 recorded, a request completed at 09:00 changes
        // nothing and one completed at 11:00 replaces it.
        if (existing != m_completedContentLedger.constEnd() && existing.value() >= time)
            continue;
        m_completedContentLedger.insert(key, time);
        changed = true;
    }
    if (m_completedContentLedger.size() > maximumLedgerEntries) {
        QList<std::pair<QDateTime, QString>> entries;
        entries.reserve(m_completedContentLedger.size());
        for (auto it = m_completedContentLedger.cbegin(); it != m_completedContentLedger.cend(); ++it)
            entries.append({it.value(), it.key()});
        // Newest first, so the cut removes the oldest deliveries: of 10,003 entries the last three
        // are dropped. The size check above guarantees that the loop below stays inside the list.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        m_completedContentLedger.clear();
        for (int i = 0; i < maximumLedgerEntries; ++i)
            m_completedContentLedger.insert(entries[i].second, entries[i].first);
        changed = true;
    }
    if (changed)
        saveCompletedContentLedger();
}

void HiResMonitorStore::closeHandPickedAccess(const QString &requestID)
{
    // No scoped access exists on this platform; forgetting the entry is all there is to close.
    m_manuallyScopedOriginals.remove(requestID);
}

void HiResMonitorStore::pruneExpiredCompletedHistory(const QDateTime &now)
{
    QList<HiResRequest> completed;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (request.status == Status::completed)
            completed.append(request);
    }
    // Recorded before anything is removed, so content delivered within the window stays known
    // after its request has left the list.
    rememberCompletedContentIDs(completed);
    const QDateTime cutoff = now.addSecs(-historyWindowSeconds);
    // Two sets are needed because tasks and picked files are keyed by request id, while matched
    // paths are keyed by content id.
    QSet<QString> expiredIDs;
    QSet<QString> expiredContentIDs;
    for (const HiResRequest &request : std::as_const(completed)) {
        if (request.completionTime() <= cutoff) {
            expiredIDs.insert(request.id);
            expiredContentIDs.insert(json::trimmed(request.contentID));
        }
    }
    // With nothing expired there is no save and no new status message, so the periodic clean-up
    // does not overwrite what the status line shows.
    if (expiredIDs.isEmpty())
        return;
    for (const QString &id : std::as_const(expiredIDs)) {
        // The task is cancelled before its token is removed from the map; afterwards the store
        // could no longer reach it.
        if (const auto it = m_verificationTasks.constFind(id); it != m_verificationTasks.constEnd())
            it->cancel();
        m_verificationTasks.remove(id);
        closeHandPickedAccess(id);
    }
    m_requests.removeIf([&expiredIDs](const HiResRequest &r) { return expiredIDs.contains(r.id); });
    QHash<QString, QString> matched = m_matchedOriginalPaths;
    matched.removeIf([&expiredContentIDs](const QHash<QString, QString>::iterator it) {
        return expiredContentIDs.contains(json::trimmed(it.key()));
    });
    setMatchedOriginalPaths(std::move(matched));
    saveRequests();
    setStatusMessage(QStringLiteral("Riwayat dan data pencocokan Hi-Res yang selesai lebih dari 24 jam dibersihkan; "
                                    "angka rekap per Canopy tetap dipertahankan."));
}

// Removes completed requests whatever their age. The ledger still remembers those delivered within
// the last 24 hours, and requests with another status stay in the list.
void HiResMonitorStore::clearCompletedHistory()
{
    QList<HiResRequest> completed;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (request.status == Status::completed)
            completed.append(request);
    }
    rememberCompletedContentIDs(completed);
    QSet<QString> ids;
    QSet<QString> contentIDs;
    for (const HiResRequest &request : std::as_const(completed)) {
        ids.insert(request.id);
        contentIDs.insert(request.contentID);
    }
    for (const QString &id : std::as_const(ids)) {
        if (const auto it = m_verificationTasks.constFind(id); it != m_verificationTasks.constEnd())
            it->cancel();
        m_verificationTasks.remove(id);
        closeHandPickedAccess(id);
    }
    m_requests.removeIf([&ids](const HiResRequest &r) { return ids.contains(r.id); });
    QHash<QString, QString> matched = m_matchedOriginalPaths;
    matched.removeIf([&contentIDs](const QHash<QString, QString>::iterator it) { return contentIDs.contains(it.key()); });
    setMatchedOriginalPaths(std::move(matched));
    saveRequests();
    setStatusMessage(completed.isEmpty() ? QStringLiteral("Tidak ada riwayat selesai untuk dibersihkan")
                                         : QStringLiteral("Riwayat Hi-Res selesai dibersihkan; pending dan item gagal tetap "
                                                          "dipertahankan, rekap angka per Canopy tidak dihapus"));
}

void HiResMonitorStore::writeDismissedContentIDs()
{
    QStringList sorted(m_suppressedContentIDs.cbegin(), m_suppressedContentIDs.cend());
    // A set has no fixed order, so sorting makes the stored list and the cut at the limit
    // repeatable.
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() > maximumDismissedContentIDs)
        sorted = sorted.mid(sorted.size() - maximumDismissedContentIDs);
    // The set in memory is cut along with the stored list, so both hold the same ids before and
    // after a restart.
    m_suppressedContentIDs = QSet<QString>(sorted.cbegin(), sorted.cend());
    m_env.defaults->set(dismissedContentIDsKey, sorted);
}

void HiResMonitorStore::deleteHistoryRequest(const QString &requestID)
{
    const int index = indexOf(requestID);
    if (index < 0)
        return;
    // A copy, not a reference: the entry is removed from the list below, while its content id and
    // display name are still needed afterwards.
    const HiResRequest request = m_requests[index];
    // The send is just cancelled here and its entry stays in m_sendTasks, so isSendRunning() can
    // still answer true when this method returns.
    if (const auto it = m_sendTasks.constFind(requestID); it != m_sendTasks.constEnd())
        it->cancel();
    if (const auto it = m_verificationTasks.constFind(requestID); it != m_verificationTasks.constEnd())
        it->cancel();
    m_verificationTasks.remove(requestID);
    closeHandPickedAccess(requestID);
    // A delivered request goes to the ledger, which forgets it after 24 hours. One that was not
    // delivered has its content id added to the dismissed ids, which are stored without an expiry
    // time.
    if (request.status == Status::completed) {
        rememberCompletedContentIDs({request});
    } else if (!request.contentID.isEmpty()) {
        m_suppressedContentIDs.insert(request.contentID);
        writeDismissedContentIDs();
    }
    m_requests.removeIf([&requestID](const HiResRequest &r) { return r.id == requestID; });
    QHash<QString, QString> matched = m_matchedOriginalPaths;
    matched.remove(request.contentID);
    setMatchedOriginalPaths(std::move(matched));
    // The deleted request may have been the one in flight, so the flag is worked out again from
    // those that remain.
    recomputeIsSending();
    saveRequests();
    setStatusMessage(QStringLiteral("Permintaan Hi-Res dihapus: ") + request.displayName());
}

} // namespace trovara
