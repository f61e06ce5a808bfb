/*
 * Spreads the tile slots of all rasters over 128 shared mutexes by hashing row and column, and
 * lets threads sleep on the matching condition until a computation ends.
 */
#include "raster/TileLockPool.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsHashStep.h"

TileLockPool& TileLockPool::instance()
{
    static TileLockPool* pool = [] {
        auto* created = new TileLockPool;
        KsCleanupRegistry::add(created);
        return created;
    }();
    return *pool;
}

int TileLockPool::indexOf(int32_t row, int32_t column)
{
    // Masking with 127 equals mod 128 only because the mutex count is a power of two; both must
    // change together.
    return static_cast<int>(ksHashCombine(static_cast<uint32_t>(row), static_cast<uint32_t>(column)) & 127u);
}

KsMutex& ksTileSlotMutex(int32_t row, int32_t column)
{
    return TileLockPool::instance().mutex(TileLockPool::indexOf(row, column));
}

bool TileLockPool::waitWhileBusy(int index, const std::atomic<int32_t>& busy, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_waitMutexes[index]);
    // The flag is tested before sleeping and after each wake-up, so notices for other slots with
    // the same index do no harm.
    return m_ended[index].wait_for(guard, limit, [&busy] { return busy.load(std::memory_order_acquire) < 0; });
}

void TileLockPool::endOfComputation(int index)
{
    // Taking the mutex orders the notice after a waiter's last look at the
    // flag, so that no waiter misses it.
    { std::lock_guard<std::mutex> guard(m_waitMutexes[index]); }
    // Wakes all, since waiters for different slots can share this condition.
    m_ended[index].notify_all();
}
