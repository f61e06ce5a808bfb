#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "color/KsColorTransform.h"
#include "raster/KsRasterPrefetchRequestBody.h"

#include <cstdint>

// One tile of a whole-image QImage render: computes the tile's rectangle
// of the level, converts it row by row through its own copy of the colour
// transform into 8-bit RGB and writes the rows as 0xffRRGGBB words into
// their place in the parent's image. The part of the rectangle outside the
// level is mid grey. Tiles of one render write disjoint rectangles.
class KsTileToQImageRequestBody : public KsRasterPrefetchRequestBody
{
public:
    KsTileToQImageRequestBody();
    ~KsTileToQImageRequestBody() override;

    // bits and bytesPerLine describe the parent's image, which outlives its
    // tiles and is not touched otherwise while they run. The parent is told
    // (partCompleted) when the tile is in place.
    void setTarget(KsWorkRequestBody* parent, uchar* bits, int bytesPerLine, const KsRect& rect,
                   const KsColorTransform& transform);
    const KsRect& destinationRect() const { return m_rect; }

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    bool execute() override;

    // Bytes of a scratch row for n bytes: the smallest power of two that
    // is at least 16 and at least n.
    static size_t scratchCapacity(size_t n);

private:
    void writeRows(const KsChunkyData& pixels);

    KsRefPtr<KsWorkRequestBody> m_parent;
    uchar* m_bits = nullptr;
    int m_bytesPerLine = 0;
    KsRect m_rect;
    KsColorTransform m_transform;
};
