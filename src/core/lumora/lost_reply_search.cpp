/*
 * Keeps a schedule of registrations to look up and works through it in a single coroutine. look()
 * adds or refreshes an entry and starts runRounds() if it is not running; each round takes one
 * account, hands all its due registrations to the newest walker, then reschedules or settles each
 * of them. The schedule lives in a State that the object and the coroutine share, so the coroutine
 * can outlast the object. That is why `destroyed` and `generation` are checked again after
 * waiting, before a result is used.
 */
#include "core/lumora/lost_reply_search.h"

#include "core/common/clock.h"
#include "core/common/trovara_logger.h"

#include <QCoroTimer>

#include <algorithm>

namespace trovara {

// Held by shared_ptr from the object and from the running coroutine. Changes made through look()
// or stop() while the coroutine waits are seen by it when it resumes.
struct LostReplySearch::State
{
    struct Open
    {
        QString account;
        OpenRegistration open;
        Walker walker;
        // When the next look is due (the monotonic clock), and how many showed none so far.
        std::chrono::milliseconds due{0};
        int noneSeen = 0;
        // Handed over (or given a walker) last: its walker carries the newest token.
        quint64 handedOver = 0;
    };

    Verdict onVerdict;
    QList<Open> open;
    // True from the look() that starts runRounds() until its loop ends, which keeps the rounds to
    // one coroutine at a time.
    bool running = false;
    bool destroyed = false;
    // Raised by stop(): a walk that began before it tells nobody.
    quint64 generation = 0;
    // Source of the rising stamps in Open::handedOver. It is raised before use, so the first stamp
    // is 1.
    quint64 handedOver = 0;
    CancellationToken wake;
    CancellationToken walking;
    int rounds = 0;
    int pages = 0;

    qsizetype indexOf(const QString &account, const SentRegistration &registration) const
    {
        for (qsizetype i = 0; i < open.size(); ++i) {
            if (open.at(i).account == account && open.at(i).open.registration == registration)
                return i;
        }
        return -1;
    }
};

namespace {

void log(const QString &message)
{
    TrovaraLogger::shared().log(QStringLiteral("[UPLOAD CHECK] ") + message);
}

} // namespace

LostReplySearch::LostReplySearch(Verdict onVerdict)
    : m_state(std::make_shared<State>())
{
    m_state->onVerdict = std::move(onVerdict);
}

LostReplySearch::~LostReplySearch()
{
    // The flag is set and the callback dropped before stop() cancels the tokens, so a coroutine
    // resumed by the cancelling already finds the object gone.
    m_state->destroyed = true;
    m_state->onVerdict = {};
    stop();
}

void LostReplySearch::look(const QString &account, const OpenRegistration &open, Walker walker)
{
    State &s = *m_state;
    const qsizetype index = s.indexOf(account, open.registration);
    if (index >= 0) {
        s.open[index].open = open;
        s.open[index].walker = std::move(walker);
        // The new stamp makes this walker the one the account's next round uses, even if other
        // entries hold older ones. `due` and `noneSeen` stay as they are.
        s.open[index].handedOver = ++s.handedOver;
        return;
    }
    // Due at once, so the first look falls in the next round without a pause.
    s.open.append({account, open, std::move(walker), Clock::current().monotonic(), 0, ++s.handedOver});
    if (s.running) {
        // A round waiting for a recheck goes now, for this one too.
        s.wake.cancel();
        return;
    }
    s.running = true;
    runRounds(m_state);
}

bool LostReplySearch::isOpen(const QString &account, const SentRegistration &registration) const
{
    return m_state->indexOf(account, registration) >= 0;
}

bool LostReplySearch::hasOpenLooks() const
{
    return !m_state->open.isEmpty();
}

void LostReplySearch::stop()
{
    State &s = *m_state;
    // Raising the generation makes a walk in progress drop its result, and cancelling `wake` lets
    // a sleeping loop find the list empty and end. An entry handed over before that loop has ended
    // is served by it, as `running` is still true.
    ++s.generation;
    s.open.clear();
    s.walking.cancel();
    s.wake.cancel();
}

int LostReplySearch::rounds() const
{
    return m_state->rounds;
}

int LostReplySearch::pagesRead() const
{
    return m_state->pages;
}

QCoro::Task<> LostReplySearch::runRounds(std::shared_ptr<State> s)
{
    // Begins on the next turn: what is handed over in this one shares the first round.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (!s->destroyed && !s->open.isEmpty()) {
        const std::chrono::milliseconds now = Clock::current().monotonic();
        std::chrono::milliseconds earliest = s->open.first().due;
        for (const State::Open &o : std::as_const(s->open))
            earliest = std::min(earliest, o.due);
        if (earliest > now) {
            // Each sleep gets a fresh token, since the previous one may have been cancelled by
            // look(). The schedule is read again afterwards because it may have grown or been
            // emptied meanwhile.
            s->wake = CancellationToken();
            const CancellationToken wake = s->wake;
            co_await Clock::current().sleep(earliest - now, wake);
            continue;
        }
        // One account's list per walk: the first due one's.
        QString account;
        for (const State::Open &o : std::as_const(s->open)) {
            if (o.due <= now) {
                account = o.account;
                break;
            }
        }
        QList<OpenRegistration> due;
        // Kept apart from the schedule, which may change during the walk. It has the same order as
        // `due`, so look i of the walk belongs to walked[i].
        QList<SentRegistration> walked;
        Walker walker;
        quint64 newest = 0;
        for (const State::Open &o : std::as_const(s->open)) {
            if (o.due > now || o.account != account)
                continue;
            due.append(o.open);
            walked.append(o.open.registration);
            // Of the entries in this round the one with the highest stamp supplies the walker:
            // with stamps 3 and 7 it is the walker of 7.
            if (o.handedOver >= newest) {
                newest = o.handedOver;
                walker = o.walker;
            }
        }
        const quint64 generation = s->generation;
        s->walking = CancellationToken();
        const CancellationToken walking = s->walking;
        // `walker` is a local copy that lives until the walk ends. A coroutine lambda reads its
        // captures from the callable itself, and look() may replace the entry's walker meanwhile.
        QCoro::Task<RegisteredCreationSearch::Walk> walkTask = walker(due, walking);
        const RegisteredCreationSearch::Walk walk = co_await std::move(walkTask);
        if (s->destroyed)
            break;
        // After stop() the result is dropped and not counted, but the loop goes on, since new
        // entries may have been handed over since.
        if (generation != s->generation)
            continue;
        ++s->rounds;
        s->pages += walk.pages;
        log(QStringLiteral("round=") + QString::number(s->rounds) + QStringLiteral(" registrations=")
            + QString::number(due.size()) + QStringLiteral(" pages=") + QString::number(walk.pages));

        // Pauses are counted from the end of the walk, so a slow walk does not use up the wait
        // before the next one.
        const std::chrono::milliseconds after = Clock::current().monotonic();
        struct Settled
        {
            SentRegistration registration;
            RegisteredCreationSearch::Look look;
        };
        QList<Settled> settled;
        for (qsizetype i = 0; i < walked.size(); ++i) {
            // Looked up afresh for every registration, because settling one removes its entry and
            // shifts the indexes behind it.
            const qsizetype index = s->indexOf(account, walked.at(i));
            if (index < 0)
                continue;
            const RegisteredCreationSearch::Look look =
                i < walk.looks.size() ? walk.looks.at(i)
                                      : RegisteredCreationSearch::Look(Err{LumoraUploadError::other(
                                            QStringLiteral("Daftar creation tidak terbaca"))});
            State::Open &o = s->open[index];
            // The looks follow the pauses 5, 10, 15 and 20 seconds: noneSeen goes from 0 to 4, and
            // the fifth look settles whatever mayChange() says.
            if (walk.mayChange(i) && o.noneSeen < int(kRechecks.size())) {
                o.due = after + std::chrono::duration_cast<std::chrono::milliseconds>(kRechecks.at(o.noneSeen));
                ++o.noneSeen;
                log(QStringLiteral("not listed yet title=") + walked.at(i).title + QStringLiteral(" again in ")
                    + QString::number(kRechecks.at(o.noneSeen - 1).count()) + QStringLiteral("s"));
                continue;
            }
            settled.append({walked.at(i), look});
            s->open.removeAt(index);
        }
        // Told once the schedule is whole: a verdict may hand over another registration.
        for (const Settled &verdict : std::as_const(settled)) {
            // Checked before each verdict, because the handler of the one before may have called
            // stop(); the remaining verdicts are then not told.
            if (s->destroyed || generation != s->generation)
                break;
            if (s->onVerdict)
                s->onVerdict(account, verdict.registration, verdict.look);
        }
    }
    // No wait lies between the loop's last check and this line, so on one thread look() cannot add
    // an entry that nobody picks up.
    s->running = false;
}

} // namespace trovara
