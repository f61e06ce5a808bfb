#pragma once

#include "core/KsCleanupBase.h"
#include "core/KsMutex.h"

#include <cstdint>

// The mutexes that guard the tile slots of all rasters. The mutex of a
// slot depends only on its tile row and column, so that neighbouring
// tiles spread over different mutexes and no raster needs locks of its own.
class TileLockPool : public KsCleanupBase
{
public:
    static constexpr int kMutexCount = 128;

    TileLockPool() = default;
    ~TileLockPool() noexcept(false) override = default;

    // Created on first use and deleted by the clean-up registry.
    static TileLockPool& instance();
    // (row + hashStep(column)) mod 128.
    static int indexOf(int32_t row, int32_t column);

    KsMutex& mutex(int index) { return m_mutexes[index]; }

private:
    KsMutex m_mutexes[kMutexCount];
};

KsMutex& ksTileSlotMutex(int32_t row, int32_t column);
