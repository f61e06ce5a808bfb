/*
 * Draws a pseudo-random index and returns the lock in that slot as a plain pointer, while the pool
 * keeps its own reference. The locks, the generator state and the mutex share one function-local
 * static. Each draw rewrites all four state words, so draws must run one at a time under the
 * mutex.
 */
#include "raster/KsTileEntryLock.h"

#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr int kLockCount = 63;

struct EntryLockPool
{
    EntryLockPool()
    {
        for (KsRefPtr<KsReadWriteLock>& lock : locks)
            lock = KsRefPtr<KsReadWriteLock>(new KsReadWriteLock);
    }

    KsRefPtr<KsReadWriteLock> locks[kLockCount];
    unsigned int state[4] = {123456789u, 362436069u, 521288629u, 88675123u};
    std::mutex drawMutex;
};

EntryLockPool& pool()
{
    static EntryLockPool instance;
    return instance;
}

// Makes sure the pool exists before the first raster is built.
const bool kPoolReady = (pool(), true);

} // namespace

int ksTileEntryLockIndex(unsigned int state[4])
{
    uint32_t x = state[0];
    const uint32_t t = x ^ (x << 11);
    state[0] = state[1];
    state[1] = state[2];
    state[2] = state[3];
    uint32_t w = state[3];
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    state[3] = w;
    // The 23 bits w >> 8 become the mantissa of a float in [1, 2).
    const uint32_t bits = 0x3f800000u | ((w >> 8) & 0x7fffffu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const int index = int((f - 1.0f) * float(kLockCount));
    // The largest fraction, 1 - 2^-23, times 63 still rounds to just below 63 and gives 62; the
    // bound keeps the result inside the lock array in any case.
    return index < kLockCount ? index : kLockCount - 1;
}

KsReadWriteLock* ksTileEntryLock()
{
    (void)kPoolReady;
    EntryLockPool& p = pool();
    std::lock_guard<std::mutex> guard(p.drawMutex);
    return p.locks[ksTileEntryLockIndex(p.state)].get();
}
