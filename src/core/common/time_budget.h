#pragma once

#include "core/common/clock.h"

#include <chrono>
#include <optional>

namespace trovara {

// A length of time from now, for work that hands over what it has when the time is up: on a pool
// thread, so the GUI thread takes a long job's results a few times a second instead of per file;
// on the GUI thread, so one step of long work ends in time however busy the machine is. The
// default one is never spent.
class TimeBudget
{
public:
    TimeBudget() = default;
    // On the system's steady clock: read on any thread.
    explicit TimeBudget(std::chrono::milliseconds length)
        : m_deadline(std::chrono::steady_clock::now() + length)
    {
    }
    // On the process clock, which tests move: read on the thread that made it.
    static TimeBudget onProcessClock(std::chrono::milliseconds length)
    {
        TimeBudget budget;
        budget.m_processDeadline = Clock::current().monotonic() + length;
        return budget;
    }

    bool isSpent() const
    {
        if (m_processDeadline)
            return Clock::current().monotonic() >= *m_processDeadline;
        return m_deadline && std::chrono::steady_clock::now() >= *m_deadline;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::optional<std::chrono::milliseconds> m_processDeadline;
};

} // namespace trovara
