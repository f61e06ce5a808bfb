// AVX2 bodies of the row kernels: the width-generic bodies at eight floats
// per register. Compiled with -mavx2 -mfma; contraction stays off, so the
// products and sums are those of the SSE2 and scalar forms.

#include "core/KsProcessorInfo.h"
#include "pixel/KsRowKernelBodies.h"

namespace {

// Half codes to floats through the processor's half converter, about half
// again as fast as the integer decoder it replaces (tiles are decoded at
// every read). Two departures of the codec from IEEE halves are put back,
// so the values are those of decodeHalf bit for bit: exponent field 31 is
// an ordinary binade, not infinity or NaN (such a code is converted one
// binade lower and doubled, which is exact), and the negative zero code
// gives +0 (adding +0 turns -0 into +0 and leaves every other value as it
// is).
__attribute__((target("avx2,f16c"))) int halfToFloatsF16c(const uint16_t* src, float* dst, int n)
{
    const __m256i exponentMask = _mm256_set1_epi32(0x7C00);
    const __m128i oneBinade = _mm_set1_epi16(0x0400);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m256 plain = _mm256_cvtph_ps(h);
        const __m256 top = _mm256_mul_ps(_mm256_cvtph_ps(_mm_sub_epi16(h, oneBinade)), two);
        const __m256i e = _mm256_and_si256(_mm256_cvtepu16_epi32(h), exponentMask);
        const __m256 isTop = _mm256_castsi256_ps(_mm256_cmpeq_epi32(e, exponentMask));
        _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_blendv_ps(plain, top, isTop), zero));
    }
    return i;
}

KsRowKernelTable makeAvx2Table()
{
    KsRowKernelTable t = ksSse2RowKernels();
    fillGenericRowKernels<KsVec8>(t);
    if (ksCpuFeatures().f16c)
        t.halfToFloats = halfToFloatsF16c;
    return t;
}

} // namespace

const KsRowKernelTable& ksAvx2RowKernels()
{
    static const KsRowKernelTable table = makeAvx2Table();
    return table;
}
