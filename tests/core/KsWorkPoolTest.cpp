/*
 * Tests how a pool of threads takes requests from its attached queues, and how the two are stopped
 * or separated. Some tests start no threads and call takeNext and execute themselves, which makes
 * the serving order exact. The others let pool threads run and hold requests inside their work
 * with a gate, so that the state in between can be checked. Queues live on the test's side: they
 * are attached with addQueue or addSecondQueue, and detached by removeQueue or by stopping the
 * pool. Flags and counters shared with pool threads are atomic, and waits for progress mostly have
 * a time limit so that a stuck pool fails the test.
 */
#include "core/KsAlignedMemory.h"
#include "core/KsThreadPriority.h"
#include "core/KsWorkThread.h"

#include "TestWait.h"
#include "WorkTestRequest.h"

#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace {

// Holds requests inside execute until opened; counts how many are inside.
class Gate
{
public:
    // Runs on a pool thread as the work of a request and blocks it there. Waiting releases the
    // mutex, so further threads can enter and be counted meanwhile. The count falls only once the
    // gate is open.
    bool pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_inside;
        m_peak = std::max(m_peak, m_inside);
        // One condition serves both sides: a test waiting for a number of entries and the threads
        // waiting for the opening. Hence each change wakes all of them, and each checks its own
        // condition again.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_inside;
        return true;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The gate never closes again; a request that arrives later passes straight through. A
        // test that needs a second hold makes a new gate.
        m_open = true;
        m_changed.notify_all();
    }
    bool waitInside(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives false after ten seconds, so a request that never starts fails the test instead of
        // hanging it.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_inside >= count; });
    }
    int inside()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inside;
    }
    int peak()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peak;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
    // The highest number seen inside at once. It never falls, so it can still be checked after all
    // requests have left.
    int m_peak = 0;
    bool m_open = false;
};

KsWorkRequestBase gated(int key, Gate& gate)
{
    auto* rq = new TestRequest(key);
    // The gate is captured by reference and must outlive the run of the request. Tests therefore
    // wait for the queue to be idle before their gate goes out of scope.
    rq->setWork([&gate] { return gate.pass(); });
    return KsWorkRequestBase(rq);
}

} // namespace

TEST(KsWorkPool, ThreadCountFollowsPhysicalAndLogicalCores)
{
    struct Case { int physical; int logical; int threads; };
    // With one logical core per physical core, each core gets a thread: 7/7 gives 7. With two,
    // small machines get more threads than physical cores, 2/4 giving 3, and larger ones fewer,
    // 8/16 giving 7.
    const Case cases[] = {
        {1, 1, 1}, {1, 2, 2}, {2, 4, 3}, {3, 3, 3}, {3, 6, 4},
        {4, 8, 4}, {7, 7, 7}, {8, 16, 7}, {11, 22, 10}, {12, 24, 10}, {32, 64, 30},
        {0, 0, 1}, // nothing detected: one thread
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.threads, KsWorkPool::threadCountFor(c.physical, c.logical)) << c.physical << "/" << c.logical;
    // The result depends on the machine that runs the test, so only the lower bound can be
    // checked.
    EXPECT_GE(KsWorkPool::defaultThreadCount(), 1);
}

TEST(KsWorkPool, ServesAttachedQueuesInProportionToTheirLevels)
{
    struct Case { int levelA; int levelB; int shareA; int shareB; };
    // Each level of difference doubles the share: levels 0 and -2 are served 4 to 1, levels 1 and
    // 0 are served 2 to 1.
    const Case cases[] = {{0, -2, 4, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}};
    for (const Case& c : cases) {
        KsWorkPool pool;
        KsWorkQueue a(QStringLiteral("A")), b(QStringLiteral("B"));
        a.setPriority(c.levelA);
        b.setPriority(c.levelB);
        pool.addQueue(&a);
        pool.addQueue(&b);
        const int cycle = c.shareA + c.shareB;
        // Both queues get as many requests as there are passes, so neither runs dry and distorts
        // the shares. For 4 to 1 that is 1000 in each queue, of which 800 and 200 are served.
        const int passes = 200 * cycle;
        for (int i = 0; i < passes; ++i) {
            a.submit(KsWorkRequestBase(new TestRequest(i)));
            b.submit(KsWorkRequestBase(new TestRequest(i)));
        }
        int servedA = 0, servedB = 0;
        KsWorkRequestList scratch;
        for (int i = 0; i < passes; ++i) {
            KsWorkQueue* from = nullptr;
            const KsWorkRequestBase rq = pool.takeNext(scratch, &from);
            ASSERT_TRUE(rq);
            (from == &a ? servedA : servedB) += 1;
            from->execute(rq);
        }
        // Every full turn of the serving list serves each queue its share.
        EXPECT_EQ(200 * c.shareA, servedA) << c.levelA << " vs " << c.levelB;
        EXPECT_EQ(200 * c.shareB, servedB) << c.levelA << " vs " << c.levelB;
        // Requests are left over in both queues, 200 and 800 in the first case, and are cancelled
        // before the queues go away.
        a.cancelAll(true);
        b.cancelAll(true);
    }
}

TEST(KsWorkPool, PreferredQueueIsServedFirstUntilDryOrDetached)
{
    KsWorkPool pool;
    KsWorkQueue normal(QStringLiteral("Normal")), preferred(QStringLiteral("Preferred"));
    pool.addQueue(&normal);
    pool.addQueue(&preferred);
    for (int i = 0; i < 5; ++i) {
        normal.submit(KsWorkRequestBase(new TestRequest(i)));
        preferred.submit(KsWorkRequestBase(new TestRequest(i)));
    }
    pool.setPreferredQueue(&preferred);
    std::vector<KsWorkQueue*> served;
    KsWorkRequestList scratch;
    // Seven passes reach beyond the five preferred requests, so the last two show the return to
    // the other queue.
    for (int i = 0; i < 7; ++i) {
        KsWorkQueue* from = nullptr;
        const KsWorkRequestBase rq = pool.takeNext(scratch, &from);
        served.push_back(from);
        from->execute(rq);
    }
    const std::vector<KsWorkQueue*> expected{&preferred, &preferred, &preferred, &preferred, &preferred,
                                             &normal, &normal};
    EXPECT_EQ(expected, served) << "the preferred queue runs dry first";

    // Gives the preferred queue work again, so that a preference surviving the removal would show
    // up as a wrong choice below.
    preferred.submit(KsWorkRequestBase(new TestRequest(9)));
    pool.removeQueue(&preferred);
    EXPECT_EQ(nullptr, preferred.pool());
    KsWorkQueue* from = nullptr;
    const KsWorkRequestBase rq = pool.takeNext(scratch, &from);
    EXPECT_EQ(&normal, from) << "detaching the preferred queue clears the preference";
    from->execute(rq);
    EXPECT_FALSE(preferred.isIdle()) << "a detached queue keeps its pending work";
    normal.cancelAll(true);
    preferred.cancelAll(true);
}

TEST(KsWorkPool, ThreadsRunWebsOfRequestsToCompletion)
{
    KsWorkPool pool;
    pool.setThreadCount(4, true);
    KsWorkQueue queue(QStringLiteral("Web"));
    pool.addQueue(&queue);
    std::atomic<int> completed{0};
    std::atomic<int> onTestThread{0};
    const std::thread::id testThread = std::this_thread::get_id();
    // A connection to a lambda without a context object runs it on the thread that emits the
    // signal. The counters are therefore touched by several threads at once and have to be atomic.
    QObject::connect(&queue, &KsWorkQueue::requestCompleted, [&](KsWorkRequestBase) {
        if (std::this_thread::get_id() == testThread)
            ++onTestThread;
        ++completed;
    });
    ExecutionLog log;
    std::vector<KsWorkRequestBase> handles;
    for (int i = 0; i < 200; ++i) {
        auto* top = new TestRequest(1000 + i, &log);
        // Keys 0 to 9 come back in every tenth round, so several waiting requests depend on the
        // same key.
        top->addPrerequisite(new TestRequest(i % 10, &log)); // shared by twenty
        top->addPrerequisite(new TestRequest(100 + i, &log));
        handles.emplace_back(top);
        queue.submit(handles.back());
    }
    ASSERT_TRUE(waitUntil([&] { return completed.load() == 200; }));
    // The count rises inside the signal, when the thread may not yet have left the queue, so the
    // wait for idle is still needed.
    queue.waitForIdle();
    for (const KsWorkRequestBase& rq : handles)
        EXPECT_EQ(1, static_cast<TestRequest*>(rq.body())->executions());
    EXPECT_TRUE(queue.isIdle());
    EXPECT_EQ(0, onTestThread.load()) << "completion is signalled on pool threads";
    queue.cancelAll(true);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}

// The program's pool asks for the lowest level, and serves renders that
// people wait for: its threads keep the caller's nice value and normal
// scheduling, so that other programs do not starve them.
TEST(KsWorkPool, LowestLevelThreadsKeepTheNormalNiceValue)
{
    KsWorkPool pool;
    pool.setThreadCount(2, true);
    KsWorkQueue queue(QStringLiteral("Level"));
    pool.addQueue(&queue);
    // Nice values end at -20 on the low side, so -100 cannot be mistaken for a real one.
    std::atomic<int> nice{-100};
    std::atomic<int> policy{-1};
    auto* rq = new TestRequest(1);
    rq->setWork([&] {
        int p = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &p, &param);
        policy = p;
        nice = KsThreadPriority::currentNice();
        return true;
    });
    const KsWorkRequestBase handle(rq);
    queue.submit(handle);
    ASSERT_TRUE(waitUntil([&] { return policy.load() != -1; }));
    EXPECT_EQ(nice.load(), KsThreadPriority::currentNice());
    EXPECT_EQ(policy.load(), SCHED_OTHER);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}

TEST(KsWorkPool, WaitForIdleWaitsForTheRunningRequest)
{
    KsWorkPool pool;
    pool.setThreadCount(2, true);
    KsWorkQueue queue(QStringLiteral("Busy"));
    pool.addQueue(&queue);
    Gate gate;
    queue.submit(gated(1, gate));
    ASSERT_TRUE(gate.waitInside(1));
    std::atomic<bool> returned{false};
    // The wait blocks, so it gets a thread of its own while the test watches the flag and opens
    // the gate.
    std::thread waiter([&] {
        queue.waitForIdle();
        returned = true;
    });
    // Allows time for a wait that returns too early to show itself; without it the check below
    // could pass merely because the thread had not started.
    settle();
    EXPECT_FALSE(returned.load());
    gate.open();
    waiter.join();
    EXPECT_TRUE(queue.isIdle());
    pool.removeQueue(&queue);
}

// The cache of freed buffers keeps a share for each thread that computes:
// it widens while the threads run requests and narrows once they wait.
TEST(KsWorkPool, ComputingThreadsWidenTheBufferCacheUntilTheyWait)
{
    KsWorkPool pool;
    pool.setThreadCount(2, true);
    KsWorkQueue queue(QStringLiteral("Buffers"));
    pool.addQueue(&queue);
    settle(); // let both reach their wait
    // The bound to compare with is valid only while neither thread computes, so it is read before
    // the first submit.
    const size_t idle = ksAlignedCacheBound();
    Gate gate;
    // Two requests held at the gate keep both threads computing at the same moment.
    queue.submit(gated(1, gate));
    queue.submit(gated(2, gate));
    ASSERT_TRUE(gate.waitInside(2));
    EXPECT_GT(ksAlignedCacheBound(), idle);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    // The queue can be idle shortly before the threads are back in their wait, so the narrower
    // bound is polled for and not read once.
    EXPECT_TRUE(waitUntil([&] { return ksAlignedCacheBound() == idle; }));
    pool.removeQueue(&queue);
}

// The clients' teardown: cancel all with a new generation, wait until
// idle, detach, delete. Afterwards no thread may still be inside the queue.
TEST(KsWorkPool, TeardownOrderLeavesNoThreadInTheQueue)
{
    KsWorkPool pool;
    pool.setThreadCount(4, true);
    std::atomic<int> started{0};
    for (int round = 0; round < 20; ++round) {
        auto queue = std::make_unique<KsWorkQueue>(QStringLiteral("Round"));
        pool.addQueue(queue.get());
        for (int i = 0; i < 50; ++i) {
            auto* rq = new TestRequest(i);
            rq->addPrerequisite(new TestRequest(1000 + i % 5));
            // The work uses the bare queue pointer, which is valid only as long as no request runs
            // after the queue is deleted. That makes the order of the teardown below matter.
            rq->setWork([&started, q = queue.get(), rq] {
                ++started;
                q->reportProgress(50, KsWorkRequestBase(rq));
                return true;
            });
            queue->submit(KsWorkRequestBase(rq));
        }
        // Some requests may be running and others waiting at this point. Cancelling comes first so
        // that the wait is short, and the wait comes before detaching and deleting so that running
        // work has left the queue.
        queue->cancelAll(true);
        queue->waitForIdle();
        pool.removeQueue(queue.get());
        queue.reset();
        // The counter outlives the rounds, so a thread that still started work from the deleted
        // queue would raise it after this reading.
        const int before = started.load();
        std::this_thread::yield();
        EXPECT_EQ(before, started.load()) << "round " << round;
    }
    pool.stop();
}

TEST(KsWorkPool, StopEndsEveryThreadCooperatively)
{
    KsWorkPool pool;
    pool.setThreadCount(4, true);
    KsWorkQueue queue(QStringLiteral("Long"));
    pool.addQueue(&queue);
    // Long work that polls its cancel flag, with a bound so that a broken
    // stop fails the test instead of hanging it.
    auto* rq = new TestRequest(1);
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> inside{false};
    rq->setWork([&] {
        inside = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop ends on the cancel flag or after 20 seconds; the flag is then stored, which
        // tells the two endings apart.
        while (!rq->cancelled() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = rq->cancelled();
        return true;
    });
    const KsWorkRequestBase handle(rq);
    queue.submit(handle);
    // Stopping before the work has begun would test only the cancelling of waiting requests.
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    pool.stop();
    EXPECT_TRUE(sawCancel.load()) << "stop cancels the work still running";
    EXPECT_EQ(nullptr, queue.pool());
    EXPECT_TRUE(queue.isIdle());
    pool.stop(); // a second stop, as by the destructor, does nothing
}

TEST(KsWorkPool, LoweringAndRaisingTheThreadCount)
{
    KsWorkPool pool;
    pool.setThreadCount(4, false);
    KsWorkQueue queue(QStringLiteral("Count"));
    pool.addQueue(&queue);
    // Threads that have reached their wait are the harder case for lowering: they must be told to
    // leave without having served a request.
    settle(); // let all four reach their wait
    pool.setThreadCount(2, false);

    Gate lowered;
    // Four requests for two remaining threads: a third thread that still served would enter the
    // gate during the pause and raise the count to 3.
    for (int i = 0; i < 4; ++i)
        queue.submit(gated(i, lowered));
    ASSERT_TRUE(lowered.waitInside(2));
    settle();
    EXPECT_EQ(2, lowered.inside()) << "the flagged threads no longer serve";
    lowered.open();
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    // The peak also covers the time after the opening, when the last two requests were taken.
    EXPECT_EQ(2, lowered.peak());

    pool.setThreadCount(4, false);
    Gate raised;
    for (int i = 10; i < 14; ++i)
        queue.submit(gated(i, raised));
    // The gate is closed, so four can be inside together only if four different threads took one
    // each.
    EXPECT_TRUE(raised.waitInside(4)) << "all four threads serve again";
    raised.open();
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    pool.removeQueue(&queue);
}

TEST(KsWorkPool, SecondTierIsServedOnlyWhenTheFirstHasNothingReady)
{
    KsWorkPool pool;
    KsWorkQueue first(QStringLiteral("First")), second(QStringLiteral("Second"));
    pool.addQueue(&first);
    pool.addSecondQueue(&second);
    for (int i = 0; i < 3; ++i) {
        first.submit(KsWorkRequestBase(new TestRequest(i)));
        second.submit(KsWorkRequestBase(new TestRequest(i)));
    }
    std::vector<KsWorkQueue*> served;
    KsWorkRequestList scratch;
    KsWorkQueue* from = nullptr;
    // The loop ends when takeNext finds nothing ready in either tier and returns an empty handle.
    // Requests were submitted in turns, so the strict order below comes from the tiers and not
    // from the time of submission.
    while (const KsWorkRequestBase rq = pool.takeNext(scratch, &from)) {
        served.push_back(from);
        from->execute(rq);
    }
    EXPECT_EQ((std::vector<KsWorkQueue*>{&first, &first, &first, &second, &second, &second}), served);
    pool.removeQueue(&second);
    EXPECT_EQ(nullptr, second.pool());
}

// A request that uses the pool as it finishes (here: clearing the preferred
// queue, as the prefetcher does) while cancelAllQueues waits for it must
// not deadlock; the waiting requests of both tiers are cancelled.
TEST(KsWorkPool, CancelAllQueuesWaitsWithoutHoldingThePool)
{
    KsWorkPool pool;
    // With a single thread, held at the gate, the requests submitted later cannot start before
    // they are cancelled.
    pool.setThreadCount(1, true);
    KsWorkQueue first(QStringLiteral("First")), second(QStringLiteral("Second"));
    pool.addQueue(&first);
    pool.addSecondQueue(&second);
    pool.setPreferredQueue(&first);
    Gate gate;
    auto* running = new TestRequest(1);
    running->setWork([&] {
        gate.pass();
        // Needs the pool after the gate opens, while the other thread is still inside
        // cancelAllQueues. If that call kept the pool locked during its wait, each side would wait
        // for the other.
        pool.clearPreferredQueue();
        return true;
    });
    // The handles keep the requests alive for the checks at the end.
    const KsWorkRequestBase runningHandle(running);
    first.submit(runningHandle);
    ASSERT_TRUE(gate.waitInside(1));
    auto* waitingFirst = new TestRequest(2);
    auto* waitingSecond = new TestRequest(3);
    const KsWorkRequestBase firstHandle(waitingFirst), secondHandle(waitingSecond);
    first.submit(firstHandle);
    second.submit(secondHandle);

    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        pool.cancelAllQueues();
        returned = true;
    });
    settle();
    EXPECT_FALSE(returned.load()) << "returned while a request was still running";
    gate.open();
    if (!waitUntil([&] { return returned.load(); })) {
        ADD_FAILURE() << "cancelAllQueues deadlocked with a finishing request";
        std::fflush(nullptr);
        // After a deadlock the canceller can never be joined, and destroying a joinable thread
        // ends the program anyway. The process therefore leaves at once; output is flushed first
        // because _Exit need not do it.
        std::_Exit(1);
    }
    canceller.join();
    // Cancelling lets the running request finish its one execution, while those still waiting
    // never run.
    EXPECT_EQ(1, running->executions());
    EXPECT_EQ(0, waitingFirst->executions());
    EXPECT_EQ(0, waitingSecond->executions());
    EXPECT_TRUE(first.isIdle());
    EXPECT_TRUE(second.isIdle());
    pool.stop();
}
