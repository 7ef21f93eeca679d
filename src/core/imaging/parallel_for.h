#pragma once

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace trovara {

// Runs body(0) ... body(count - 1) on the calling thread and on whichever threads of the global pool
// are idle. The caller always takes part, so this never waits for a busy pool and is safe to use
// from work that itself runs on the pool.
template<typename Body>
void parallelFor(int count, Body &&body)
{
    if (count <= 0)
        return;
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            body(i);
    };

    // Helpers signal through shared state, so a helper finishing late never touches a dead frame.
    struct Sync
    {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    auto sync = std::make_shared<Sync>();
    QThreadPool *pool = QThreadPool::globalInstance();
    const int helpers = std::min(count - 1, pool->maxThreadCount());
    for (int h = 0; h < helpers; ++h) {
        {
            std::lock_guard lock(sync->mutex);
            ++sync->running;
        }
        const bool started = pool->tryStart([sync, &work] {
            work();
            std::lock_guard lock(sync->mutex);
            --sync->running;
            sync->done.notify_all();
        });
        if (!started) {
            std::lock_guard lock(sync->mutex);
            --sync->running;
            break;
        }
    }
    work();
    std::unique_lock lock(sync->mutex);
    sync->done.wait(lock, [&] { return sync->running == 0; });
}

} // namespace trovara
