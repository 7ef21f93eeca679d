/*
 * Polls Lumora's creation list and creation details around a video's registration: one listing
 * read before it leaves, a search after its reply was lost, and waits for the links and the
 * processed state. Each reply passes through the recursive JSON helpers below and comes out as a
 * record whose absent fields mean "not stated". What a registration carries about Lumora's clock
 * becomes the time bounds of a `RecoveryGuard`, which the recovery hands to
 * `RegisteredCreationSearch::walk` with the registration. The waits are coroutines that take their
 * arguments by value, so the data stays alive while they are suspended. A pause that returns false
 * is treated as cancellation throughout.
 */
#include "core/lumora/video_creation_waits.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/lumora/registered_creation_search.h"
#include "core/lumora/video_upload_log.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace trovara {

namespace {

using S = VideoUploadLog;

// Both the snake-case and the camel-case spelling of a field are accepted, so replies in either
// style fill the same record.
const QStringList kContentIDKeys{QStringLiteral("content_id"), QStringLiteral("contentId")};
const QStringList kCreationIDKeys{QStringLiteral("creation_id"), QStringLiteral("creationId"), QStringLiteral("item_id"),
                                  QStringLiteral("itemId")};
const QStringList kFileIDKeys{QStringLiteral("file_id"), QStringLiteral("fileId")};
// A bare `url` counts as a thumbnail, whereas a video link needs a key of its own;
// `collectMatches` relies on that to recognise a video by its link.
const QStringList kThumbnailKeys{QStringLiteral("url"), QStringLiteral("thumbnail_url"), QStringLiteral("thumbnailUrl")};
const QStringList kVideoURLKeys{QStringLiteral("video_url"), QStringLiteral("videoUrl")};

void indexLog(const QString &message)
{
    TrovaraLogger::shared().log(QStringLiteral("[VIDEO INDEX] ") + message);
}

void detailsLog(const QString &message)
{
    TrovaraLogger::shared().log(QStringLiteral("[VIDEO DETAILS] ") + message);
}

// For log lines that should say whether a link is there without printing it.
QString presence(const std::optional<QString> &value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The token is checked as well as the error kind, because a request may end with some other error
// after the token was cancelled, and trying again would then be pointless.
bool isCancellation(const LumoraUploadError &error, const CancellationToken &cancel)
{
    return error.kind == LumoraUploadError::Kind::cancelled || cancel.isCancelled();
}

// Looks at the direct key only, not at nested objects. Anything that is not a string gives an
// empty result, which equals no content type and counts as a missing title.
QString ownLowerString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().toLower() : QString();
}

// Expects both titles in lower case. An empty `wanted` accepts any item; otherwise containment in
// either direction is enough, so "my clip" matches both "my clip (1)" and "clip". The check for an
// empty item title matters in the last case: every string contains the empty one, so an untitled
// item would otherwise match any title.
bool titleMatches(const QString &itemTitle, const QString &wanted)
{
    return wanted.isEmpty() || itemTitle == wanted || (!itemTitle.isEmpty() && itemTitle.contains(wanted))
           || (!itemTitle.isEmpty() && wanted.contains(itemTitle));
}

// Walks the JSON depth first and looks at an object before its members. The first accepted item
// ends the search for all callers up the recursion, because each call returns at once when `found`
// is set. Within a list, the earlier item therefore wins.
void collectMatches(const QJsonValue &value, const QString &wanted, const std::optional<QString> &contentID,
                    std::optional<IndexedVideo> &found)
{
    if (found)
        return;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectMatches(element, wanted, contentID, found);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    // Lists are dropped before any field is looked up, so that an object wrapping a list of
    // creations does not pass off a listed creation's link or identifier as its own.
    const QJsonObject own = VideoCreationWaits::ownFields(object);
    const auto find = [&own](const QStringList &keys) { return LumoraUploadService::findStringValue(keys, own); };
    const auto videoURL = find(kVideoURLKeys);
    // A video link alone makes the item a video, even when its content type is missing or differs.
    const bool isVideo = ownLowerString(object, QStringLiteral("content_type")) == QLatin1String("video") || videoURL;
    if (isVideo) {
        const auto itemContentID = find(kContentIDKeys);
        // With a content identifier given, the title plays no part, and an item without an
        // identifier is refused, since an absent value never equals a present one.
        const bool accepted = contentID ? itemContentID == contentID
                                        : titleMatches(ownLowerString(object, QStringLiteral("title")), wanted);
        if (accepted) {
            found = IndexedVideo{itemContentID, find(kCreationIDKeys), find(kFileIDKeys), find(kThumbnailKeys), videoURL};
            return;
        }
    }
    // Also reached for a video that was refused, so a matching one nested below it can still be
    // found.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        collectMatches(*it, wanted, contentID, found);
}

// An object's own `result` wins over deeper ones: {"data":{"result":{"a":1}}} gives {"a":1}. A
// `result` that is not an object does not end the search, which goes on through the members and
// list elements.
std::optional<QJsonObject> findResultObject(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue result = object.value(QStringLiteral("result"));
        if (result.isObject())
            return result.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = findResultObject(*it))
                return hit;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findResultObject(element))
                return hit;
        }
    }
    return std::nullopt;
}

// Accepts true, false, 1 and 0. Other values, such as 2 or the text "true", count as not stated
// rather than as false, which lets the caller try another key.
std::optional<bool> flagValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    return std::nullopt;
}

} // namespace

RecoveryGuard RecoveryGuard::forRegistration(const SentRegistration &registration,
                                             std::function<bool(const QString &)> isKnownCreation,
                                             OtherRegistrations otherRegistrations)
{
    // The values are given by position, so they must follow the order of the fields in the struct.
    // Both time bounds start absent and stay so when the registration carries no time at all.
    RecoveryGuard guard{std::move(isKnownCreation), std::move(otherRegistrations), std::nullopt, std::nullopt};
    if (registration.lumoraTime) {
        // It left this long after Lumora stated that time, by our clock; the Date rounds down to
        // its second.
        const QDateTime left = registration.lumoraTime->addMSecs(registration.sinceLumoraTimeMs);
        // With a stated time of 10:00:00 and 1500 ms passed since, it left at 10:00:01.500, and
        // the bound is 09:59:59.500.
        guard.notBefore = left.addMSecs(-kStampTolerance.count());
        // The stated time may have lost almost a second to rounding, so the true departure can be
        // that much later; the tolerance comes on top. In the same example the bound is
        // 10:00:04.500. Stamps between the two bounds prove neither order.
        guard.madeAfterItLeft = left.addMSecs(1000 + kStampTolerance.count());
    } else if (registration.listedBefore && registration.listedBefore->at) {
        // Kept before Lumora's time was: the list's own time then; when it left after it is not known.
        guard.notBefore = registration.listedBefore->at->addMSecs(-kStampTolerance.count());
    }
    return guard;
}

bool RecoveryGuard::holdsKnown(const QStringList &ids) const
{
    // Calling an empty `std::function` throws, so a guard without the callback treats no
    // identifier as known.
    if (!isKnownCreation)
        return false;
    return std::any_of(ids.begin(), ids.end(), [this](const QString &id) { return isKnownCreation(id); });
}

// Copies the item and leaves out lists at every depth: {"a":{"b":1,"c":[2]},"d":[3]} becomes
// {"a":{"b":1}}. The item passed in is not changed.
QJsonObject VideoCreationWaits::ownFields(const QJsonObject &item)
{
    QJsonObject out;
    for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
        if (it->isArray())
            continue;
        out.insert(it.key(), it->isObject() ? QJsonValue(ownFields(it->toObject())) : *it);
    }
    return out;
}

// Numbers are turned into text first so that one parser handles both forms. A spelling whose value
// does not parse is passed over, so an unreadable `created_at` does not hide a good `createdAt`.
std::optional<QDateTime> VideoCreationWaits::creationTime(const QJsonObject &item)
{
    for (const QString &key : {QStringLiteral("created_at"), QStringLiteral("createdAt")}) {
        const QJsonValue value = item.value(key);
        const QString text = value.isString() ? value.toString() : value.isDouble() ? json::numberText(value) : QString();
        if (auto date = LumoraUploadService::parseEventDate(text))
            return date;
    }
    return std::nullopt;
}

// The descending sort by creation time is what makes the first match in `findLatestVideo` the
// newest one; another order would silently change which video is picked.
QUrl VideoCreationWaits::creationListURL(const QUrl &baseURL, int page)
{
    return withQuery(appendPath(baseURL, QStringLiteral("/gs/v5/creations")),
                     {{QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("limit"), QString::number(creationListPageSize)},
                      {QStringLiteral("filter"), QStringLiteral("all")},
                      {QStringLiteral("sort_by"), QStringLiteral("created_at")},
                      {QStringLiteral("sort_dir"), QStringLiteral("desc")}});
}

QUrl VideoCreationWaits::creationDetailsURL(const QUrl &baseURL, const QString &contentID)
{
    return withQuery(appendPath(baseURL, QStringLiteral("/gs/v4/creations/details")), {{QStringLiteral("content_id"), contentID}});
}

// Gives none both for a reply that is not JSON and for one without a match. The title is trimmed
// and lowered here because the item titles are lowered before comparison; a title of blanks only
// becomes empty and so accepts any video unless a content identifier is given.
std::optional<IndexedVideo> VideoCreationWaits::findLatestVideo(const QByteArray &reply, const QString &title,
                                                                const std::optional<QString> &contentID)
{
    const auto parsed = json::parse(reply, true);
    if (!parsed)
        return std::nullopt;
    std::optional<IndexedVideo> found;
    collectMatches(*parsed, json::trimmed(title).toLower(), contentID, found);
    return found;
}

std::optional<ListedBefore> VideoCreationWaits::listedBefore(const LumoraUploadService::Reply &page, const QString &title)
{
    const auto items = RegisteredCreationSearch::listedItems(page.body);
    if (!items)
        return std::nullopt;
    ListedBefore listed;
    listed.at = page.date;
    for (const QJsonObject &item : *items) {
        // The newest time listed, where Lumora's clock answered earlier than it says (or not at all).
        if (const auto created = creationTime(item); created && (!listed.at || *created > *listed.at))
            listed.at = created;
        // Only the first identifier is kept for each item, so the size of `sameTitle` counts items
        // rather than identifiers. Items without an identifier are left out.
        if (const QStringList ids = RegisteredCreationSearch::identifiers(item);
            !ids.isEmpty() && RegisteredCreationSearch::isTitled(item, title))
            listed.sameTitle.append(ids.first());
    }
    // A short page alone does not prove the end: a marketplace may page in fewer than asked.
    const auto total = RegisteredCreationSearch::listedTotal(page.body);
    // A stated total of 12 with 12 items means the whole list was seen; a total of 35 with 20
    // items does not. Without a total, only an empty page counts as whole.
    listed.whole = items->isEmpty() || (total && *total <= items->size());
    return listed;
}

// None means that the reply had no readable `result` object. A result that merely lacks fields
// still gives a record, with those fields absent.
std::optional<VideoDetails> VideoCreationWaits::parseVideoDetails(const QByteArray &reply)
{
    const auto parsed = json::parse(reply, true);
    if (!parsed)
        return std::nullopt;
    const auto result = findResultObject(*parsed);
    if (!result)
        return std::nullopt;
    const auto find = [&result](const QStringList &keys) { return LumoraUploadService::findStringValue(keys, *result); };
    VideoDetails details;
    details.contentID = find(kContentIDKeys);
    details.memberID = find({QStringLiteral("member_id"), QStringLiteral("memberId")});
    details.contentType = find({QStringLiteral("content_type"), QStringLiteral("contentType")});
    details.robofindStatus = find({QStringLiteral("robofind_status"), QStringLiteral("robofindStatus")});
    details.isRobofindDone = flagValue(result->value(QStringLiteral("is_robofind_done")));
    // This tests whether a flag was read, not whether it is true: an explicit false under the
    // first spelling is kept and the second is not consulted.
    if (!details.isRobofindDone)
        details.isRobofindDone = flagValue(result->value(QStringLiteral("isRobofindDone")));
    details.thumbnailURL = find(kThumbnailKeys);
    details.videoURL = find(kVideoURLKeys);
    return details;
}

bool VideoCreationWaits::isProcessed(const VideoDetails &details)
{
    // Only a true flag decides here. A false or absent one leaves the decision to the status, so a
    // false flag with the status "Done" still counts as processed.
    if (details.isRobofindDone.value_or(false))
        return true;
    const QString status = details.robofindStatus.value_or(QString()).toLower();
    return status == QLatin1String("processed") || status == QLatin1String("done") || status == QLatin1String("completed");
}

// Makes up to 8 readings with 500 ms between them, so the pauses add up to 3.5 seconds besides the
// requests. Failed requests and bad statuses are retried; cancellation ends the wait with an error
// at once, without waiting for the last attempt.
QCoro::Task<LumoraUploadService::Outcome<IndexedVideo>> VideoCreationWaits::waitForVideoCreation(
    LumoraUploadService service, QString title, std::optional<QString> contentID, QString accessToken,
    CancellationToken cancel)
{
    indexLog(QStringLiteral("start title=") + title + QStringLiteral(" contentID=") + S::orNil(contentID));
    IndexedVideo best;
    for (int attempt = 1; attempt <= kIndexAttempts; ++attempt) {
        if (attempt > 1 && !co_await Clock::current().sleep(std::chrono::milliseconds(500), cancel))
            co_return Err{LumoraUploadError::cancelled()};
        const QString n = QString::number(attempt);
        const auto reply = co_await service.request(creationListURL(service.baseURL()), "GET", std::nullopt, accessToken,
                                                    {}, 60, cancel, LumoraReplyCaps::reply);
        if (!reply.ok()) {
            indexLog(QStringLiteral("attempt=") + n + QStringLiteral(" ERROR=") + reply.error().errorDescription());
            if (attempt == kIndexAttempts || isCancellation(reply.error(), cancel))
                co_return Err{reply.error()};
            continue;
        }
        indexLog(QStringLiteral("attempt=") + n + QStringLiteral(" HTTP=") + QString::number(reply->status)
                 + QStringLiteral(" bytes=") + QString::number(reply->body.size()));
        // Cancellation needs no check here, since the pause before the next attempt reports it.
        if (reply->status < 200 || reply->status > 299) {
            const auto failure = LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v5/creations gagal"));
            indexLog(QStringLiteral("attempt=") + n + QStringLiteral(" ERROR=") + failure.errorDescription());
            if (attempt == kIndexAttempts)
                co_return Err{failure};
            continue;
        }
        const auto found = findLatestVideo(reply->body, title, contentID);
        if (!found) {
            indexLog(QStringLiteral("no matching video attempt=") + n);
        } else {
            // A later match replaces the earlier one as a whole, so the record never mixes fields
            // from two readings. An attempt without a match leaves it untouched.
            best = *found;
            indexLog(QStringLiteral("match attempt=") + n + QStringLiteral(" contentID=") + S::orNil(best.contentID)
                     + QStringLiteral(" thumbnail=") + presence(best.thumbnailURL) + QStringLiteral(" hls=")
                     + presence(best.videoURL));
            // Identifiers may already be listed while a link is still missing, so a partial match
            // is kept but polling goes on.
            if (best.thumbnailURL && best.videoURL)
                co_return best;
        }
    }
    indexLog(QStringLiteral("finished without complete thumbnail/HLS metadata"));
    // Reached only when the last attempt got a good status. Success therefore does not promise
    // links or even a match, and the caller has to look at the fields.
    co_return best;
}

// Runs up to 12 rounds of 8 walks, 96 in all. Each round pauses 7 times for 500 ms and then for 2
// seconds, so the pauses alone can take 12 × 5.5 = 66 seconds. There is no error result:
// cancellation returns what the last completed look recorded.
QCoro::Task<VideoRecovery> VideoCreationWaits::recoverTimedOutVideoRegistration(LumoraUploadService service,
                                                                                SentRegistration registration,
                                                                                std::optional<QString> expectedMemberID,
                                                                                QString accessToken, RecoveryGuard guard,
                                                                                CancellationToken cancel)
{
    using Pending = RegisteredCreationSearch::Pending;
    VideoRecovery recovery;
    // The list holds this one registration, which is why the first look and the pending entry at
    // index 0 below belong to it.
    const QList<OpenRegistration> open{{registration, guard}};
    for (int attempt = 1; attempt <= kRecoveryTries; ++attempt) {
        indexLog(QStringLiteral("start title=") + registration.title + QStringLiteral(" contentID=nil"));
        for (int poll = 1; poll <= kIndexAttempts; ++poll) {
            if (poll > 1 && !co_await Clock::current().sleep(std::chrono::milliseconds(500), cancel))
                co_return recovery;
            const QString n = QString::number(poll);
            QCoro::Task<RegisteredCreationSearch::Walk> walking =
                RegisteredCreationSearch::walk(service, open, accessToken, cancel);
            const RegisteredCreationSearch::Walk walk = co_await std::move(walking);
            // Checked before the walk is read, so that an interrupted walk does not overwrite the
            // verdict of an earlier complete one.
            if (cancel.isCancelled())
                co_return recovery;
            // A walk may come back without looks, and taking the first element of an empty list is
            // not allowed; an error stands in, so the code below treats it as not found.
            const RegisteredCreationSearch::Look look = walk.looks.isEmpty()
                ? RegisteredCreationSearch::Look(Err{LumoraUploadError::cancelled()})
                : walk.looks.first();
            // Only a content identifier lets the waits that follow find the video again.
            if (look.ok() && *look && !(*look)->photoID.isEmpty()) {
                const LumoraUploadResult &adopted = **look;
                S::videoLogStatic(QStringLiteral("VIDEO 504 RECOVERY attempt=") + QString::number(attempt) +
                                  QStringLiteral(" title=") + registration.title + QStringLiteral(" contentID=") +
                                  adopted.photoID);
                // The member is the one the caller expected, not one read from the list.
                recovery.found = RecoveredVideoRegistration{adopted.photoID, adopted.creationID, adopted.fileID,
                                                            expectedMemberID};
                // An earlier look may have set this before the creation could be told apart.
                recovery.cannotTell = false;
                co_return recovery;
            }
            const Pending why = walk.pending.value(0, Pending::no);
            // Set afresh by each look, so a doubt that has cleared up does not linger.
            // `cannotTellApart` may still resolve and keeps the polling going, while
            // `withoutLumoraTime` ends it just below.
            recovery.cannotTell = why == Pending::cannotTellApart || why == Pending::withoutLumoraTime;
            recovery.why = recovery.cannotTell ? look.error().errorDescription() : QString();
            if (recovery.cannotTell)
                indexLog(QStringLiteral("cannot tell apart attempt=") + n);
            // Nothing will tell its creation apart: looking again changes nothing.
            if (why == Pending::withoutLumoraTime)
                co_return recovery;
            indexLog(QStringLiteral("no matching video attempt=") + n);
        }
        if (!co_await Clock::current().sleep(std::chrono::seconds(2), cancel))
            co_return recovery;
    }
    co_return recovery;
}

// Does not report failure as an error: whatever prevents the reading leaves `listed` absent, and
// the reason goes to the log only.
QCoro::Task<ListingBeforeRegistration> VideoCreationWaits::listBeforeRegistering(LumoraUploadService service,
                                                                                 QString title, QString accessToken,
                                                                                 CancellationToken cancel)
{
    QCoro::Task<LumoraUploadService::Outcome<LumoraUploadService::Reply>> reading = service.requestWithTransientRetry(
        creationListURL(service.baseURL()), QByteArrayLiteral("GET"), std::nullopt, accessToken, {}, 3, cancel,
        LumoraReplyCaps::reply);
    const auto page = co_await std::move(reading);
    // The order of the cases matters, because there is a status to read only when the request got
    // a reply.
    const QString why = !page.ok()                 ? page.error().errorDescription()
        : page->status < 200 || page->status > 299 ? QStringLiteral("HTTP ") + QString::number(page->status)
                                                   : QString();
    ListingBeforeRegistration before;
    // Taken from any reply, even one with a bad status, so the clock reading can be there when the
    // listing is not.
    if (page.ok())
        before.clock = page->clockReading();
    before.listed = why.isEmpty() ? listedBefore(*page, title) : std::nullopt;
    const std::optional<ListedBefore> &listed = before.listed;
    if (listed) {
        indexLog(QStringLiteral("before register title=") + title + QStringLiteral(" sameTitle=") +
                 QString::number(listed->sameTitle.size()) + QStringLiteral(" at=") +
                 (listed->at ? listed->at->toString(Qt::ISODateWithMs) : QStringLiteral("nil")) +
                 QStringLiteral(" whole=") + (listed->whole ? QStringLiteral("true") : QStringLiteral("false")));
    } else {
        indexLog(QStringLiteral("before register title=") + title + QStringLiteral(" unreadable ") +
                 (why.isEmpty() ? QStringLiteral("not a list") : why));
    }
    co_return before;
}

// Ends in one of three ways: an error, details that are processed and have both links, or the last
// readable details once the attempts run out. The 30 attempts have 29 pauses of one second between
// them, and the time of the requests comes on top.
QCoro::Task<LumoraUploadService::Outcome<std::optional<VideoDetails>>> VideoCreationWaits::waitForVideoProcessing(
    LumoraUploadService service, std::optional<QString> contentID, QString accessToken,
    std::optional<QString> expectedMemberID, CancellationToken cancel)
{
    // Without an identifier there is nothing to ask for; the result is a success without details,
    // and no request is sent.
    if (!contentID || contentID->isEmpty()) {
        detailsLog(QStringLiteral("skipped: missing contentID from register response"));
        co_return std::optional<VideoDetails>();
    }
    detailsLog(QStringLiteral("start contentID=") + *contentID + QStringLiteral(" endpoint=GET /gs/v4/creations/details"));
    std::optional<VideoDetails> last;
    const QUrl url = creationDetailsURL(service.baseURL(), *contentID);
    for (int attempt = 1; attempt <= kProcessingAttempts; ++attempt) {
        if (attempt > 1 && !co_await Clock::current().sleep(std::chrono::seconds(1), cancel))
            co_return Err{LumoraUploadError::cancelled()};
        const QString n = QString::number(attempt);
        const auto reply = co_await service.request(url, "GET", std::nullopt, accessToken, {}, 60, cancel, LumoraReplyCaps::reply);
        if (!reply.ok()) {
            detailsLog(QStringLiteral("attempt=") + n + QStringLiteral(" ERROR=") + reply.error().errorDescription());
            // A failure on the last attempt is returned as an error even when earlier attempts
            // left readable details in `last`.
            if (attempt == kProcessingAttempts || isCancellation(reply.error(), cancel))
                co_return Err{reply.error()};
            continue;
        }
        if (reply->status < 200 || reply->status > 299) {
            detailsLog(QStringLiteral("attempt=") + n + QStringLiteral(" HTTP=") + QString::number(reply->status));
            if (attempt == kProcessingAttempts) {
                const auto failure = LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v4/creations/details gagal"));
                detailsLog(QStringLiteral("attempt=") + n + QStringLiteral(" ERROR=") + failure.errorDescription());
                co_return Err{failure};
            }
            continue;
        }
        const auto details = parseVideoDetails(reply->body);
        // A reply that cannot be parsed does not wipe out the details read before it.
        if (details)
            last = details;
        // An empty record stands in for an unreadable reply, so that the attempt is still logged,
        // with its fields shown as absent.
        const VideoDetails shown = details.value_or(VideoDetails{});
        const QString done = shown.isRobofindDone ? (*shown.isRobofindDone ? QStringLiteral("true") : QStringLiteral("false"))
                                                  : QStringLiteral("nil");
        detailsLog(QStringLiteral("attempt=") + n + QStringLiteral(" HTTP=") + QString::number(reply->status)
                   + QStringLiteral(" contentID=") + S::orNil(shown.contentID) + QStringLiteral(" memberID=")
                   + S::orNil(shown.memberID) + QStringLiteral(" robofind=") + S::orNil(shown.robofindStatus)
                   + QStringLiteral(" done=") + done + QStringLiteral(" thumbnail=") + presence(shown.thumbnailURL)
                   + QStringLiteral(" hls=") + presence(shown.videoURL));
        if (!details)
            continue;
        // Compared only when both members are known and not empty, so a reply that does not name
        // its member is not a mismatch. The check comes before the processed check, so a finished
        // video of another member is not returned as success, and it ends the wait because polling
        // the same identifier again is not expected to help.
        if (expectedMemberID && !expectedMemberID->isEmpty() && details->memberID && !details->memberID->isEmpty()
            && *expectedMemberID != *details->memberID) {
            detailsLog(QStringLiteral("MEMBER MISMATCH expected=") + *expectedMemberID + QStringLiteral(" actual=")
                       + *details->memberID + QStringLiteral(" -> stop polling"));
            co_return Err{LumoraUploadError::videoIdentityMismatch(*expectedMemberID, *details->memberID)};
        }
        // The processed state alone is not enough: while either link is missing, polling goes on.
        if (isProcessed(*details) && details->thumbnailURL && details->videoURL) {
            detailsLog(QStringLiteral("processed successfully attempt=") + n);
            co_return details;
        }
    }
    detailsLog(QStringLiteral("timeout after 30s contentID=") + *contentID
               + QStringLiteral(" returning last details; video may still be processing on Lumora"));
    // Still a success, though the video may be unfinished, so the caller must check the details
    // itself. The value is absent when no reply could be parsed.
    co_return last;
}

} // namespace trovara
