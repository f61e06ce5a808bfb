#include "pixel/KsMedianFilters.h"

#include "core/KsEx.h"
#include "numerics/KsMedianNetworks.h"
#include "pixel/KsMedianLanes.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace {

// The shrink rule: the median m unless the centre c is not larger in
// magnitude, then c.
inline float shrink(float m, float c) { return std::fabs(c) > std::fabs(m) ? m : c; }
inline __m128 shrink(__m128 m, __m128 c)
{
    const __m128 larger = _mm_cmpgt_ps(ksAbs4(c), ksAbs4(m));
    return _mm_or_ps(_mm_and_ps(larger, m), _mm_andnot_ps(larger, c));
}

inline float med3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
inline __m128 med3(__m128 a, __m128 b, __m128 c)
{
    return _mm_max_ps(_mm_min_ps(a, b), _mm_min_ps(_mm_max_ps(a, b), c));
}

// Scratch for one output row of the 3 x 3 median: the smallest, middle and
// largest sample of each column of the window's three rows, over the
// padded columns -1 .. w.
struct ColumnOrder
{
    float* lo;
    float* mid;
    float* hi;
};

// The four-lane form's min and max on one sample: a NaN operand yields b.
inline float laneMin(float a, float b) { return a < b ? a : b; }
inline float laneMax(float a, float b) { return a > b ? a : b; }

// Column `to` of the order from the samples of column `from`, sorted as
// the four-lane form (lanes) or as std::min and std::max sort them.
void sortColumn(float* const* rows, const ColumnOrder& c, int from, int to, bool lanes)
{
    const float a = rows[0][from], b = rows[1][from], d = rows[2][from];
    if (lanes) {
        const float lo = laneMin(a, b), hi = laneMax(a, b);
        c.lo[to] = laneMin(lo, d);
        c.hi[to] = laneMax(hi, d);
        c.mid[to] = laneMax(lo, laneMin(hi, d));
    } else {
        const float lo = std::min(a, b), hi = std::max(a, b);
        c.lo[to] = std::min(lo, d);
        c.hi[to] = std::max(hi, d);
        c.mid[to] = std::max(lo, std::min(hi, d));
    }
}

// Reads columns 0 .. w - 1 of the rows; the padded columns -1 and w repeat
// columns 0 and w - 1. The padded row of w + 2 columns is sorted four at
// a time from column -1 and its last (w + 2) % 4 columns one by one (all
// one by one on the scalar path); the two forms differ on signed zeros
// and NaNs, so every column keeps the form that gives it.
void sortColumns3(float* const* rows, const ColumnOrder& c, int w)
{
    const KsKernelPath path = ksKernelPath();
    const int lanesEnd = path == KsKernelPath::Scalar ? -1 : -1 + 4 * ((w + 2) / 4);
    const int end = std::min(lanesEnd, w);
    int x = path == KsKernelPath::Avx2 ? ksMedianSortColumnsAvx2(rows, c.lo, c.mid, c.hi, 0, end) : 0;
    x = medianSortColumnsSpan<KsVec4>(rows, c.lo, c.mid, c.hi, x, end);
    for (; x < end; ++x)
        sortColumn(rows, c, x, x, true);
    for (; x < w; ++x)
        sortColumn(rows, c, x, x, false);
    sortColumn(rows, c, 0, -1, lanesEnd > -1);
    sortColumn(rows, c, w - 1, w, w < lanesEnd);
}

// The median of a 3 x 3 window is the middle one of: the largest of the
// three column minima, the median of the three column medians and the
// smallest of the three column maxima.
template <bool Shrink>
void median3Row(float* const* rows, const ColumnOrder& c, float* out, int w)
{
    sortColumns3(rows, c, w);
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar) {
        if (!Shrink && ksKernelPath() == KsKernelPath::Avx2)
            x = ksMedianOfSortsAvx2(c.lo, c.mid, c.hi, out, 0, w - w % 4);
        for (; x + 4 <= w; x += 4) {
            const __m128 lo = _mm_max_ps(_mm_max_ps(_mm_loadu_ps(c.lo + x - 1), _mm_loadu_ps(c.lo + x)),
                                         _mm_loadu_ps(c.lo + x + 1));
            const __m128 hi = _mm_min_ps(_mm_min_ps(_mm_loadu_ps(c.hi + x - 1), _mm_loadu_ps(c.hi + x)),
                                         _mm_loadu_ps(c.hi + x + 1));
            const __m128 mid = med3(_mm_loadu_ps(c.mid + x - 1), _mm_loadu_ps(c.mid + x), _mm_loadu_ps(c.mid + x + 1));
            __m128 m = med3(lo, mid, hi);
            if (Shrink)
                m = shrink(m, _mm_loadu_ps(rows[1] + x));
            _mm_storeu_ps(out + x, m);
        }
    }
    for (; x < w; ++x) {
        const float lo = std::max(std::max(c.lo[x - 1], c.lo[x]), c.lo[x + 1]);
        const float hi = std::min(std::min(c.hi[x - 1], c.hi[x]), c.hi[x + 1]);
        float m = med3(lo, med3(c.mid[x - 1], c.mid[x], c.mid[x + 1]), hi);
        if (Shrink)
            m = shrink(m, rows[1][x]);
        out[x] = m;
    }
}

// The 5 x 5 median by the 25-value network, run inline on registers.
template <bool Shrink>
void median5Row(float* const* rows, float* out, int w)
{
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar) {
        for (; x + 4 <= w; x += 4) {
            __m128 v[25];
            for (int dy = 0; dy < 5; ++dy)
                for (int dx = 0; dx < 5; ++dx)
                    v[dy * 5 + dx] = _mm_loadu_ps(rows[dy] + x + dx - 2);
            __m128 m = KsMedianNetworks::run(v, KsMedianNetworks::kNet25, 12);
            if (Shrink)
                m = shrink(m, _mm_loadu_ps(rows[2] + x));
            _mm_storeu_ps(out + x, m);
        }
    }
    for (; x < w; ++x) {
        float v[25];
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx)
                v[dy * 5 + dx] = rows[dy][x + dx - 2];
        float m = KsMedianNetworks::run(v, KsMedianNetworks::kNet25, 12);
        if (Shrink)
            m = shrink(m, rows[2][x]);
        out[x] = m;
    }
}

void checkSameSize(const KsPlanarData& src, const KsPlanarData& dst)
{
    if (src.width != dst.width || src.height != dst.height)
        throw KsEx(QString("Median filter: Planes of %1 x %2 and %3 x %4 differ in size")
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.width)
                       .arg(dst.height));
}

// Copies source row y (clamped) into a buffer row and replicates its ends.
void loadRow(const KsPlanarData& src, int y, float* row, int pad)
{
    std::memcpy(row, src.rowClamped(0, y), sizeof(float) * size_t(src.width));
    ksPadRowReplicate(row, pad, src.width);
}

// Plane 0 of a and of b share no memory.
bool apart(const KsPlanarData& a, const KsPlanarData& b)
{
    auto address = [](const float* p) { return reinterpret_cast<uintptr_t>(p); };
    const uintptr_t aEnd = address(a.row(0, a.height - 1) + a.width);
    const uintptr_t bEnd = address(b.row(0, b.height - 1) + b.width);
    return aEnd <= address(b.row(0, 0)) || bEnd <= address(a.row(0, 0));
}

// The 3 x 3 median reading the source rows where they are (the column
// sorts read no sample beyond them), for a destination apart from them.
template <bool Shrink>
void median3Direct(const KsPlanarData& src, KsPlanarData& dst)
{
    const int w = src.width;
    KsScratchRows buffers(3, w, 1);
    const ColumnOrder order{buffers.row(0), buffers.row(1), buffers.row(2)};
    for (int y = 0; y < src.height; ++y) {
        float* rows[3] = {src.rowClamped(0, y - 1), src.row(0, y), src.rowClamped(0, y + 1)};
        median3Row<Shrink>(rows, order, dst.row(0, y), w);
    }
}

// The buffers hold source rows y - R .. y + R; each output row is written
// only after every source row it still needs has been copied, so src may
// be dst.
template <int R, bool Shrink>
void median2D(const KsPlanarRef& srcRef, KsPlanarRef& dstRef)
{
    const KsPlanarData& src = *srcRef;
    KsPlanarData& dst = *dstRef;
    checkSameSize(src, dst);
    const int w = src.width;
    const int h = src.height;
    if (w <= 0 || h <= 0)
        return;
    constexpr int n = 2 * R + 1;
    if (R == 1 && apart(src, dst)) {
        median3Direct<Shrink>(src, dst);
        return;
    }
    // The window's rows, then (3 x 3) the column order rows.
    KsScratchRows buffers(n + 3, w, R);
    float* rows[n];
    for (int k = 0; k < n; ++k) {
        rows[k] = buffers.row(k);
        loadRow(src, k - R, rows[k], R);
    }
    const ColumnOrder order{buffers.row(n), buffers.row(n + 1), buffers.row(n + 2)};
    for (int y = 0; y < h; ++y) {
        if (R == 1)
            median3Row<Shrink>(rows, order, dst.row(0, y), w);
        else
            median5Row<Shrink>(rows, dst.row(0, y), w);
        if (y + 1 == h)
            break;
        float* oldest = rows[0];
        for (int k = 0; k + 1 < n; ++k)
            rows[k] = rows[k + 1];
        rows[n - 1] = oldest;
        const int next = y + 1 + R;
        if (next < h)
            loadRow(src, next, oldest, R);
        else
            std::memcpy(oldest - R, rows[n - 2] - R, sizeof(float) * size_t(w + 2 * R));
    }
}

void copyPlane0(const KsPlanarData& src, KsPlanarData& dst)
{
    if (&src == &dst || src.data == dst.data)
        return;
    for (int y = 0; y < src.height; ++y)
        std::memmove(dst.row(0, y), src.row(0, y), sizeof(float) * size_t(src.width));
}

void copyRow0(const KsPlanarData& src, KsPlanarData& dst, int y)
{
    if (src.data != dst.data)
        std::memmove(dst.row(0, y), src.row(0, y), sizeof(float) * size_t(src.width));
}

// Medians of 5 down the columns of rows y - 2 .. y + 2 into v.
void columnMedians(const KsPlanarData& src, int y, float* v)
{
    const float* r[5];
    for (int k = 0; k < 5; ++k)
        r[k] = src.row(0, y - 2 + k);
    const int w = src.width;
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar) {
        __m128 q[5];
        for (; x + 4 <= w; x += 4) {
            for (int k = 0; k < 5; ++k)
                q[k] = _mm_loadu_ps(r[k] + x);
            _mm_storeu_ps(v + x, KsMedianNetworks::run(q, KsMedianNetworks::kNet5, 2));
        }
    }
    float s[5];
    for (; x < w; ++x) {
        for (int k = 0; k < 5; ++k)
            s[k] = r[k][x];
        v[x] = KsMedianNetworks::run(s, KsMedianNetworks::kNet5, 2);
    }
}

// Medians of 5 along a padded row v into out, shrunk against out.
template <bool Shrink>
void rowMedians(const float* v, float* out, int w)
{
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar) {
        __m128 q[5];
        for (; x + 4 <= w; x += 4) {
            for (int k = 0; k < 5; ++k)
                q[k] = _mm_loadu_ps(v + x - 2 + k);
            __m128 m = KsMedianNetworks::run(q, KsMedianNetworks::kNet5, 2);
            if (Shrink)
                m = shrink(m, _mm_loadu_ps(out + x));
            _mm_storeu_ps(out + x, m);
        }
    }
    float s[5];
    for (; x < w; ++x) {
        for (int k = 0; k < 5; ++k)
            s[k] = v[x - 2 + k];
        float m = KsMedianNetworks::run(s, KsMedianNetworks::kNet5, 2);
        if (Shrink)
            m = shrink(m, out[x]);
        out[x] = m;
    }
}

template <bool Shrink>
void separable5(const KsPlanarRef& srcRef, KsPlanarRef& dstRef)
{
    const KsPlanarData& src = *srcRef;
    KsPlanarData& dst = *dstRef;
    checkSameSize(src, dst);
    const int w = src.width;
    const int h = src.height;
    if (w <= 4 || h < 5) {
        copyPlane0(src, dst);
        return;
    }
    copyRow0(src, dst, 0);
    copyRow0(src, dst, 1);
    KsScratchRows scratch(1, w, 2);
    float* v = scratch.row(0);
    for (int y = 2; y <= h - 3; ++y) {
        columnMedians(src, y, v);
        ksPadRowReplicate(v, 2, w);
        rowMedians<Shrink>(v, dst.row(0, y), w);
    }
    copyRow0(src, dst, h - 2);
    copyRow0(src, dst, h - 1);
}

template <void (*Filter)(const KsPlanarRef&, KsPlanarRef&)>
void planes(const KsPlanarRef& src, int a, KsPlanarRef& dst, int b)
{
    const KsPlanarRef from = KsPlanarData::planeView(src, a);
    KsPlanarRef to = KsPlanarData::planeView(dst, b);
    Filter(from, to);
}

template <void (*Filter)(const KsPlanarRef&, KsPlanarRef&)>
void allPlanes(const KsPlanarRef& src, KsPlanarRef& dst)
{
    const int n = std::min(src->planes, dst->planes);
    for (int p = 0; p < n; ++p)
        planes<Filter>(src, p, dst, p);
}

} // namespace

void ksMedian3x3(const KsPlanarRef& src, KsPlanarRef& dst) { median2D<1, false>(src, dst); }
void ksMedian5x5(const KsPlanarRef& src, KsPlanarRef& dst) { median2D<2, false>(src, dst); }
void ksMedianShrink3x3(const KsPlanarRef& src, KsPlanarRef& dst) { median2D<1, true>(src, dst); }
void ksMedianShrink5x5(const KsPlanarRef& src, KsPlanarRef& dst) { median2D<2, true>(src, dst); }
void ksMedianSeparable5(const KsPlanarRef& src, KsPlanarRef& dst) { separable5<false>(src, dst); }
void ksMedianSeparable5Shrink(const KsPlanarRef& src, KsPlanarRef& dst) { separable5<true>(src, dst); }

void ksMedian3x3Planes(const KsPlanarRef& src, int a, KsPlanarRef& dst, int b) { planes<ksMedian3x3>(src, a, dst, b); }
void ksMedian5x5Planes(const KsPlanarRef& src, int a, KsPlanarRef& dst, int b) { planes<ksMedian5x5>(src, a, dst, b); }
void ksMedian3x3InPlace(KsPlanarRef& buffer, int plane) { planes<ksMedian3x3>(buffer, plane, buffer, plane); }
void ksMedian5x5InPlace(KsPlanarRef& buffer, int plane) { planes<ksMedian5x5>(buffer, plane, buffer, plane); }
void ksMedian3x3AllInPlace(KsPlanarRef& buffer) { allPlanes<ksMedian3x3>(buffer, buffer); }
void ksMedian5x5AllInPlace(KsPlanarRef& buffer) { allPlanes<ksMedian5x5>(buffer, buffer); }
void ksMedian3x3AllPlanes(const KsPlanarRef& src, KsPlanarRef& dst) { allPlanes<ksMedian3x3>(src, dst); }
void ksMedian5x5AllPlanes(const KsPlanarRef& src, KsPlanarRef& dst) { allPlanes<ksMedian5x5>(src, dst); }
