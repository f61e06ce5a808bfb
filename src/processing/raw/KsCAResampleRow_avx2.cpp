// AVX2 body of the chromatic-aberration row resampling: the positions of
// eight groups per step in 256-bit registers, then the filter group by
// group in 128-bit ones (the SSE2 unit's filterGroup, VEX-encoded here).
// Two groups per 256-bit register would need inserts and permutes to
// gather their rows and weights, which cost more than they save on
// processors that split 256-bit operations in two. Compiled with -mavx2
// -mfma; contraction stays off, so the products and sums are those of the
// SSE2 and scalar forms.

#include "processing/raw/KsCAResampleBody.h"

#include <algorithm>

int32_t ksCAResampleGroupsAvx2(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                               int32_t x0, int32_t x1)
{
    const int32_t groups = wholeGroups(x0, x1);
    const float* table = ksCubicWeightTable();
    const float yy = float(y + originY) * src.scale - src.centreY;
    const std::ptrdiff_t stride = src.rowStride;
    CAGroupTaps taps;
    for (int32_t g = 0; g < groups; g += 8) {
        groupTaps<CALanes8>(src, yy, x0 + 4 * g + originX, taps);
        const int32_t n = std::min(8, groups - g);
        for (int32_t k = 0; k < n; ++k)
            _mm_storeu_ps(dst + x0 + 4 * (g + k),
                          filterGroup(src.data + taps.tap[k], stride, table + taps.wx[k], table + taps.wy[k]));
    }
    return 4 * groups;
}
