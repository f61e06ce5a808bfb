/*
 * Yields, one tile per call, the part of a rectangle that lies in that tile. The constructor
 * copies the raster's sizes and fixes an inclusive range of tile rows and columns; next works from
 * these copies alone, so a later change of the raster's size goes unnoticed.
 */
#include "raster/KsTileIterator.h"

#include "raster/KsTileRaster.h"

#include <algorithm>

namespace {

int32_t clampTo(int32_t v, int32_t count)
{
    return std::min(std::max(v, 0), count - 1);
}

} // namespace

KsTileIterator::KsTileIterator(const KsRect& rect, const KsTileRaster& raster, const KsReadLocker& lock)
    : m_rect(rect), m_tileWidth(raster.tileWidth()), m_tileHeight(raster.tileHeight()), m_width(raster.width(lock)),
      m_height(raster.height(lock))
{
    // Returning here leaves the last row at -1, so the first call of next already ends the walk.
    if (KsRect::intersected(rect, KsRect(0, 0, m_width, m_height)).isEmpty())
        return;
    // Clamping handles rectangles that overhang: with two tiles of 256 across, a right edge of
    // 1000 gives 999 / 256 = 3, which becomes column 1.
    m_firstRow = clampTo(rect.top / m_tileHeight, raster.tilesDown());
    m_lastRow = clampTo((rect.bottom - 1) / m_tileHeight, raster.tilesDown());
    m_firstColumn = clampTo(rect.left / m_tileWidth, raster.tilesAcross());
    m_lastColumn = clampTo((rect.right - 1) / m_tileWidth, raster.tilesAcross());
    m_row = m_firstRow;
    m_column = m_firstColumn;
}

bool KsTileIterator::next(KsTileFragment& f)
{
    if (m_row > m_lastRow)
        return false;
    const int32_t tx = m_column * m_tileWidth, ty = m_row * m_tileHeight;
    const int32_t x0 = std::max(m_rect.left, tx), x1 = std::min(tx + m_tileWidth, m_rect.right);
    const int32_t y0 = std::max(m_rect.top, ty), y1 = std::min(ty + m_tileHeight, m_rect.bottom);
    f.tileRow = m_row;
    f.tileColumn = m_column;
    f.xOffset = x0 - m_rect.left;
    f.yOffset = y0 - m_rect.top;
    f.xStart = x0 - tx;
    f.xEnd = x1 - tx;
    f.yStart = y0 - ty;
    f.yEnd = y1 - ty;
    // Reaching the raster's edge is enough: at width 300, a part of column 1 ending at x 300 is
    // whole although xEnd is only 44.
    f.whole = x0 == tx && y0 == ty && (x1 == tx + m_tileWidth || x1 >= m_width) &&
              (y1 == ty + m_tileHeight || y1 >= m_height);
    if (++m_column > m_lastColumn) {
        m_column = m_firstColumn;
        ++m_row;
    }
    return true;
}
