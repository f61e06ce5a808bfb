// One row of the noise maps eight pixels at a time, the three channels'
// noise kept in registers from the levels to the variances. Compiled with
// -mavx2 -mfma; contraction stays off, so every lane computes what
// ksChannelNoiseRow and the scalar combination compute, operation for
// operation.

#include "numerics/KsLUTLanes8.h"
#include "processing/noise/KsNoiseMaps.h"

namespace {

#define KS_INLINE [[gnu::always_inline]] inline

// 16 sqrt(max(x, 0)) as the row kernels encode it: the reciprocal
// square-root estimate refined by one Newton step.
KS_INLINE __m256 sqrtEncode(__m256 x)
{
    const __m256 y = _mm256_max_ps(_mm256_setzero_ps(), x);
    const __m256 e = _mm256_rsqrt_ps(_mm256_max_ps(y, _mm256_set1_ps(1e-37f)));
    const __m256 r = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, _mm256_set1_ps(0.5f)), e),
                                   _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(y, e), e)));
    return _mm256_mul_ps(r, _mm256_set1_ps(16.0f));
}

// A noise table's eight-lane evaluation with its form fixed for the whole
// row: linear tables (kLinear) skip the spline's test and terms, the
// others go through the general evaluation.
KS_INLINE void intervalEnds(const float* v, __m256i idx, __m256& lower, __m256& upper)
{
    alignas(32) int32_t k[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), idx);
    auto pair = [v](int32_t i) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i))); };
    auto two = [v, &pair](int32_t i, int32_t j) { return _mm_loadh_pi(pair(i), reinterpret_cast<const __m64*>(v + j)); };
    const __m256 r0 = _mm256_set_m128(two(k[4], k[5]), two(k[0], k[1]));
    const __m256 r1 = _mm256_set_m128(two(k[6], k[7]), two(k[2], k[3]));
    lower = _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
    upper = _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1));
}

template <bool kLinear>
struct NoiseTable
{
    explicit NoiseTable(const KsLUT::Terms& t) : lanes(t) {}

    KS_INLINE __m256 eval(__m256 x) const
    {
        if constexpr (!kLinear)
            return lanes.eval(x);
        __m256 p = _mm256_mul_ps(_mm256_sub_ps(x, lanes.x0), lanes.inv);
        p = _mm256_max_ps(_mm256_min_ps(p, lanes.limit), _mm256_setzero_ps());
        const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(p, lanes.lastInterval));
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
        const __m256 g = _mm256_sub_ps(_mm256_set1_ps(1.0f), f);
        __m256 y0, y1;
        intervalEnds(lanes.y, i, y0, y1);
        return _mm256_add_ps(_mm256_mul_ps(g, y0), _mm256_mul_ps(f, y1));
    }

    // The table's line beyond its top replaces the lanes above it; a group
    // with none above (nearly all of them) skips the line.
    KS_INLINE __m256 evalExtrapolatedAbove(__m256 x) const
    {
        const __m256 above = _mm256_cmp_ps(x, lanes.xTop, _CMP_GT_OQ);
        const __m256 inside = eval(x);
        if (_mm256_testz_ps(above, above))
            return inside;
        const __m256 ext = _mm256_add_ps(
            lanes.yTop, _mm256_mul_ps(lanes.dyTop, _mm256_mul_ps(_mm256_sub_ps(x, lanes.xTop), lanes.slopeScale)));
        return _mm256_blendv_ps(inside, ext, above);
    }

    KsLUTLanes8 lanes;
};

// The noise of one channel at eight levels, as ksChannelNoiseRow gives it.
// Where the lifted level is the level itself, bit for bit, the second
// look-up repeats the first; only groups with a lane lifted make it.
template <bool kLinear>
KS_INLINE __m256 channelNoise(const NoiseTable<kLinear>& table, __m256 floor, __m256 level)
{
    const __m256 s = table.evalExtrapolatedAbove(sqrtEncode(level));
    const __m256 lifted = _mm256_max_ps(level, _mm256_mul_ps(_mm256_set1_ps(2.0f), s));
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(lifted), _mm256_castps_si256(level));
    if (_mm256_testc_si256(same, _mm256_set1_epi32(-1)))
        return _mm256_max_ps(s, floor);
    return _mm256_max_ps(table.evalExtrapolatedAbove(sqrtEncode(lifted)), floor);
}

KS_INLINE __m256 mul(__m256 a, float b) { return _mm256_mul_ps(_mm256_set1_ps(b), a); }

template <bool kLinear>
int noiseMapsRow(const KsNoiseMapTerms& terms, const float* const levels[3], float* const out[3], int n)
{
    const NoiseTable<kLinear> tables[3] = {NoiseTable<kLinear>(terms.tables[0]), NoiseTable<kLinear>(terms.tables[1]),
                                           NoiseTable<kLinear>(terms.tables[2])};
    const __m256 floors[3] = {_mm256_set1_ps(terms.floors[0]), _mm256_set1_ps(terms.floors[1]),
                              _mm256_set1_ps(terms.floors[2])};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 s0 = channelNoise(tables[0], floors[0], _mm256_loadu_ps(levels[0] + x));
        const __m256 s1 = channelNoise(tables[1], floors[1], _mm256_loadu_ps(levels[1] + x));
        const __m256 s2 = channelNoise(tables[2], floors[2], _mm256_loadu_ps(levels[2] + x));
        const __m256 v0 = _mm256_mul_ps(s0, s0), v1 = _mm256_mul_ps(s1, s1), v2 = _mm256_mul_ps(s2, s2);
        const __m256 p01 = _mm256_mul_ps(s0, s1), p02 = _mm256_mul_ps(s0, s2), p12 = _mm256_mul_ps(s1, s2);
        for (int k = terms.firstPlane; k < 3; ++k) {
            const float* q = terms.squares[k];
            const float* r = terms.cross[k];
            const __m256 squares = _mm256_add_ps(_mm256_add_ps(mul(v0, q[0]), mul(v1, q[1])), mul(v2, q[2]));
            const __m256 cross = _mm256_add_ps(_mm256_add_ps(mul(p01, r[0]), mul(p02, r[1])), mul(p12, r[2]));
            _mm256_storeu_ps(out[k] + x, _mm256_add_ps(squares, cross));
        }
    }
    return x;
}

#undef KS_INLINE

} // namespace

int ksNoiseMapsRowAvx2(const KsNoiseMapTerms& terms, const float* const levels[3], float* const out[3], int n)
{
    const bool linear = !terms.tables[0].spline && !terms.tables[1].spline && !terms.tables[2].spline;
    return linear ? noiseMapsRow<true>(terms, levels, out, n) : noiseMapsRow<false>(terms, levels, out, n);
}
