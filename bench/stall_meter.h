#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

// Largest gap between ticks of a 1 ms timer: how long the GUI thread was busy at a stretch. The
// thread's CPU time and its wait for a core within that gap tell own work from a busy machine.
// A coarser tick costs the thread less, where the meter must not weigh on what it measures.
class StallMeter
{
public:
    explicit StallMeter(int tickMs = 1)
    {
        m_timer.setInterval(tickMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            const qint64 wait = runQueueWaitNs();
            if (now - m_last >= kLongBlockNs)
                ++m_longBlocks;
            if (now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestCpu = cpu - m_lastCpu;
                m_longestWait = wait - m_lastWait;
            }
            m_last = now;
            m_lastCpu = cpu;
            m_lastWait = wait;
        });
        m_clock.start();
        m_lastCpu = threadCpuNs();
        m_lastWait = runQueueWaitNs();
        m_timer.start();
    }
    ~StallMeter()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;

    double longestMs() const { return double(m_longest) / 1e6; }
    // Of the longest gap: the GUI thread's CPU time, and its time waiting for a core.
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    double longestWaitMs() const { return double(m_longestWait) / 1e6; }
    // Gaps of 50 ms or more: a user feels them as the program hanging.
    int longBlocks() const { return m_longBlocks; }

private:
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    // Time runnable but not running, from the scheduler's own account; 0 where it is not kept.
    qint64 runQueueWaitNs() const
    {
        char text[96] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0)
            return 0;
        long long cpu = 0;
        long long wait = 0;
        std::sscanf(text, "%lld %lld", &cpu, &wait);
        return wait;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
    qint64 m_lastWait = 0;
    qint64 m_longestWait = 0;
    static constexpr qint64 kLongBlockNs = 50'000'000;
    int m_longBlocks = 0;
};
