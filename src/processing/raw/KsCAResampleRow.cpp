/*
 * Resamples a destination row by mapping the first column of each group of four through the radial
 * polynomial, then filtering the 4 x 7 block of source pixels found there into four outputs.
 * ksCAResampleRow picks a vector body by processor path, lets it do the whole groups, and hands
 * the remaining columns to the scalar form. The paths share one weight table and count their
 * groups from x0.
 */
#include "processing/raw/KsCAResampleRow.h"

#include "pixel/KsRowKernels.h"
#include "processing/raw/KsCAResampleBody.h"

#include <algorithm>
#include <cmath>

void ksCAResampleRowScalar(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                           int32_t x0, int32_t x1)
{
    const float* table = ksCubicWeightTable();
    const float s = src.scale;
    const float yy = float(y + originY) * s - src.centreY;
    // The taps span columns iu - 1 to iu + 5 and rows iw - 1 to iw + 2, so these bounds put the
    // last ones on width - 1 and height - 1.
    const float maxU = float(src.width - 6);
    const float maxW = float(src.height - 3);
    for (int32_t x = x0; x < x1; x += 4) {
        const float xx = float(x + originX) * s - src.centreX;
        const float r = std::sqrt(xx * xx + yy * yy);
        const float m = src.c0 + src.c1 * r + src.c2 * r * r;
        float u = (m * xx + src.centreX) / s - src.originX;
        float w = (m * yy + src.centreY) / s - src.originY;
        // Written so that a NaN position lands on the lower bound.
        u = u > 1.0f ? std::min(u, maxU) : 1.0f;
        w = w > 1.0f ? std::min(w, maxW) : 1.0f;
        const int32_t iu = int32_t(u);
        const int32_t iw = int32_t(w);
        // The fraction picks one of 100 weight rows of four: u = 5.25 gives iu = 5 and row 25, at
        // table offset 100.
        const float* wx = table + 4 * std::min(99, int32_t((u - float(iu)) * 100.0f));
        const float* wy = table + 4 * std::min(99, int32_t((w - float(iw)) * 100.0f));
        const float* rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = src.data + std::ptrdiff_t(iw - 1 + i) * src.rowStride + (iu - 1);
        // The vertical pass runs once for the group; output k then needs only sums k to k + 3.
        float column[7];
        for (int j = 0; j < 7; ++j)
            column[j] = wy[0] * rows[0][j] + wy[1] * rows[1][j] + wy[2] * rows[2][j] + wy[3] * rows[3][j];
        const int32_t n = std::min(4, x1 - x);
        for (int32_t k = 0; k < n; ++k) {
            const float v = wx[0] * column[k] + wx[1] * column[k + 1] + wx[2] * column[k + 2] +
                            wx[3] * column[k + 3];
            const float a = rows[1][k + 1];
            const float b = rows[1][k + 2];
            const float c = rows[2][k + 1];
            const float e = rows[2][k + 2];
            const float lo = std::min(std::min(a, b), std::min(c, e));
            const float hi = std::max(std::max(a, b), std::max(c, e));
            dst[x + k] = std::min(std::max(v, lo), hi);
        }
    }
}

int32_t ksCAResampleGroupsSse2(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                               int32_t x0, int32_t x1)
{
    const int32_t groups = wholeGroups(x0, x1);
    const float* table = ksCubicWeightTable();
    const float yy = float(y + originY) * src.scale - src.centreY;
    CAGroupTaps taps;
    for (int32_t g = 0; g < groups; g += 4) {
        groupTaps<CALanes4>(src, yy, x0 + 4 * g + originX, taps);
        // Positions are computed for four groups even when fewer remain; filtering only n of them
        // keeps the stores inside the last whole group.
        const int32_t n = std::min(4, groups - g);
        for (int32_t k = 0; k < n; ++k)
            _mm_storeu_ps(dst + x0 + 4 * (g + k),
                          filterGroup(src.data + taps.tap[k], src.rowStride, table + taps.wx[k], table + taps.wy[k]));
    }
    return 4 * groups;
}

void ksCAResampleRow(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY, int32_t x0,
                     int32_t x1)
{
    int32_t done = 0;
    switch (ksKernelPath()) {
    case KsKernelPath::Avx2:
        done = ksCAResampleGroupsAvx2(src, dst, y, originX, originY, x0, x1);
        break;
    case KsKernelPath::Sse2:
        done = ksCAResampleGroupsSse2(src, dst, y, originX, originY, x0, x1);
        break;
    case KsKernelPath::Scalar:
        break;
    }
    // done is a multiple of four, so the scalar form resumes on a group boundary: for [0, 10) a
    // vector body does 8 columns and this call the last 2.
    ksCAResampleRowScalar(src, dst, y, originX, originY, x0 + done, x1);
}
