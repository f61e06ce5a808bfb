/*
 * Reduces a CFA descriptor to the few fields the raw engines use, tests that layout for a Bayer
 * cell, and builds a descriptor from a red position.
 */
#include "pixel/KsRawInfo.h"

bool KsRawLayout::isBayerQuad() const
{
    if (kind != 0 || planeCount != 4)
        return false;
    if (rowParity[1] != 0 || rowParity[2] != 1 || column[1] + column[2] != 1)
        return false;
    bool seen[4] = {false, false, false, false};
    for (int32_t c = 0; c < 4; ++c) {
        // Rejects anything but 0 and 1, negatives included, which keeps site a valid index into
        // seen.
        if ((rowParity[c] & ~1) != 0 || (column[c] & ~1) != 0)
            return false;
        const int32_t site = rowParity[c] * 2 + column[c];
        if (seen[site])
            return false;
        seen[site] = true;
    }
    return true;
}

KsRawLayout ksRawLayout(const KsRawInfo& info)
{
    KsRawLayout layout;
    layout.kind = info.type;
    layout.planeCount = info.planes;
    for (int32_t c = 0; c < 4; ++c) {
        layout.rowParity[c] = info.rowParity[c];
        layout.column[c] = info.columns[4 * c];
    }
    return layout;
}

KsRawInfo ksBayerRawInfo(int32_t redRow, int32_t redColumn)
{
    KsRawInfo info;
    info.setType(0);
    info.setSize(2, 2);
    const int32_t r = redRow & 1, c = redColumn & 1;
    info.setColor(r, c, 0);
    // Green is numbered by row parity: red at (1, 0) puts green 2 at (1, 1) and green 1 at (0, 0).
    info.setColor(r, 1 - c, r == 0 ? 1 : 2);
    info.setColor(1 - r, c, r == 0 ? 2 : 1);
    info.setColor(1 - r, 1 - c, 3);
    return info;
}
