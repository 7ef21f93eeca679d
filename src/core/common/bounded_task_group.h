#pragma once

#include <QObject>

#include "core/common/signal_awaiter.h"

#include <QCoroTask>

#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace trovara {

class TaskGroupSignals : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void completed();
};

// The description of a caught exception: what() of a standard exception, empty for anything else.
inline QString describeException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// Runs queued coroutine jobs with at most `limit()` in flight, starting the next as each
// finishes, and hands their outcomes back in completion order. The limit is read whenever a slot
// could be filled, so a caller can make it adaptive; lowering it never stops running jobs.
// A job that throws is never lost: its `onException` turns the error's description into the
// job's outcome, or, without one, `next()` rethrows the exception to the caller.
// Lives on one thread (the one that creates it); jobs run there too.
template<typename T>
class BoundedTaskGroup
{
    static_assert(!std::is_void_v<T>, "use a value type for the outcome");

public:
    using Job = std::function<QCoro::Task<T>()>;
    using OnException = std::function<T(const QString &description)>;

    explicit BoundedTaskGroup(std::function<int()> limit)
        : m_state(std::make_shared<State>())
    {
        m_state->limit = std::move(limit);
    }
    explicit BoundedTaskGroup(int limit)
        : BoundedTaskGroup([limit] { return limit; })
    {
    }

    BoundedTaskGroup(const BoundedTaskGroup &) = delete;
    BoundedTaskGroup &operator=(const BoundedTaskGroup &) = delete;

    void add(Job job, OnException onException = {})
    {
        m_state->queued.push_back({std::move(job), std::move(onException)});
        pump(m_state);
    }

    // The next finished outcome; none once nothing is queued, running or undelivered. Rethrows the
    // exception of a job that threw without an `onException`.
    QCoro::Task<std::optional<T>> next()
    {
        auto state = m_state;
        while (state->results.empty()) {
            if (state->running == 0 && state->queued.empty())
                co_return std::nullopt;
            co_await nextSignal(&state->signals, &TaskGroupSignals::completed);
        }
        Outcome outcome = std::move(state->results.front());
        state->results.pop_front();
        if (auto *error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        co_return std::get<T>(std::move(outcome));
    }

    // Drops jobs that have not started; running jobs finish and are still delivered.
    void dropQueued() { m_state->queued.clear(); }

    int running() const { return m_state->running; }
    int queued() const { return int(m_state->queued.size()); }
    bool isDrained() const
    {
        return m_state->running == 0 && m_state->queued.empty() && m_state->results.empty();
    }

private:
    struct Queued
    {
        Job job;
        OnException onException;
    };
    using Outcome = std::variant<T, std::exception_ptr>;

    struct State
    {
        std::function<int()> limit;
        std::deque<Queued> queued;
        std::deque<Outcome> results;
        int running = 0;
        TaskGroupSignals signals;
    };

    static void pump(const std::shared_ptr<State> &state)
    {
        while (!state->queued.empty() && state->running < std::max(1, state->limit())) {
            Queued next = std::move(state->queued.front());
            state->queued.pop_front();
            ++state->running;
            run(state, std::move(next));
        }
    }

    // A free coroutine (not a capturing lambda) so its arguments live in the frame.
    static QCoro::Task<> run(std::shared_ptr<State> state, Queued queued)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await queued.job();
        } catch (...) {
            error = std::current_exception();
        }
        --state->running;
        state->results.push_back(outcomeOf(std::move(value), error, queued.onException));
        pump(state);
        Q_EMIT state->signals.completed();
    }

    // The job's value, or what its exception becomes; a conversion that throws delivers that.
    static Outcome outcomeOf(std::optional<T> value, const std::exception_ptr &error, const OnException &onException)
    {
        if (!error)
            return Outcome(std::in_place_index<0>, std::move(*value));
        if (!onException)
            return Outcome(std::in_place_index<1>, error);
        try {
            return Outcome(std::in_place_index<0>, onException(describeException(error)));
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    }

    std::shared_ptr<State> m_state;
};

// Runs `work` over `items` with at most `limit()` at a time and calls `onOutcome` for each result
// in completion order.
template<typename Item, typename T>
QCoro::Task<> runBounded(std::vector<Item> items, std::function<int()> limit,
                         std::function<QCoro::Task<T>(Item)> work, std::function<void(T)> onOutcome)
{
    BoundedTaskGroup<T> group(std::move(limit));
    for (auto &item : items)
        group.add([work, item]() { return work(item); });
    while (auto outcome = co_await group.next())
        onOutcome(std::move(*outcome));
}

} // namespace trovara
