// AVX2 body of the curve pieces' root rows: eight samples per step, each
// half's four coefficient rows loaded together and transposed within the
// 128-bit halves. Compiled with -mavx2 -mfma; contraction stays off, so
// every product and sum is the one of the four-lane form.

#include "processing/profiles/KsCurvePieces.h"

#include <immintrin.h>

namespace {

__m256 coefficientRows(const float* table, int lo, int hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + 4 * lo)), _mm_loadu_ps(table + 4 * hi),
                                1);
}

__m256 curveEight(const KsCurvePieces::Kernel& k, __m256 x)
{
    // maxps returns its second operand for a NaN lane: 0.
    const __m256 p = _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(x, _mm256_set1_ps(k.x0)), _mm256_set1_ps(k.invStep)),
                                   _mm256_setzero_ps());
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(p, _mm256_set1_ps(k.last)));
    const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), i);
    const float* t = k.coefficients;
    const __m256 r0 = coefficientRows(t, index[0], index[4]);
    const __m256 r1 = coefficientRows(t, index[1], index[5]);
    const __m256 r2 = coefficientRows(t, index[2], index[6]);
    const __m256 r3 = coefficientRows(t, index[3], index[7]);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 c0 = _mm256_shuffle_ps(t0, t1, 0x44), c1 = _mm256_shuffle_ps(t0, t1, 0xEE);
    const __m256 c2 = _mm256_shuffle_ps(t2, t3, 0x44), c3 = _mm256_shuffle_ps(t2, t3, 0xEE);
    return _mm256_add_ps(
        c0, _mm256_mul_ps(f, _mm256_add_ps(c1, _mm256_mul_ps(f, _mm256_add_ps(c2, _mm256_mul_ps(f, c3))))));
}

} // namespace

int ksCurveRootsAvx2(const KsCurvePieces::Kernel& k, const float* in, float* out, int n)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 256.0f), zero = _mm256_setzero_ps();
    const __m256 a = _mm256_set1_ps(k.a), b = _mm256_set1_ps(k.b), top = _mm256_set1_ps(k.top);
    int done = 0;
    for (; done + 8 <= n; done += 8) {
        const __m256 root = _mm256_sqrt_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(in + done), scale), zero));
        __m256 v = curveEight(k, root);
        if (k.limit)
            v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(v, a), b), zero), top);
        _mm256_storeu_ps(out + done, v);
    }
    return done;
}
