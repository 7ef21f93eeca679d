#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/registered_creation_search.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace trovara {

// Settles the registrations whose reply was lost, in rounds: each round is one walk of the
// creation list for every registration due for a look, so the cost follows the creations made
// since the oldest open one, not the number of open ones. A registration is first looked for as
// soon as it is handed over, while its creation is still near the top; where the list shows none,
// or cannot tell yet (nothing listed since it left, a creation of its title that may be another's),
// it is looked for again after each pause, since a list can show a new creation late, and only the
// last look's answer is its verdict. GUI thread only.
class LostReplySearch
{
public:
    // The pauses between a look that shows none and the next one.
    static constexpr std::array<std::chrono::seconds, 4> kRechecks{std::chrono::seconds(5), std::chrono::seconds(10),
                                                                    std::chrono::seconds(15), std::chrono::seconds(20)};

    // Walks the account's list for the registrations given (RegisteredCreationSearch::walk over
    // the caller's service and token).
    using Walker = std::function<QCoro::Task<RegisteredCreationSearch::Walk>(QList<OpenRegistration>, CancellationToken)>;
    // A verdict: the creation found, none (certain), or the failure that leaves it unknown.
    using Verdict = std::function<void(const QString &account, const SentRegistration &, const RegisteredCreationSearch::Look &)>;

    explicit LostReplySearch(Verdict onVerdict);
    ~LostReplySearch();
    LostReplySearch(const LostReplySearch &) = delete;
    LostReplySearch &operator=(const LostReplySearch &) = delete;

    // Looks for the registration's creation from the next round on. A registration already open
    // keeps its place in the schedule and walks with this walker from now on (a newer token).
    void look(const QString &account, const OpenRegistration &open, Walker walker);
    bool isOpen(const QString &account, const SentRegistration &registration) const;
    bool hasOpenLooks() const;
    // Ends every open look without a verdict: the registrations stay as unsettled as they were.
    void stop();

    // What the rounds cost so far.
    int rounds() const;
    int pagesRead() const;

private:
    struct State;
    static QCoro::Task<> runRounds(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace trovara
