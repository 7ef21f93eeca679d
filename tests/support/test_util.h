#pragma once

#include <QCoroTask>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <ostream>

// Readable failure output for texts (also inside lists and optionals).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace trovara::test {

// Runs a coroutine to completion on the current thread's event loop.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    // Through an optional, so results without a default constructor work too.
    std::optional<T> out;
    QCoro::waitFor([](QCoro::Task<T> t, std::optional<T> *o) -> QCoro::Task<> { o->emplace(co_await t); }(
        std::move(task), &out));
    return std::move(*out);
}
inline void run(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

// Runs queued events, sleeping while there are none, until `done` holds or `deadline` passes. A
// 5 ms tick wakes the loop to look again, for conditions another thread changes without posting
// an event. (processEvents with a time limit drops WaitForMoreEvents and would spin a core.)
inline void processEventsUntil(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    bool met = false;
    processEventsUntil([&] { return met = condition(); }, QDeadlineTimer(timeoutMs));
    return met;
}

// Lets queued events run for a moment.
inline void spin(int ms = 0)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (ms > 0)
        processEventsUntil([] { return false; }, QDeadlineTimer(ms));
}

// The temporary home every test process gets (set up in main).
QString testHome();

} // namespace trovara::test
