// One row of the noise maps eight pixels at a time, the three channels'
// noise kept in registers from the levels to the variances. Compiled with
// -mavx2 -mfma; contraction stays off, so every lane computes what
// ksChannelNoiseRow and the scalar combination compute, operation for
// operation.
//
// The three channels go through each stage together: one channel's chain
// of dependent steps is long, and taken one channel after the other the
// chains would wait on each other's latencies.

#include "numerics/KsLUTLanes8.h"
#include "processing/noise/KsNoiseMaps.h"

namespace {

#define KS_INLINE [[gnu::always_inline]] inline

// Eight pixels' values of each of the three channels.
using Lanes3 = __m256[3];

// 16 sqrt(max(x, 0)) as the row kernels encode it: the reciprocal
// square-root estimate refined by one Newton step.
KS_INLINE void sqrtEncode(const Lanes3& x, Lanes3& out)
{
    __m256 y[3], e[3];
    for (int c = 0; c < 3; ++c)
        y[c] = _mm256_max_ps(_mm256_setzero_ps(), x[c]);
    for (int c = 0; c < 3; ++c)
        e[c] = _mm256_rsqrt_ps(_mm256_max_ps(y[c], _mm256_set1_ps(1e-37f)));
    for (int c = 0; c < 3; ++c) {
        const __m256 half = _mm256_mul_ps(_mm256_mul_ps(y[c], _mm256_set1_ps(0.5f)), e[c]);
        const __m256 newton = _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(y[c], e[c]), e[c]));
        const __m256 r = _mm256_mul_ps(half, newton);
        out[c] = _mm256_mul_ps(r, _mm256_set1_ps(16.0f));
    }
}

// The three channels' tables, evaluated with their form fixed for the
// whole row: linear tables (kLinear) skip the spline's test and terms,
// the others go through the general evaluation.
template <bool kLinear>
struct NoiseTables
{
    explicit NoiseTables(const KsLUT::Terms t[3]) : lanes{KsLUTLanes8(t[0]), KsLUTLanes8(t[1]), KsLUTLanes8(t[2])} {}

    KS_INLINE void eval(const Lanes3& x, Lanes3& out) const
    {
        for (int c = 0; c < 3; ++c)
            out[c] = kLinear ? lanes[c].evalLinear(x[c]) : lanes[c].eval(x[c]);
    }

    // The tables' lines beyond their tops replace the lanes above them;
    // a group with none above (nearly all of them) skips the lines.
    KS_INLINE void evalExtrapolatedAbove(const Lanes3& x, Lanes3& out) const
    {
        __m256 above[3];
        __m256 any = _mm256_setzero_ps();
        for (int c = 0; c < 3; ++c) {
            above[c] = _mm256_cmp_ps(x[c], lanes[c].xTop, _CMP_GT_OQ);
            any = _mm256_or_ps(any, above[c]);
        }
        eval(x, out);
        if (_mm256_testz_ps(any, any))
            return;
        for (int c = 0; c < 3; ++c)
            out[c] = _mm256_blendv_ps(out[c], lanes[c].lineAboveTop(x[c]), above[c]);
    }

    KsLUTLanes8 lanes[3];
};

// The noise of the three channels at eight levels each, as
// ksChannelNoiseRow gives it. Where the lifted level is the level itself,
// bit for bit, the second look-up repeats the first; only groups with a
// lane lifted in any channel make it, for all three channels (the lanes
// not lifted come out of it as out of the first).
template <bool kLinear>
KS_INLINE void channelNoise(const NoiseTables<kLinear>& tables, const __m256 floors[3], const Lanes3& level,
                            Lanes3& noise)
{
    Lanes3 x, s, lifted;
    sqrtEncode(level, x);
    tables.evalExtrapolatedAbove(x, s);
    __m256i same = _mm256_set1_epi32(-1);
    for (int c = 0; c < 3; ++c) {
        lifted[c] = _mm256_max_ps(level[c], _mm256_mul_ps(_mm256_set1_ps(2.0f), s[c]));
        const __m256i kept = _mm256_cmpeq_epi32(_mm256_castps_si256(lifted[c]), _mm256_castps_si256(level[c]));
        same = _mm256_and_si256(same, kept);
    }
    if (!_mm256_testc_si256(same, _mm256_set1_epi32(-1))) {
        sqrtEncode(lifted, x);
        tables.evalExtrapolatedAbove(x, s);
    }
    for (int c = 0; c < 3; ++c)
        noise[c] = _mm256_max_ps(s[c], floors[c]);
}

KS_INLINE __m256 mul(__m256 a, float b) { return _mm256_mul_ps(_mm256_set1_ps(b), a); }

// The variances of pixels x .. x + 7 from their three channels' noise s.
// Without correlations (noCross) every cross term is a zero, which leaves
// the sum of the squares as it is wherever the products are finite, as
// they are for noise of at most 1.8e19; the products and the terms are
// then skipped.
KS_INLINE void combine(const KsNoiseMapTerms& terms, bool noCross, const __m256* s, float* const out[3], int x)
{
    const __m256 v0 = _mm256_mul_ps(s[0], s[0]), v1 = _mm256_mul_ps(s[1], s[1]), v2 = _mm256_mul_ps(s[2], s[2]);
    if (noCross) {
        const __m256 largest = _mm256_max_ps(_mm256_max_ps(s[0], s[1]), s[2]);
        const __m256 large = _mm256_cmp_ps(largest, _mm256_set1_ps(1.8e19f), _CMP_GT_OQ);
        if (_mm256_testz_ps(large, large)) {
            for (int k = terms.firstPlane; k < 3; ++k) {
                const float* q = terms.squares[k];
                _mm256_storeu_ps(out[k] + x, _mm256_add_ps(_mm256_add_ps(mul(v0, q[0]), mul(v1, q[1])), mul(v2, q[2])));
            }
            return;
        }
    }
    const __m256 p01 = _mm256_mul_ps(s[0], s[1]), p02 = _mm256_mul_ps(s[0], s[2]), p12 = _mm256_mul_ps(s[1], s[2]);
    for (int k = terms.firstPlane; k < 3; ++k) {
        const float* q = terms.squares[k];
        const float* r = terms.cross[k];
        const __m256 squares = _mm256_add_ps(_mm256_add_ps(mul(v0, q[0]), mul(v1, q[1])), mul(v2, q[2]));
        const __m256 cross = _mm256_add_ps(_mm256_add_ps(mul(p01, r[0]), mul(p02, r[1])), mul(p12, r[2]));
        _mm256_storeu_ps(out[k] + x, _mm256_add_ps(squares, cross));
    }
}

template <bool kLinear>
int noiseMapsRow(const KsNoiseMapTerms& terms, const float* const levels[3], float* const out[3], int n)
{
    const NoiseTables<kLinear> tables(terms.tables);
    bool noCross = true;
    for (int k = terms.firstPlane; k < 3; ++k)
        for (const float r : terms.cross[k])
            noCross = noCross && r == 0.0f;
    const __m256 floors[3] = {_mm256_set1_ps(terms.floors[0]), _mm256_set1_ps(terms.floors[1]),
                              _mm256_set1_ps(terms.floors[2])};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const Lanes3 level = {_mm256_loadu_ps(levels[0] + x), _mm256_loadu_ps(levels[1] + x),
                              _mm256_loadu_ps(levels[2] + x)};
        Lanes3 s;
        channelNoise(tables, floors, level, s);
        combine(terms, noCross, s, out, x);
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
