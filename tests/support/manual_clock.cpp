/*
 * Keeps wall time and monotonic time in step while sleeping coroutines either jump ahead at once
 * or wait for `advance`.
 */
#include "manual_clock.h"

#include <QTimer>

#include "core/common/signal_awaiter.h"
#include <QCoroTimer>

namespace trovara::test {

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start))
{
    Clock::setCurrent(this);
}

ManualClock::~ManualClock()
{
    // Leaves no clock set instead of bringing back an earlier one, so two of these should not
    // overlap.
    Clock::setCurrent(nullptr);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_now = m_now.addMSecs(by.count());
    m_monotonic += by;
    // The cancellation signal serves purely as a wake-up here; nothing is cancelled. Both times
    // are moved first so that woken sleeps see the new values.
    Q_EMIT m_advanced.cancelRequested();
}

QCoro::Task<bool> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    sleeps.append(duration);
    if (token.isCancelled())
        co_return false;
    if (!holdSleeps) {
        m_now = m_now.addMSecs(duration.count());
        m_monotonic += duration;
        // Yield to the event loop once so loops built on sleeps do not starve it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return !token.isCancelled();
    }
    const auto deadline = m_monotonic + duration;
    // One advance may not be enough: a 100 ms sleep stays waiting after 60 ms and ends after 40
    // more.
    while (m_monotonic < deadline) {
        // A fresh object joins both signals, so one await covers time moving and cancellation.
        CancellationState waker;
        QObject::connect(&m_advanced, &CancellationState::cancelRequested, &waker, &CancellationState::cancelRequested);
        QObject::connect(token.state(), &CancellationState::cancelRequested, &waker, &CancellationState::cancelRequested);
        co_await nextSignal(&waker, &CancellationState::cancelRequested);
        if (token.isCancelled())
            co_return false;
    }
    co_return true;
}

} // namespace trovara::test
