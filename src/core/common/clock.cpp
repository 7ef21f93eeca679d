/*
 * Supplies wall time, monotonic time and sleeping through a replaceable process-wide clock,
 * falling back to a built-in one while none is set.
 */
#include "core/common/clock.h"

#include <QElapsedTimer>

#include <atomic>

namespace trovara {

namespace {
Clock &systemClock()
{
    static Clock clock;
    return clock;
}
std::atomic<Clock *> g_current{nullptr};
} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::milliseconds Clock::monotonic() const
{
    // Counts from the first call, which itself gives about 0, so only differences between readings
    // mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::milliseconds(timer.elapsed());
}

QCoro::Task<bool> Clock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    co_return co_await cancellableSleep(duration, std::move(token));
}

Clock &Clock::current()
{
    Clock *c = g_current.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void Clock::setCurrent(Clock *clock)
{
    g_current.store(clock, std::memory_order_release);
}

} // namespace trovara
