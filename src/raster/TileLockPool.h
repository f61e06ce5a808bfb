#pragma once

#include "core/KsCleanupBase.h"
#include "core/KsMutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The mutexes that guard the tile slots of all rasters. The mutex of a
// slot depends only on its tile row and column, so that neighbouring
// tiles spread over different mutexes and no raster needs locks of its own.
// Beside each mutex a condition, on which a thread that wants a tile that
// another thread is computing waits for that computation to end.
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
    // Waits until busy is below 0 or the time is up; false on time-out.
    // busy goes below 0 only before endOfComputation is called.
    bool waitWhileBusy(int index, const std::atomic<int32_t>& busy, std::chrono::milliseconds limit);
    // Wakes the threads waiting on a slot of the index.
    void endOfComputation(int index);

private:
    KsMutex m_mutexes[kMutexCount];
    std::mutex m_waitMutexes[kMutexCount];
    std::condition_variable m_ended[kMutexCount];
};

KsMutex& ksTileSlotMutex(int32_t row, int32_t column);
