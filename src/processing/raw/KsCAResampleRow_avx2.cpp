// AVX2 body of the chromatic-aberration row resampling: the positions of
// eight groups per step and the filter over two groups per register (one
// in each half; the shuffles work within halves). Compiled with -mavx2 -mfma; contraction stays off, so the
// products and sums are those of the SSE2 and scalar forms.

#include "processing/raw/KsCAResampleBody.h"

#include <algorithm>

namespace {

// Four floats from lo into the low half and four from hi into the high one.
inline __m256 loadPair(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

inline __m256 stdMin8(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }
inline __m256 stdMax8(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
inline __m256 fromOne8(__m256 a, __m256 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1)); }
inline __m256 fromTwo8(__m256 a, __m256 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 3, 2)); }

// The four weights of a table row for two groups, one in each half, as
// four registers of one weight each: a load of both rows and a permute
// per weight. Without a branch on whether the rows agree, the filters of
// neighbouring pairs overlap in the processor.
inline void weightPair(const float* wp, const float* wq, __m256 out[4])
{
    const __m256 w = loadPair(wp, wq);
    out[0] = _mm256_permute_ps(w, 0x00);
    out[1] = _mm256_permute_ps(w, 0x55);
    out[2] = _mm256_permute_ps(w, 0xAA);
    out[3] = _mm256_permute_ps(w, 0xFF);
}

// The filter of two groups, one in each half, from their rows left[i]
// (columns 0 to 3 of row i) and right[i] (columns 3 to 6) and the 2 x 2
// neighbourhoods n[0..3] of their outputs (rows 1 and 2 from columns 1 and
// 2).
inline __m256 filterRows(const __m256 left[4], const __m256 right[4], const __m256 n[4], const float* wxp,
                         const float* wxq, const float* wyp, const float* wyq)
{
    __m256 vy[4];
    weightPair(wyp, wyq, vy);
    __m256 a = _mm256_mul_ps(vy[0], left[0]);
    __m256 b = _mm256_mul_ps(vy[0], right[0]);
    for (int i = 1; i < 4; ++i) {
        a = _mm256_add_ps(a, _mm256_mul_ps(vy[i], left[i]));
        b = _mm256_add_ps(b, _mm256_mul_ps(vy[i], right[i]));
    }
    __m256 vx[4];
    weightPair(wxp, wxq, vx);
    __m256 v = _mm256_mul_ps(vx[0], a);
    v = _mm256_add_ps(v, _mm256_mul_ps(vx[1], fromOne8(a, b)));
    v = _mm256_add_ps(v, _mm256_mul_ps(vx[2], fromTwo8(a, b)));
    v = _mm256_add_ps(v, _mm256_mul_ps(vx[3], b));
    const __m256 lo = stdMin8(stdMin8(n[0], n[1]), stdMin8(n[2], n[3]));
    const __m256 hi = stdMax8(stdMax8(n[0], n[1]), stdMax8(n[2], n[3]));
    return stdMin8(stdMax8(v, lo), hi);
}

// filterGroup for two groups (top-left taps p and q, weight rows at
// wxp/wyp and wxq/wyq), one in each half: each row pair from two loads,
// whether or not q is p + 4, so that no branch splits the work of
// neighbouring pairs.
inline __m256 filterPair(const float* p, const float* q, std::ptrdiff_t stride, const float* wxp, const float* wxq,
                         const float* wyp, const float* wyq)
{
    __m256 left[4], right[4], n[4];
    for (int i = 0; i < 4; ++i) {
        left[i] = loadPair(p + i * stride, q + i * stride);
        right[i] = loadPair(p + i * stride + 3, q + i * stride + 3);
    }
    n[0] = fromOne8(left[1], right[1]);
    n[1] = fromTwo8(left[1], right[1]);
    n[2] = fromOne8(left[2], right[2]);
    n[3] = fromTwo8(left[2], right[2]);
    return filterRows(left, right, n, wxp, wxq, wyp, wyq);
}

} // namespace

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
        int32_t k = 0;
        for (; k + 2 <= n; k += 2)
            _mm256_storeu_ps(dst + x0 + 4 * (g + k),
                             filterPair(src.data + taps.tap[k], src.data + taps.tap[k + 1], stride,
                                        table + taps.wx[k], table + taps.wx[k + 1], table + taps.wy[k],
                                        table + taps.wy[k + 1]));
        if (k < n)
            _mm_storeu_ps(dst + x0 + 4 * (g + k),
                          filterGroup(src.data + taps.tap[k], stride, table + taps.wx[k], table + taps.wy[k]));
    }
    return 4 * groups;
}
