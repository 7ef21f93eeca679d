#pragma once

#include <QObject>

#include "core/common/signal_awaiter.h"

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

class TaskGroupSignals : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void completed();
};

// Runs queued coroutine jobs with at most `limit()` in flight, starting the next as each
// finishes, and hands their outcomes back in completion order. The limit is read whenever a slot
// could be filled, so a caller can make it adaptive; lowering it never stops running jobs.
// Lives on one thread (the one that creates it); jobs run there too.
template<typename T>
class BoundedTaskGroup
{
    static_assert(!std::is_void_v<T>, "use a value type for the outcome");

public:
    using Job = std::function<QCoro::Task<T>()>;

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

    void add(Job job)
    {
        m_state->queued.push_back(std::move(job));
        pump(m_state);
    }

    // The next finished outcome; none once nothing is queued, running or undelivered.
    QCoro::Task<std::optional<T>> next()
    {
        auto state = m_state;
        while (state->results.empty()) {
            if (state->running == 0 && state->queued.empty())
                co_return std::nullopt;
            co_await nextSignal(&state->signals, &TaskGroupSignals::completed);
        }
        T value = std::move(state->results.front());
        state->results.pop_front();
        co_return value;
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
    struct State
    {
        std::function<int()> limit;
        std::deque<Job> queued;
        std::deque<T> results;
        int running = 0;
        TaskGroupSignals signals;
    };

    static void pump(const std::shared_ptr<State> &state)
    {
        while (!state->queued.empty() && state->running < std::max(1, state->limit())) {
            Job job = std::move(state->queued.front());
            state->queued.pop_front();
            ++state->running;
            run(state, std::move(job));
        }
    }

    // A free coroutine (not a capturing lambda) so its arguments live in the frame.
    static QCoro::Task<> run(std::shared_ptr<State> state, Job job)
    {
        std::optional<T> outcome;
        try {
            outcome = co_await job();
        } catch (...) {
            // A job that throws is dropped; the group keeps going.
        }
        --state->running;
        if (outcome)
            state->results.push_back(std::move(*outcome));
        pump(state);
        Q_EMIT state->signals.completed();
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
