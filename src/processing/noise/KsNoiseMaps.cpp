#include "processing/noise/KsNoiseMaps.h"

#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>

void ksChannelNoiseRow(const KsLUT& table, const float* levels, float* sigma, float* work, int n)
{
    if (n <= 0)
        return;
    // sigma holds the encoded levels first; levels is read again below, so
    // the lifted level goes into sigma too.
    ksSqrtEncodeFloats(levels, sigma, n);
    table.applyExtrapolatedAbove(sigma, work, sigma, n);
    for (int x = 0; x < n; ++x)
        sigma[x] = ksMaxf(levels[x], 2.0f * sigma[x]);
    ksSqrtEncodeFloats(sigma, sigma, n);
    table.applyExtrapolatedAbove(sigma, work, sigma, n);
    // A lower bound, not an offset: adding three times the darkest noise
    // to every sample would overstate the noise everywhere, by ten times
    // and more in the variance of dark texture, which the filters then
    // remove as noise.
    const float floor = 3.0f * table(1.0f);
    for (int x = 0; x < n; ++x)
        sigma[x] = ksMaxf(sigma[x], floor);
}

void computeNoiseMaps(const KsNoiseWorkingSpace& space, const KsPlanarRef& blurred, const KsLUT* const tables[3],
                      const float correlations[3], KsPlanarRef& maps)
{
    computeNoiseMaps(space, blurred, tables, correlations, maps, 0, 0, blurred->height);
}

void computeNoiseMaps(const KsNoiseWorkingSpace& space, const KsPlanarRef& blurredRef, const KsLUT* const tables[3],
                      const float correlations[3], KsPlanarRef& mapsRef, int firstPlane, int rowFrom, int rowTo)
{
    const KsPlanarData& blurred = *blurredRef;
    KsPlanarData& maps = *mapsRef;
    if (blurred.planes < 3 || maps.planes < 3 || maps.width != blurred.width || maps.height != blurred.height)
        throw KsEx(QString("computeNoiseMaps: Noise maps of %1 x %2 x %3 do not fit levels of %4 x %5 x %6")
                       .arg(maps.planes)
                       .arg(maps.width)
                       .arg(maps.height)
                       .arg(blurred.planes)
                       .arg(blurred.width)
                       .arg(blurred.height));
    if (!tables[0] || !tables[1] || !tables[2])
        throw KsEx("computeNoiseMaps: A channel has no noise table");
    const int w = blurred.width;
    const KsMatrix& f = space.forward();
    // Per working channel: the squared weights and the cross-term factors.
    float sq[3][3], cross[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i)
            sq[k][i] = f(k, i) * f(k, i);
        cross[k][0] = 2.0f * (f(k, 0) * f(k, 1) * correlations[0]);
        cross[k][1] = 2.0f * (f(k, 0) * f(k, 2) * correlations[1]);
        cross[k][2] = 2.0f * (f(k, 1) * f(k, 2) * correlations[2]);
    }
    KsNoiseMapTerms terms;
    for (int c = 0; c < 3; ++c) {
        terms.tables[c] = tables[c]->terms();
        terms.floors[c] = 3.0f * (*tables[c])(1.0f);
        std::copy(sq[c], sq[c] + 3, terms.squares[c]);
        std::copy(cross[c], cross[c] + 3, terms.cross[c]);
    }
    const int from = std::max(0, firstPlane);
    terms.firstPlane = from;
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    KsScratchRows rows(4, w);
    float* s[3] = {rows.row(0), rows.row(1), rows.row(2)};
    float* work = rows.row(3);
    for (int y = std::max(0, rowFrom); y < std::min(rowTo, blurred.height); ++y) {
        const float* levels[3] = {blurred.row(0, y), blurred.row(1, y), blurred.row(2, y)};
        float* out[3] = {maps.row(0, y), maps.row(1, y), maps.row(2, y)};
        // The vector row leaves fewer than eight columns to the rows below.
        const int x0 = avx2 ? ksNoiseMapsRowAvx2(terms, levels, out, w) : 0;
        for (int c = 0; c < 3; ++c)
            ksChannelNoiseRow(*tables[c], levels[c] + x0, s[c] + x0, work, w - x0);
        for (int x = x0; x < w; ++x) {
            const float s0 = s[0][x], s1 = s[1][x], s2 = s[2][x];
            const float v0 = s0 * s0, v1 = s1 * s1, v2 = s2 * s2;
            const float p01 = s0 * s1, p02 = s0 * s2, p12 = s1 * s2;
            for (int k = from; k < 3; ++k)
                out[k][x] = ((sq[k][0] * v0 + sq[k][1] * v1) + sq[k][2] * v2) +
                            ((cross[k][0] * p01 + cross[k][1] * p02) + cross[k][2] * p12);
        }
    }
}
