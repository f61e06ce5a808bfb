/*
 * Computes each output sample from a small window around it: the centre limited to the range of
 * its eight neighbours, a box mean, or the window's maximum or minimum. The clamps read three rows
 * at once, while the means and rank filters work along the rows first and then combine the row
 * results vertically. Most windowed filters cut the radius until one full window fits and fill the
 * border rows from the nearest computed row. The shrinking mean instead keeps the radius and
 * divides by the rows that lie inside the plane.
 */
#include "pixel/KsNeighbourhoodFilters.h"

#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cstring>

namespace {

// The clamp range of one sample from its eight neighbours: the
// multiplicative form scales the extremes, the offset form shifts them.
struct Scaled
{
    static float lo(float m, float f) { return m * f; }
    static float hi(float m, float f) { return m * f; }
    static __m128 lo4(__m128 m, __m128 f) { return _mm_mul_ps(m, f); }
    static __m128 hi4(__m128 m, __m128 f) { return _mm_mul_ps(m, f); }
};

// Moves an extreme by the same amount whatever its sign: with lo = -2 a minimum of -8 becomes -10,
// where Scaled with lo = 0.5 gives -4.
struct Shifted
{
    static float lo(float m, float f) { return m + f; }
    static float hi(float m, float f) { return m + f; }
    static __m128 lo4(__m128 m, __m128 f) { return _mm_add_ps(m, f); }
    static __m128 hi4(__m128 m, __m128 f) { return _mm_add_ps(m, f); }
};

template <class Range>
float clampSample(const float* u, const float* c, const float* d, int x, float lo, float hi)
{
    float m = u[x - 1], mx = u[x - 1];
    const float n[7] = {u[x], u[x + 1], c[x - 1], c[x + 1], d[x - 1], d[x], d[x + 1]};
    for (float v : n) {
        m = ksMinf(m, v);
        mx = ksMaxf(mx, v);
    }
    // The lower limit is applied last, so it wins when the limits cross: with Shifted, neighbours
    // all 5, lo = 1 and hi = -1, the limits are 6 and 4 and the result is 6.
    return ksMaxf(Range::lo(m, lo), ksMinf(Range::hi(mx, hi), c[x]));
}

// Four columns x .. x + 3 at once, the same operations in the same order
// as clampSample.
template <class Range>
void clampFour(const float* u, const float* c, const float* d, float* out, int x, __m128 lo, __m128 hi)
{
    __m128 m = _mm_loadu_ps(u + x - 1), mx = m;
    const float* rows[7] = {u + x, u + x + 1, c + x - 1, c + x + 1, d + x - 1, d + x, d + x + 1};
    for (const float* p : rows) {
        const __m128 v = _mm_loadu_ps(p);
        // The running extreme stays the first operand because these instructions return the second
        // one when either is NaN; swapping them changes the results on NaNs.
        m = _mm_min_ps(m, v);
        mx = _mm_max_ps(mx, v);
    }
    const __m128 centre = _mm_loadu_ps(c + x);
    _mm_storeu_ps(out + x, _mm_max_ps(Range::lo4(m, lo), _mm_min_ps(Range::hi4(mx, hi), centre)));
}

template <class Range>
void clampToNeighbours(const KsPlanarData& src, KsPlanarData& dst, float lo, float hi)
{
    // Row y is written while later rows still read source row y, so dst has to be another plane if
    // the ranges are to come from source samples alone.
    const int w = src.width;
    if (w <= 0)
        return;
    const __m128 lo4 = _mm_set1_ps(lo), hi4 = _mm_set1_ps(hi);
    for (int y = 0; y < src.height; ++y) {
        // In the first and last row the clamped neighbour is the row itself, so the centre sample
        // counts among its own neighbours there.
        const float* u = src.rowClamped(0, y - 1);
        const float* c = src.row(0, y);
        const float* d = src.rowClamped(0, y + 1);
        float* out = dst.row(0, y);
        // A group at x reads up to column x + 4, which the loop bound keeps within w - 1. With w =
        // 10 the groups start at 1 and 5 and no single column is left.
        int x = 1;
        // Whole groups of four inner columns, then the rest one by one.
        for (; x + 3 <= w - 2; x += 4)
            clampFour<Range>(u, c, d, out, x, lo4, hi4);
        for (; x <= w - 2; ++x)
            out[x] = clampSample<Range>(u, c, d, x, lo, hi);
        out[0] = c[0];
        out[w - 1] = c[w - 1];
    }
}

int fittingRadius(const KsPlanarData& p, int r)
{
    // The largest radius up to r whose window of 2r + 1 fits both ways: r = 5 on a 10 x 7 plane
    // gives min(5, 4, 3) = 3. Negative radii and empty planes give 0.
    return std::max(0, std::min({r, (p.width - 1) / 2, (p.height - 1) / 2}));
}

void copyPlane0(const KsPlanarData& src, KsPlanarData& dst)
{
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.row(0, y), src.row(0, y), sizeof(float) * size_t(src.width));
}

// Rows 0 .. r - 1 copy row r; rows h - r .. h - 1 copy row h - r - 1.
void copyBorderRows(KsPlanarData& dst, int w, int h, int r)
{
    // Needs rows r and h - r - 1 finished and h >= 2r + 1, so that neither is overwritten here; at
    // h = 2r + 1 they are the same row.
    for (int y = 0; y < r; ++y) {
        std::memcpy(dst.row(0, y), dst.row(0, r), sizeof(float) * size_t(w));
        std::memcpy(dst.row(0, h - 1 - y), dst.row(0, h - r - 1), sizeof(float) * size_t(w));
    }
}

template <class RowFilter, class Combine>
void rankFilter(const KsPlanarData& src, KsPlanarData& dst, int r, RowFilter rowFilter, Combine combine)
{
    const int w = src.width, h = src.height;
    r = fittingRadius(src, r);
    if (r == 0 || w <= 0 || h <= 0) {
        copyPlane0(src, dst);
        return;
    }
    const KsRefPtr<KsPlanarData> scratch = KsPlanarData::createSinglePlane(w, h);
    // The extreme over a square is the vertical extreme of the horizontal ones, so the row results
    // are all stored first.
    for (int y = 0; y < h; ++y)
        rowFilter(src.row(0, y), scratch->row(0, y), w, r);
    for (int y = r; y < h - r; ++y) {
        float* out = dst.row(0, y);
        // Seeds out from two stored rows, so its old contents never enter; r >= 1 ensures both
        // exist. With r = 2 and y = 5 this takes rows 3 and 4, and the loop adds 5, 6 and 7.
        combine(scratch->row(0, y - r), scratch->row(0, y - r + 1), out, w);
        for (int k = y - r + 2; k <= y + r; ++k)
            combine(out, scratch->row(0, k), out, w);
    }
    copyBorderRows(dst, w, h, r);
}

} // namespace

void ksClampToNeighbours(const KsPlanarRef& src, KsPlanarRef& dst, float lo, float hi)
{
    clampToNeighbours<Scaled>(*src, *dst, lo, hi);
}

void ksClampToNeighbours(const KsPlanarRef& src, int planeA, KsPlanarRef& dst, int planeB, float lo, float hi)
{
    KsPlanarRef a = KsPlanarData::planeView(src, planeA);
    KsPlanarRef b = KsPlanarData::planeView(dst, planeB);
    ksClampToNeighbours(a, b, lo, hi);
}

void ksClampToNeighboursOffset(const KsPlanarRef& src, KsPlanarRef& dst, float lo, float hi)
{
    clampToNeighbours<Shifted>(*src, *dst, lo, hi);
}

void ksClampToNeighboursOffset(const KsPlanarRef& src, int planeA, KsPlanarRef& dst, int planeB, float lo,
                               float hi)
{
    KsPlanarRef a = KsPlanarData::planeView(src, planeA);
    KsPlanarRef b = KsPlanarData::planeView(dst, planeB);
    ksClampToNeighboursOffset(a, b, lo, hi);
}

void ksClampToNeighboursOffsetInPlace(KsPlanarRef& buffer, int plane, float lo, float hi)
{
    KsPlanarData& b = *buffer;
    const int w = b.width, h = b.height;
    if (w <= 0 || h <= 0)
        return;
    // The current row's original samples, and the row above before it was
    // limited only for the first row (whose row above is itself).
    KsScratchRows saved(1, w, 1);
    float* original = saved.row(0);
    const __m128 lo4 = _mm_set1_ps(lo), hi4 = _mm_set1_ps(hi);
    for (int y = 0; y < h; ++y) {
        float* out = b.row(plane, y);
        std::memcpy(original, out, sizeof(float) * size_t(w));
        // From the second row on, the row above already holds limited samples, so the result
        // depends on the top-to-bottom order.
        const float* u = y > 0 ? b.row(plane, y - 1) : original;
        const float* d = y + 1 < h ? b.row(plane, y + 1) : original;
        int x = 1;
        for (; x + 3 <= w - 2; x += 4)
            clampFour<Shifted>(u, original, d, out, x, lo4, hi4);
        for (; x <= w - 2; ++x)
            out[x] = clampSample<Shifted>(u, original, d, x, lo, hi);
    }
}

void ksBoxMean(const KsPlanarRef& source, KsPlanarRef& destination, int r)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int w = src.width, h = src.height;
    r = fittingRadius(src, r);
    if (r == 0 || w <= 0 || h <= 0) {
        copyPlane0(src, dst);
        return;
    }
    const int span = 2 * r + 1;
    // A ring of the horizontal sums of the last 2r + 1 rows and of up to
    // three rows ahead, taken four rows at a time where four remain, and
    // the running vertical sum.
    const int ringRows = span + 3;
    KsScratchRows ring(ringRows + 1, w);
    float* acc = ring.row(ringRows);
    int ready = 0;
    // Has to be called with y rising by one from 0, since sums are computed only when y reaches
    // ready; a smaller y just returns its stored slot. With h = 10, rows 0 .. 7 come in two
    // batches and rows 8 and 9 singly.
    const auto sumsOf = [&](int y) {
        if (y == ready && ready + 4 <= h) {
            const float* const in[4] = {src.row(0, y), src.row(0, y + 1), src.row(0, y + 2), src.row(0, y + 3)};
            float* const out[4] = {ring.row(y % ringRows), ring.row((y + 1) % ringRows), ring.row((y + 2) % ringRows),
                                   ring.row((y + 3) % ringRows)};
            ksBoxSumRows4(in, out, r, w);
            ready += 4;
        } else if (y == ready) {
            ksBoxSumRow(src.row(0, y), ring.row(y % ringRows), r, w);
            ++ready;
        }
        return ring.row(y % ringRows);
    };
    ksFillFloats(acc, 0.0f, w);
    // Leaves acc one row short of a full window; each pass below adds the newest row, writes the
    // mean and removes the oldest, so the work per row does not grow with r.
    for (int y = 0; y < 2 * r; ++y)
        ksAddFloats(acc, sumsOf(y), acc, w);
    const float k = ksFastReciprocal(float(span * span));
    for (int y = r; y < h - r; ++y) {
        ksAddFloats(acc, sumsOf(y + r), acc, w);
        ksScaleFloats(acc, k, dst.row(0, y), w);
        ksSubtractFloats(acc, ring.row((y - r) % ringRows), acc, w);
    }
    copyBorderRows(dst, w, h, r);
}

void ksBoxMeanShrinking(const KsPlanarRef& source, KsPlanarRef& destination, int r)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    r = std::max(0, r);
    // All row means are kept, because each one is added to the running sum and subtracted again 2r
    // + 1 rows later.
    const KsRefPtr<KsPlanarData> means = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        ksBoxAverageRow(src.row(0, y), means->row(0, y), w, r);
    KsScratchRows scratch(1, w);
    float* acc = scratch.row(0);
    ksFillFloats(acc, 0.0f, w);
    // Rows 0 .. r - 1 go in first, so that adding row y + r completes the window of row 0; the min
    // covers a radius larger than the plane.
    for (int y = 0; y < std::min(r, h); ++y)
        ksAddFloats(acc, means->row(0, y), acc, w);
    const float full = ksFastReciprocal(float(2 * r + 1));
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            ksAddFloats(acc, means->row(0, y + r), acc, w);
        if (y - r - 1 >= 0)
            ksSubtractFloats(acc, means->row(0, y - r - 1), acc, w);
        // The rows of the window inside the plane: with h = 10, r = 3 and y = 1 this is 4 - 0 + 1
        // = 5, and the sum of five row means is scaled by about 1/5.
        const int rows = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
        const float k = rows == 2 * r + 1 ? full : ksReciprocalEstimate(float(rows));
        ksScaleFloats(acc, k, dst.row(0, y), w);
    }
}

void ksDilate(const KsPlanarRef& src, KsPlanarRef& dst, int r)
{
    // The radius is cut to fit: on a 7 x 7 plane r = 5 runs as 3, so only row 3 is computed and
    // the other six rows copy it.
    rankFilter(*src, *dst, r, ksMaxFilterRow, ksMaxFloats);
}

void ksErode(const KsPlanarRef& src, KsPlanarRef& dst, int r)
{
    rankFilter(*src, *dst, r, ksMinFilterRow, ksMinFloats);
}
