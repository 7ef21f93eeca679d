#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/sent_registration.h"
#include "core/lumora/video_creation_waits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace trovara {

// A registration whose reply was lost, with what tells its creation apart from earlier ones.
struct OpenRegistration
{
    SentRegistration registration;
    RecoveryGuard guard;
};

// Looks through the account's creations, newest first, for the creations registrations with a
// lost reply made, so that their files are taken as uploaded instead of being registered twice.
class RegisteredCreationSearch
{
public:
    static constexpr int kPageSize = VideoCreationWaits::creationListPageSize;

    // What the list says of one registration: its creation as an upload's result, none when the
    // list shows none, or a failure when that cannot be told.
    using Look = LumoraUploadService::Outcome<std::optional<LumoraUploadResult>>;
    struct Walk
    {
        // One for each registration, in the order given.
        QList<Look> looks;
        int pages = 0;
    };

    // One walk of the list for all the registrations together: pages are read until each has its
    // creation, or the list has gone past the time it was sent, or the list ends; never further.
    // "None" must be certain before a file is registered again: a page that cannot be read, or a
    // list that repeats a page (it does not page) unless its stated total shows every creation
    // was listed, leaves the registrations still open unknown.
    static QCoro::Task<Walk> walk(LumoraUploadService service, QList<OpenRegistration> open, QString accessToken,
                                  CancellationToken cancel = CancellationToken::none());

    // What a file whose earlier registration the list could not settle fails with: it may be on
    // the Canopy, so it is not registered again on its own.
    static LumoraUploadError undecided(QJMediaKind kind, const LumoraUploadError &cause);

    // The walk for one registration.
    static QCoro::Task<Look> find(LumoraUploadService service, SentRegistration registration, QString accessToken,
                                  RecoveryGuard guard, CancellationToken cancel = CancellationToken::none());

    // The creations one page lists (the shallowest list of objects in the reply); none when the
    // reply is not JSON.
    static std::optional<QList<QJsonObject>> listedItems(const QByteArray &reply);

    // How many creations the whole list holds, where a page says so beside its items (not
    // inside them); none when it does not.
    static std::optional<qint64> listedTotal(const QByteArray &reply);

    // Whether a listed item is the registration's creation.
    enum class CreationMatch {
        no,
        yes,
        // It may be: nothing tells it apart from an older creation of the same title. The outcome
        // stays unknown, and the file waits for the photographer.
        cannotTell,
    };
    // Exactly its title, no other media kind, no size or upload key that differs from the
    // registration's, an identifier, and none our records hold. A photo is then its own if the
    // guard admits its time. A video must be told apart from what was there before its
    // registration left: not listed then, and made after then by Lumora's clock (or not in a list
    // that was read whole).
    static CreationMatch matches(const QJsonObject &item, const SentRegistration &registration,
                                 const RecoveryGuard &guard);
    // The item as the registration's creation, where `matches` says it is.
    static std::optional<LumoraUploadResult> adopt(const QJsonObject &item, const SentRegistration &registration,
                                                   const RecoveryGuard &guard);
    // Why a registration stays unknown where `matches` cannot tell.
    static QString cannotTellApart(const SentRegistration &registration);
    // The item's own identifiers, trimmed: its photo or content identifier, creation, file (the
    // first of them names it; the others may be numbered apart from it).
    static QStringList identifiers(const QJsonObject &item);
    // The item's own title is `title`, whatever the case and surrounding blanks.
    static bool isTitled(const QJsonObject &item, const QString &title);
};

} // namespace trovara
