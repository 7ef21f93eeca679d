// Sending: the send pipeline, delivery verification, retries and confirmed sends.
#include "core/hires/hi_res_monitor_store.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/hires/hi_res_media_metadata.h"
#include "core/hires/hi_res_original_matching.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace trovara {

namespace {

using namespace std::chrono_literals;
using Kind = HiResUploadError::Kind;

// The two holds of an automatic send, read off the GUI thread: both open the file.
struct HoldOutcome
{
    // Text of the reason to hold the send; empty when the check passed.
    std::optional<QString> automatic;
    // Filled only if the first check passed, so at most one of the two reasons is set.
    std::optional<QString> strictEXIF;
    // Identifies the checked file state; it travels through deliver() to the code that reads the
    // original.
    std::optional<HiResFileStamp> stamp;
};

// Works on its arguments alone and touches no store state, which is what allows it to run on the
// thread pool. The first failure suffices, so the EXIF check is skipped after it.
HoldOutcome checkHolds(const HiResRequest &request, const QUrl &original)
{
    HoldOutcome out;
    out.automatic = HiResMatchChecks::automaticMatchFailure(request, original);
    if (!out.automatic)
        out.strictEXIF = HiResMatchChecks::strictEXIFMatchFailure(request, original);
    out.stamp = HiResFileStamp::of(original.toLocalFile());
    return out;
}

QString linkMessage(bool lut, bool watermark)
{
    if (lut && watermark)
        return QStringLiteral("Meminta link Hi-Res Lumora dengan LUT + Watermark…");
    if (lut)
        return QStringLiteral("Meminta link Hi-Res Lumora dengan LUT…");
    if (watermark)
        return QStringLiteral("Meminta link Hi-Res Lumora dengan Watermark…");
    return QStringLiteral("Meminta link Hi-Res Lumora…");
}

} // namespace

// ---- scheduling

void HiResMonitorStore::startRequestTask(QHash<QString, CancellationToken> &tasks, const QString &requestID, RequestTask body)
{
    // One task per request and table: a second call while the first is listed is dropped, not
    // queued.
    if (tasks.contains(requestID))
        return;
    // The table and the task hold copies of one token with common state, so cancelling the entry
    // in the table reaches the running task.
    CancellationToken token;
    tasks.insert(requestID, token);
    // Starts on the next turn, after the caller has written its own status.
    QTimer::singleShot(0, this, [self = QPointer(this), requestID, token, body] { body(self, requestID, token); });
}

void HiResMonitorStore::forgetRequestTask(QHash<QString, CancellationToken> &tasks, const QString &requestID,
                                          const CancellationToken &token)
{
    // Only the task's own entry: a stop may have replaced the table meanwhile.
    const auto it = tasks.constFind(requestID);
    // Suppose a stop emptied the table and a new send of the same request entered its own token.
    // The old task then finds a different state here and leaves the new entry in place.
    if (it != tasks.constEnd() && it->state() == token.state())
        tasks.remove(requestID);
}

// An unknown id is ignored, so a request must be in the list before it is scheduled.
void HiResMonitorStore::scheduleSend(const QString &requestID)
{
    if (indexOf(requestID) >= 0)
        startRequestTask(m_sendTasks, requestID, &HiResMonitorStore::sendTaskBody);
}

// Wraps the pipeline for a scheduled send. The table entry is removed only after the pipeline
// ends, which blocks a second scheduling of the same request until then.
QCoro::Task<> HiResMonitorStore::sendTaskBody(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token)
{
    if (!self)
        co_return;
    // A task cancelled before it began does no work.
    if (!token.isCancelled())
        co_await sendPipeline(self, requestID, token);
    if (self)
        self->forgetRequestTask(self->m_sendTasks, requestID, token);
}

// Runs the pipeline directly for a caller that wants to await it. If a scheduled task exists its
// token is shared, so stopping that task also stops this send.
QCoro::Task<> HiResMonitorStore::send(QString requestID)
{
    const CancellationToken token = m_sendTasks.value(requestID, CancellationToken::none());
    co_await sendPipeline(QPointer(this), requestID, token);
}

// ---- the send pipeline

QCoro::Task<> HiResMonitorStore::sendPipeline(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token)
{
    // The task table does not cover send(), so this set is what keeps two pipelines from working
    // on one request at once.
    if (self->m_activeSendIDs.contains(requestID))
        co_return;
    self->m_activeSendIDs.insert(requestID);
    const int index = self->indexOf(requestID);
    if (index < 0) {
        // The shared clean-up below does not exist yet, so the mark is taken off by hand; left
        // behind, it would block further sends of this id.
        self->m_activeSendIDs.remove(requestID);
        co_return;
    }
    // A copy, because the request list may change or move during the waits below. Later writes go
    // through update() with the id instead of this index.
    const HiResRequest request = self->m_requests[index];
    const QString contentID = request.contentID;
    // Taking the approval out uses it up: one press covers one send, and a later retry without a
    // press goes through the checks again.
    const bool approved = self->m_manuallyApprovedSendIDs.remove(requestID);
    // Set only by a Drive download. An original on the local disk is never put here, so the
    // clean-up cannot delete it.
    std::optional<QString> temporaryFile;
    // Every way out after this point runs these steps.
    const auto finish = [&self, &requestID, &temporaryFile] {
        // Removed even when the store is already gone, since the file does not depend on it.
        if (temporaryFile)
            QFile::remove(*temporaryFile);
        if (self)
            self->m_activeSendIDs.remove(requestID);
    };
    // Writes nothing after a cancellation, so a stopped request is not turned into a failed one.
    const auto fail = [&self, &requestID, &token](const HiResUploadError &error) {
        if (!self || token.isCancelled())
            return;
        const QString description = error.errorDescription();
        self->update(requestID, Status::failed, description);
        self->setStatusMessage(QStringLiteral("Hi-Res gagal: ") + description);
    };

    // Read once; the same token serves the link request and the final confirmation of this send.
    const std::optional<QString> accessToken = self->accessToken();
    if (!accessToken) {
        self->update(requestID, Status::failed, HiResUploadError::description(Kind::notLoggedIn));
        finish();
        co_return;
    }
    // Without a recorded press the request returns to waiting, before any download or upload has
    // begun.
    if (!approved && request.requiresManualSend) {
        self->update(requestID, Status::waiting,
                     QStringLiteral("Original dipilih manual — tekan Kirim untuk mengonfirmasi pengiriman."));
        self->setStatusMessage(QStringLiteral("Menunggu konfirmasi manual • ") + request.displayName());
        finish();
        co_return;
    }

    // Where the original is.
    QUrl original;
    // A confirmed send uses the pick from the table, then the saved pick. The last branch serves
    // an automatic original that was held and then released by a press.
    if (approved) {
        std::optional<QString> path;
        if (const auto it = self->m_manuallyScopedOriginals.constFind(requestID); it != self->m_manuallyScopedOriginals.constEnd())
            path = it->toLocalFile();
        else if (request.localFileBookmarkData && request.localFilePath)
            path = request.localFilePath;
        else
            path = self->matchingPath(request);
        // If the chosen file is gone, no other source is tried: the press was meant for that file,
        // so a new choice is asked for.
        if (!path || !fileExists(*path)) {
            self->update(requestID, Status::retry, QStringLiteral("File pilihan manual tidak dapat diakses. Pilih ulang file original."));
            finish();
            co_return;
        }
        original = QUrl::fromLocalFile(*path);
    } else if (const std::optional<QUrl> automatic = self->resolveAutomaticOriginal(request)) {
        // Local sources come before Drive, so nothing is downloaded while a local original exists.
        original = *automatic;
    } else if (const std::optional<GoogleDriveIndexFile> driveFile = self->driveFileMatch(request)) {
        // Drive originals are downloaded only now, when this send needs one.
        self->update(requestID, Status::preparing, QStringLiteral("Mengunduh Original yang cocok dari Google Drive…"));
        const GoogleDriveIndexFile file = *driveFile;
        auto downloaded = co_await self->m_env.downloadDriveOriginal(file);
        // Noted before the checks that follow, so the clean-up removes the download even if the
        // store is gone or the send was stopped.
        if (downloaded)
            temporaryFile = downloaded.value();
        if (!self) {
            finish();
            co_return;
        }
        // A stopped download counts as a failed one: the request goes back to retry instead of
        // staying "preparing" with no send behind it.
        if (!downloaded || token.isCancelled()) {
            const QString reason = downloaded ? QStringLiteral("Unduhan dibatalkan.") : downloaded.error();
            self->update(requestID, Status::retry, QStringLiteral("Gagal mengunduh Original Google Drive: ") + reason);
            finish();
            co_return;
        }
        original = QUrl::fromLocalFile(*temporaryFile);
    } else {
        // The status is retry, not failed: refreshMatchedOriginals() moves it back to waiting as
        // soon as an original turns up.
        self->update(requestID, Status::retry,
                     QStringLiteral("Pengiriman otomatis ditahan — ")
                         + QStringLiteral("Belum ditemukan file original melalui folder lokal, Google Drive, atau pemetaan ID Lumora.")
                         + QStringLiteral(" Pilih original manual atau periksa folder sumber."));
        self->setHoldStatusMessage(QStringLiteral("Hi-Res otomatis ditahan • ") + request.displayName());
        finish();
        co_return;
    }

    // An automatic original is held unless it is plainly the photo Lumora asked for.
    std::optional<HiResFileStamp> stamp;
    // A press overrides both checks, and then no stamp is passed on. A Drive download counts as
    // automatic and is checked like a local file.
    if (!approved) {
        // Request and location are captured by value, so the pool thread does not depend on this
        // coroutine's variables or on the store.
        auto readHolds = [request, original] { return checkHolds(request, original); };
        const HoldOutcome holds = co_await onPool(std::move(readHolds));
        if (!self || token.isCancelled()) {
            finish();
            co_return;
        }
        // A hold ends in retry with the reason as its message. sendMatchedRequest() recognises
        // such a hold and lets the next press approve it.
        if (holds.automatic) {
            TrovaraLogger::shared().log(QStringLiteral("[HiRes] AUTO-BLOCK content_id=") + contentID + QStringLiteral(" reason=")
                                        + *holds.automatic);
            self->update(requestID, Status::retry, *holds.automatic);
            self->setHoldStatusMessage(QStringLiteral("Hi-Res otomatis ditahan • ") + request.displayName());
            finish();
            co_return;
        }
        if (holds.strictEXIF) {
            TrovaraLogger::shared().log(QStringLiteral("[HiRes] STRICT-EXIF-BLOCK content_id=") + contentID
                                        + QStringLiteral(" reason=") + *holds.strictEXIF);
            self->update(requestID, Status::retry, *holds.strictEXIF);
            self->setHoldStatusMessage(QStringLiteral("Hi-Res ditahan • EXIF tidak cocok atau tidak lengkap"));
            finish();
            co_return;
        }
        // The file that passed the checks is the one that is sent.
        stamp = holds.stamp;
    }
    const QString fileName = QFileInfo(original.toLocalFile()).fileName();
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] ") + (approved ? QStringLiteral("MANUAL-APPROVED") : QStringLiteral("AUTO-VALIDATED"))
                                + QStringLiteral(" content_id=") + contentID + QStringLiteral(" file=") + fileName);
    const QString bearer = *accessToken;
    // Errors come back as a value, so this is the one place that decides whether a delivery
    // problem marks the request as failed.
    const auto delivered = co_await deliver(self, requestID, request, original, stamp, bearer, token);
    // A cancelled send records nothing: the request keeps what its last step wrote.
    if (!delivered && !delivered.error().isCancellation())
        fail(delivered.error());
    finish();
}

// Carries one original through preparation, link request, upload and confirmation, then starts the
// verification. Arguments are taken by value because the coroutine outlives the call that started
// it and needs them after each wait.
QCoro::Task<Result<void, HiResUploadError>> HiResMonitorStore::deliver(QPointer<HiResMonitorStore> self, QString requestID,
                                                                       HiResRequest request, QUrl original,
                                                                       std::optional<HiResFileStamp> stamp, QString bearer,
                                                                       CancellationToken token)
{
    // One error value for each stop along the way; the caller recognises it as a cancellation and
    // leaves the status alone.
    const HiResUploadError cancelled{Kind::transport, 0, QStringLiteral("cancelled"), HttpFailure::Cancelled};
    // Has to be asked after each wait and before the store is used again, since the store may have
    // been destroyed meanwhile.
    const auto stopped = [&self, &token] { return !self || token.isCancelled(); };
    const QString fileName = QFileInfo(original.toLocalFile()).fileName();
    self->update(requestID, Status::preparing, QStringLiteral("Membaca original: ") + fileName);

    std::optional<QByteArray> lutData;
    // The LUT recorded in the request applies, not the one active now. If its data is missing the
    // send ends with an error rather than delivering an ungraded image.
    if (request.hiResLUTID) {
        lutData = self->m_env.luts->data(*request.hiResLUTID);
        if (!lutData)
            co_return Err{HiResUploadError::of(Kind::lutProcessingFailed)};
        QString name;
        // The search serves only the name in the status text; an unknown id leaves it empty.
        for (const TrovaraLUT &lut : self->m_env.luts->luts()) {
            if (lut.id == *request.hiResLUTID)
                name = lut.name;
        }
        self->update(requestID, Status::preparing, QStringLiteral("Menerapkan LUT Hi-Res: ") + name + QStringLiteral("…"));
    }
    std::optional<TrovaraWatermarkSettings> watermark;
    // Unlike the LUT, the watermark follows the store's setting at the time of sending. The
    // settings are fetched here because the pool thread must not reach into the store.
    if (self->m_applyWatermarkToHiRes) {
        watermark = self->m_env.watermarks->settings();
        self->update(requestID, Status::preparing, QStringLiteral("Menerapkan watermark Hi-Res…"));
    }
    if (stopped())
        co_return Err{cancelled};

    // Decoding, grading and encoding run on the thread pool.
    const QString path = original.toLocalFile();
    // The stamp goes along so that the reader can relate the file to the state that was checked.
    // It is empty for a confirmed send.
    auto preparePayload = [path, lutData, watermark, stamp] { return HiResMediaMetadata::read(path, lutData, watermark, stamp); };
    auto prepared = co_await onPool(std::move(preparePayload));
    if (stopped())
        co_return Err{cancelled};
    if (!prepared)
        co_return Err{prepared.error()};
    const HiResPayload payload = std::move(prepared.value());
    self->update(requestID, Status::requestingLink, linkMessage(request.hiResLUTID.has_value(), watermark.has_value()));
    // Height comes before width in this descriptor, while uploadOriginal() and finalizeResend()
    // take width first.
    const HiResContentDescriptor descriptor{payload.data.size(), payload.height, payload.width, payload.ext};

    // The link is requested only now because its descriptor needs the byte count, dimensions and
    // extension of the finished payload, which the LUT and watermark steps may change.
    auto link = co_await self->m_transport.requestResendLink(request.contentID, descriptor, bearer, token);
    if (stopped())
        co_return Err{cancelled};
    if (!link)
        co_return Err{link.error()};
    const QUrl resendURL = link.value();
    // The size of the encoded payload, not of the file on disk; the descriptor, the progress
    // record and the confirmation all use the same number.
    const qint64 size = payload.data.size();
    // Stored without its query: the storage signature never reaches the disk.
    self->update(requestID, Status::uploading,
                 QStringLiteral("Mengirim original ") + QString::number(payload.width) + QChar(0x00D7)
                     + QString::number(payload.height) + QStringLiteral("…"),
                 LumoraHiResTransport::objectURLString(resendURL), qint64(0));

    // Sends the very bytes the descriptor was made from. An error here returns before
    // finalizeResend(), so an upload that failed is not confirmed.
    auto uploaded = co_await self->m_transport.uploadOriginal(payload.data, payload.width, payload.height,
                                                             payload.contentType, resendURL, token);
    if (stopped())
        co_return Err{cancelled};
    if (!uploaded)
        co_return Err{uploaded.error()};
    self->update(requestID, Status::verifying, QStringLiteral("S3 200 OK — mengonfirmasi Hi-Res ke Lumora…"), std::nullopt, size);

    // The storage accepting the bytes is not enough; this call tells Lumora about them, with the
    // same size and dimensions as before.
    auto confirmed = co_await self->m_transport.finalizeResend(request.contentID, resendURL, size, payload.width,
                                                               payload.height, bearer, token);
    if (stopped())
        co_return Err{cancelled};
    if (!confirmed)
        co_return Err{confirmed.error()};
    // Only Lumora's confirmation moves the request on; verification alone completes it.
    self->update(requestID, Status::verifying, QStringLiteral("Konfirmasi resend OK — menunggu Lumora memproses Hi-Res…"),
                 std::nullopt, size);
    self->setStatusMessage(QStringLiteral("Hi-Res dikirim • menunggu Lumora • ") + fileName);
    // Comes after the status was set to verifying, because the verification task ends at once on
    // any other status.
    self->scheduleVerification(requestID);
    co_return Result<void, HiResUploadError>();
}

// ---- verification

void HiResMonitorStore::scheduleVerification(const QString &requestID)
{
    // Verification has its own table, so it can start while the send task of the same request is
    // still listed in the other one.
    startRequestTask(m_verificationTasks, requestID, &HiResMonitorStore::verificationTaskBody);
}

// Repeats cycles of checks, with a pause between them, until Lumora is done. It ends early when
// the token is cancelled, the login is gone, or the request was removed or left the verifying
// status.
QCoro::Task<> HiResMonitorStore::verificationTaskBody(QPointer<HiResMonitorStore> self, QString requestID, CancellationToken token)
{
    if (!self)
        co_return;
    while (self && !token.isCancelled()) {
        // Looked up anew in each round, as the list may have changed during the pause.
        const int index = self->indexOf(requestID);
        if (index < 0 || self->m_requests[index].status != Status::verifying)
            break;
        // Also read in each round, so a token renewed during a long wait is picked up.
        const std::optional<QString> accessToken = self->accessToken();
        if (!accessToken)
            break;
        const QString contentID = self->m_requests[index].contentID;
        const QString bearer = *accessToken;
        auto ready = co_await self->verifyUntilReady(contentID, bearer, requestID, token);
        if (!self || token.isCancelled())
            break;
        // Three outcomes are told apart: true completes the request, false means not yet, and an
        // error only changes the message. The last two lead to the pause and another round, since
        // the upload itself has already succeeded.
        if (ready && ready.value()) {
            self->update(requestID, Status::completed, QStringLiteral("Hi-Res terkonfirmasi oleh Lumora dan siap untuk User."));
            self->setStatusMessage(QStringLiteral("Hi-Res terkonfirmasi oleh Lumora"));
            break;
        }
        if (!ready)
            self->update(requestID, Status::verifying,
                         QStringLiteral("Hi-Res sudah dikirim; verifikasi Lumora tertunda: ") + ready.error().errorDescription());
        const qint64 interval = self->m_pollingIntervalSeconds;
        // The polling interval with a floor of 30 seconds: 10 becomes 30, 30 stays 30, and 120
        // stays 120.
        const std::chrono::seconds pause(interval >= 31 ? interval : 30);
        co_await Clock::current().sleep(pause, token);
    }
    if (!self)
        co_return;
    // The entry goes a moment after the task ends.
    QTimer::singleShot(0, self, [self, requestID, token] {
        if (self)
            self->forgetRequestTask(self->m_verificationTasks, requestID, token);
    });
}

// Runs one cycle of checks against the discovery listing. True means Lumora no longer asks for the
// photo; false means still waiting, cancelled, or the store is gone; an error means the listing
// could not be read.
QCoro::Task<Result<bool, HiResUploadError>> HiResMonitorStore::verifyUntilReady(QString contentID, QString accessToken,
                                                                                 QString requestID, CancellationToken cancel)
{
    QPointer<HiResMonitorStore> self(this);
    if (cancel.isCancelled())
        co_return false;
    // The loop has no condition of its own; it ends at the last check of the cycle or at one of
    // the returns.
    for (int check = 1;; ++check) {
        auto listed = co_await m_discovery.discover(accessToken, cancel);
        if (!self)
            co_return false;
        // A single failed listing ends the cycle; the calling task decides when to try again.
        if (!listed)
            co_return Err{listed.error()};
        const auto item = std::find_if(listed->cbegin(), listed->cend(),
                                       [&contentID](const HiResDiscoveryItem &i) { return i.contentID == contentID; });
        // The listing contains the photos still asked for, so a missing entry counts as processed.
        if (item == listed->cend()) {
            TrovaraLogger::shared().log(QStringLiteral("[HiRes] Verify content_id=") + contentID
                                        + QStringLiteral(" sudah tidak ada di filter=resend"));
            co_return true;
        }
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Verify content_id=") + contentID + QStringLiteral(" purchase_status=")
                                    + item->purchaseStatus.value_or(QStringLiteral("nil")));
        // An entry may remain listed with another status or none at all; only "resend", in
        // whatever letter case, means the photo is still wanted.
        if (!item->purchaseStatus || item->purchaseStatus->toLower() != QLatin1String("resend"))
            co_return true;
        update(requestID, Status::verifying,
               QStringLiteral("Menunggu Lumora memproses Hi-Res… (cek ") + QString::number(check) + QLatin1Char('/')
                   + QString::number(verificationChecksPerCycle) + QLatin1Char(')'));
        // No pause follows the last check: a cycle of N checks has N - 1 pauses of three seconds.
        if (check < verificationChecksPerCycle) {
            co_await Clock::current().sleep(3s, cancel);
            if (!self)
                co_return false;
        }
        // Tested after the pause, so a cancellation during the wait ends the cycle without another
        // listing request.
        if (check == verificationChecksPerCycle || cancel.isCancelled())
            co_return false;
    }
}

// ---- retries and confirmed sends

void HiResMonitorStore::sendMatchedRequest(const QString &requestID)
{
    // The first set covers a send that is scheduled but has not begun, the second one that runs
    // through send() without a table entry.
    if (m_sendTasks.contains(requestID) || m_activeSendIDs.contains(requestID))
        return;
    const int index = indexOf(requestID);
    if (index < 0 || !HiResRequest::isSendable(m_requests[index].status))
        return;
    // Without an original only the message changes; the status stays, so the request can still be
    // matched or picked for later.
    if (!matchingPath(m_requests[index])) {
        m_requests[index].message = QStringLiteral("Original belum ditemukan. Pilih folder original atau pilih file secara manual.");
        saveRequests();
        return;
    }
    // The default case records no approval, so the pipeline runs its checks on the original.
    QString message = QStringLiteral("Memvalidasi kecocokan otomatis sebelum pengiriman…");
    if (m_requests[index].requiresManualSend) {
        // The approval must be on record before the send is scheduled; without it sendPipeline()
        // would put the request back to waiting.
        m_manuallyApprovedSendIDs.insert(requestID);
        message = QStringLiteral("File pilihan manual dikirim sesuai konfirmasi pengguna…");
    } else if (HiResMatchChecks::isHeldByMatchCheck(m_requests[index])) {
        // A held original waits for exactly this press: checking it again would only hold it again.
        m_manuallyApprovedSendIDs.insert(requestID);
        message = QStringLiteral("Original dikirim sesuai konfirmasi pengguna…");
    }
    // Last, because this overwrites the status and message of the request, while the hold test
    // above needs them as the pipeline left them.
    update(requestID, Status::preparing, message);
    scheduleSend(requestID);
}

// Sends again without recording an approval, so the match checks apply once more. A hand-picked
// original gets only a reminder, since it needs the press handled by sendMatchedRequest().
void HiResMonitorStore::retry(const QString &requestID)
{
    const int index = indexOf(requestID);
    if (index < 0 || !HiResRequest::isSendable(m_requests[index].status))
        return;
    if (m_requests[index].requiresManualSend) {
        m_requests[index].message = QStringLiteral("Original cocok — tekan Kirim untuk mengirim permintaan ini.");
        saveRequests();
        return;
    }
    update(requestID, Status::preparing, QStringLiteral("Menyiapkan retry Hi-Res…"));
    scheduleSend(requestID);
}

// Matches against a freshly scanned folder but starts no send, because the callers choose for
// themselves which requests to send. With no folder chosen it returns at once and leaves the
// matches as they are.
QCoro::Task<> HiResMonitorStore::rematchWithFreshFolderIndex()
{
    if (!m_originalFolderURL)
        co_return;
    QPointer<HiResMonitorStore> self(this);
    co_await rebuildOriginalFolderIndex(true);
    if (self)
        refreshMatchedOriginals(false);
}

// Marks the whole batch and saves it before the first send is scheduled, so that the batch message
// does not overwrite what a pipeline writes later.
void HiResMonitorStore::sendAll(const QStringList &ids, const QString &requestMessage, const QString &status)
{
    for (const QString &id : ids)
        update(id, Status::preparing, requestMessage);
    saveRequests();
    setStatusMessage(status);
    for (const QString &id : ids)
        scheduleSend(id);
}

// Covers waiting and retry only. Failed requests belong to retryAllFailedMatched(), and
// hand-picked ones need their own press.
void HiResMonitorStore::retryAllPending()
{
    QStringList ids;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if ((request.status == Status::waiting || request.status == Status::retry) && !request.requiresManualSend)
            ids.append(request.id);
    }
    if (ids.isEmpty()) {
        setStatusMessage(QStringLiteral("Tidak ada pengiriman Hi-Res yang pending/retry"));
        return;
    }
    sendAll(ids, QStringLiteral("Menyiapkan Retry Semua…"),
            QStringLiteral("Retry ") + QString::number(ids.size()) + QStringLiteral(" pengiriman Hi-Res…"));
}

// Rescans the folder, then sends the requests that have a local original and tells the user how
// many have none.
QCoro::Task<> HiResMonitorStore::retryAllUnsentMatched()
{
    QPointer<HiResMonitorStore> self(this);
    // Ids are kept rather than references or positions, because the list may change while the scan
    // is awaited.
    QStringList candidates;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (HiResRequest::isSendable(request.status) && !request.requiresManualSend && !m_activeSendIDs.contains(request.id))
            candidates.append(request.id);
    }
    if (candidates.isEmpty()) {
        setStatusMessage(QStringLiteral("Tidak ada permintaan Hi-Res yang belum terkirim."));
        co_return;
    }
    co_await rematchWithFreshFolderIndex();
    if (!self)
        co_return;
    QList<std::pair<QString, QString>> ready;
    int withoutOriginal = 0;
    for (const QString &id : std::as_const(candidates)) {
        const int index = indexOf(id);
        // The conditions are tested again after the wait: a request may have been removed, sent,
        // or started by another path in the meantime.
        if (index < 0 || !HiResRequest::isSendable(m_requests[index].status) || m_activeSendIDs.contains(id))
            continue;
        const std::optional<QString> path = matchingPath(m_requests[index]);
        if (path && fileExists(*path)) {
            ready.append({id, *path});
        } else {
            ++withoutOriginal;
            m_requests[index].message = QStringLiteral("Belum terkirim — original belum ditemukan. Pilih folder original yang "
                                                       "sesuai atau pilih original secara manual.");
        }
    }
    // The new messages were written straight into the requests, so they are saved before leaving.
    if (ready.isEmpty()) {
        saveRequests();
        setStatusMessage(QStringLiteral("Retry All: ada ") + QString::number(withoutOriginal)
                         + QStringLiteral(" permintaan belum terkirim, tetapi belum ada original yang cocok. Pilih folder atau "
                                          "original terlebih dahulu."));
        co_return;
    }
    for (const auto &[id, path] : std::as_const(ready)) {
        // The position is valid because no wait lies between the loop that found the id and this
        // one.
        HiResRequest &request = m_requests[indexOf(id)];
        request.localFilePath = path;
        request.requiresManualSend = false;
        // Set before scheduling, so the list shows the whole batch as under way although the tasks
        // begin on a later turn.
        request.status = Status::preparing;
        request.message = QStringLiteral("Menyiapkan Retry All Hi-Res…");
    }
    // The statuses were set without update(), so the overall sending state is worked out here.
    recomputeIsSending();
    saveRequests();
    if (withoutOriginal > 0)
        setStatusMessage(QStringLiteral("Retry All: mengirim ") + QString::number(ready.size()) + QStringLiteral(" file; ")
                         + QString::number(withoutOriginal) + QStringLiteral(" belum punya original yang cocok."));
    else
        setStatusMessage(QStringLiteral("Retry All: mengirim ") + QString::number(ready.size())
                         + QStringLiteral(" permintaan Hi-Res…"));
    for (const auto &[id, path] : std::as_const(ready))
        scheduleSend(id);
}

QCoro::Task<> HiResMonitorStore::retryAllFailedMatched()
{
    QPointer<HiResMonitorStore> self(this);
    // Tested before the scan, so an idle press costs no folder scan.
    if (failedCount() == 0) {
        setStatusMessage(QStringLiteral("Tidak ada permintaan Hi-Res gagal untuk diulang"));
        co_return;
    }
    co_await rematchWithFreshFolderIndex();
    if (!self)
        co_return;
    // Collected after the rescan, so matchingPath() works with the new index and the statuses are
    // the current ones.
    QStringList ids;
    for (const HiResRequest &request : std::as_const(m_requests)) {
        if (request.status == Status::failed && !request.requiresManualSend && !m_activeSendIDs.contains(request.id)
            && matchingPath(request))
            ids.append(request.id);
    }
    if (ids.isEmpty()) {
        setStatusMessage(QStringLiteral("Retry All siap, tetapi belum ada original yang cocok. Pilih folder yang berisi file "
                                        "original sesuai nama permintaan."));
        co_return;
    }
    sendAll(ids, QStringLiteral("Menyiapkan kirim ulang Hi-Res…"),
            QStringLiteral("Kirim ulang semua: ") + QString::number(ids.size()) + QStringLiteral(" file gagal…"));
}

// Creates a request from a bare content id and sends it through the normal pipeline. A blank id is
// ignored, and so is a call made while something is being sent.
void HiResMonitorStore::sendContentIDForTest(const QString &contentID)
{
    const QString trimmed = json::trimmed(contentID);
    if (trimmed.isEmpty() || m_isSending)
        return;
    HiResRequest request = HiResRequest::make(trimmed);
    request.remotePhotoID = trimmed;
    request.message = QStringLiteral("Tes Hi-Res manual");
    // The active LUT is fixed in the request now; changing the active one before the send runs has
    // no effect on it.
    if (m_applyLUTToHiRes)
        request.hiResLUTID = m_env.luts->activeLUTID();
    // It has to be in the list before scheduleSend(), which ignores ids it cannot find.
    m_requests.prepend(request);
    saveRequests();
    scheduleSend(request.id);
}

} // namespace trovara
