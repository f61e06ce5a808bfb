/*
 * Exercises KsReadWriteLock through its lockers, mostly with real threads. Threads write to a
 * Journal while they hold the lock, so the order of its entries is the order in which the lock let
 * them in. The tests poll lock->state() to know that a writer is queued before they take the next
 * step. They cover writer preference, re-entry by the writing thread, unlocking and relocking,
 * contention, and a helper thread that borrows the owner's read hold.
 */
#include "core/KsEx.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"
#include "core/KsSharedReadHold.h"
#include "core/KsWriteLocker.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects entries from several threads in the order they arrive. It has a mutex of its own, so
// recording doesn't depend on the lock being tested.
class Journal
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_entries.push_back(entry);
    }
    // Returns a copy made under the mutex, so callers can compare it while threads still add
    // entries.
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

} // namespace

TEST(KsReadWriteLock, WaitingWriterBlocksNewReadersAndGoesFirst)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    Journal journal;
    // The lockers are on the heap so that each hold can be released at a chosen moment with
    // reset().
    auto r1 = std::make_unique<KsReadLocker>(lock);
    auto r2 = std::make_unique<KsReadLocker>(lock);
    std::thread writer([&] {
        KsWriteLocker w(lock);
        journal.add("writer");
    });
    // The writer must be queued before the reader starts. Otherwise the reader could join r1 and
    // r2 at once and be first in the journal.
    ASSERT_TRUE(waitUntil([&] { return lock->state().waitingWriters == 1; }));
    std::thread reader([&] {
        KsReadLocker r(lock);
        journal.add("reader");
    });
    settle();
    EXPECT_TRUE(journal.entries().empty());
    r1.reset();
    settle();
    EXPECT_TRUE(journal.entries().empty()) << "one reader still holds";
    r2.reset();
    writer.join();
    reader.join();
    EXPECT_EQ((std::vector<std::string>{"writer", "reader"}), journal.entries());
    EXPECT_FALSE(lock->state().held);
}

TEST(KsReadWriteLock, WritingThreadReentersForReadAndWrite)
{
    KsReadWriteLock* lock = new KsReadWriteLock;
    // Declared outside the block below, so this reference outlives the three lockers that are
    // given the raw pointer.
    KsRefPtr<KsReadWriteLock> holder(lock);
    {
        KsWriteLocker w(lock);
        KsReadLocker r(lock);
        KsWriteLocker w2(lock);
        EXPECT_EQ(1, lock->state().readers);
        // Nested holds are counted one by one: w and w2 make two writers, and r counts as a reader
        // beside them. The lockers release in reverse order, and only after w goes is the lock
        // free.
        EXPECT_EQ(2, lock->state().writers);
    }
    const auto s = lock->state();
    EXPECT_FALSE(s.held);
    EXPECT_FALSE(s.writerGate);
    EXPECT_FALSE(s.borrowsSemaphore);
}

TEST(KsReadWriteLock, ReleasingWriterHandsOverToWaitingWriterBeforeReaders)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    Journal journal;
    auto first = std::make_unique<KsWriteLocker>(lock);
    std::thread reader([&] {
        KsReadLocker r(lock);
        journal.add("reader");
    });
    std::thread writer([&] {
        KsWriteLocker w(lock);
        journal.add("writer");
        settle();
        // Written while w still holds the lock. A reader let in too early would put its entry
        // between the two of the writer.
        journal.add("writer done");
    });
    // Only the writer is waited for. The reader may be queued before or after it, and the expected
    // order is the same.
    ASSERT_TRUE(waitUntil([&] { return lock->state().waitingWriters == 1; }));
    settle();
    first.reset();
    writer.join();
    reader.join();
    EXPECT_EQ((std::vector<std::string>{"writer", "writer done", "reader"}), journal.entries());
}

TEST(KsReadWriteLock, LockersUnlockAndRelock)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    {
        KsWriteLocker w(lock);
        w.unlock();
        EXPECT_FALSE(w.isLocked());
        EXPECT_FALSE(lock->state().held);
        // A second unlock() has no effect; the writer count stays 0 and doesn't go negative.
        w.unlock();
        EXPECT_EQ(0, lock->state().writers);
    }
    EXPECT_FALSE(lock->state().held);
    {
        KsWriteLocker w(lock);
        w.unlock();
        w.relock();
        EXPECT_EQ(1, lock->state().writers);
        KsReadLocker r(lock);
        r.unlock();
        r.relock();
        EXPECT_EQ(1, lock->state().readers);
    }
    EXPECT_FALSE(lock->state().held);
    EXPECT_FALSE(lock->state().borrowsSemaphore);
}

TEST(KsReadWriteLock, ContentionOfSixteenThreads)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsMutex mutex;
    // Deliberately not atomic: two writers inside at once could lose an increment and miss the
    // total below.
    int guarded = 0;          // written under the write hold
    long mutexGuarded = 0;    // written under the light mutex
    std::atomic<int> readersInside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Any 300 consecutive rounds hold 75 multiples of 4, whatever t is, so the threads
                // make 16 * 75 = 1200 write rounds. The offset t spreads them, so that readers and
                // writers meet.
                if ((i + t) % 4 == 0) {
                    KsWriteLocker w(lock);
                    if (readersInside.load() != 0)
                        overlap = true;
                    ++guarded;
                    KsReadLocker nested(lock);
                } else {
                    KsReadLocker r(lock);
                    ++readersInside;
                    // volatile keeps the compiler from dropping the read.
                    volatile int seen = guarded;
                    (void)seen;
                    --readersInside;
                }
                // The read or write hold has ended with its branch, so the mutex is taken alone,
                // once per round: 4800 in total.
                KsMutexLocker m(mutex);
                ++mutexGuarded;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(16 * 300 / 4, guarded);
    EXPECT_EQ(16 * 300, mutexGuarded);
    EXPECT_FALSE(lock->state().held);
}

// A helper thread's stand-in for another locker's hold: it mirrors the
// owner, refuses to give the hold up, and leaves it to the owner.
TEST(KsReadWriteLock, SharedReadHoldStandsForTheOwnersHold)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsReadLocker owner(lock);
    {
        // A deferred locker holds nothing yet, and a shared hold made from it mirrors that.
        KsReadLocker deferred(lock.get(), KsReadLocker::Deferred{});
        KsSharedReadHold none(deferred);
        EXPECT_FALSE(none.isLocked());
    }
    std::thread helper([&] {
        KsSharedReadHold hold(owner);
        EXPECT_TRUE(hold.isLocked());
        EXPECT_EQ(hold.lock(), lock.get());
        EXPECT_THROW(hold.unlock(), KsEx);
        // The owner's hold was never given up, so relock() finds it in place and changes nothing.
        hold.relock();
        EXPECT_TRUE(hold.isLocked());
    });
    helper.join();
    // The owner's hold is whole: it releases once, and a writer gets in.
    EXPECT_TRUE(owner.isLocked());
    // One unlock must free the lock. A read hold left over from the helper would keep the writer
    // out, and the join below would not return.
    owner.unlock();
    std::thread writer([&] { KsWriteLocker w(lock); });
    writer.join();
}
