/*
 * Covers the locks from the single section up to the shared pools: repeated entry by one thread, a
 * locker that can change its section, and the choice of a pool member from a random generator's
 * state. A second thread serves as the probe for whether a section is free, since the holding
 * thread could enter it anyway.
 */
#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsMutex.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"
#include "core/KsSharedCriticalSections.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

TEST(KsCriticalSection, ReentrantForTheHoldingThread)
{
    KsCriticalSection section;
    KsCriticalSectionLocker outer(section);
    KsCriticalSectionLocker inner(section);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        KsCriticalSectionLocker l(section);
        entered = true;
    });
    settle();
    EXPECT_FALSE(entered.load());
    // Each unlock undoes one of the two entries, so the other thread gets in only after outer has
    // let go as well.
    inner.unlock();
    settle();
    EXPECT_FALSE(entered.load()) << "still held once";
    outer.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(KsCriticalSectionLocker, RelockOnEmptyLockerAndUnlockBeforeDestruction)
{
    KsCriticalSection a, b;
    {
        KsCriticalSectionLocker locker(nullptr);
        EXPECT_FALSE(locker.isLocked());
        locker.relock(&a);
        EXPECT_TRUE(locker.isLocked());
        // Moving on to b has to release a. If a stayed held, the thread below would block on it
        // and join would not return.
        locker.relock(&b);
        locker.unlock();
        EXPECT_FALSE(locker.isLocked());
    }
    // Both are free: another thread can take them at once.
    std::thread other([&] {
        KsCriticalSectionLocker la(a);
        KsCriticalSectionLocker lb(b);
    });
    other.join();
}

TEST(KsSharedCriticalSections, PoolsHaveAtMost31MembersEach)
{
    EXPECT_NE(nullptr, ksSharedCriticalSectionArray()) << "created before main";
    std::set<KsCriticalSection*> mutexSections, lockSections;
    std::vector<std::unique_ptr<KsMutex>> mutexes;
    std::vector<KsRefPtr<KsReadWriteLock>> locks;
    // With 1000 draws over 31 members, each is hit about 32 times on average, so more than 20
    // distinct ones is a loose bound that chance will hardly miss.
    for (int i = 0; i < 1000; ++i) {
        mutexes.push_back(std::make_unique<KsMutex>());
        mutexSections.insert(mutexes.back()->section());
        lockSections.insert(ksReadWriteLockCriticalSection());
    }
    EXPECT_LE(mutexSections.size(), 31u);
    EXPECT_GT(mutexSections.size(), 20u) << "members are spread over the pool";
    EXPECT_LE(lockSections.size(), 31u);
    for (KsCriticalSection* s : mutexSections) {
        const auto offset = s - ksSharedCriticalSectionArray();
        EXPECT_TRUE(offset >= 0 && offset < 31);
    }
    std::set<KsCriticalSection*> both;
    both.insert(mutexSections.begin(), mutexSections.end());
    both.insert(lockSections.begin(), lockSections.end());
    // The union is as large as both sets together only if no section is in both.
    EXPECT_EQ(mutexSections.size() + lockSections.size(), both.size()) << "the pools are separate";
}

TEST(KsSharedCriticalSections, IndexFromGeneratorStep)
{
    unsigned x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    // (3701687786 >> 8) & 0x7FFFFF = 6071109, 6071109 / 2^23 * 31 = 22.4
    EXPECT_EQ(22, ksSharedCriticalSectionIndex(x, y, z, w));
    for (int i = 0; i < 10000; ++i) {
        const int index = ksSharedCriticalSectionIndex(x, y, z, w);
        // The masked value is at most 8388607, and 8388607 / 2^23 * 31 = 30.999996, so the index
        // ends at 30 and does not reach 31.
        ASSERT_TRUE(index >= 0 && index < 31);
    }
}
