#include "pixel/KsLocalMeasures.h"

#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Row t (clamped), reflected by o samples on both sides, then the sums of
// the squares of the 2r + 1 samples x - o, x - o + s, ..., x + o.
void prepareRow(const KsPlanarData& src, int t, int r, int s, float* padded, float* out)
{
    const int w = src.width, o = r * s;
    const float* row = src.rowClamped(0, t);
    std::memcpy(padded, row, sizeof(float) * size_t(w));
    for (int j = 1; j <= o; ++j) {
        padded[-j] = row[ksMirrorIndex(j, w)];
        padded[w - 1 + j] = row[ksMirrorIndex(w - 1 - j, w)];
    }
    ksWindowSumSquaresStrided(padded, out, r, s, w);
}

void localMeanSquare(const KsPlanarData& src, int r, int s, KsPlanarData& dst, bool root)
{
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    r = std::max(0, r);
    s = std::max(1, s);
    const int n = 2 * r + 1, o = r * s;
    KsScratchRows prepared(n + 1, w);
    KsScratchRows padded(1, w, o);
    float* acc = prepared.row(n);
    const float k = ksFastReciprocal(float(n * n));
    for (int phase = 0; phase < s && phase < h; ++phase) {
        ksFillFloats(acc, 0.0f, w);
        int slot = 0;
        for (int t = phase - o; t < phase + o; t += s, ++slot) {
            prepareRow(src, t, r, s, padded.row(0), prepared.row(slot));
            ksAddFloats(acc, prepared.row(slot), acc, w);
        }
        int newest = n - 1, oldest = 0;
        for (int y = phase; y < h; y += s) {
            prepareRow(src, y + o, r, s, padded.row(0), prepared.row(newest));
            ksAddFloats(acc, prepared.row(newest), acc, w);
            ksScaleFloats(acc, k, dst.row(0, y), w);
            if (root)
                ksSqrtFloatsEstimate(dst.row(0, y), dst.row(0, y), w);
            ksSubtractFloats(acc, prepared.row(oldest), acc, w);
            newest = (newest + 1) % n;
            oldest = (oldest + 1) % n;
        }
    }
}

// The window statistic of every inner sample, then the border of width r
// repeated from the nearest computed sample.
template <class Stat>
void windowStatistic(const KsPlanarData& src, KsPlanarData& dst, int r, Stat stat)
{
    const int w = src.width, h = src.height;
    r = std::max(0, std::min({r, (w - 1) / 2, (h - 1) / 2}));
    if (w <= 0 || h <= 0)
        return;
    const int n = 2 * r + 1;
    const float k = ksFastReciprocal(float(n * n));
    for (int y = r; y < h - r; ++y) {
        float* out = dst.row(0, y);
        for (int x = r; x < w - r; ++x)
            out[x] = stat(src, x, y, r, k);
    }
    for (int y = 0; y < r; ++y) {
        std::memcpy(dst.row(0, y), dst.row(0, r), sizeof(float) * size_t(w));
        std::memcpy(dst.row(0, h - 1 - y), dst.row(0, h - r - 1), sizeof(float) * size_t(w));
    }
    for (int y = 0; y < h; ++y)
        ksReplicateRowEdges(dst.row(0, y), r, w - r - 1, w);
}

float variance(const KsPlanarData& src, int x, int y, int r, float k)
{
    float sum = 0.0f, squares = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i) {
            sum += row[i];
            squares += row[i] * row[i];
        }
    }
    return (squares - (sum * sum) * k) * k;
}

float meanAbsDeviation(const KsPlanarData& src, int x, int y, int r, float k)
{
    float sum = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i)
            sum += row[i];
    }
    const float m = sum * k;
    float dev = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i)
            dev += std::fabs(row[i] - m);
    }
    return dev * k;
}

// The row below row y, or the row itself for a one-row plane.
const float* rowBelow(const KsPlanarData& src, int y) { return src.rowClamped(0, y + 1); }

} // namespace

void ksLocalMeanSquare(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst)
{
    localMeanSquare(*src, r, s, *dst, false);
}

void ksLocalRms(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst) { localMeanSquare(*src, r, s, *dst, true); }

void ksLocalVariance(const KsPlanarRef& src, KsPlanarRef& dst, int r) { windowStatistic(*src, *dst, r, variance); }

void ksLocalMeanAbsDeviation(const KsPlanarRef& src, KsPlanarRef& dst, int r)
{
    windowStatistic(*src, *dst, r, meanAbsDeviation);
}

void ksGradientMagnitude(const KsPlanarRef& source, KsPlanarRef& destination)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    const int rows = std::max(1, h - 1);
    for (int y = 0; y < rows; ++y) {
        const float* a = src.row(0, y);
        const float* b = rowBelow(src, y);
        float* out = dst.row(0, y);
        ksGradientMagnitudeRow(a, b, out, w - 1);
        const float dx = w > 1 ? a[w - 1] - a[w - 2] : 0.0f;
        const float dy = b[w - 1] - a[w - 1];
        out[w - 1] = ksFastSqrtEstimate(ksMaxf(0.0f, dy * dy + dx * dx));
    }
    if (h > 1)
        std::memcpy(dst.row(0, h - 1), dst.row(0, h - 2), sizeof(float) * size_t(w));
}

void ksForwardDifferencesPlane(const KsPlanarRef& source, KsPlanarRef& dx, KsPlanarRef& dy)
{
    const KsPlanarData& src = *source;
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    const int rows = std::max(1, h - 1);
    for (int y = 0; y < rows; ++y) {
        const float* a = src.row(0, y);
        const float* b = rowBelow(src, y);
        float* ox = dx->row(0, y);
        float* oy = dy->row(0, y);
        ksForwardDifferences(a, b, ox, oy, w - 1);
        ox[w - 1] = w > 1 ? a[w - 1] - a[w - 2] : 0.0f;
        oy[w - 1] = b[w - 1] - a[w - 1];
    }
    if (h > 1) {
        std::memcpy(dx->row(0, h - 1), dx->row(0, h - 2), sizeof(float) * size_t(w));
        std::memcpy(dy->row(0, h - 1), dy->row(0, h - 2), sizeof(float) * size_t(w));
    }
}
