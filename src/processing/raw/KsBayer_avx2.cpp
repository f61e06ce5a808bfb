// AVX2 spans of the Bayer estimates: eight samples a step.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsBayerAvx2.h"

#include "processing/raw/KsBayerBody.h"

int32_t ksBayerGreenSpanAvx2(int32_t n, const float* gl, const float* gr, const float* cm, const float* c0,
                             const float* cp, float* o, float greenThreshold, float colourThreshold)
{
    return bayerGreenSpan<KsVec8>(n, gl, gr, cm, c0, cp, o, greenThreshold, colourThreshold);
}

int32_t ksBayerColourSpanAvx2(int32_t n, const float* x, const float* y1, const float* y2, const float* z1,
                              const float* z2, float* o, float greenThreshold, float colourThreshold)
{
    return bayerColourSpan<KsVec8>(n, x, y1, y2, z1, z2, o, greenThreshold, colourThreshold);
}

int32_t ksBayerInterleaveSpanAvx2(const float* a, const float* b, float* o, int32_t x, int32_t w, bool decode)
{
    const __m256 sixteenth = _mm256_set1_ps(0.0625f);
    for (; x + 8 <= w; x += 8) {
        __m256 va = _mm256_loadu_ps(a + x), vb = _mm256_loadu_ps(b + x);
        if (decode) {
            va = _mm256_mul_ps(va, sixteenth);
            vb = _mm256_mul_ps(vb, sixteenth);
            va = _mm256_mul_ps(va, va);
            vb = _mm256_mul_ps(vb, vb);
        }
        // In-half unpacks, then the halves in order.
        const __m256 lo = _mm256_unpacklo_ps(va, vb), hi = _mm256_unpackhi_ps(va, vb);
        _mm256_storeu_ps(o + 2 * x, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(o + 2 * x + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    return x;
}
