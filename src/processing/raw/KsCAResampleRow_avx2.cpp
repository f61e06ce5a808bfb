// AVX2 body of the chromatic-aberration row resampling: the positions of
// eight groups per step and the filter over two groups per register (one
// in each half). Compiled with -mavx2 -mfma; contraction stays off, so the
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

inline __m256 verticalTapsPair(const float* p, const float* q, std::ptrdiff_t stride, int j, const __m256 wy[4])
{
    __m256 v = _mm256_mul_ps(wy[0], loadPair(p + j, q + j));
    v = _mm256_add_ps(v, _mm256_mul_ps(wy[1], loadPair(p + stride + j, q + stride + j)));
    v = _mm256_add_ps(v, _mm256_mul_ps(wy[2], loadPair(p + 2 * stride + j, q + 2 * stride + j)));
    return _mm256_add_ps(v, _mm256_mul_ps(wy[3], loadPair(p + 3 * stride + j, q + 3 * stride + j)));
}

// The outputs of two groups (top-left taps p and q, weight rows at
// wxp/wyp and wxq/wyq) in the two halves.
inline __m256 filterPair(const float* p, const float* q, std::ptrdiff_t stride, const float* wxp, const float* wxq,
                         const float* wyp, const float* wyq)
{
    const __m256 wy = loadPair(wyp, wyq);
    const __m256 vy[4] = {_mm256_permute_ps(wy, 0x00), _mm256_permute_ps(wy, 0x55), _mm256_permute_ps(wy, 0xAA),
                          _mm256_permute_ps(wy, 0xFF)};
    const __m256 wx = loadPair(wxp, wxq);
    __m256 v = _mm256_mul_ps(_mm256_permute_ps(wx, 0x00), verticalTapsPair(p, q, stride, 0, vy));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_permute_ps(wx, 0x55), verticalTapsPair(p, q, stride, 1, vy)));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_permute_ps(wx, 0xAA), verticalTapsPair(p, q, stride, 2, vy)));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_permute_ps(wx, 0xFF), verticalTapsPair(p, q, stride, 3, vy)));
    const __m256 a = loadPair(p + stride + 1, q + stride + 1);
    const __m256 b = loadPair(p + stride + 2, q + stride + 2);
    const __m256 c = loadPair(p + 2 * stride + 1, q + 2 * stride + 1);
    const __m256 e = loadPair(p + 2 * stride + 2, q + 2 * stride + 2);
    const __m256 lo = stdMin8(stdMin8(a, b), stdMin8(c, e));
    const __m256 hi = stdMax8(stdMax8(a, b), stdMax8(c, e));
    return stdMin8(stdMax8(v, lo), hi);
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
