#pragma once

#include "numerics/KsRect.h"
#include "raster/KsTileFragment.h"

#include <cstdint>

class KsReadLocker;
class KsTileRaster;

// Walks the tiles of a tile raster under a rectangle, row by row and left
// to right. The parts are not clipped to the raster: the part of an edge
// tile may reach into its stored samples beyond the width or height, but
// never past the last tile. A rectangle with nothing inside the raster
// gives no step.
class KsTileIterator
{
public:
    KsTileIterator(const KsRect& rect, const KsTileRaster& raster, const KsReadLocker& lock);

    // The next part; false after the last.
    bool next(KsTileFragment& fragment);

private:
    KsRect m_rect;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_firstRow = 0;
    int32_t m_lastRow = -1;
    int32_t m_firstColumn = 0;
    int32_t m_lastColumn = -1;
    int32_t m_row = 0;
    int32_t m_column = 0;
};
