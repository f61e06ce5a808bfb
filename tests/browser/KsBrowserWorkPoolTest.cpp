/*
 * Checks how KsBrowserWorkPool hands out the requests of its queues and what happens on
 * cancelling, exceptions, shutdown and destruction. Timing is controlled by semaphores: a request
 * reports that it has started and then blocks, so the test knows what the worker is doing while it
 * submits, clears or deletes. Where a request keeps references to a test's locals, the test waits
 * for it to end before those locals go.
 */
#include "BrowserWorkSupport.h"

#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsBrowserWorkThread.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"

#include <QSemaphore>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The order in which requests ran.
class RunLog
{
public:
    void add(const QString& name)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_names << name;
    }
    QStringList names() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_names;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_names;
};

// The request keeps a reference to the log but its own copy of the name, so the log has to outlive
// it.
KsBrowserRequest* named(RunLog& log, const QString& name)
{
    return new FunctionRequest([&log, name](FunctionRequest&) { log.add(name); });
}

// Holds the pool's only worker until released, so that what is submitted
// meanwhile is waiting when the worker comes back.
KsBrowserRequest* gate(QSemaphore& started, QSemaphore& release)
{
    return new FunctionRequest([&started, &release](FunctionRequest&) {
        started.release();
        release.acquire();
    });
}

} // namespace

// One worker; the gate's queue is first in the pool's list, so the visits
// after it start with A and alternate.
TEST(KsBrowserWorkPoolTest, ServesQueuesInTurnAndLevelsInOrder)
{
    struct Case {
        const char* name;
        QList<std::tuple<char, int, bool, QString>> submissions; // queue, level, front, name
        QStringList expected;
    };
    // The turn of a queue counts before the level. In the first case the worker takes a0 from A,
    // then b0 from B, and on the second round a1 and b1; in the second case A has nothing on level
    // 0, so its a1 runs although b0 is waiting on the lower-numbered level.
    const QList<Case> cases = {
        {"both levels alternate between queues",
         {{'A', 0, false, "a0"}, {'A', 1, false, "a1"}, {'B', 0, false, "b0"}, {'B', 1, false, "b1"}},
         {"a0", "b0", "a1", "b1"}},
        {"a queue's level 1 before the next queue's level 0",
         {{'A', 1, false, "a1"}, {'B', 0, false, "b0"}},
         {"a1", "b0"}},
        {"front insertion runs first",
         {{'A', 0, false, "first"}, {'A', 0, false, "second"}, {'A', 0, true, "front"}},
         {"front", "first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsBrowserWorkPool pool;
        KsBrowserWorkQueue gateQueue, a, b;
        gateQueue.attach(&pool);
        a.attach(&pool);
        b.attach(&pool);
        pool.start(1, false);
        QSemaphore started, release;
        RunLog log;
        gateQueue.submit(gate(started, release), 0, false);
        // The worker must be inside the gate before the submissions begin; otherwise it could take
        // a request before the rest are queued and the order would depend on timing.
        ASSERT_TRUE(started.tryAcquire(1, 10000));
        for (const auto& s : c.submissions)
            (std::get<0>(s) == 'A' ? a : b).submit(named(log, std::get<3>(s)), std::get<1>(s), std::get<2>(s));
        release.release();
        ASSERT_TRUE(waitUntil([&] { return a.isIdle() && b.isIdle(); }));
        EXPECT_EQ(log.names(), c.expected);
        pool.shutdown();
    }
}

TEST(KsBrowserWorkPoolTest, ClearCancelsTheRunningRequestAndWaitsOnlyWhenAsked)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    queue.attach(&pool);
    pool.start(1, false);
    QSemaphore started, mayEnd;
    std::atomic<bool> sawCancel{false};
    // Cancelling is a flag that the request has to look at. This one notices it and then stays in
    // execute until mayEnd is released, which keeps the queue busy after the clear.
    queue.submit(new FunctionRequest([&](FunctionRequest& self) {
                     started.release();
                     waitUntil([&] { return self.isCancelled(); });
                     sawCancel = self.isCancelled();
                     mayEnd.acquire();
                 }),
                 0, false);
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    EXPECT_FALSE(queue.isIdle());

    // Returns although the request is held inside execute.
    queue.clear(false);
    ASSERT_TRUE(waitUntil([&] { return sawCancel.load(); }));
    EXPECT_FALSE(queue.isIdle());

    std::atomic<bool> returned{false};
    std::atomic<bool> idleOnReturn{false};
    // clear(true) blocks until the running request has ended, so it needs a thread of its own.
    // idleOnReturn is stored before returned, so it holds the state right after the clear.
    std::thread waiter([&] {
        queue.clear(true);
        idleOnReturn = queue.isIdle();
        returned = true;
    });
    EXPECT_FALSE(waitUntil([&] { return returned.load(); }, 100));
    mayEnd.release();
    waiter.join();
    EXPECT_TRUE(idleOnReturn.load());

    // Nothing running: returns at once.
    queue.clear(true);
    EXPECT_TRUE(queue.isIdle());
    pool.shutdown();
}

TEST(KsBrowserWorkPoolTest, IsIdleOnlyAfterTheLastRequestEnded)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue gateQueue, queue;
    gateQueue.attach(&pool);
    queue.attach(&pool);
    pool.start(1, false);
    QSemaphore started, release, innerStarted, innerRelease;
    gateQueue.submit(gate(started, release), 0, false);
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    EXPECT_TRUE(queue.isIdle());
    // Submitted on level 1 while the gate holds the worker, so the queue is first busy with a
    // waiting request and, after the release, with a running one.
    queue.submit(gate(innerStarted, innerRelease), 1, false);
    EXPECT_FALSE(queue.isIdle());
    release.release();
    ASSERT_TRUE(innerStarted.tryAcquire(1, 10000));
    EXPECT_FALSE(queue.isIdle());
    innerRelease.release();
    EXPECT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    pool.shutdown();
}

// A request taken to run counts as running from the moment it leaves its
// level: a waiter polling for idle must not slip in between.
TEST(KsBrowserWorkPoolTest, ARequestTakenToRunKeepsTheQueueBusy)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    queue.attach(&pool);
    RunLog log;
    queue.submit(named(log, "A"), 0, false);
    // No worker has been started, so the test takes the request itself and owns it. With true the
    // queue counts it as running until endRequest(); the call without it further down leaves the
    // queue idle at once.
    std::unique_ptr<KsBrowserRequest> taken(queue.take(0, true));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(queue.isIdle());
    queue.endRequest();
    EXPECT_TRUE(queue.isIdle());
    queue.submit(named(log, "B"), 1, false);
    std::unique_ptr<KsBrowserRequest> peeked(queue.take(1));
    EXPECT_TRUE(queue.isIdle());
    pool.shutdown();
}

TEST(KsBrowserWorkPoolTest, ExceptionsBecomeTheSignalAndTheNextRequestRuns)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    QStringList messages;
    std::mutex mutex;
    QObject::connect(
        &pool, &KsBrowserWorkPool::exception, &pool,
        [&](const QString& msg) {
            std::lock_guard<std::mutex> locker(mutex);
            messages << msg;
        },
        Qt::DirectConnection);
    queue.attach(&pool);
    RunLog log;
    // All three are queued before the pool starts, so one worker meets them in this order. The int
    // carries no text and gives the unspecified reason, and the third request shows that the
    // worker survived both throws.
    queue.submit(new FunctionRequest([](FunctionRequest&) { throw KsEx("Cannot read IMG_1.CR2"); }), 0, false);
    queue.submit(new FunctionRequest([](FunctionRequest&) { throw 42; }), 0, false);
    queue.submit(named(log, "after"), 0, false);
    pool.start(1, false);
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    pool.shutdown();
    std::lock_guard<std::mutex> locker(mutex);
    EXPECT_EQ(messages, QStringList({"Error processing background request: Cannot read IMG_1.CR2",
                                     "Error processing background request: Unspecified reason"}));
    EXPECT_EQ(log.names(), QStringList{"after"});
}

TEST(KsBrowserWorkPoolTest, AfterShutdownSubmitDeletesAtOnce)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    queue.attach(&pool);
    pool.start(1, false);
    pool.shutdown();
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_EQ(queue.pool(), nullptr);
    bool executed = false;
    bool deleted = false;
    // The second function runs when the request is deleted. It has to have run by the time
    // submit() returns, and as the pool has no worker left, plain bools will do.
    queue.submit(new FunctionRequest([&](FunctionRequest&) { executed = true; }, [&] { deleted = true; }), 0, false);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(executed);
    EXPECT_TRUE(queue.isIdle());
}

TEST(KsBrowserWorkPoolTest, StartAddsWorkersWithTheirPriorityAndNames)
{
    KsBrowserWorkPool pool;
    pool.start(2, false);
    // A second start() adds to the workers already there; its true asks for the lowest priority.
    pool.start(1, true);
    const QList<KsBrowserWorkThread*> threads = pool.threads();
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0]->priority(), QThread::NormalPriority);
    EXPECT_EQ(threads[1]->priority(), QThread::NormalPriority);
    EXPECT_EQ(threads[2]->priority(), QThread::LowestPriority);
    ASSERT_TRUE(waitUntil([&] {
        for (KsBrowserWorkThread* t : threads)
            if (t->name().isEmpty())
                return false;
        return true;
    }));
    // Numbered by a process-wide counter in the order they begin running.
    QList<int> numbers;
    for (KsBrowserWorkThread* t : threads) {
        ASSERT_TRUE(t->name().startsWith("BrowserWorkThread")) << t->name().toStdString();
        numbers << t->name().mid(int(strlen("BrowserWorkThread"))).toInt();
    }
    // Threads may begin running in another order than they are listed, and earlier tests may have
    // used up numbers, so the sorted numbers need only be consecutive.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[0] + 2);
    pool.shutdown();
}

// A request that ignores its cancellation: the shutdown gives up after its
// wait, terminates nothing, and the worker ends (and goes) when the
// request returns.
TEST(KsBrowserWorkPoolTest, ShutdownLeavesAStuckWorkerRunning)
{
    KsBrowserWorkPool::setShutdownWaitMs(200);
    const int before = KsBrowserWorkThread::liveCount();
    // Declared outside the inner block, as the request goes on using them after the pool and the
    // queue are gone.
    QSemaphore started, release;
    std::atomic<bool> ended{false};
    {
        KsBrowserWorkPool pool;
        KsBrowserWorkQueue queue;
        queue.attach(&pool);
        pool.start(1, false);
        queue.submit(new FunctionRequest([&](FunctionRequest&) {
                         started.release();
                         // The limit keeps a failing test from hanging for good, since shutdown()
                         // cannot stop this request.
                         release.tryAcquire(1, 15000);
                         ended = true;
                     }),
                     0, false);
        ASSERT_TRUE(started.tryAcquire(1, 10000));
        pool.shutdown();
        EXPECT_FALSE(ended.load());
        EXPECT_EQ(pool.threadCount(), 0);
        EXPECT_TRUE(KsMessageLog::toHtml().contains("did not stop within 200 ms"));
        // The queue and the pool go while the request still runs.
    }
    release.release();
    EXPECT_TRUE(waitUntil([&] { return KsBrowserWorkThread::liveCount() == before; }));
    EXPECT_TRUE(ended.load());
    KsBrowserWorkPool::setShutdownWaitMs(KsBrowserWorkPool::kDefaultShutdownWaitMs);
}

TEST(KsBrowserWorkPoolTest, ADestroyedQueueIsNotReachedByItsRunningRequest)
{
    KsBrowserWorkPool pool;
    pool.start(1, false);
    auto* queue = new KsBrowserWorkQueue;
    queue->attach(&pool);
    QSemaphore started, release;
    std::atomic<bool> reached{false};
    std::atomic<bool> done{false};
    queue->submit(new FunctionRequest(
                      [&](FunctionRequest& self) {
                          started.release();
                          release.acquire();
                          // The relay outlives the queue. withQueue() calls the function with the
                          // queue while there is one, so here it must not run, and a request
                          // submitted through the relay must be dropped without running.
                          self.relay()->withQueue([&](KsBrowserWorkQueue* q) {
                              reached = true;
                              emit q->sortEnd();
                          });
                          self.relay()->submit(new FunctionRequest([&](FunctionRequest&) { reached = true; }), 1,
                                               false);
                      },
                      [&] { done = true; }),
                  0, false);
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    // Must not wait: the request is blocked until release is given below, so clear(true) would
    // hang here.
    queue->clear(false);
    delete queue;
    release.release();
    // Set when the request is deleted, after its function has made both relay calls.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(reached.load());
    pool.shutdown();
}
