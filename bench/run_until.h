#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done` turns true, looking every 10 ms: waiting, never spinning, so the
// work measured keeps the processor.
inline void runUntil(const bool &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(10);
    if (!done)
        loop.exec();
}
