// Rounds of looks for the creations of registrations whose reply was lost.
#include "manual_clock.h"
#include "test_util.h"

#include "core/lumora/lost_reply_search.h"

#include <QCoroTimer>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

OpenRegistration lost(const QString &title)
{
    SentRegistration r{QJMediaKind::photo, title, 5000, QStringLiteral("creations/acc-1001/") + title,
                       QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc())};
    return {r, RecoveryGuard::forRegistration(r, {})};
}

// A creation list scripted by title: "found" at the n-th look (1 = the first) or later, "unknown"
// when it cannot be read, unknown for now when it shows nothing made since, otherwise none.
struct ScriptedList
{
    QHash<QString, int> foundAtLook;
    QSet<QString> unreadable;
    QSet<QString> notPastIt;
    QHash<QString, int> looks;
    // The titles each walk was asked for, in order.
    QList<QStringList> walks;

    LostReplySearch::Walker walker()
    {
        return [this](QList<OpenRegistration> open, CancellationToken) { return walk(this, std::move(open)); };
    }

    static QCoro::Task<RegisteredCreationSearch::Walk> walk(ScriptedList *list, QList<OpenRegistration> open)
    {
        QStringList titles;
        for (const OpenRegistration &o : std::as_const(open))
            titles.append(o.registration.title);
        list->walks.append(titles);
        // A real walk answers later than the call.
        co_await QCoro::sleepFor(0ms);
        RegisteredCreationSearch::Walk walk;
        walk.pages = 1;
        for (const QString &title : std::as_const(titles)) {
            const int look = ++list->looks[title];
            walk.pending.append(list->notPastIt.contains(title) ? RegisteredCreationSearch::Pending::notPastIt
                                                                 : RegisteredCreationSearch::Pending::no);
            if (list->unreadable.contains(title) || list->notPastIt.contains(title)) {
                walk.looks.append(Err{LumoraUploadError::http(500, QStringLiteral("GET /gs/v5/creations gagal"))});
            } else if (list->foundAtLook.contains(title) && look >= list->foundAtLook.value(title)) {
                LumoraUploadResult result;
                result.photoID = QStringLiteral("ph-") + title;
                walk.looks.append(std::optional(result));
            } else {
                walk.looks.append(std::optional<LumoraUploadResult>());
            }
        }
        co_return walk;
    }
};

} // namespace

// Registrations handed over together share one walk; one handed over while the others wait for
// their next look is looked for at once, not after their pause; "none", and a list that shows
// nothing made since the registration left, stand only once the list has shown them through every
// pause, while a creation or an unreadable list settles at once.
TEST(LostReplySearch, LooksInSharedRoundsAndTakesNoneOnlyAfterEveryRecheck)
{
    ManualClock clock;
    clock.holdSleeps = true;
    QHash<QString, QString> verdicts;
    LostReplySearch search([&verdicts](const QString &account, const SentRegistration &r,
                                       const RegisteredCreationSearch::Look &look) {
        EXPECT_EQ(account, QStringLiteral("acc-1001"));
        verdicts.insert(r.title, !look.ok() ? QStringLiteral("unknown") : *look ? (*look)->photoID : QStringLiteral("none"));
    });
    ScriptedList list;
    list.foundAtLook = {{QStringLiteral("A"), 1}, {QStringLiteral("C"), 2}, {QStringLiteral("D"), 1}};
    list.unreadable = {QStringLiteral("E")};
    list.notPastIt = {QStringLiteral("F")};

    for (const QString &title :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("E"), QStringLiteral("F")})
        search.look(QStringLiteral("acc-1001"), lost(title), list.walker());
    ASSERT_TRUE(waitUntil([&] { return verdicts.size() == 2; }));
    EXPECT_EQ(list.walks, (QList<QStringList>{{"A", "B", "C", "E", "F"}}));
    EXPECT_EQ(verdicts.value(QStringLiteral("A")), QStringLiteral("ph-A"));
    EXPECT_EQ(verdicts.value(QStringLiteral("E")), QStringLiteral("unknown"));
    EXPECT_TRUE(search.isOpen(QStringLiteral("acc-1001"), lost(QStringLiteral("B")).registration));

    // B and C wait 5 s for their next look; D goes now.
    search.look(QStringLiteral("acc-1001"), lost(QStringLiteral("D")), list.walker());
    ASSERT_TRUE(waitUntil([&] { return verdicts.contains(QStringLiteral("D")) && search.rounds() == 2; }));
    EXPECT_EQ(list.walks.last(), QStringList{"D"});
    EXPECT_EQ(clock.monotonic(), 0ms);

    const std::chrono::milliseconds pauses[] = {5s, 10s, 15s, 20s};
    for (const auto pause : pauses) {
        EXPECT_FALSE(verdicts.contains(QStringLiteral("B"))) << "none before the list had every chance to show it";
        EXPECT_FALSE(verdicts.contains(QStringLiteral("F")));
        // Once a round has settled what it walked for, the next waits for its pause.
        const int rounds = search.rounds();
        clock.advance(pause);
        ASSERT_TRUE(waitUntil([&] { return search.rounds() == rounds + 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return verdicts.contains(QStringLiteral("B")) && verdicts.contains(QStringLiteral("F")); }));
    EXPECT_EQ(verdicts.value(QStringLiteral("B")), QStringLiteral("none"));
    EXPECT_EQ(verdicts.value(QStringLiteral("C")), QStringLiteral("ph-C"));
    EXPECT_EQ(verdicts.value(QStringLiteral("F")), QStringLiteral("unknown"));
    EXPECT_EQ(list.walks, (QList<QStringList>{
                              {"A", "B", "C", "E", "F"}, {"D"}, {"B", "C", "F"}, {"B", "F"}, {"B", "F"}, {"B", "F"}}));
    EXPECT_FALSE(search.hasOpenLooks());
    EXPECT_EQ(search.rounds(), 6);
}

// Each walk reads one account's list: registrations of two accounts never share one.
TEST(LostReplySearch, OneAccountsListPerWalk)
{
    ManualClock clock;
    QHash<QString, QString> verdicts;
    LostReplySearch search([&verdicts](const QString &account, const SentRegistration &r, const RegisteredCreationSearch::Look &) {
        verdicts.insert(r.title, account);
    });
    ScriptedList first;
    ScriptedList second;
    first.foundAtLook = {{QStringLiteral("A"), 1}, {QStringLiteral("C"), 1}};
    second.foundAtLook = {{QStringLiteral("B"), 1}};
    search.look(QStringLiteral("acc-1"), lost(QStringLiteral("A")), first.walker());
    search.look(QStringLiteral("acc-2"), lost(QStringLiteral("B")), second.walker());
    search.look(QStringLiteral("acc-1"), lost(QStringLiteral("C")), first.walker());
    ASSERT_TRUE(waitUntil([&] { return verdicts.size() == 3; }));
    EXPECT_EQ(first.walks, (QList<QStringList>{{"A", "C"}}));
    EXPECT_EQ(second.walks, QList<QStringList>{{"B"}});
    EXPECT_EQ(verdicts.value(QStringLiteral("B")), QStringLiteral("acc-2"));
}
