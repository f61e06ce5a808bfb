/*
 * Shrinks plane 0 by block means and resamples pixel images by nearest neighbour. Each function
 * walks the destination rows and works out the matching source position from the rectangle, the
 * factor and the offsets. Sources are only read, and results go straight to the destination.
 */
#include "pixel/KsPlaneDecimation.h"

#include "pixel/KsRowKernels.h"

#include <algorithm>

// An odd last column is dropped: a width of 5 gives 2 pairs. Only dst's height is checked, so the
// caller must leave room for all pairs to the right of at.x.
void ksMean2x2Decimate(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at)
{
    const int pairs = (rect.right - rect.left) / 2;
    for (int y = 0; rect.top + 2 * y < rect.bottom && at.y + y < dst->height; ++y) {
        const int top = rect.top + 2 * y;
        const int below = top + 1 < rect.bottom ? top + 1 : top;
        ksAverage2x2Floats(src->row(0, top) + rect.left, src->row(0, below) + rect.left,
                           dst->row(0, at.y + y) + at.x, 2 * pairs);
    }
}

void ksBlockMeanDecimate(int n, const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at)
{
    if (n <= 0)
        return;
    const float k = 1.0f / float(n * n);
    // With n = 3 and rows 0 to 6, blocks start at 0 and 3; one at 6 would pass the bottom edge.
    for (int y = 0; rect.top + n * y <= rect.bottom - n && at.y + y < dst->height; ++y) {
        float* out = dst->row(0, at.y + y) + at.x;
        const int top = rect.top + n * y;
        for (int x = 0; rect.left + n * x <= rect.right - n && at.x + x < dst->width; ++x) {
            const int left = rect.left + n * x;
            float sum = 0.0f;
            for (int j = 0; j < n; ++j) {
                const float* row = src->row(0, top + j) + left;
                for (int i = 0; i < n; ++i)
                    sum += row[i];
            }
            out[x] = sum * k;
        }
    }
}

void ksScaleChunkyNearest(float f, const KsChunkyRef& src, float x0, float y0, float xmax, float ymax,
                          KsChunkyRef& dst, const KsRect& rect)
{
    const float step = 1.0f / f;
    const int w = rect.right - rect.left;
    for (int v = 0; v < rect.bottom - rect.top; ++v) {
        // With f = 2 and y0 = 0, rows 0, 1, 2, 3 read source rows 0, 0, 1, 1. Only the upper end
        // is limited, so x0 and y0 must not be negative.
        const int sy = ksTruncToInt(ksMinf(float(v) * step + y0, ymax));
        const KsPixel* in = src->data + int64_t(sy) * src->rowStride;
        KsPixel* out = dst->pixelAt(rect.top + v, rect.left);
        for (int u = 0; u < w; ++u)
            out[u] = in[ksTruncToInt(ksMinf(float(u) * step + x0, xmax))];
    }
}
