#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <initializer_list>
#include <optional>

namespace trovara {

// One video as the creation list shows it.
struct IndexedVideo
{
    std::optional<QString> contentID;
    std::optional<QString> creationID;
    std::optional<QString> fileID;
    std::optional<QString> thumbnailURL;
    // The HLS stream.
    std::optional<QString> videoURL;
    // When Lumora made it, where the list says so.
    std::optional<QDateTime> createdAt;

    bool operator==(const IndexedVideo &) const = default;
};

// One reading of a creation's details.
struct VideoDetails
{
    std::optional<QString> contentID;
    std::optional<QString> memberID;
    std::optional<QString> contentType;
    std::optional<QString> robofindStatus;
    std::optional<bool> isRobofindDone;
    std::optional<QString> thumbnailURL;
    std::optional<QString> videoURL;

    bool operator==(const VideoDetails &) const = default;
};

// The creation a timed-out registration turned out to have made.
struct RecoveredVideoRegistration
{
    std::optional<QString> contentID;
    std::optional<QString> creationID;
    std::optional<QString> fileID;
    std::optional<QString> memberID;

    bool operator==(const RecoveredVideoRegistration &) const = default;
};

// What a timed-out registration may have made: not a creation our records already hold, and not
// one made before the registration was sent.
struct RecoveryGuard
{
    // How far Lumora's clock may run behind ours when a creation time is compared with ours.
    static constexpr qint64 kClockSkewSeconds = 120;
    // The guard of a registration sent at `sentAt`.
    static RecoveryGuard forRegistrationSentAt(const QDateTime &sentAt, std::function<bool(const QString &)> isKnownCreation)
    {
        return {std::move(isKnownCreation), sentAt.addSecs(-kClockSkewSeconds)};
    }

    // True for an identifier of an earlier upload, by any account.
    std::function<bool(const QString &)> isKnownCreation;
    // The time the registration was sent, less a small allowance for clock skew.
    std::optional<QDateTime> notBefore;

    bool admits(const IndexedVideo &video) const;
    // The same test for a creation known by its identifiers and, where listed, its creation time.
    bool admits(std::initializer_list<std::optional<QString>> ids, const std::optional<QDateTime> &createdAt) const;
};

// How a wanted title is compared with a listed one.
enum class VideoTitleMatch {
    // Either title contains the other: good enough to find the preview of a video just registered.
    containment,
    // Equal after trimming and lower-casing: a recovery must not adopt a merely similar creation.
    exact,
};

// Lumora processes a registered video for a while; these polls collect what it produces, and find a
// registration whose reply was lost without sending it again.
class VideoCreationWaits
{
public:
    static constexpr int kIndexAttempts = 8;
    static constexpr int kProcessingAttempts = 30;
    static constexpr int kRecoveryTries = 12;

    // Polls the newest creations until the video shows with both links; the record is all-absent
    // when nothing matched. Fails only when the last attempt fails. Items the guard turns away are
    // passed over.
    static QCoro::Task<LumoraUploadService::Outcome<IndexedVideo>> waitForVideoCreation(
        LumoraUploadService service, QString title, std::optional<QString> contentID, QString accessToken,
        CancellationToken cancel = CancellationToken::none(), VideoTitleMatch match = VideoTitleMatch::containment,
        RecoveryGuard guard = {});

    // Looks for the creation of a registration that ended in a gateway time-out. None when no
    // creation of exactly that title, with an identifier, and admitted by the guard shows up.
    static QCoro::Task<std::optional<RecoveredVideoRegistration>> recoverTimedOutVideoRegistration(
        LumoraUploadService service, QString title, std::optional<QString> expectedMemberID, QString accessToken,
        CancellationToken cancel = CancellationToken::none(), RecoveryGuard guard = {});

    // Polls the details until Lumora reports the video processed with both links.
    static QCoro::Task<LumoraUploadService::Outcome<std::optional<VideoDetails>>> waitForVideoProcessing(
        LumoraUploadService service, std::optional<QString> contentID, QString accessToken,
        std::optional<QString> expectedMemberID, CancellationToken cancel = CancellationToken::none());

    // The first matching video item of a creation list reply that the guard admits. Every field
    // comes from that one item.
    static std::optional<IndexedVideo> findLatestVideo(const QByteArray &reply, const QString &title,
                                                       const std::optional<QString> &contentID,
                                                       VideoTitleMatch match = VideoTitleMatch::containment,
                                                       const RecoveryGuard &guard = {});
    static std::optional<VideoDetails> parseVideoDetails(const QByteArray &reply);

    // A page of the account's newest creations, newest first.
    static QUrl creationListURL(const QUrl &baseURL, int page = 1);
    // The creations one page of that list is asked for.
    static constexpr int creationListPageSize = 20;
    // An item's own fields: nested objects belong to it, lists hold other creations.
    static QJsonObject ownFields(const QJsonObject &item);
    // An item's creation time: text or a number of seconds (or milliseconds) since 1970.
    static std::optional<QDateTime> creationTime(const QJsonObject &item);
    static QUrl creationDetailsURL(const QUrl &baseURL, const QString &contentID);
    // Processed by flag or by status ("processed", "done", "completed").
    static bool isProcessed(const VideoDetails &details);
};

} // namespace trovara
