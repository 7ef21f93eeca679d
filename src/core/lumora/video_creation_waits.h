#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/sent_registration.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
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
// nor one Lumora made before the registration left, by Lumora's own clock (ours may be minutes or
// hours off), nor one that may be another of this program's registrations of its title.
struct RecoveryGuard
{
    // Lumora's Date counts whole seconds, and its creation stamps may be rounded otherwise or come
    // from another of its machines: a stamp this much earlier than a time Lumora stated may still
    // be later, and one this much later may still be earlier.
    static constexpr std::chrono::milliseconds kStampTolerance{2000};

    // The guard of a registration, from the Lumora time it carries (for a video kept before that
    // was, the list's time before it left).
    static RecoveryGuard forRegistration(const SentRegistration &registration,
                                         std::function<bool(const QString &)> isKnownCreation,
                                         OtherRegistrations otherRegistrations = {});

    // True for an identifier of an earlier upload, by any account.
    std::function<bool(const QString &)> isKnownCreation;
    OtherRegistrations otherRegistrations;
    // Nothing stamped before this is the registration's creation: the list is read no further
    // back. None where Lumora's time was not kept: then no creation is told apart by its time.
    std::optional<QDateTime> notBefore;
    // A creation stamped after this was made after the registration left; none where that cannot
    // be said.
    std::optional<QDateTime> madeAfterItLeft;

    // One of the identifiers is an earlier upload's.
    bool holdsKnown(const QStringList &ids) const;
};

// What the search after a registration's gateway time-out saw.
struct VideoRecovery
{
    // The registration's creation.
    std::optional<RecoveredVideoRegistration> found;
    // The last look listed a creation of its title that nothing tells apart from another one, and
    // why.
    bool cannotTell = false;
    QString why;
};

// The list as it stood just before a video's registration, and Lumora's clock as that reply
// stated it.
struct ListingBeforeRegistration
{
    std::optional<ListedBefore> listed;
    std::optional<LumoraClockReading> clock;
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

    // Looks for the creation of a registration that ended in a gateway time-out, walking the newest
    // creations as often as the index waits would poll them: a listed item is taken only where
    // `RegisteredCreationSearch::walk` finds it is the registration's, and has a content
    // identifier.
    static QCoro::Task<VideoRecovery> recoverTimedOutVideoRegistration(
        LumoraUploadService service, SentRegistration registration, std::optional<QString> expectedMemberID,
        QString accessToken, RecoveryGuard guard, CancellationToken cancel = CancellationToken::none());

    // The list as it stands just before a registration of `title` leaves (none when it cannot be
    // read), and Lumora's clock as it answered.
    static QCoro::Task<ListingBeforeRegistration> listBeforeRegistering(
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
