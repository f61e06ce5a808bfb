/*
 * Checks the object pool and the locking classes by what callers can observe: who gets through,
 * when, and whether borrowed semaphores go back. The threaded tests follow one course: start
 * threads that block, change the state from the test thread, then join them before the final
 * checks. Where a count shows that a waiter is blocked, the tests poll it with waitUntil. Where
 * nothing must happen, they pause with settle and check that a flag or counter has not moved.
 */
#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsFlagCondition.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsPool.h"
#include "core/KsSemaphore.h"
#include "core/KsSemaphorePool.h"

#include "TestWait.h"

#include <QSemaphore>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its living instances, so the pool test can tell which objects the pool's destructor has
// freed.
struct Tracked
{
    static std::atomic<int> alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
std::atomic<int> Tracked::alive{0};

} // namespace

TEST(KsPool, TakeCreatesGiveReusesDestructorFreesOnlyFreeList)
{
    Tracked* onLoan = nullptr;
    {
        KsPool<Tracked> pool;
        Tracked* a = pool.take();
        EXPECT_EQ(1, pool.createdCount());
        pool.give(a);
        EXPECT_EQ(a, pool.take());
        EXPECT_EQ(1, pool.createdCount());
        onLoan = a;
        // The only object so far is out on loan, so this take has to create a second one, which
        // goes straight back to the free list. The pool now ends with one object free and one on
        // loan.
        pool.give(pool.take());
        EXPECT_EQ(2, pool.createdCount());
        EXPECT_EQ(2, Tracked::alive.load());
    }
    // Of the two living objects the pool deletes just the free one. The other still belongs to its
    // borrower, so the test deletes it itself.
    EXPECT_EQ(1, Tracked::alive.load()) << "the object on loan is not the pool's";
    delete onLoan;
}

// The timed wait gives up with false and hands its semaphore back; a
// change to the value wakes it early with true.
TEST(KsFlagCondition, TimedWaitEndsOnTimeoutOrOnTheValue)
{
    KsCriticalSection section;
    // The condition wakes on true and starts at false, so a wait for true has to block.
    KsFlagCondition condition(&section, true, false);
    {
        KsCriticalSectionLocker locker(section);
        // Nobody sets the value, so the wait can end only by timing out. It must still return with
        // the section locked, since the caller's locker goes on guarding the scope.
        EXPECT_FALSE(condition.waitFor(true, locker, 20));
        EXPECT_TRUE(locker.isLocked());
        EXPECT_FALSE(condition.hasSemaphore());
    }
    // -1 means the waiter has not finished, which keeps it apart from a timeout (0) and a wake
    // (1).
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        KsCriticalSectionLocker locker(section);
        result = condition.waitFor(true, locker, 600000) ? 1 : 0;
    });
    auto waiting = [&] {
        KsCriticalSectionLocker locker(section);
        return condition.waiters();
    };
    // Setting the value before the waiter has blocked would let waitFor succeed without ever being
    // woken. The count is read under the section that the condition was built with.
    ASSERT_TRUE(waitUntil([&] { return waiting() == 1; }));
    {
        KsCriticalSectionLocker locker(section);
        condition.set(true, locker);
    }
    waiter.join();
    EXPECT_EQ(1, result.load());
    KsCriticalSectionLocker locker(section);
    EXPECT_FALSE(condition.hasSemaphore());
    // A value that already matches gives true even with no time to wait.
    EXPECT_TRUE(condition.waitFor(true, locker, 0));
}

TEST(KsFlagCondition, WakesEveryWaiterOnlyOnChangeToWakeValue)
{
    KsCriticalSection section;
    KsFlagCondition condition(&section, true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            KsCriticalSectionLocker locker(section);
            condition.waitUntilTrue(locker);
            ++woken;
        });
    }
    auto waiting = [&] {
        KsCriticalSectionLocker locker(section);
        return condition.waiters();
    };
    // All four must be blocked before the value changes, or a late thread would pass without
    // needing a wake.
    ASSERT_TRUE(waitUntil([&] { return waiting() == 4; }));
    {
        KsCriticalSectionLocker locker(section);
        condition.set(false, locker); // current state: nothing happens
    }
    // Gives a wrongly woken thread time to raise the counter before it is read.
    settle();
    EXPECT_EQ(0, woken.load());
    {
        KsCriticalSectionLocker locker(section);
        condition.set(true, locker);
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(4, woken.load());
    KsCriticalSectionLocker locker(section);
    EXPECT_FALSE(condition.hasSemaphore()) << "given back when the last waiter left";
}

TEST(KsFlagCondition, ChangeAwayFromWakeValueWakesNobody)
{
    KsCriticalSection section;
    // The reverse of the tests above: false is the value that wakes, and the start at true makes
    // waitUntilFalse block.
    KsFlagCondition condition(&section, false, true);
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        KsCriticalSectionLocker locker(section);
        condition.waitUntilFalse(locker);
        woken = true;
    });
    ASSERT_TRUE(waitUntil([&] {
        KsCriticalSectionLocker l(section);
        return condition.waiters() == 1;
    }));
    {
        KsCriticalSectionLocker locker(section);
        condition.set(true, locker);
    }
    settle();
    EXPECT_FALSE(woken.load());
    {
        KsCriticalSectionLocker locker(section);
        condition.set(false, locker);
    }
    waiter.join();
    EXPECT_TRUE(woken.load());
}

// With the mutex held by this thread, a locker on another thread waits
// until this thread unlocks it, then gets it.
static void expectLockerWaitsForUnlock(KsMutex& mutex)
{
    // The caller passes the mutex locked and gets it back unlocked, because both this thread's
    // hold and the other locker's are over by the end.
    std::atomic<bool> got{false};
    std::thread other([&] {
        KsMutexLocker locker(mutex);
        got = true;
    });
    settle();
    EXPECT_FALSE(got.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(mutex.isLocked());
}

TEST(KsMutex, SecondLockerWaitsForUnlock)
{
    KsMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.isLocked());
    expectLockerWaitsForUnlock(mutex);
}

TEST(KsMutex, OneUnlockLetsExactlyOneWaiterIn)
{
    KsMutex mutex;
    mutex.lock();
    // Counts entries and is never lowered, so 2 means that a second thread got in, not that two
    // hold the mutex together.
    std::atomic<int> inside{0};
    std::atomic<int> release{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            mutex.lock();
            ++inside;
            // The holder keeps the mutex until a permit appears. Only the holder takes permits, so
            // the separate load and decrement cannot race with another thread's.
            while (release.load() == 0)
                std::this_thread::yield();
            --release;
            mutex.unlock();
        });
    }
    settle();
    EXPECT_EQ(0, inside.load());
    mutex.unlock();
    ASSERT_TRUE(waitUntil([&] { return inside.load() == 1; }));
    settle();
    EXPECT_EQ(1, inside.load());
    release = 1;
    ASSERT_TRUE(waitUntil([&] { return inside.load() == 2; }));
    settle();
    EXPECT_EQ(2, inside.load());
    // The first permit is used up by now. The second thread takes one of these two and unlocks,
    // then the third gets in and takes the last.
    release = 2;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(3, inside.load());
    EXPECT_FALSE(mutex.hasSemaphore());
}

// A try that finds the mutex held fails at once and leaves it to its
// holder; one that finds it free takes it, so a waiter waits for it.
TEST(KsMutex, TryLockTakesOnlyAFreeMutex)
{
    KsMutex mutex;
    mutex.lock();
    // Starts as true so that false can only come from tryLock. The immediate join orders the write
    // before the read, so a plain bool is enough.
    bool taken = true;
    std::thread([&] { taken = mutex.tryLock(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(mutex.isLocked());
    mutex.unlock();
    ASSERT_TRUE(mutex.tryLock());
    expectLockerWaitsForUnlock(mutex);
}

TEST(KsMutex, UncontendedUseBorrowsNoSemaphore)
{
    // The semaphore pool is shared, so earlier tests may have created some already; only growth
    // from here counts.
    const int created = ksSemaphorePool().createdCount();
    KsMutex mutex;
    for (int i = 0; i < 100; ++i) {
        KsMutexLocker locker(mutex);
        EXPECT_FALSE(mutex.hasSemaphore());
    }
    EXPECT_EQ(created, ksSemaphorePool().createdCount());
    mutex.unlock(); // unlock of a free mutex leaves it free
    EXPECT_FALSE(mutex.isLocked());
}

TEST(KsSemaphore, ReleaseWakesOnlyTheBlockedThreads)
{
    KsSemaphore semaphore(0);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        semaphore.acquire();
        acquired = true;
    });
    // A blocked acquire shows as a negative count, so -1 means that the waiter is really waiting.
    // Releasing 3 then gives -1 + 3 = 2, and acquire(2) brings it to 0 without blocking.
    ASSERT_TRUE(waitUntil([&] { return semaphore.count() == -1; }));
    semaphore.release(3);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(2, semaphore.count());
    semaphore.acquire(2);
    EXPECT_EQ(0, semaphore.count());
}
