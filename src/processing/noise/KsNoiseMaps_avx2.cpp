// One row of the noise maps eight pixels at a time, the three channels'
// noise kept in registers from the levels to the variances. Compiled with
// -mavx2 -mfma; contraction stays off, so every lane computes what
// ksChannelNoiseRow and the scalar combination compute, operation for
// operation.

#include "numerics/KsLUTLanes8.h"
#include "processing/noise/KsNoiseMaps.h"

namespace {

// 16 sqrt(max(x, 0)) as the row kernels encode it: the reciprocal
// square-root estimate refined by one Newton step.
inline __m256 sqrtEncode(__m256 x)
{
    const __m256 y = _mm256_max_ps(_mm256_setzero_ps(), x);
    const __m256 e = _mm256_rsqrt_ps(_mm256_max_ps(y, _mm256_set1_ps(1e-37f)));
    const __m256 r = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, _mm256_set1_ps(0.5f)), e),
                                   _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(y, e), e)));
    return _mm256_mul_ps(r, _mm256_set1_ps(16.0f));
}

// The noise of one channel at eight levels, as ksChannelNoiseRow gives it.
// Where the lifted level is the level itself, bit for bit, the second
// look-up repeats the first; only groups with a lane lifted make it.
inline __m256 channelNoise(const KsLUTLanes8& table, __m256 floor, __m256 level)
{
    const __m256 s = table.evalExtrapolatedAbove(sqrtEncode(level));
    const __m256 lifted = _mm256_max_ps(level, _mm256_mul_ps(_mm256_set1_ps(2.0f), s));
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(lifted), _mm256_castps_si256(level));
    if (_mm256_testc_si256(same, _mm256_set1_epi32(-1)))
        return _mm256_max_ps(s, floor);
    return _mm256_max_ps(table.evalExtrapolatedAbove(sqrtEncode(lifted)), floor);
}

inline __m256 mul(__m256 a, float b) { return _mm256_mul_ps(_mm256_set1_ps(b), a); }

} // namespace

int ksNoiseMapsRowAvx2(const KsNoiseMapTerms& terms, const float* const levels[3], float* const out[3], int n)
{
    const KsLUTLanes8 tables[3] = {KsLUTLanes8(terms.tables[0]), KsLUTLanes8(terms.tables[1]),
                                   KsLUTLanes8(terms.tables[2])};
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
