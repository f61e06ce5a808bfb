/*
 * Fills plane 0 from top to bottom, drawing each row as noise correlated along x and then blending
 * it with the finished row above, so the row order cannot change.
 */
#include "pixel/KsCorrelatedNoise.h"

void ksFillCorrelatedNoise(KsPlanarRef& planar, float a, float b, float c, KsRandom& random)
{
    KsPlanarData& p = *planar;
    for (int y = 0; y < p.height; ++y) {
        float* row = p.row(0, y);
        random.correlatedNoise(a, b, c, row, p.width);
        if (y == 0)
            continue;
        const float* above = p.row(0, y - 1);
        for (int x = 0; x < p.width; ++x)
            row[x] = c * above[x] + (1.0f - c) * row[x];
    }
}

void ksFillCorrelatedNoise(KsPlanarRef& planar, float a, float b, float c)
{
    KsRandom random;
    ksFillCorrelatedNoise(planar, a, b, c, random);
}
