#pragma once

#include "core/KsRefPtr.h"
#include "core/KsWorkRequestBase.h"
#include "core/KsWorkRequestBody.h"
#include "numerics/KsRect.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"

#include <cstdint>

class KsReadLocker;
class KsTileConsumers;

// The background request that makes one tile (level, row, column) of a
// raster valid at a required quality. It expands into requests for the
// source tiles that still need computing, so that the queue computes them
// first, and then computes its own tile under a read hold of the image's
// lock. Two requests for the same tile at the same quality are one.
class KsRasterPrefetchRequestBody : public KsWorkRequestBody
{
public:
    static constexpr int32_t kKind = 10;
    // How often a releasing prefetch makes a tile that falls short of the
    // quality asked for before it leaves it so.
    static constexpr int kShortTileAttempts = 2;

    KsRasterPrefetchRequestBody();
    ~KsRasterPrefetchRequestBody() override;

    // A new request, not yet bound to a tile.
    static KsRefPtr<KsRasterPrefetchRequestBody> create();

    void setTile(KsRaster* raster, int32_t level, int32_t row, int32_t column, int32_t requiredQuality,
                 KsReadLocker& lock);

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    void onCancelled() override;
    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;

    KsRaster* raster() const { return m_raster.get(); }
    int32_t level() const { return m_level; }
    int32_t row() const { return m_row; }
    int32_t column() const { return m_column; }
    const KsRect& tileRect() const { return m_tileRect; }
    const KsCalcStatus& status() const { return m_status; }
    // The queue's third ordering key.
    int32_t thirdKey() const { return m_subPriority; }
    void setThirdKey(int32_t key) { m_subPriority = key; }

protected:
    // The status whose abort flag a cancellation sets, for derived
    // requests that compute their own rectangle of the tile.
    KsCalcStatus& calcStatus() { return m_status; }
    // The computation of execute: false when cancelled, inactive or aborted.
    // A tile that the consumers (when given) no longer need is left alone.
    bool computeTile(KsTileConsumers* consumers = nullptr);

private:
    KsRefPtr<KsImageCore> m_image;
    KsRefPtr<KsRaster> m_raster;
    int32_t m_level = 0;
    int32_t m_row = 0;
    int32_t m_column = 0;
    KsRect m_tileRect;
    KsCalcStatus m_status;
};
