/*
 * Tests the coroutine helpers: the bounded task group, cancellable sleep, the manual clock and the
 * thread pool hop. The group tests use jobs that wait on gates, so the test decides when each one
 * ends and can check which job starts next. drain() collects outcomes until the group has none
 * left, and run() drives a coroutine to its result from ordinary test code.
 */
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/async.h"
#include "core/common/bounded_task_group.h"
#include "core/common/cancellation_token.h"
#include "core/common/signal_awaiter.h"

#include <QElapsedTimer>
#include <QCoroTimer>
#include <QThread>
#include <QTimer>


#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// Jobs finish when the test opens their gate, so completion order is the test's choice,
// whatever the machine's load.
struct Gates
{
    // The states are signal senders that jobs hold by address, so each is allocated on its own and
    // stays put when the vector grows.
    std::vector<std::unique_ptr<CancellationState>> gates;
    int running = 0;
    int peak = 0;

    explicit Gates(int n)
    {
        for (int i = 0; i < n; ++i)
            gates.push_back(std::make_unique<CancellationState>());
    }
    // The signal is not remembered. Opening a gate before its job waits on it has no effect, and
    // the job would then wait for good.
    void open(int i) { Q_EMIT gates[size_t(i)]->cancelRequested(); }
};

QCoro::Task<int> gatedJob(Gates *gates, int id)
{
    // Counted before the first suspension, so a job shows up in running as soon as the group
    // starts it.
    ++gates->running;
    gates->peak = std::max(gates->peak, gates->running);
    co_await nextSignal(gates->gates[size_t(id)].get(), &CancellationState::cancelRequested);
    --gates->running;
    co_return id;
}

// An empty outcome from next() marks the end of the group. The group is held by reference and must
// outlive this coroutine.
QCoro::Task<QList<int>> drain(BoundedTaskGroup<int> &group)
{
    QList<int> order;
    while (true) {
        auto outcome = co_await group.next();
        if (!outcome)
            break;
        order.append(*outcome);
    }
    co_return order;
}

} // namespace

TEST(BoundedTaskGroup, NeverExceedsTheLimitAndDeliversInCompletionOrder)
{
    Gates gates(4);
    BoundedTaskGroup<int> group(2);
    for (int i = 0; i < 4; ++i)
        group.add([&gates, i] { return gatedJob(&gates, i); });
    EXPECT_EQ(group.running(), 2);
    EXPECT_EQ(group.queued(), 2);

    QList<int> order;
    bool done = false;
    QObject context;
    QCoro::connect(drain(group), &context, [&](QList<int> o) { order = o; done = true; });
    // Finish out of submission order; each opening frees one slot for the next queued job.
    gates.open(1);
    // Both conditions are needed: running is 2 before the gate opens too, and only the drop in
    // queued shows that job 2 has taken the place of job 1.
    ASSERT_TRUE(test::waitUntil([&] { return gates.running == 2 && group.queued() == 1; }));
    gates.open(2);
    ASSERT_TRUE(test::waitUntil([&] { return group.queued() == 0 && gates.running == 2; }));
    gates.open(3);
    gates.open(0);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(gates.peak, 2);
    // Jobs 0 and 1 start first. Opening 1 lets 2 in and opening 2 lets 3 in, while 0 holds the
    // other slot until the end.
    EXPECT_EQ(order, (QList<int>{1, 2, 3, 0}));
    EXPECT_TRUE(group.isDrained());
}

TEST(BoundedTaskGroup, ReadsAnAdaptiveLimitWheneverASlotFrees)
{
    Gates gates(6);
    int limit = 3;
    BoundedTaskGroup<int> group([&limit] { return limit; });
    for (int i = 0; i < 6; ++i)
        group.add([&gates, i] { return gatedJob(&gates, i); });
    EXPECT_EQ(group.running(), 3);
    // Three jobs are already running, one per slot of the old limit. After 0 and 1 end one job
    // runs, which fills the new limit, so the three queued jobs stay put. Job 3 starts once job 2
    // ends.
    limit = 1;
    bool done = false;
    QObject context;
    QCoro::connect(drain(group), &context, [&](QList<int>) { done = true; });
    // Lowering the limit stops nothing that runs, but no new job starts until only one is left.
    gates.open(0);
    gates.open(1);
    ASSERT_TRUE(test::waitUntil([&] { return gates.running == 1; }));
    EXPECT_EQ(group.queued(), 3);
    gates.open(2);
    ASSERT_TRUE(test::waitUntil([&] { return group.queued() == 2; }));
    EXPECT_EQ(gates.running, 1);
    // A gate only counts once its job waits on it, so open them one at a time.
    for (int i = 3; i < 6; ++i) {
        gates.open(i);
        // After gate i opens, the next job leaves the queue: gate 3 leaves 1 queued and gate 4
        // leaves 0. For gate 5 the queue is already empty, so the wait for done below covers the
        // last job.
        ASSERT_TRUE(test::waitUntil([&] { return group.queued() == std::max(0, 4 - i) || done; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(gates.peak, 3);
}

QCoro::Task<int> throwingJob(int id)
{
    // The sleep makes the job suspend first, so the exception is raised on a later resume and not
    // inside add().
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (id == 1)
        throw std::runtime_error("Klien upload berhenti di tengah jalan");
    if (id == 2)
        throw 42;
    co_return id;
}

TEST(BoundedTaskGroup, AJobThatThrowsBecomesAnOutcomeOrReachesTheCaller)
{
    // With a conversion the error's description becomes the job's outcome; the group goes on.
    QStringList descriptions;
    BoundedTaskGroup<int> group(2);
    for (int i = 0; i < 4; ++i) {
        group.add([i] { return throwingJob(i); },
                  [&descriptions](const QString &what) {
                      descriptions.append(what);
                      return -1;
                  });
    }
    QList<int> outcomes = run(drain(group));
    // Jobs 1 and 2 both turn into -1. The completion order is not fixed here, so the values are
    // sorted before comparing.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (QList<int>{-1, -1, 0, 3}));
    descriptions.sort();
    EXPECT_EQ(descriptions, (QStringList{QString(), QStringLiteral("Klien upload berhenti di tengah jalan")}))
        << "an exception that is not a standard one has no description";

    // Without one, the caller hears of it instead of losing the job.
    BoundedTaskGroup<int> bare(1);
    bare.add([] { return throwingJob(1); });
    // The group is passed as an argument and not captured. Arguments are copied into the
    // coroutine's frame, while captures live in the lambda object and are lost with it.
    const bool thrown = run([](BoundedTaskGroup<int> *g) -> QCoro::Task<bool> {
        try {
            co_await g->next();
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    }(&bare));
    EXPECT_TRUE(thrown);
    // The failed job is used up, so the group does not wait for it again.
    EXPECT_TRUE(bare.isDrained());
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
    // The bound sits far above the 20 ms of the cancel and well below the 10 s of the sleep, which
    // leaves room for a slow machine.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(run(cancellableSleep(1ms, CancellationToken())));
}

TEST(ManualClock, SleepsMoveTimeWithoutWaiting)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    // While the manual clock exists it is the current one. The sleep moves its time by 30 seconds,
    // returns true as a completed sleep does, and is recorded in sleeps.
    EXPECT_TRUE(run(Clock::current().sleep(30s, CancellationToken())));
    EXPECT_EQ(start.secsTo(Clock::current().now()), 30);
    EXPECT_EQ(clock.sleeps, (QList<std::chrono::milliseconds>{30s}));
}

TEST(OnPool, RunsOffTheCallingThreadAndReturnsTheValue)
{
    QThread *caller = QThread::currentThread();
    const auto result = run([]() -> QCoro::Task<std::pair<bool, int>> {
        // Lives in the coroutine's frame, so the reference used on the pool thread stays valid
        // across the suspension.
        QThread *worker = nullptr;
        const int value = co_await onPool([&worker] {
            worker = QThread::currentThread();
            return 42;
        });
        // Evaluated after the coroutine resumes, so it compares the pool thread with the thread
        // that continues the work.
        co_return std::make_pair(worker != QThread::currentThread(), value);
    }());
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, 42);
    EXPECT_EQ(QThread::currentThread(), caller);
}
