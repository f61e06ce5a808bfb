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
    return static_cast<int>(ksHashCombine(static_cast<uint32_t>(row), static_cast<uint32_t>(column)) & 127u);
}

KsMutex& ksTileSlotMutex(int32_t row, int32_t column)
{
    return TileLockPool::instance().mutex(TileLockPool::indexOf(row, column));
}
