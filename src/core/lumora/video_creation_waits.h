#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/sent_registration.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <functional>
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

// What a registration whose reply was lost may have made: not a creation our records already hold,
// and not one made before the registration left.
struct RecoveryGuard
{
    // How far Lumora's clock may run behind ours, where ours is all there is to compare with: a
    // photo (its size and storage key tell it apart besides), or a record kept before Lumora's own
    // time was.
    static constexpr qint64 kClockSkewSeconds = 120;
    // The guard of a registration: from Lumora's time before it left where the registration has it,
    // else from when it was sent by our clock, less the allowance.
    static RecoveryGuard forRegistration(const SentRegistration &registration,
                                         std::function<bool(const QString &)> isKnownCreation);

    // True for an identifier of an earlier upload, by any account.
    std::function<bool(const QString &)> isKnownCreation;
    // Nothing made before this is the registration's creation: the list is read no further back.
    std::optional<QDateTime> notBefore;

    // One of the identifiers is an earlier upload's.
    bool holdsKnown(const QStringList &ids) const;
    // A creation of that time may be the registration's (unknown times may).
    bool admits(const std::optional<QDateTime> &createdAt) const;
};

// What the search after a registration's gateway time-out saw.
struct VideoRecovery
{
    // The registration's creation.
    std::optional<RecoveredVideoRegistration> found;
    // A creation of its title was listed that nothing tells apart from an older one.
    bool cannotTell = false;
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
    // when nothing matched. Fails only when the last attempt fails.
    static QCoro::Task<LumoraUploadService::Outcome<IndexedVideo>> waitForVideoCreation(
        LumoraUploadService service, QString title, std::optional<QString> contentID, QString accessToken,
        CancellationToken cancel = CancellationToken::none());

    // Looks for the creation of a registration that ended in a gateway time-out, polling the newest
    // creations as long as the index waits would: a listed item is taken only where
    // `RegisteredCreationSearch::matches` says it is the registration's, and has a content
    // identifier.
    static QCoro::Task<VideoRecovery> recoverTimedOutVideoRegistration(
        LumoraUploadService service, SentRegistration registration, std::optional<QString> expectedMemberID,
        QString accessToken, RecoveryGuard guard, CancellationToken cancel = CancellationToken::none());

    // The list as it stands just before a registration of `title` leaves; none when it cannot be
    // read.
    static QCoro::Task<std::optional<ListedBefore>> listBeforeRegistering(
        LumoraUploadService service, QString title, QString accessToken,
        CancellationToken cancel = CancellationToken::none());
    // What a page of the newest creations says of it; none when the page is not a list.
    static std::optional<ListedBefore> listedBefore(const LumoraUploadService::Reply &page, const QString &title);

    // Polls the details until Lumora reports the video processed with both links.
    static QCoro::Task<LumoraUploadService::Outcome<std::optional<VideoDetails>>> waitForVideoProcessing(
        LumoraUploadService service, std::optional<QString> contentID, QString accessToken,
        std::optional<QString> expectedMemberID, CancellationToken cancel = CancellationToken::none());

    // The first matching video item of a creation list reply. Every field comes from that one item.
    static std::optional<IndexedVideo> findLatestVideo(const QByteArray &reply, const QString &title,
                                                       const std::optional<QString> &contentID);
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
