/*
 * Drives both timers with one coroutine that sleeps on the process clock, checks the token and the
 * context, and then runs the action, looping only for the repeating kind.
 */
#include "core/camera/camera_timers.h"

#include "core/common/clock.h"

#include <QPointer>

#include <QCoroTask>

namespace trovara::CameraTimers {

namespace {

QCoro::Task<> runLater(std::chrono::milliseconds delay, QPointer<QObject> context, CancellationToken token,
                       std::function<void()> action, bool repeat)
{
    do {
        const bool elapsed = co_await Clock::current().sleep(delay, token);
        // The context is tested after the sleep because it may have been destroyed meanwhile, in
        // which case the QPointer reads null.
        if (!elapsed || token.isCancelled() || !context)
            co_return;
        action();
    } while (repeat && !token.isCancelled() && context);
}

} // namespace

CancellationToken after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action)
{
    CancellationToken token;
    runLater(delay, QPointer<QObject>(context), token, std::move(action), false);
    return token;
}

CancellationToken every(std::chrono::milliseconds interval, QObject *context, std::function<void()> action)
{
    CancellationToken token;
    runLater(interval, QPointer<QObject>(context), token, std::move(action), true);
    return token;
}

} // namespace trovara::CameraTimers
