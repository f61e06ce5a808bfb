#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsRasterPrefetchRequestBody.h"

#include <cstdint>

// One tile of a whole-image float render: computes the tile's rectangle of
// the level (source tiles first, through the expansion it inherits) and
// copies it into its place in the parent's shared buffer. Tiles of one
// render write disjoint rectangles, so they need no lock among them.
class KsTileToPixmapRequestBody : public KsRasterPrefetchRequestBody
{
public:
    KsTileToPixmapRequestBody();
    ~KsTileToPixmapRequestBody() override;

    // The parent is told (partCompleted) when the tile is in place.
    void setTarget(KsWorkRequestBody* parent, const KsRefPtr<KsChunkyData>& destination, const KsRect& rect);
    const KsRect& destinationRect() const { return m_rect; }

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    bool execute() override;

private:
    KsRefPtr<KsWorkRequestBody> m_parent;
    KsRefPtr<KsChunkyData> m_destination;
    KsRect m_rect;
};

// The hash of a tile of a whole-image render: its family, row and column.
uint32_t ksImageTileHash(int32_t family, int32_t row, int32_t column);
