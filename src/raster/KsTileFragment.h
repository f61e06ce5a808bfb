#pragma once

#include <cstdint>
#include <vector>

class KsRect;

// The part of a request rectangle that falls into one tile: where it lies
// in the request and in its tile, and whether it covers the whole tile
// (up to the level's last row and column).
struct KsTileFragment
{
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t tileRow = 0;
    int32_t tileColumn = 0;
    int32_t xStart = 0;
    int32_t yStart = 0;
    int32_t xEnd = 0;
    int32_t yEnd = 0;
    bool whole = false;
};

struct KsTileFrag_old
{
    using FragList = std::vector<KsTileFragment>;
};

// Splits the request at one level into its tile fragments, column by
// column and each column from top to bottom; lastX and lastY are the
// level's width and height minus one. The list comes from a pool and
// belongs to the caller until ksReleaseFragList; clipped receives the
// request clipped to the level (empty at the request's left and top when
// nothing of it lies inside).
KsTileFrag_old::FragList* ksSplitIntoTiles(const KsRect& request, int32_t tileWidth, int32_t tileHeight, int32_t lastX, int32_t lastY,
                                           KsRect& clipped);
void ksReleaseFragList(KsTileFrag_old::FragList* list);
