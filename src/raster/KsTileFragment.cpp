/*
 * Cuts a rectangle along a tile grid after clipping it to the level. The outer loop steps through
 * the tile columns and appendColumn adds the fragments of each one. The clipped bounds are
 * inclusive here, while fragment ends and KsRect's right and bottom are exclusive, hence the + 1
 * and - 1 terms. Lists are reused through a pool, so a list must not be touched once it is
 * released.
 */
#include "raster/KsTileFragment.h"

#include "core/KsEx.h"
#include "core/KsPool.h"
#include "numerics/KsRect.h"

#include <algorithm>

namespace {

KsPool<KsTileFrag_old::FragList>& fragListPool()
{
    // The pool is never deleted, so lists can still be given back while other static objects are
    // being destroyed.
    static KsPool<KsTileFrag_old::FragList>* pool = new KsPool<KsTileFrag_old::FragList>(true);
    return *pool;
}

void appendColumn(KsTileFrag_old::FragList& list, const KsRect& request, int32_t x, int32_t x1, int32_t y0, int32_t y1, int32_t tw,
                  int32_t th, int32_t lastX, int32_t lastY)
{
    const int32_t column = x / tw;
    const int32_t tileLeft = column * tw;
    const int32_t xStart = x - tileLeft;
    const int32_t xEnd = std::min(x1 - tileLeft + 1, tw);
    for (int32_t y = y0; y <= y1;) {
        const int32_t row = y / th;
        const int32_t tileTop = row * th;
        KsTileFragment fragment;
        // Offsets count from the unclipped request: with left at -10, the first fragment starts at
        // x 0 and gets offset 10.
        fragment.xOffset = x - request.left;
        fragment.yOffset = y - request.top;
        fragment.tileRow = row;
        fragment.tileColumn = column;
        fragment.xStart = xStart;
        fragment.yStart = y - tileTop;
        fragment.xEnd = xEnd;
        fragment.yEnd = std::min(y1 - tileTop + 1, th);
        // An edge tile counts as whole once its last valid sample is covered. With tiles 256 wide
        // and lastX 299, column 1 ends at xEnd 44, and 256 + 44 exceeds 299.
        fragment.whole = fragment.xStart == 0 && (xEnd == tw || tileLeft + xEnd > lastX) && fragment.yStart == 0
            && (fragment.yEnd == th || tileTop + fragment.yEnd > lastY);
        list.push_back(fragment);
        y = tileTop + th;
    }
}

} // namespace

KsTileFrag_old::FragList* ksSplitIntoTiles(const KsRect& request, int32_t tileWidth, int32_t tileHeight, int32_t lastX, int32_t lastY,
                                           KsRect& clipped)
{
    if (tileWidth <= 0 || tileHeight <= 0)
        throw KsEx(QStringLiteral("ksSplitIntoTiles: Invalid tile size %1 x %2").arg(tileWidth).arg(tileHeight));
    const int32_t x0 = std::max(request.left, 0);
    const int32_t x1 = std::min(request.right - 1, lastX);
    const int32_t y0 = std::max(request.top, 0);
    const int32_t y1 = std::min(request.bottom - 1, lastY);
    KsTileFrag_old::FragList* list = fragListPool().take();
    list->clear();
    if (x0 <= x1 && y0 <= y1) {
        // Only the first step can start inside a tile; from x 300 with width 256 the next x is
        // 512.
        for (int32_t x = x0; x <= x1; x = (x / tileWidth) * tileWidth + tileWidth)
            appendColumn(*list, request, x, x1, y0, y1, tileWidth, tileHeight, lastX, lastY);
        clipped = KsRect(x0, y0, x1 + 1, y1 + 1);
    } else {
        clipped = KsRect(request.left, request.top, request.left, request.top);
    }
    return list;
}

void ksReleaseFragList(KsTileFrag_old::FragList* list)
{
    if (list)
        fragListPool().give(list);
}
