#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"

#include <cstdint>
#include <vector>

class KsRaster;

// One source rectangle that a tile needs: a level of a source raster and
// the rectangle at that level. Users include raster/KsRaster.h.
struct KsPrefetchItem
{
    KsRefPtr<KsRaster> raster;
    int32_t level = 0;
    KsRect rect;
};

using KsPrefetchList = std::vector<KsPrefetchItem>;
