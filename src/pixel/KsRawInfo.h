#pragma once

#include "pixel/KsCFAPattern.h"

#include <cstdint>

// The descriptor of a raw raster: its CFA pattern (whose type is the data
// kind, 0 a Bayer mosaic), the number of planes, and for each CFA colour
// (0 red, 1 green of even rows, 2 green of odd rows, 3 blue) the row
// parity and the column within the first row pair where it sits.
struct KsRawInfo
{
    KsCFAPattern pattern;
    int32_t planeCount = 4;
    int32_t rowParity[4] = {0, 0, 1, 1};
    int32_t column[4] = {0, 1, 0, 1};
};

// What the raw engines read of a descriptor: the data kind (0 a Bayer
// mosaic), the plane count, and each CFA colour's row parity and column.
// The engines read the descriptor only through this, so a change of the
// descriptor's fields touches one place.
struct KsRawLayout
{
    int32_t kind = 0;
    int32_t planeCount = 0;
    int32_t rowParity[4] = {0, 0, 0, 0};
    int32_t column[4] = {0, 0, 0, 0};

    // True for a four-plane Bayer mosaic whose four colours sit at four
    // different photosites of the 2 x 2 cell (parities and columns 0 or
    // 1), the green of the even rows on row 0 and the green of the odd
    // rows on row 1 in the other column.
    bool isBayerQuad() const;
};

KsRawLayout ksRawLayout(const KsRawInfo& info);
