/*
 * Implements a cancel flag shared by the copies of a token, and a sleep that the flag can cut
 * short.
 */
#include "core/common/cancellation_token.h"

#include <QTimer>

#include "core/common/signal_awaiter.h"

namespace trovara {

CancellationToken::CancellationToken()
    : m_state(std::make_shared<CancellationState>())
{
}

void CancellationToken::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the signal, so that slots already see isCancelled() as true; a second cancel()
    // emits nothing.
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

CancellationToken CancellationToken::none()
{
    return CancellationToken();
}

QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    if (duration.count() <= 0)
        co_return true;

    // Woken by whichever comes first: the timer or the cancel signal.
    CancellationState waker;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &waker, &CancellationState::cancelRequested);
    QObject::connect(token.state(), &CancellationState::cancelRequested, &waker,
                     &CancellationState::cancelRequested);
    timer.start(duration);
    co_await nextSignal(&waker, &CancellationState::cancelRequested);
    // Reads the token rather than what woke the wait, so a cancel that arrives just as the timer
    // fires still returns false.
    co_return !token.isCancelled();
}

} // namespace trovara
