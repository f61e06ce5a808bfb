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
