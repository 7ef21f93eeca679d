// The video branch of LumoraUploadService: preparation, fee, then the video upload flow.
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/lumora_upload_service_internal.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/registered_creation_search.h"
#include "core/lumora/stored_zip.h"
#include "core/lumora/video_creation_waits.h"
#include "core/lumora/video_link_request.h"
#include "core/lumora/video_member_identity.h"
#include "core/lumora/video_preparation.h"
#include "core/lumora/video_upload_log.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace trovara {

namespace {

using S = VideoUploadLog;
using upload_service_detail::leftUnsettled;
using upload_service_detail::nothingMade;
using upload_service_detail::notify;
using upload_service_detail::refusalReason;
using upload_service_detail::report;
using upload_service_detail::sentences;

// Takes one video from a local file to a registered creation: it is prepared and priced, packed as
// a ZIP, put into storage through a requested link, then registered with Lumora. The registration
// is the turning point. Before it, a failure or cancellation ends the upload with an error; once
// it is accepted or recovered, later waits only enrich the result. A registration whose outcome is
// unknown is announced through the registration handler, so that it is searched for before it is
// repeated. The prepared file, the link and the record of what was sent are carried through these
// steps as locals of one coroutine.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// What the pool job hands back. Without bytes the packing failed, and md5 is then empty as well.
struct Archive
{
    std::optional<QByteArray> bytes;
    QString md5;
};

} // namespace

// Does the work that depends on the caller's arguments, then passes plain values to
// uploadVideoCreation. Preparation comes first, so a file that cannot be prepared fails before a
// price is asked for.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadResult>> LumoraUploadService::uploadVideo(
    LumoraUploadService self, LumoraUploadArguments arguments, UploadProgressHandler onProgress,
    CancellationToken cancel)
{
    auto prepared = co_await VideoPreparation::prepareVideo(arguments.fileURL.toLocalFile(), arguments.autoRotateVideo,
                                                           arguments.videoMaxDimension, cancel);
    if (!prepared.ok())
        co_return Err{prepared.error()};
    report(onProgress, 0.05, QStringLiteral("Menyiapkan video"));

    const auto price = co_await checkedPrice(self, arguments, onProgress, cancel);
    if (!price.ok())
        co_return Err{price.error()};
    const QDateTime date = co_await registrationDate(arguments);

    // The service and the prepared video are moved because this is their last use here; moving the
    // video avoids holding its bytes in two places.
    co_return co_await uploadVideoCreation(
        std::move(self), std::move(prepared).value(), arguments.tree, price->sellingPrice, arguments.description,
        arguments.accessToken, price->currencyID, arguments.expectedMemberID, date, arguments.isKnownCreation,
        arguments.otherRegistrations, arguments.beforeRegistration, arguments.onRegistration, std::move(onProgress), std::move(cancel));
}

// Runs the upload in a fixed order, since each step needs the one before: the link needs the ZIP's
// size and MD5, the registration needs the link's address and signature. Progress here runs from
// 0.15 for the packed ZIP over 0.25 to 0.75 for storage to 1.0 at the end. Parameters are taken by
// value so that they live in the coroutine for all its suspensions.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadResult>> LumoraUploadService::uploadVideoCreation(
    LumoraUploadService self, PreparedMedia prepared, Canopy tree, qint64 basePrice, QString description,
    QString accessToken, QString currencyID, std::optional<QString> expectedMemberID, QDateTime originalDate,
    std::function<bool(const QString &)> isKnownCreation, OtherRegistrations otherRegistrations,
    RegistrationGate beforeRegistration, RegistrationEventHandler onRegistration, UploadProgressHandler onProgress,
    CancellationToken cancel)
{
    // Both the link request and the registration carry the location, so a tree without one is
    // turned away before any work.
    if (!tree.locationJSON)
        co_return Err{LumoraUploadError::missingLocation()};
    const QString locationJSON = *tree.locationJSON;

    const VideoUploadLog videoLog;
    videoLog(QStringLiteral("========== START =========="));
    videoLog(QStringLiteral("file=") + prepared.fileName + QStringLiteral(" extension=") + prepared.extension
             + QStringLiteral(" preparedBytes=") + QString::number(prepared.data.size()) + QStringLiteral(" dimensions=")
             + QString::number(prepared.width) + QLatin1Char('x') + QString::number(prepared.height)
             + QStringLiteral(" durationMs=") + QString::number(prepared.durationMilliseconds));
    videoLog(QStringLiteral("treeID=") + tree.id + QStringLiteral(" currencyID=") + currencyID + QStringLiteral(" basePrice=")
             + QString::number(basePrice));
    videoLog(QStringLiteral("flow=ZIP -> /gs/v3/creations/videos/link -> S3 PUT -> /gs/v2/creations/videos -> "
                            "/gs/v4/creations/details -> /gs/v5/creations"));

    // ---- identity
    const auto fetched = co_await VideoMemberIdentity::fetchVideoAuthIdentity(self, accessToken, cancel);
    // A failed identity lookup does not stop the upload; the member the caller expects is used
    // instead.
    const std::optional<VideoAuthIdentity> identity = fetched.ok() ? std::optional(*fetched) : std::nullopt;
    const std::optional<QString> memberID = identity ? identity->memberID : std::nullopt;
    // The member behind the access token wins over the one the session remembers. The 504 recovery
    // and the wait for processing both receive this value.
    const std::optional<QString> expected = memberID ? memberID : expectedMemberID;
    videoLog(QStringLiteral("VIDEO AUTH expectedMemberID=") + S::orNil(expectedMemberID) + QStringLiteral(" selfMemberID=")
             + S::orNil(memberID) + QStringLiteral(" creatorID=") + S::orNil(identity ? identity->creatorID : std::nullopt)
             + QStringLiteral(" tokenSub=") + S::orNil(identity ? identity->tokenSubject : std::nullopt));
    if (expectedMemberID && memberID && *expectedMemberID != *memberID) {
        videoLog(QStringLiteral("VIDEO AUTH WARNING localSessionMemberID differs from /member/v1/gs/auth/self; using token identity=")
                 + *memberID);
        // Stops the upload only when both IDs are known, not empty and different: session "17"
        // with token "42" ends here, before anything is stored or registered under another member.
        // If the lookup gave no ID, there is nothing to compare and the upload goes on.
        if (!expectedMemberID->isEmpty() && !memberID->isEmpty()) {
            videoLog(QStringLiteral("VIDEO AUTH MISMATCH expectedMemberID=") + *expectedMemberID
                     + QStringLiteral(" selfMemberID=") + *memberID + QStringLiteral(" -> ABORT BEFORE REGISTER"));
            co_return Err{LumoraUploadError::videoIdentityMismatch(*expectedMemberID, *memberID)};
        }
    }

    // ---- archive
    // Callables are locals, not temporaries of a co_await expression (GCC 12 destroys those twice).
    auto pack = [data = prepared.data, name = prepared.fileName] {
        Archive out;
        out.bytes = StoredZip::makeSingleFileZip(data, name);
        if (out.bytes)
            out.md5 = trovaraFastHex(QCryptographicHash::hash(*out.bytes, QCryptographicHash::Md5));
        return out;
    };
    // Packing and hashing go through the whole video, so they run on the pool. The job captured
    // its own copies and reads nothing from this coroutine.
    const Archive archive = co_await onPool(std::move(pack));
    if (!archive.bytes)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Video terlalu besar untuk dikemas sebagai ZIP (batas 4 GB)."))};
    // A reference into archive, which lives until the coroutine ends. From here on, size and MD5
    // mean those of the ZIP, not of the video inside it.
    const QByteArray &zip = *archive.bytes;
    videoLog(QStringLiteral("ZIP ready zipBytes=") + QString::number(zip.size()) + QStringLiteral(" zipMD5=") + archive.md5
             + QStringLiteral(" preparedMD5=") + prepared.signature);
    report(onProgress, 0.15, QStringLiteral("Menyiapkan video Lumora"));

    // ---- video link
    VideoLinkInput linkInput;
    // The ZIP's checksum and the prepared video's signature are two different hashes and must not
    // be swapped: one covers the archive, the other the file packed into it.
    linkInput.zipBytes = zip.size();
    linkInput.zipMD5 = archive.md5;
    linkInput.width = prepared.width;
    linkInput.height = prepared.height;
    linkInput.durationMilliseconds = prepared.durationMilliseconds;
    linkInput.preparedSignature = prepared.signature;
    linkInput.locationJSON = locationJSON;
    linkInput.accessToken = accessToken;
    const auto link = co_await VideoLinkRequest::requestVideoLink(self, linkInput, videoLog, onProgress, cancel);
    if (!link.ok())
        co_return Err{link.error()};

    // ---- storage
    const QString zipType = QStringLiteral("application/zip");
    const auto transferStart = Clock::current().monotonic();
    std::function<void(double)> storageProgress = [onProgress](double fraction) {
        // Maps the storage fraction onto the middle half of the bar: 0.4 gives 0.25 + 0.5 * 0.4 =
        // 0.45, and 1 gives 0.75. A retry in putFlow starts from 0 and so takes the bar back to
        // 0.25.
        const double f = std::max(fraction, 0.0);
        report(onProgress, f >= 1.0 ? 0.75 : 0.25 + 0.5 * f, QStringLiteral("Mengunggah video"));
    };
    const auto stored = co_await self.putBinary(zip, link->url, prepared.width, prepared.height, zipType,
                                                std::move(storageProgress), cancel);
    // Nothing has been registered yet, so this failure is returned without a registration event.
    if (!stored.ok()) {
        videoLog(QStringLiteral("S3 ZIP PUT FAILED elapsed=") + S::seconds(S::secondsSince(transferStart))
                 + QStringLiteral("s error=") + stored.error().errorDescription());
        co_return Err{stored.error()};
    }
    // Read before the registration and the waits, so it covers the transfer alone, with any
    // retries and the pauses between them.
    const double storageDuration = S::secondsSince(transferStart);
    videoLog(QStringLiteral("S3 ZIP PUT SUCCESS bytes=") + QString::number(zip.size()) + QStringLiteral(" elapsed=")
             + S::seconds(storageDuration) + QStringLiteral("s"));
    videoLog(QStringLiteral("S3 upload completed; proceeding to POST /gs/v2/creations/videos"));

    // ---- registration
    const QDateTime utc = originalDate.toUTC();
    // Sent as a string that holds JSON, not as a nested object, hence the separate serialisation.
    const QByteArray exif = json::compact(QJsonObject{{QStringLiteral("duration"), prepared.durationMilliseconds}});
    // Ties the stored ZIP to the creation: content and signature come from the link that was just
    // used, and size is the archive's. Both time fields come from the same UTC value; 1500 ms
    // after the epoch gives unix_original_at 1, while original_at keeps the milliseconds.
    const QJsonObject registration{
        {QStringLiteral("content"), link->url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("currency_id"), currencyID},
        {QStringLiteral("description"), description},
        {QStringLiteral("exif"), QString::fromUtf8(exif)},
        {QStringLiteral("height"), prepared.height},
        {QStringLiteral("is_parent"), true},
        {QStringLiteral("location"), locationJSON},
        {QStringLiteral("nickname"), QString()},
        {QStringLiteral("original_at"), utc.toString(Qt::ISODateWithMs)},
        {QStringLiteral("price"), basePrice},
        {QStringLiteral("resend"), true},
        {QStringLiteral("signature"), link->signature},
        {QStringLiteral("size"), qint64(zip.size())},
        {QStringLiteral("tag_ids"), QJsonArray{tree.id}},
        {QStringLiteral("title"), prepared.fileName},
        {QStringLiteral("unix_original_at"), utc.toMSecsSinceEpoch() / 1000},
        {QStringLiteral("width"), prepared.width},
    };
    report(onProgress, 0.80, QStringLiteral("Mendaftarkan video Lumora"));
    // What the list holds before the registration leaves is what a search after a lost reply must
    // not take for its creation: camera names repeat, and an account may be shared.
    QCoro::Task<ListingBeforeRegistration> listing =
        VideoCreationWaits::listBeforeRegistering(self, prepared.fileName, accessToken, cancel);
    const ListingBeforeRegistration before = co_await std::move(listing);
    const QByteArray body = json::compact(registration);
    videoLog(QStringLiteral("VIDEO REGISTER request endpoint=POST ") + APIConfig::videoCreationsPath
             + QStringLiteral(" payloadBytes=") + QString::number(body.size()));
    videoLog(QStringLiteral("VIDEO REGISTER payload=") + S::utf8OrMarker(body));
    // Listing the creations can take a while, so cancellation is checked once more while nothing
    // has been sent.
    if (cancel.isCancelled())
        co_return Err{LumoraUploadError::cancelled()};
    // Keeps what a later search needs to recognise this creation, including what was already
    // listed before it was sent.
    const SentRegistration toSend{QJMediaKind::video, prepared.fileName, zip.size(), QString(), {}, before.listed};
    const HeaderList browserHeaders = VideoMemberIdentity::videoBrowserHeaders(locationJSON);
    const auto registerStart = Clock::current().monotonic();
    // Sent once it has left, and not cancelled then: a repeated registration could create the
    // video twice, and only its reply tells whether it did.
    QCoro::Task<RegistrationReply> sending =
        sendRegistration(self, appendPath(self.m_baseURL, APIConfig::videoCreationsPath), body, accessToken,
                         browserHeaders, toSend, before.clock ? before.clock : link->lumoraClock,
                         std::move(beforeRegistration), onRegistration, cancel);
    // The clock handed over is the one read with the listing, when there is one, because it is
    // more recent than the link's. The registration handler was copied rather than moved, as the
    // branches below still notify through it.
    const RegistrationReply registered = co_await std::move(sending);
    // The record that came back with the reply is used from here on, not toSend, so that events
    // and the recovery speak of the same registration.
    const SentRegistration &sent = registered.sent;
    const auto &reply = registered.reply;
    // Taken out first so that a cancellation is not logged as a network error.
    if (!reply.ok() && reply.error().kind == LumoraUploadError::Kind::cancelled)
        co_return Err{reply.error()};
    if (!reply.ok()) {
        videoLog(QStringLiteral("VIDEO REGISTER network/error elapsed=") + S::seconds(S::secondsSince(registerStart))
                 + QStringLiteral("s error=") + reply.error().errorDescription());
        // Splits lost calls in two. If nothing was sent or the session was rejected, no creation
        // can exist and the plain error allows a simple retry. Otherwise, as when the connection
        // breaks after the body has left, the creation may exist and the registration is marked
        // unsettled.
        if (nothingMade(reply.error()))
            co_return Err{reply.error()};
        co_return Err{leftUnsettled(onRegistration, sent, reply.error())};
    }
    videoLog(QStringLiteral("VIDEO REGISTER response HTTP=") + QString::number(reply->status) + QStringLiteral(" elapsed=")
             + S::seconds(S::secondsSince(registerStart)) + QStringLiteral("s bytes=") + QString::number(reply->body.size())
             + QStringLiteral(" body=") + S::utf8OrMarker(reply->body));

    // Built only when needed: by a 504 that stays unresolved and by the other refusals.
    const auto rejection = [&reply] {
        return LumoraUploadError::http(
            reply->status, QStringLiteral("POST /gs/v2/creations/videos: ") + refusalReason(reply->status, reply->body));
    };
    // Filled either by the recovery or from the reply. They may all stay empty after a success
    // whose body cannot be read, and the code below copes with that.
    std::optional<QString> contentID;
    std::optional<QString> creationID;
    std::optional<QString> fileID;
    bool recovered = false;
    // A gateway timeout says nothing about whether the creation was made, so the creations are
    // searched instead of repeating the POST, which could make a second one.
    if (reply->status == 504) {
        videoLog(QStringLiteral("VIDEO REGISTER HTTP 504 gateway timeout; attempting safe recovery via /gs/v5/creations "
                                "without repeating POST"));
        // A creation the recovery may adopt is new to our records, and new to the list as it stood
        // before the registration left.
        const RecoveryGuard guard =
            RecoveryGuard::forRegistration(sent, std::move(isKnownCreation), std::move(otherRegistrations));
        QCoro::Task<VideoRecovery> recovering = VideoCreationWaits::recoverTimedOutVideoRegistration(
            self, sent, expected, accessToken, guard, cancel);
        const VideoRecovery recovery = co_await std::move(recovering);
        const auto &found = recovery.found;
        // The search ends in one of three ways: a creation is found, the listed ones cannot be
        // told apart, or none matches. A cancelled search is treated as the last, because its
        // doubt may only come from having stopped early.
        if (!found && recovery.cannotTell && !cancel.isCancelled()) {
            videoLog(QStringLiteral("VIDEO REGISTER 504 RECOVERY cannot tell a listed creation of this title from an "
                                    "older one"));
            // Neither taken nor registered again: the photographer looks at the Canopy and decides.
            notify(onRegistration, RegistrationEvent::unsettled, sent);
            notify(onRegistration, RegistrationEvent::undecided, sent);
            // Put together here rather than by leftUnsettled, since the text must also carry the
            // reason the recovery gives.
            co_return Err{LumoraUploadError::unsettledRegistration(
                sentences({rejection().errorDescription(), recovery.why,
                           QStringLiteral("Video ini mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi.")}))};
        }
        if (!found) {
            videoLog(QStringLiteral("VIDEO REGISTER 504 RECOVERY did not find a matching creation"));
            // It may still show up later: a retry searches again before it registers.
            co_return Err{leftUnsettled(onRegistration, sent, rejection())};
        }
        videoLog(QStringLiteral("VIDEO REGISTER 504 RECOVERY found contentID=") + S::orNil(found->contentID)
                 + QStringLiteral(" creationID=") + S::orNil(found->creationID) + QStringLiteral(" memberID=")
                 + S::orNil(found->memberID));
        contentID = found->contentID;
        creationID = found->creationID;
        fileID = found->fileID;
        // Changes only the wording of the final log line; the result is built the same way as
        // after a normal reply.
        recovered = true;
    } else if (reply->status < 200 || reply->status > 299) {
        // A refusal other than 504 counts as an answer: the error is returned and no unsettled
        // event is sent.
        co_return Err{rejection()};
    } else {
        // An unreadable body is no failure here, since the status already says that the video was
        // registered. The IDs then stay empty and may still come from the waits.
        if (const auto parsed = json::parse(reply->body, true)) {
            contentID = findStringValue({QStringLiteral("content_id"), QStringLiteral("contentId")}, *parsed);
            creationID = findStringValue({QStringLiteral("creation_id"), QStringLiteral("creationId"),
                                          QStringLiteral("item_id"), QStringLiteral("itemId")},
                                         *parsed);
            fileID = findStringValue({QStringLiteral("file_id"), QStringLiteral("fileId")}, *parsed);
        }
        videoLog(QStringLiteral("VIDEO REGISTER success contentID=") + S::orNil(contentID) + QStringLiteral(" creationID=")
                 + S::orNil(creationID) + QStringLiteral(" fileID=") + S::orNil(fileID)
                 + QStringLiteral(" expectedActiveMember=") + S::orNil(expected));
    }

    // ---- waits: the video is registered; from here on nothing fails the upload.
    report(onProgress, 0.83, QStringLiteral("Menunggu pemrosesan video Lumora"));
    std::optional<VideoDetails> details;
    // A cancellation after the registration only skips the waits. The upload still returns a
    // result, because the creation exists and an error would invite a second registration.
    if (!cancel.isCancelled()) {
        const auto processed = co_await VideoCreationWaits::waitForVideoProcessing(self, contentID, accessToken, expected, cancel);
        if (processed.ok())
            details = *processed;
    }
    report(onProgress, 0.92, QStringLiteral("Mengambil preview video Lumora"));
    std::optional<IndexedVideo> indexed;
    // Runs even when the first wait brought nothing, as the list can supply IDs and addresses on
    // its own. Cancellation is tested again because it may have come during that wait.
    if (!cancel.isCancelled()) {
        const auto listed = co_await VideoCreationWaits::waitForVideoCreation(self, prepared.fileName, contentID, accessToken, cancel);
        if (listed.ok())
            indexed = *listed;
    }

    // Picks the first value that is present: nothing, "b", "c" gives "b". An empty string counts
    // as present.
    const auto firstOf = [](std::initializer_list<std::optional<QString>> values) -> std::optional<QString> {
        for (const auto &value : values) {
            if (value)
                return value;
        }
        return std::nullopt;
    };
    const IndexedVideo index = indexed.value_or(IndexedVideo{});
    const VideoDetails detail = details.value_or(VideoDetails{});
    LumoraUploadResult result;
    // Prefers the processed details, then the list, then the registration reply. If none names the
    // content, a random UUID fills in, so the result has an ID, though one that Lumora does not
    // know.
    result.photoID = firstOf({detail.contentID, index.contentID, contentID}).value_or(json::uuidText(QUuid::createUuid()));
    // Without a value from the list or the reply this stays empty; unlike photoID, it gets no
    // made-up value.
    result.creationID = firstOf({index.creationID, creationID});
    result.fileID = firstOf({index.fileID, fileID});
    result.thumbnailURL = firstOf({detail.thumbnailURL, index.thumbnailURL});
    result.videoURL = firstOf({detail.videoURL, index.videoURL});
    // Ends with the storage address, so this field has a value even when neither a thumbnail nor a
    // playable address is known yet.
    result.remoteURL = firstOf({result.thumbnailURL, result.videoURL, link->url.toString(QUrl::FullyEncoded)});
    result.uploadedBytes = zip.size();
    // Kept at 1 ms or more, so that a rate worked out from it never divides by zero.
    result.storageTransferDuration = std::max(storageDuration, 0.001);

    // Either sign is enough: the flag being true, or the status reading "processed" in any letter
    // case. A status of "Processed" without a flag is logged as PROCESSED. Only the log uses this;
    // an upload still in processing succeeds all the same.
    const bool processedStatus = (details && details->isRobofindDone.value_or(false))
                                 || (details && details->robofindStatus.value_or(QString()).toLower() == QLatin1String("processed"));
    const QString robofind = details ? details->robofindStatus.value_or(QStringLiteral("unknown")) : QStringLiteral("unknown");
    // Keeps three answers apart, so that a missing flag is not logged as false.
    const QString done = details && details->isRobofindDone ? boolText(*details->isRobofindDone) : QStringLiteral("unknown");
    QString final = (recovered ? QStringLiteral("VIDEO FINAL (504 RECOVERY) contentID=") : QStringLiteral("VIDEO FINAL contentID="))
                    + result.photoID + QStringLiteral(" robofind=") + robofind + QStringLiteral(" done=") + done
                    + QStringLiteral(" thumbnail=") + boolText(result.thumbnailURL.has_value()) + QStringLiteral(" hls=")
                    + boolText(result.videoURL.has_value());
    if (!recovered)
        final += QStringLiteral(" thumbnailURL=") + S::orNil(result.thumbnailURL) + QStringLiteral(" videoURL=")
                 + S::orNil(result.videoURL);
    videoLog(final);
    videoLog(QStringLiteral("========== UPLOAD REGISTERED status=")
             + (processedStatus ? QStringLiteral("PROCESSED") : QStringLiteral("PROCESSING")) + QStringLiteral(" total=")
             + S::seconds(videoLog.elapsed()) + QStringLiteral("s uploadedBytes=") + QString::number(zip.size())
             + QStringLiteral(" =========="));
    // Reached only with a registered video, so 1.0 is never reported for an upload that failed.
    report(onProgress, 1.0, QStringLiteral("Selesai"));
    co_return result;
}

} // namespace trovara
