#include "pixel/KsCFAPattern.h"

KsCFAPattern::KsCFAPattern()
{
    for (int32_t& e : entries)
        e = -1;
}

int32_t KsCFAPattern::planeAt(int32_t row, int32_t column) const { return entries[2 * (row & 3) + (column & 1)]; }

void KsCFAPattern::setPlaneAt(int32_t row, int32_t column, int32_t plane)
{
    const int32_t step = height > 0 && height < 4 ? height : 4;
    for (int32_t r = row & 3; r < 4; r += step)
        entries[2 * r + (column & 1)] = plane;
    for (int32_t r = (row & 3) - step; r >= 0; r -= step)
        entries[2 * r + (column & 1)] = plane;
}
