// The monitor: its life cycle, the polling loop and the discovery check.
#include "core/hires/hi_res_monitor_store.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/service_call_log.h"
#include "core/hires/hi_res_original_matching.h"
#include "core/imaging/lut_manager.h"

#include <QTimer>

namespace trovara {

namespace {

using namespace std::chrono_literals;

// Texts compare under canonical equivalence.
bool differs(const std::optional<QString> &stored, const QString &incoming)
{
    // A missing stored value always counts as different, so a first value gets written. Both sides
    // are brought to NFC first: "é" as one code point equals "e" plus a combining accent, so a
    // mere change of encoding triggers no save.
    return !stored || stored->normalized(QString::NormalizationForm_C) != incoming.normalized(QString::NormalizationForm_C);
}

} // namespace

// ---- life cycle

void HiResMonitorStore::start()
{
    ServiceCallLog::record(QStringLiteral("HiResMonitorStore.start"));
    // Stopping first makes start() a restart: the old loop's token is cancelled before a new one
    // exists, so two loops never go on polling side by side. It comes before the enabled test, so
    // calling start() on a disabled monitor also ends a running loop.
    stop();
    if (!m_isEnabled) {
        setStatusMessage(QStringLiteral("Monitor Hi-Res dimatikan"));
        return;
    }
    setEndpointConfigured();
    setStatusMessage(QStringLiteral("Monitor Hi-Res aktif — memeriksa permintaan Lumora"));
    CancellationToken token;
    m_pollingToken = token;
    // The zero timer lets start() return before the first check runs from the event loop. The loop
    // holds its own copy of the token, so a stop() before the timer fires makes it return without
    // checking.
    QTimer::singleShot(0, this, [self = QPointer(this), token] { pollingLoop(self, token); });
    // A delivery whose check was stopped (a restart cancels every check) would otherwise stay
    // "verifying" for good: polling takes those checks up again.
    for (const HiResRequest &request : std::as_const(m_requests)) {
        // The stop() above emptied m_verificationTasks, so a verifying request gets a new check
        // here; the lookup keeps an ID that already has one from getting a second.
        if (request.status == Status::verifying && !m_verificationTasks.contains(request.id))
            scheduleVerification(request.id);
    }
}

// Ends polling and the delivery checks only; running sends and the folder index task go on.
// performDiscoveryCheck takes no token, so a check under way finishes and the loop ends after it.
void HiResMonitorStore::stop()
{
    if (m_pollingToken)
        m_pollingToken->cancel();
    // An empty m_pollingToken is the mark for "not polling" that ensureStarted() reads, so
    // cancelling alone would not be enough.
    m_pollingToken.reset();
    for (const CancellationToken &token : std::as_const(m_verificationTasks))
        token.cancel();
    m_verificationTasks.clear();
}

// Can be called repeatedly: unlike start(), it leaves a running loop and its delivery checks
// alone.
void HiResMonitorStore::ensureStarted()
{
    if (!m_isEnabled) {
        setStatusMessage(QStringLiteral("Monitor Hi-Res dimatikan"));
        return;
    }
    if (!m_pollingToken)
        start();
}

// Goes further than stop(): it also cancels the index task and the sends. Work is cancelled first,
// then unfinished requests are turned into failed ones, and the result is saved last, so no
// request is stored in a state that nothing is working on any more.
void HiResMonitorStore::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("HiResMonitorStore.stopForApplicationTermination"));
    if (m_pollingToken)
        m_pollingToken->cancel();
    m_pollingToken.reset();
    if (m_folderIndexTask)
        m_folderIndexTask->cancelled->store(true);
    m_folderIndexTask.reset();
    setIndexingOriginalFolder(false);
    for (const CancellationToken &token : std::as_const(m_verificationTasks))
        token.cancel();
    m_verificationTasks.clear();
    for (const CancellationToken &token : std::as_const(m_sendTasks))
        token.cancel();
    m_sendTasks.clear();
    m_activeSendIDs.clear();
    bool changed = false;
    for (HiResRequest &request : m_requests) {
        // In these two states the file may already have reached Lumora, so the message asks for a
        // look there before sending again. In the two states of the next branch the upload has not
        // begun, and a plain retry is offered.
        if (request.status == Status::uploading || request.status == Status::verifying) {
            request.status = Status::failed;
            request.message = QStringLiteral("Aplikasi ditutup saat Hi-Res berlangsung. Periksa status di Lumora sebelum "
                                             "mengirim ulang untuk menghindari duplikat.");
            changed = true;
        } else if (request.status == Status::preparing || request.status == Status::requestingLink) {
            request.status = Status::failed;
            request.message = QStringLiteral("Aplikasi ditutup sebelum proses Hi-Res selesai. Pilih Retry saat aplikasi "
                                             "dibuka kembali.");
            changed = true;
        }
    }
    m_manuallyScopedOriginals.clear();
    setIsSending(false);
    if (changed)
        saveRequests();
    // Runs even when no status changed here, so saves still pending from earlier work are not left
    // behind.
    flushPendingSaves();
    setStatusMessage(QStringLiteral("Monitor Hi-Res dihentikan karena Trovara ditutup."));
}

// Checks once at once, then pauses and checks in turn. The store is held by QPointer because it
// can be destroyed while the coroutine is suspended, so self is tested again after each co_await
// before it is used.
QCoro::Task<> HiResMonitorStore::pollingLoop(QPointer<HiResMonitorStore> self, CancellationToken token)
{
    if (!self || token.isCancelled())
        co_return;
    co_await self->performDiscoveryCheck();
    while (self && !token.isCancelled()) {
        // Read before every pause, so a changed interval counts from the next pause on.
        const std::chrono::seconds interval(std::max<qint64>(1, self->m_pollingIntervalSeconds));
        // The interval is at least one second, so a setting of 0 or less cannot turn the loop into
        // a constant stream of checks. The token goes along so that the pause can react to a
        // cancel.
        co_await Clock::current().sleep(interval, token);
        if (!self || token.isCancelled())
            co_return;
        co_await self->performDiscoveryCheck();
    }
}

// Pauses before each pruning, so the first one comes 15 minutes after the loop begins. It does not
// depend on polling, so history also expires when no discovery check runs.
QCoro::Task<> HiResMonitorStore::historyCleanupLoop(QPointer<HiResMonitorStore> self, CancellationToken token)
{
    while (!token.isCancelled()) {
        co_await Clock::current().sleep(900s, token);
        if (token.isCancelled() || !self)
            co_return;
        self->pruneExpiredCompletedHistory(now());
    }
}

// ---- the discovery check

void HiResMonitorStore::syncUploadStoreAccount() const
{
    // Passes the current account to the environment; called ahead of the lookups of uploaded
    // metadata so that they work with the account in use now.
    m_env.setActiveRemoteAccountID(m_env.remoteAccountID());
}

// One full pass: prune, refresh the folder index, ask the server, merge the answer into
// m_requests, then start sends for matches. Each early return leaves a status message, except when
// the store is gone.
QCoro::Task<> HiResMonitorStore::performDiscoveryCheck()
{
    QPointer<HiResMonitorStore> self(this);
    // Comes before the enabled test, so old history expires on a disabled monitor too.
    pruneExpiredCompletedHistory(now());
    if (!m_isEnabled) {
        setStatusMessage(QStringLiteral("Hi-Res Otomatis nonaktif — aktifkan monitor untuk menerima dan mengirim permintaan Lumora."));
        co_return;
    }
    // Set before login and network are tried, so it records the last attempt, not the last
    // success.
    m_lastCheckedAt = now();
    setEndpointConfigured();
    markChanged();
    const std::optional<QString> token = accessToken();
    if (!token) {
        setStatusMessage(loginRequiredMessage);
        co_return;
    }
    syncUploadStoreAccount();

    if (m_originalFolderURL) {
        const bool unmatchedOpenRequest = std::any_of(m_requests.cbegin(), m_requests.cend(), [this](const HiResRequest &r) {
            return (r.status == Status::waiting || r.status == Status::retry) && !matchingPath(r);
        });
        // Limits forced scans while a request stays unmatched: with a scan 45 seconds ago nothing
        // is forced, at 60 seconds it is. A changed folder path forces a scan whatever the age.
        const bool scanIsOld = !m_lastOriginalFolderIndexScan || m_lastOriginalFolderIndexScan->secsTo(now()) >= 60;
        const bool force = (unmatchedOpenRequest && scanIsOld) || m_indexedOriginalFolderPath != standardFolderPath();
        co_await rebuildOriginalFolderIndex(force);
        if (!self)
            co_return;
    }

    const QString bearer = *token;
    auto discovered = co_await m_discovery.discover(bearer);
    if (!self)
        co_return;
    // Must return before the merge: treating a failed call as an empty list would remove open
    // retry requests below.
    if (!discovered) {
        setStatusMessage(QStringLiteral("Discovery Hi-Res gagal: ") + discovered.error().errorDescription());
        co_return;
    }

    // The merge runs without suspension: `requests` is read only after the discovery returned.
    QHash<QString, HiResRequest> byContentID;
    // The first request with a given content ID wins, which is the same one the find_if in the
    // merge picks.
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (!byContentID.contains(request.contentID))
            byContentID.insert(request.contentID, request);
    }
    QList<HiResDiscoveryItem> enriched;
    QSet<QString> discoveredIDs;
    for (const HiResDiscoveryItem &item : std::as_const(*discovered)) {
        const auto existing = byContentID.constFind(item.contentID);
        enriched.append(enrichingEventMetadata(item, existing == byContentID.constEnd() ? std::nullopt
                                                                                         : std::optional<HiResRequest>(*existing)));
        discoveredIDs.insert(item.contentID);
    }
    m_discoveredCount = enriched.size();

    bool changed = false;
    bool addressesChanged = false;
    bool needsFolderIndexRefresh = false;
    int newCount = 0;
    const qsizetype before = m_requests.size();
    // An automatic request without a match is dropped once the server no longer lists it. Requests
    // in other states, and those that need a manual send, stay.
    m_requests.removeIf([&discoveredIDs](const HiResRequest &r) {
        return r.status == Status::retry && !r.requiresManualSend && !discoveredIDs.contains(r.contentID);
    });
    changed = m_requests.size() != before;

    for (const HiResDiscoveryItem &item : std::as_const(enriched)) {
        // Skips the whole item, so a suppressed ID neither creates a request nor updates an
        // existing one.
        if (m_suppressedContentIDs.contains(item.contentID))
            continue;
        const auto found = std::find_if(m_requests.begin(), m_requests.end(),
                                        [&item](const HiResRequest &r) { return r.contentID == item.contentID; });
        // New requests are added inside this loop, so a second item with the same ID finds the
        // first one's request and updates it.
        if (found == m_requests.end()) {
            // Content already completed is not taken up again even if the server still lists it.
            // The ledger is asked with the trimmed ID: " 42 " is found as "42".
            const QString trimmedID = json::trimmed(item.contentID);
            if (!trimmedID.isEmpty() && m_completedContentLedger.contains(trimmedID))
                continue;
            const std::optional<QString> original = findOriginal(item);
            // The status carries the match result: waiting with an original, retry without one.
            // Retry is what makes the request removable above if the server withdraws it.
            HiResRequest request = HiResRequest::make(item.contentID, original ? Status::waiting : Status::retry);
            request.remotePhotoID = item.contentID;
            request.fileName = item.fileName;
            request.treeEventName = item.treeEventName;
            request.treeEventID = item.treeEventID;
            request.treeEventCoverURL = item.treeEventCoverURL;
            request.localFilePath = original;
            request.remotePhotoURL = item.sourceURL;
            request.remoteThumbnailURL = item.thumbnailURL;
            request.imageWidth = item.width;
            request.imageHeight = item.height;
            request.remoteCaptureDate = item.captureDate;
            request.remoteCameraMake = item.cameraMake;
            request.remoteCameraModel = item.cameraModel;
            // The LUT is fixed when the request is created; the update path below does not touch
            // it, so a later change of the active LUT leaves it as it is here.
            if (m_applyLUTToHiRes)
                request.hiResLUTID = m_env.luts->activeLUTID();
            request.message = original ? QStringLiteral("Permintaan masuk — original cocok, mulai mengirim…")
                                       : QStringLiteral("Permintaan masuk — menunggu original cocok…");
            // Prepending invalidates iterators and references into m_requests, so nothing found
            // earlier may be used after it; the continue below ensures that.
            m_requests.prepend(request);
            ++newCount;
            changed = true;
            // Only a flag is set, so twenty new unmatched requests lead to one rescan after the
            // loop, not twenty.
            if (m_originalFolderURL && item.fileName && !json::isBlank(*item.fileName) && !selectedFolderMatchPath(request))
                needsFolderIndexRefresh = true;
            continue;
        }
        HiResRequest &request = *found;
        if (item.fileName && !item.fileName->isEmpty() && differs(request.fileName, *item.fileName)) {
            request.fileName = item.fileName;
            changed = true;
            if (m_originalFolderURL && !selectedFolderMatchPath(request))
                needsFolderIndexRefresh = true;
        }
        // Address changes are tracked apart from `changed`: on their own they refresh the view but
        // do not cause a save.
        if (item.sourceURL && differs(request.remotePhotoURL, *item.sourceURL)) {
            request.remotePhotoURL = item.sourceURL;
            addressesChanged = true;
        }
        if (item.thumbnailURL && differs(request.remoteThumbnailURL, *item.thumbnailURL)) {
            request.remoteThumbnailURL = item.thumbnailURL;
            addressesChanged = true;
        }
        // A size the server leaves out never clears a known one. A stored empty value differs from
        // 4000, so the first size is taken over.
        if (item.width && request.imageWidth != item.width) {
            request.imageWidth = item.width;
            changed = true;
        }
        if (item.height && request.imageHeight != item.height) {
            request.imageHeight = item.height;
            changed = true;
        }
        const std::pair<const std::optional<QString> *, std::optional<QString> *> exifFields[] = {
            {&item.captureDate, &request.remoteCaptureDate},
            {&item.cameraMake, &request.remoteCameraMake},
            {&item.cameraModel, &request.remoteCameraModel}};
        for (const auto &[incoming, stored] : exifFields) {
            if (*incoming && differs(*stored, **incoming)) {
                *stored = *incoming;
                changed = true;
            }
        }
        const std::pair<const std::optional<QString> *, std::optional<QString> *> eventFields[] = {
            {&item.treeEventName, &request.treeEventName},
            {&item.treeEventID, &request.treeEventID},
            {&item.treeEventCoverURL, &request.treeEventCoverURL}};
        for (const auto &[incoming, stored] : eventFields) {
            // Unlike the camera fields, an empty text is ignored here: a stored "Wedding" stays
            // when "" arrives.
            if (*incoming && !(*incoming)->isEmpty() && differs(*stored, **incoming)) {
                *stored = *incoming;
                changed = true;
            }
        }
    }

    if (needsFolderIndexRefresh && m_originalFolderURL) {
        setStatusMessage(QStringLiteral("Permintaan baru diterima — memperbarui indeks folder original…"));
        // This suspends, and m_requests may change meanwhile; the references taken in the loop
        // have ended by now, and the code below reads the list afresh.
        co_await rebuildOriginalFolderIndex(true);
        if (!self)
            co_return;
    }
    if (changed) {
        saveRequests();
    } else if (addressesChanged) {
        // saveRequests() is not called on this path, so the derived list is invalidated by hand;
        // otherwise it could keep showing the old addresses.
        m_derivedRequestsCacheRevision = -1;
        markChanged();
    }

    // Must follow the rescan, so that files just indexed count as matches in this same pass.
    const QStringList toSend = refreshMatchedOriginals(true);
    const qsizetype readyForManualSend = std::count_if(m_requests.cbegin(), m_requests.cend(), [this](const HiResRequest &r) {
        return (r.status == Status::waiting || r.status == Status::retry) && !r.requiresManualSend && !r.autoSendWhenMatched
               && matchingPath(r);
    });
    // Only one message is shown, by priority: with two automatic sends and three requests ready
    // for a manual one, the text names the two.
    if (!toSend.isEmpty()) {
        setStatusMessage(QString::number(toSend.size()) + QStringLiteral(" permintaan Hi-Res cocok — pengiriman otomatis dimulai"));
        for (const QString &id : toSend)
            scheduleSend(id);
    } else if (readyForManualSend > 0) {
        setStatusMessage(QStringLiteral("Pencocokan selesai — ") + QString::number(readyForManualSend)
                         + QStringLiteral(" file cocok. Tekan Kirim untuk memulai."));
    } else if (newCount == 0) {
        setStatusMessage(QStringLiteral("Monitor aktif — tidak ada permintaan Hi-Res baru"));
    } else {
        setStatusMessage(QStringLiteral("Permintaan Hi-Res masuk — menunggu file original yang cocok"));
    }
}

// ---- event metadata of discovered items

bool HiResMonitorStore::isMeaningfulEventName(const QString &name)
{
    return HiResMatchChecks::isMeaningfulEventName(name);
}

// Fills gaps in a discovered item from the stored request first and then from upload metadata. It
// works on a copy; the merge decides what reaches m_requests.
HiResDiscoveryItem HiResMonitorStore::enrichingEventMetadata(const HiResDiscoveryItem &item,
                                                             const std::optional<HiResRequest> &existingRequest) const
{
    const auto meaningful = [](const std::optional<QString> &name) -> std::optional<QString> {
        if (name && isMeaningfulEventName(*name))
            return json::trimmed(*name);
        return std::nullopt;
    };
    const std::optional<QString> itemName = meaningful(item.treeEventName);
    const std::optional<QString> requestName = existingRequest ? meaningful(existingRequest->treeEventName) : std::nullopt;
    const std::optional<QString> itemID = nilIfBlank(item.treeEventID);
    const std::optional<QString> requestID = existingRequest ? nilIfBlank(existingRequest->treeEventID) : std::nullopt;

    std::optional<UploadedCanopyMetadata> metadata;
    // The metadata lookup runs only if the name or the ID is missing from both item and request. A
    // missing cover alone does not start it.
    if ((!itemName && !requestName) || (!itemID && !requestID)) {
        syncUploadStoreAccount();
        metadata = m_env.canopyMetadataForRemoteID(item.contentID);
        if (!metadata) {
            // Second attempt: the content ID leads to a local original, whose path may have
            // metadata of its own.
            if (const std::optional<QString> original = m_env.findOriginalFile(item.contentID))
                metadata = m_env.canopyMetadataForOriginalPath(*original);
        }
    }

    HiResDiscoveryItem out = item;
    if (!out.fileName && existingRequest)
        out.fileName = existingRequest->fileName;
    if (!out.width && existingRequest)
        out.width = existingRequest->imageWidth;
    if (!out.height && existingRequest)
        out.height = existingRequest->imageHeight;
    // A name that is not meaningful counts as absent: if the item has one and the request holds
    // "Wedding", "Wedding" wins. With no source left the field becomes empty, and the merge then
    // keeps what is stored.
    out.treeEventName = itemName ? itemName : requestName ? requestName : metadata ? std::optional<QString>(metadata->name) : std::nullopt;
    out.treeEventID = itemID ? itemID : requestID ? requestID : metadata ? nilIfBlank(metadata->id) : std::nullopt;
    if (auto cover = nilIfBlank(item.treeEventCoverURL))
        out.treeEventCoverURL = cover;
    else if (auto stored = existingRequest ? nilIfBlank(existingRequest->treeEventCoverURL) : std::nullopt)
        out.treeEventCoverURL = stored;
    else
        out.treeEventCoverURL = metadata ? metadata->coverURL : std::nullopt;
    // Without a thumbnail the full image address stands in. If that is missing too, the field
    // stays empty and the merge leaves the stored thumbnail alone.
    if (!out.thumbnailURL)
        out.thumbnailURL = item.sourceURL;
    return out;
}

} // namespace trovara
