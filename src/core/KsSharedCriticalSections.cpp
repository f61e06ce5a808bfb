/*
 * Lends critical sections from two fixed pools, picking the member with a xorshift draw. Each pool
 * has its own generator state and its own guard, because a draw changes four words that must
 * advance together. Separate borrowers can be given the same member.
 */
#include "core/KsSharedCriticalSections.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsRandom.h"

#include <mutex>

namespace {

struct PoolState
{
    uint32_t x = KsRandom::kDefaultX;
    uint32_t y = KsRandom::kDefaultY;
    uint32_t z = KsRandom::kDefaultZ;
    uint32_t w = KsRandom::kDefaultW;

    int draw() { return ksSharedCriticalSectionIndex(x, y, z, w); }
};

KsCriticalSection* g_sharedArray = nullptr;

KsCriticalSection& sharedPoolGuard()
{
    // Local to the function, so it is constructed when first needed, even by a static initialiser
    // in another source file.
    static KsCriticalSection guard;
    return guard;
}

PoolState& sharedPoolState()
{
    static PoolState state;
    return state;
}

KsCriticalSection* readWritePool()
{
    static KsCriticalSection pool[kSharedCriticalSectionCount];
    return pool;
}

// Draw and discard one member of each pool before main runs, so that both
// exist before any other thread does.
struct PoolInitialiser
{
    PoolInitialiser()
    {
        ksSharedCriticalSection();
        ksReadWriteLockCriticalSection();
    }
};
const PoolInitialiser g_poolInitialiser;

} // namespace

int ksSharedCriticalSectionIndex(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& w)
{
    const uint32_t word = ksXorshiftStep(x, y, z, w);
    // Takes 23 bits of the word and divides by 2^23, giving a fraction from 0 up to but not
    // including 1; 0.5 times 31 is 15.5, which truncates to index 15.
    const float fraction = static_cast<float>((word >> 8) & 0x7FFFFFu) / 8388608.0f;
    const int index = static_cast<int>(fraction * static_cast<float>(kSharedCriticalSectionCount));
    return index < kSharedCriticalSectionCount ? index : kSharedCriticalSectionCount - 1;
}

KsCriticalSection*& ksSharedCriticalSectionArray()
{
    return g_sharedArray;
}

KsCriticalSection* ksSharedCriticalSection()
{
    KsCriticalSectionLocker locker(sharedPoolGuard());
    // Tested under the guard, so two first callers cannot both allocate the array.
    if (!g_sharedArray)
        g_sharedArray = new KsCriticalSection[kSharedCriticalSectionCount];
    return &g_sharedArray[sharedPoolState().draw()];
}

KsCriticalSection* ksReadWriteLockCriticalSection()
{
    static std::mutex stateLock;
    static PoolState state;
    KsCriticalSection* pool = readWritePool();
    std::lock_guard<std::mutex> guard(stateLock);
    return &pool[state.draw()];
}
