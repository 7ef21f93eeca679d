#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until `done()` holds, looking every `intervalMs`: waiting, never spinning, so
// the work measured keeps the processor. (processEvents with a time limit drops WaitForMoreEvents.)
inline void runUntil(const std::function<bool()> &done, int intervalMs = 10)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(intervalMs);
    loop.exec();
}

inline void runUntil(const bool &done)
{
    runUntil([&done] { return done; });
}
