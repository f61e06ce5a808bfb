#pragma once

#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"

class KsRaster;

// What an overlay item needs of the view it draws into: the mappings from
// level-0 pixels of a raster of the shown chain to widget pixels. The view
// (KsViewport, in the image layer) implements it; the rasters that create
// overlay items sit below that layer and see only this interface.
class KsViewMapping
{
public:
    KsViewMapping() = default;
    virtual ~KsViewMapping();
    KsViewMapping(const KsViewMapping&) = delete;
    KsViewMapping& operator=(const KsViewMapping&) = delete;

    // A point of the target raster in widget pixels, truncated.
    virtual KsPoint mapFromImage(const KsPoint& point, KsRaster* target) const = 0;
    // A rectangle of the target raster in widget pixels: from its first
    // pixel, truncated, to the ceiling of its last pixel.
    virtual KsRect mapRectFromImage(const KsRect& rect, KsRaster* target) const = 0;
};
