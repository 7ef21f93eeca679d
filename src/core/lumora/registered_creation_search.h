#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/sent_registration.h"
#include "core/lumora/video_creation_waits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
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
// Every time compared is Lumora's: the stamps its list shows against the time its replies stated
// before the registration left.
class RegisteredCreationSearch
{
public:
    static constexpr int kPageSize = VideoCreationWaits::creationListPageSize;

    // What the list says of one registration: its creation as an upload's result, none when the
    // list shows none, or a failure when that cannot be told.
    using Look = LumoraUploadService::Outcome<std::optional<LumoraUploadResult>>;
    // Why a look failed where the list was read: a later look may settle the first two.
    enum class Pending {
        no,
        // The list showed no creation Lumora made after the registration left: it may list new
        // creations late.
        notPastIt,
        // It listed a creation of the registration's title that nothing tells apart from an older
        // one, or from another registration of that title this program has out.
        cannotTellApart,
        // It was kept without Lumora's time: nothing will tell its creation apart.
        withoutLumoraTime,
    };
    struct Walk
    {
        // One for each registration, in the order given.
        QList<Look> looks;
        // One for each look (none counts as `no`).
        QList<Pending> pending;
        int pages = 0;

        // A later look may settle the i-th registration: its look is "none", or failed for now.
        bool mayChange(qsizetype i) const;
    };

    // One walk of the list for all the registrations together: pages are read until each has its
    // creation, or the list has gone past the time it left, or the list ends; never further.
    // "None" must be certain before a file is registered again: the list must show a creation
    // Lumora made after the registration left. A page that cannot be read, one that lists no
    // creation not listed before (a peer that does not page; unless the list's stated total was
    // reached), or one whose creations are not older than those before it leaves the
    // registrations still open unknown: every walk ends.
    static QCoro::Task<Walk> walk(LumoraUploadService service, QList<OpenRegistration> open, QString accessToken,
                                  CancellationToken cancel = CancellationToken::none());

    // What a walk makes of the pages it is given, without fetching them.
    class Reading
    {
    public:
        explicit Reading(QList<OpenRegistration> open);
        // Whether a registration is still open, so that another page is wanted.
        bool wantsMore() const { return m_left > 0; }
        // The next page as Lumora answered it with success.
        void read(const QByteArray &reply);
        // The next page could not be had: what is still open stays unknown.
        void fail(const LumoraUploadError &error);
        Walk walk() const;

    private:
        struct Open
        {
            std::optional<Look> look;
            Pending pending = Pending::no;
            // Creations that are its own if none other is.
            QList<QJsonObject> candidates;
            QString cannotTell;
            bool pastIt = false;
        };
        void settle(qsizetype i, Look look, Pending pending = Pending::no);
        void settleRest(const Look &look);
        // Its verdict, once the list has been read down past it.
        void decide(qsizetype i);
        void endOfList();

        QList<OpenRegistration> m_open;
        QList<Open> m_state;
        qsizetype m_left = 0;
        int m_pages = 0;
        // The first identifier of every creation listed so far, and of those taken.
        QSet<QString> m_seen;
        QSet<QString> m_taken;
        std::optional<QDateTime> m_newest;
        std::optional<QDateTime> m_oldest;
        qint64 m_listed = 0;
        std::optional<qint64> m_total;
    };

    // What a file whose earlier registration the list could not settle fails with: it may be on
    // the Canopy, so it is not registered again on its own.
    static LumoraUploadError undecided(QJMediaKind kind, const LumoraUploadError &cause);
    // What the photographer reads of a file whose registration's outcome is unknown while the
    // list is looked at; and, in its place, once the list showed through every recheck that the
    // registration made no creation.
    static QString mayAlreadyBeOnCanopy(QJMediaKind kind);
    static QString notOnCanopy(QJMediaKind kind);

    // The walk for one registration.
    static QCoro::Task<Walk> find(LumoraUploadService service, SentRegistration registration, QString accessToken,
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
        // It is, if the list holds no other creation that may be: a walk tells once it has read
        // the list down past the registration.
        candidate,
        // It may be, and nothing tells it apart from an older creation of the same title (its
        // time is not listed or too near the registration's, or Lumora's time was not kept with
        // the registration). The outcome
        // stays unknown, and the file waits for the photographer.
        cannotTell,
        // It may be, or be the creation of another registration of that title this program has
        // out; likewise unknown.
        mayBeAnothersOfOurs,
    };
    // Exactly its title, no other media kind, no size or upload key that differs from the
    // registration's, an identifier, and none our records hold; and not stamped before the
    // registration left. Its own upload key, or its size, tells it apart; without either it is a
    // candidate once stamped plainly after the registration left. A video listed before its
    // registration left is not its own.
    static CreationMatch matches(const QJsonObject &item, const SentRegistration &registration,
                                 const RecoveryGuard &guard);
    // The item as the registration's creation, where `matches` says it is.
    static std::optional<LumoraUploadResult> adopt(const QJsonObject &item, const SentRegistration &registration,
                                                   const RecoveryGuard &guard);
    // The item as an upload's result.
    static LumoraUploadResult resultOf(const QJsonObject &item, const SentRegistration &registration);
    // Why a registration stays unknown where `matches` cannot tell.
    static QString cannotTellApart(const SentRegistration &registration);
    static QString mayBeAnothersOfOurs(const SentRegistration &registration);
    // The item's own identifiers, trimmed: its photo or content identifier, creation, file (the
    // first of them names it; the others may be numbered apart from it).
    static QStringList identifiers(const QJsonObject &item);
    // The item's own title is `title`, whatever the case and surrounding blanks.
    static bool isTitled(const QJsonObject &item, const QString &title);
};

} // namespace trovara
