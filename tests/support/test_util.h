#pragma once

#include <QCoroTask>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>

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

// Spins the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets queued events run for a moment.
inline void spin(int ms = 0)
{
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

// The temporary home every test process gets (set up in main).
QString testHome();

} // namespace trovara::test
