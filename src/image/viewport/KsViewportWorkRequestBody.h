#pragma once

#include "core/KsRefPtr.h"
#include "core/KsWorkRequestBody.h"
#include "numerics/KsRect.h"

#include <cstdint>

class KsViewport;
class KsViewportRaster;

// The background request that paints one tile of a viewport's current
// level into its back buffer once the tile (and every source tile it needs)
// has been computed at the required quality. It expands into the raster's
// prefetch requests for what still needs computing.
//
// Order: the queue serves the greatest priority key first (3 - quality:
// visible quality-2 tiles before full-quality prefetching), then the deeper
// request, then the greatest third key (weight x 10000 - distance from the
// visible centre). The queue takes the smallest keys first, so the body
// stores both keys negated.
class KsViewportWorkRequestBody : public KsWorkRequestBody
{
public:
    static constexpr int32_t kKind = 11;

    // rect: the tile's rectangle in level pixels, extended by one pixel to
    // the right and below; quality 2 or 3; weight 0 to 2.
    KsViewportWorkRequestBody(KsViewport* viewport, KsViewportRaster* raster, int32_t level, const KsRect& rect,
                              int32_t column, int32_t row, int32_t quality, int32_t weight,
                              const KsRect& visible);
    ~KsViewportWorkRequestBody() override;

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;

    KsViewport* viewport() const { return m_viewport; }
    KsViewportRaster* raster() const { return m_raster.get(); }
    int32_t level() const { return m_level; }
    const KsRect& rect() const { return m_rect; }
    int32_t column() const { return m_column; }
    int32_t row() const { return m_row; }
    int32_t quality() const { return m_quality; }
    int32_t weight() const { return m_weight; }
    int32_t priorityKey() const { return -priority(); }
    int32_t thirdKey() const { return -m_subPriority; }
    // Called by the filter under the queue's lock.
    void updateThirdKey(const KsRect& visible);

    // weight x 10000 - the rounded distance between the centres.
    static int32_t thirdKeyFor(const KsRect& rect, const KsRect& visible, int32_t weight);

private:
    void noteVisibleRendering() const;

    KsViewport* m_viewport;
    KsRefPtr<KsViewportRaster> m_raster;
    int32_t m_level;
    KsRect m_rect;
    int32_t m_column;
    int32_t m_row;
    int32_t m_quality;
    int32_t m_weight;
};
