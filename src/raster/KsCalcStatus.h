#pragma once

#include <atomic>
#include <cstdint>

// The state of one raster computation, passed by reference through every
// call. abort may be set from another thread (a cancelled request) while
// the computation runs; every loop tests it between tiles.
struct KsCalcStatus
{
    KsCalcStatus() = default;
    KsCalcStatus(const KsCalcStatus& other)
        : abort(other.abort.load())
        , requiredQuality(other.requiredQuality)
        , quality(other.quality)
    {
    }
    KsCalcStatus& operator=(const KsCalcStatus& other)
    {
        abort.store(other.abort.load());
        requiredQuality = other.requiredQuality;
        quality = other.quality;
        return *this;
    }

    bool aborted() const { return abort.load(std::memory_order_acquire); }

    // Quality levels run from 0 (a placeholder, nothing computed) to 3
    // (full); 0 as the required quality means: compute nothing, take what
    // is resident.
    std::atomic<bool> abort{false};
    int32_t requiredQuality = 3;
    int32_t quality = 3;
};
