#pragma once

#include <cstdint>

// Byte counts of the tile cache at one moment.
struct KsTileCacheStats
{
    int64_t freeMemory = 0;
    int64_t clean = 0;
    int64_t dirty = 0;
    int64_t cleanPlusDirty = 0;
    int64_t totalMemory = 0;
    int64_t scratchFree = 0;
    int64_t scratchSize = 0;
};
