#include "core/lumora/video_creation_waits.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/lumora/video_upload_log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace trovara {

namespace {

using S = VideoUploadLog;

const QStringList kContentIDKeys{QStringLiteral("content_id"), QStringLiteral("contentId")};
const QStringList kCreationIDKeys{QStringLiteral("creation_id"), QStringLiteral("creationId"), QStringLiteral("item_id"),
                                  QStringLiteral("itemId")};
const QStringList kFileIDKeys{QStringLiteral("file_id"), QStringLiteral("fileId")};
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

QString presence(const std::optional<QString> &value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isCancellation(const LumoraUploadError &error, const CancellationToken &cancel)
{
    return error.kind == LumoraUploadError::Kind::cancelled || cancel.isCancelled();
}

QString ownLowerString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().toLower() : QString();
}

bool titleMatches(const QString &itemTitle, const QString &wanted, VideoTitleMatch match)
{
    if (match == VideoTitleMatch::exact)
        return !wanted.isEmpty() && json::trimmed(itemTitle) == wanted;
    return wanted.isEmpty() || itemTitle == wanted || (!itemTitle.isEmpty() && itemTitle.contains(wanted))
           || (!itemTitle.isEmpty() && wanted.contains(itemTitle));
}

void collectMatches(const QJsonValue &value, const QString &wanted, const std::optional<QString> &contentID,
                    VideoTitleMatch match, const RecoveryGuard &guard, std::optional<IndexedVideo> &found)
{
    if (found)
        return;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectMatches(element, wanted, contentID, match, guard, found);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    const QJsonObject own = VideoCreationWaits::ownFields(object);
    const auto find = [&own](const QStringList &keys) { return LumoraUploadService::findStringValue(keys, own); };
    const auto videoURL = find(kVideoURLKeys);
    const bool isVideo = ownLowerString(object, QStringLiteral("content_type")) == QLatin1String("video") || videoURL;
    if (isVideo) {
        const auto itemContentID = find(kContentIDKeys);
        const bool accepted = contentID ? itemContentID == contentID
                                        : titleMatches(ownLowerString(object, QStringLiteral("title")), wanted, match);
        if (accepted) {
            IndexedVideo video{itemContentID, find(kCreationIDKeys), find(kFileIDKeys), find(kThumbnailKeys), videoURL,
                               VideoCreationWaits::creationTime(object)};
            if (guard.admits(video)) {
                found = std::move(video);
                return;
            }
        }
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        collectMatches(*it, wanted, contentID, match, guard, found);
}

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

std::optional<bool> flagValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    return std::nullopt;
}

} // namespace

bool RecoveryGuard::admits(const IndexedVideo &video) const
{
    return admits({video.contentID, video.creationID, video.fileID}, video.createdAt);
}

bool RecoveryGuard::admits(std::initializer_list<std::optional<QString>> ids, const std::optional<QDateTime> &createdAt) const
{
    if (isKnownCreation) {
        for (const auto &id : ids) {
            if (id && !json::isBlank(*id) && isKnownCreation(json::trimmed(*id)))
                return false;
        }
    }
    return !notBefore || !createdAt || *createdAt >= *notBefore;
}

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

std::optional<IndexedVideo> VideoCreationWaits::findLatestVideo(const QByteArray &reply, const QString &title,
                                                                const std::optional<QString> &contentID,
                                                                VideoTitleMatch match, const RecoveryGuard &guard)
{
    const auto parsed = json::parse(reply, true);
    if (!parsed)
        return std::nullopt;
    std::optional<IndexedVideo> found;
    collectMatches(*parsed, json::trimmed(title).toLower(), contentID, match, guard, found);
    return found;
}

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
    if (!details.isRobofindDone)
        details.isRobofindDone = flagValue(result->value(QStringLiteral("isRobofindDone")));
    details.thumbnailURL = find(kThumbnailKeys);
    details.videoURL = find(kVideoURLKeys);
    return details;
}

bool VideoCreationWaits::isProcessed(const VideoDetails &details)
{
    if (details.isRobofindDone.value_or(false))
        return true;
    const QString status = details.robofindStatus.value_or(QString()).toLower();
    return status == QLatin1String("processed") || status == QLatin1String("done") || status == QLatin1String("completed");
}

QCoro::Task<LumoraUploadService::Outcome<IndexedVideo>> VideoCreationWaits::waitForVideoCreation(
    LumoraUploadService service, QString title, std::optional<QString> contentID, QString accessToken,
    CancellationToken cancel, VideoTitleMatch match, RecoveryGuard guard)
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
        if (reply->status < 200 || reply->status > 299) {
            const auto failure = LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v5/creations gagal"));
            indexLog(QStringLiteral("attempt=") + n + QStringLiteral(" ERROR=") + failure.errorDescription());
            if (attempt == kIndexAttempts)
                co_return Err{failure};
            continue;
        }
        const auto found = findLatestVideo(reply->body, title, contentID, match, guard);
        if (!found) {
            indexLog(QStringLiteral("no matching video attempt=") + n);
        } else {
            best = *found;
            indexLog(QStringLiteral("match attempt=") + n + QStringLiteral(" contentID=") + S::orNil(best.contentID)
                     + QStringLiteral(" thumbnail=") + presence(best.thumbnailURL) + QStringLiteral(" hls=")
                     + presence(best.videoURL));
            if (best.thumbnailURL && best.videoURL)
                co_return best;
        }
    }
    indexLog(QStringLiteral("finished without complete thumbnail/HLS metadata"));
    co_return best;
}

QCoro::Task<std::optional<RecoveredVideoRegistration>> VideoCreationWaits::recoverTimedOutVideoRegistration(
    LumoraUploadService service, QString title, std::optional<QString> expectedMemberID, QString accessToken,
    CancellationToken cancel, RecoveryGuard guard)
{
    for (int attempt = 1; attempt <= kRecoveryTries; ++attempt) {
        const auto indexed = co_await waitForVideoCreation(service, title, std::nullopt, accessToken, cancel,
                                                           VideoTitleMatch::exact, guard);
        if (cancel.isCancelled())
            co_return std::nullopt;
        if (indexed.ok()) {
            S::videoLogStatic(QStringLiteral("VIDEO 504 RECOVERY attempt=") + QString::number(attempt)
                              + QStringLiteral(" title=") + title + QStringLiteral(" contentID=") + S::orNil(indexed->contentID));
            // Only a creation with an identifier of its own proves the registration happened.
            if (indexed->contentID)
                co_return RecoveredVideoRegistration{indexed->contentID, indexed->creationID, indexed->fileID, expectedMemberID};
        }
        if (!co_await Clock::current().sleep(std::chrono::seconds(2), cancel))
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<LumoraUploadService::Outcome<std::optional<VideoDetails>>> VideoCreationWaits::waitForVideoProcessing(
    LumoraUploadService service, std::optional<QString> contentID, QString accessToken,
    std::optional<QString> expectedMemberID, CancellationToken cancel)
{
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
        if (details)
            last = details;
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
        if (expectedMemberID && !expectedMemberID->isEmpty() && details->memberID && !details->memberID->isEmpty()
            && *expectedMemberID != *details->memberID) {
            detailsLog(QStringLiteral("MEMBER MISMATCH expected=") + *expectedMemberID + QStringLiteral(" actual=")
                       + *details->memberID + QStringLiteral(" -> stop polling"));
            co_return Err{LumoraUploadError::videoIdentityMismatch(*expectedMemberID, *details->memberID)};
        }
        if (isProcessed(*details) && details->thumbnailURL && details->videoURL) {
            detailsLog(QStringLiteral("processed successfully attempt=") + n);
            co_return details;
        }
    }
    detailsLog(QStringLiteral("timeout after 30s contentID=") + *contentID
               + QStringLiteral(" returning last details; video may still be processing on Lumora"));
    co_return last;
}

} // namespace trovara
