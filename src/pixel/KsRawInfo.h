#pragma once

#include "pixel/KsCFAPattern.h"

#include <cstdint>

// The descriptor of a raw raster is its CFA pattern record itself.
using KsRawInfo = KsCFAPattern;

// What the raw engines read of a descriptor: the data kind (0 a Bayer
// mosaic), the plane count, and each CFA colour's row parity and column
// in the first row pair. The engines read the descriptor only through
// this, so a change of the descriptor's fields touches one place.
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

// A Bayer pattern of type 0 and size 2 x 2 with red at (redRow, redColumn):
// red 0, the even-row green 1, the odd-row green 2 and blue 3.
KsRawInfo ksBayerRawInfo(int32_t redRow = 0, int32_t redColumn = 0);
