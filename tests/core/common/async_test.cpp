#include "manual_clock.h"
#include "test_util.h"

#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/cancellation_token.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

struct Tracker
{
    int running = 0;
    int peak = 0;
};

QCoro::Task<int> job(std::shared_ptr<Tracker> tracker, int id, std::chrono::milliseconds duration)
{
    ++tracker->running;
    tracker->peak = std::max(tracker->peak, tracker->running);
    co_await QCoro::sleepFor(duration);
    --tracker->running;
    co_return id;
}

QCoro::Task<QList<int>> drain(BoundedTaskGroup<int> &group)
{
    QList<int> order;
    while (auto outcome = co_await group.next())
        order.append(*outcome);
    co_return order;
}

} // namespace

TEST(BoundedTaskGroup, NeverExceedsTheLimitAndDeliversInCompletionOrder)
{
    auto tracker = std::make_shared<Tracker>();
    BoundedTaskGroup<int> group(2);
    // Durations chosen so completion order differs from submission order.
    const int durations[] = {60, 10, 10, 10};
    for (int i = 0; i < 4; ++i)
        group.add([tracker, i, d = durations[i]] { return job(tracker, i, std::chrono::milliseconds(d)); });
    EXPECT_EQ(group.running(), 2);
    EXPECT_EQ(group.queued(), 2);
    const QList<int> order = run(drain(group));
    EXPECT_EQ(tracker->peak, 2);
    EXPECT_EQ(order, (QList<int>{1, 2, 3, 0}));
    EXPECT_TRUE(group.isDrained());
}

TEST(BoundedTaskGroup, ReadsAnAdaptiveLimitWheneverASlotFrees)
{
    auto tracker = std::make_shared<Tracker>();
    int limit = 4;
    BoundedTaskGroup<int> group([&limit] { return limit; });
    for (int i = 0; i < 10; ++i)
        group.add([tracker, i] { return job(tracker, i, 5ms); });
    EXPECT_EQ(group.running(), 4);
    limit = 1;
    const QList<int> order = run(drain(group));
    EXPECT_EQ(order.size(), 10);
    // After the first four, only one runs at a time.
    EXPECT_EQ(tracker->running, 0);
}

TEST(BoundedTaskGroup, EmptyGroupEndsAtOnce)
{
    BoundedTaskGroup<int> group(3);
    EXPECT_TRUE(run(drain(group)).isEmpty());
}

TEST(CancellableSleep, ReturnsEarlyWhenCancelled)
{
    CancellationToken token;
    QTimer::singleShot(20, [token] { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(run(cancellableSleep(10s, token)));
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(run(cancellableSleep(1ms, CancellationToken())));
}

TEST(ManualClock, SleepsMoveTimeWithoutWaiting)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    EXPECT_TRUE(run(Clock::current().sleep(30s, CancellationToken())));
    EXPECT_EQ(start.secsTo(Clock::current().now()), 30);
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{30s}));
}

TEST(OnPool, RunsOffTheCallingThreadAndReturnsTheValue)
{
    QThread *caller = QThread::currentThread();
    const auto result = run([]() -> QCoro::Task<std::pair<bool, int>> {
        QThread *worker = nullptr;
        const int value = co_await onPool([&worker] {
            worker = QThread::currentThread();
            return 42;
        });
        co_return std::make_pair(worker != QThread::currentThread(), value);
    }());
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, 42);
    EXPECT_EQ(QThread::currentThread(), caller);
}
