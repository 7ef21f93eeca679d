#pragma once

#include "core/common/cancellation_token.h"

#include <QDateTime>

#include <QCoroTask>

#include <chrono>

namespace trovara {

// Wall clock, monotonic clock and sleeper behind one seam, so that 30 s loops, retry pauses and
// expiry windows can be driven by tests without waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const;
    virtual std::chrono::milliseconds monotonic() const;
    // Returns false when the token was cancelled before the time was up.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token);

    // The clock every component reads. Never null.
    static Clock &current();
    // Replaces the process clock; nullptr restores the system clock. Not owned.
    static void setCurrent(Clock *clock);
};

inline QDateTime now() { return Clock::current().now(); }

} // namespace trovara
