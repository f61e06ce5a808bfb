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
__attribute__((target("avx2,f16c"))) inline __m256 decodeHalf8(__m128i h)
{
    const __m256i exponentMask = _mm256_set1_epi32(0x7C00);
    const __m256 plain = _mm256_cvtph_ps(h);
    const __m256 top = _mm256_mul_ps(_mm256_cvtph_ps(_mm_sub_epi16(h, _mm_set1_epi16(0x0400))), _mm256_set1_ps(2.0f));
    const __m256i e = _mm256_and_si256(_mm256_cvtepu16_epi32(h), exponentMask);
    const __m256 isTop = _mm256_castsi256_ps(_mm256_cmpeq_epi32(e, exponentMask));
    return _mm256_add_ps(_mm256_blendv_ps(plain, top, isTop), _mm256_setzero_ps());
}

__attribute__((target("avx2,f16c"))) int halfToFloatsF16c(const uint16_t* src, float* dst, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, decodeHalf8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
    return i;
}

__attribute__((target("avx2,f16c"))) inline __m128i loadHalfPixels(const uint16_t* src, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
}

// Eight pixels a step. Register k is decoded from pixels k and k + 4
// (lanes 0-3 and 4-7), so the in-lane 4 x 4 transposition leaves each
// plane's eight values in order; the decode is that of halfToFloatsF16c
// and the shuffles move bits without changing them.
__attribute__((target("avx2,f16c"))) int halfPixelsToPlanesF16c(const uint16_t* src, float* const* planes,
                                                               int planeCount, int n)
{
    if (planeCount != 3 && planeCount != 4)
        return 0;
    float* const p0 = planes[0];
    float* const p1 = planes[1];
    float* const p2 = planes[2];
    float* const p3 = planeCount == 4 ? planes[3] : nullptr;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = loadHalfPixels(src, i), b = loadHalfPixels(src, i + 2);
        const __m128i c = loadHalfPixels(src, i + 4), d = loadHalfPixels(src, i + 6);
        const __m256 v0 = decodeHalf8(_mm_unpacklo_epi64(a, c));
        const __m256 v1 = decodeHalf8(_mm_unpackhi_epi64(a, c));
        const __m256 v2 = decodeHalf8(_mm_unpacklo_epi64(b, d));
        const __m256 v3 = decodeHalf8(_mm_unpackhi_epi64(b, d));
        const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpacklo_ps(v2, v3);
        const __m256 t2 = _mm256_unpackhi_ps(v0, v1), t3 = _mm256_unpackhi_ps(v2, v3);
        _mm256_storeu_ps(p0 + i, _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm256_storeu_ps(p1 + i, _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm256_storeu_ps(p2 + i, _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)));
        if (p3)
            _mm256_storeu_ps(p3 + i, _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    return i;
}

// Two decoded pixels to int32 lanes B, G, R, A of trunc(clamp(v x 255/256
// + 0.5)), the operations of the scalar 8-bit conversion.
__attribute__((target("avx2,f16c"))) inline __m256i to8Lanes(__m256 v)
{
    const __m256 bgra = _mm256_permute_ps(v, _MM_SHUFFLE(3, 0, 1, 2));
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(bgra, _mm256_set1_ps(0.99609375f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(t, _mm256_set1_ps(255.0f)), _mm256_setzero_ps()));
}

// Eight codes for the 8-bit conversion only: every code of the top
// binade (magnitudes from 65536, which the conversion takes to 255 or 0)
// is replaced by the largest code below it of the same sign, which it
// takes to the same byte, so that the plain half converter decodes every
// code to its value or to one with the same byte; -0 gives -0, whose byte
// is that of +0.
__attribute__((target("avx2,f16c"))) inline __m256 decodeHalf8For8Bits(const uint16_t* src)
{
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i sign = _mm_and_si128(h, _mm_set1_epi16(int16_t(0x8000)));
    const __m128i magnitude = _mm_min_epi16(_mm_and_si128(h, _mm_set1_epi16(0x7FFF)), _mm_set1_epi16(0x7BFF));
    return _mm256_cvtph_ps(_mm_or_si128(sign, magnitude));
}

// Four pixels a step: the packs interleave the 128-bit halves (pixels 0 2
// in the low half, 1 3 in the high one), which the permutation undoes.
__attribute__((target("avx2,f16c"))) int halfPixelsToRgb32F16c(const uint16_t* src, uint32_t* dst, int n)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xff000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i p01 = to8Lanes(decodeHalf8For8Bits(src + 4 * i));
        const __m256i p23 = to8Lanes(decodeHalf8For8Bits(src + 4 * i + 8));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_setzero_si256());
        const __m128i words = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(words, opaque));
    }
    return i;
}

KsRowKernelTable makeAvx2Table()
{
    KsRowKernelTable t = ksSse2RowKernels();
    fillGenericRowKernels<KsVec8>(t);
    if (ksCpuFeatures().f16c) {
        t.halfToFloats = halfToFloatsF16c;
        t.halfPixelsToRgb32 = halfPixelsToRgb32F16c;
        t.halfPixelsToPlanes = halfPixelsToPlanesF16c;
    }
    return t;
}

} // namespace

const KsRowKernelTable& ksAvx2RowKernels()
{
    static const KsRowKernelTable table = makeAvx2Table();
    return table;
}
