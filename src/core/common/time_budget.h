#pragma once

#include <chrono>
#include <optional>

namespace trovara {

// A length of time from now, for work on a pool thread that hands over what it has when the time
// is up: the GUI thread then takes a long job's results a few times a second instead of per file.
// Read on any thread; the default one is never spent.
class TimeBudget
{
public:
    TimeBudget() = default;
    explicit TimeBudget(std::chrono::milliseconds length)
        : m_deadline(std::chrono::steady_clock::now() + length)
    {
    }

    bool isSpent() const { return m_deadline && std::chrono::steady_clock::now() >= *m_deadline; }

private:
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

} // namespace trovara
