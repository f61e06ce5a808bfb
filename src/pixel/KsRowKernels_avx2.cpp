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

// Eight codes without one of exponent field 31 need only the converter
// and the turn of -0 into +0: nearly every step of a tile's row.
__attribute__((target("avx2,f16c"))) int halfToFloatsF16c(const uint16_t* src, float* dst, int n)
{
    const __m128i field = _mm_set1_epi16(0x7C00);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i top = _mm_cmpeq_epi16(_mm_and_si128(h, field), field);
        const __m256 v = _mm_testz_si128(top, top) ? _mm256_add_ps(_mm256_cvtph_ps(h), _mm256_setzero_ps())
                                                   : decodeHalf8(h);
        _mm256_storeu_ps(dst + i, v);
    }
    return i;
}

// Eight half codes to their values by integer arithmetic, the steps of
// the scalar decoder: codes with a nonzero exponent field are rebiased
// bit patterns (field 31 is an ordinary binade), the others m x 2^-24
// with the sign; adding +0 turns -0 into +0 and leaves every other value.
__attribute__((target("avx2"))) inline __m256 decodeHalf8Exactly(__m128i h)
{
    const __m256i x = _mm256_cvtepu16_epi32(h);
    const __m256i sign = _mm256_slli_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0x8000)), 16);
    const __m256i magnitude = _mm256_and_si256(x, _mm256_set1_epi32(0x7FFF));
    const __m256i normal = _mm256_add_epi32(_mm256_slli_epi32(magnitude, 13), _mm256_set1_epi32(112 << 23));
    const __m256 subnormal = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(x, _mm256_set1_epi32(0x3FF))),
                                           _mm256_set1_ps(5.9604644775390625e-8f));
    const __m256 isSubnormal = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x400), magnitude));
    const __m256 value = _mm256_blendv_ps(_mm256_castsi256_ps(normal), subnormal, isSubnormal);
    return _mm256_add_ps(_mm256_or_ps(value, _mm256_castsi256_ps(sign)), _mm256_setzero_ps());
}

__attribute__((target("avx2"))) inline __m128i loadHalfPixels(const uint16_t* src, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
}

// How far ahead of the pixel it converts halfPixelsToPlanesAvx2 asks for
// the source (eight steps of eight pixels, 512 bytes).
constexpr int kPrefetchPixels = 64;

// The eight codes of one channel decoded: by integer steps, or, with
// F16c, through the processor's converter when no code of the registers
// that the step decodes has exponent field 31 (the binade where the codec
// departs from IEEE halves; adding +0 turns -0 into +0), which gives the
// same values.
template <bool F16c>
__attribute__((target("avx2,f16c"))) inline __m256 decodeChannel(__m128i h, bool plain)
{
    if (F16c && plain)
        return _mm256_add_ps(_mm256_cvtph_ps(h), _mm256_setzero_ps());
    return decodeHalf8Exactly(h);
}

// Whether none of the first count channel registers holds a code of
// exponent field 31.
__attribute__((target("avx2"))) inline bool withoutTopBinade(const __m128i* channels, int count)
{
    const __m128i field = _mm_set1_epi16(0x7C00);
    __m128i top = _mm_setzero_si128();
    for (int k = 0; k < count; ++k)
        top = _mm_or_si128(top, _mm_cmpeq_epi16(_mm_and_si128(channels[k], field), field));
    return _mm_testz_si128(top, top) != 0;
}

// Eight pixels a step: the codes are sorted into one register a channel
// (three rounds of interleaving), then each channel is decoded into its
// plane. The plane pointers are read once: the compiler cannot tell that
// the stores leave the array that holds them alone.
template <bool F16c>
__attribute__((target("avx2,f16c"))) int halfPixelsToPlanesWith(const uint16_t* src, float* const* planes,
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
        // Tiles are read once from memory: the line eight steps ahead is
        // asked for now, inside the run only (a run is often part of a
        // tile's row, and the line beyond it would be read for nothing).
        if (i + kPrefetchPixels < n)
            _mm_prefetch(reinterpret_cast<const char*>(src + 4 * (i + kPrefetchPixels)), _MM_HINT_T0);
        const __m128i a = loadHalfPixels(src, i), b = loadHalfPixels(src, i + 2);
        const __m128i c = loadHalfPixels(src, i + 4), d = loadHalfPixels(src, i + 6);
        const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
        const __m128i t2 = _mm_unpacklo_epi16(c, d), t3 = _mm_unpackhi_epi16(c, d);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        const __m128i channels[4] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2),
                                     _mm_unpacklo_epi64(u1, u3), _mm_unpackhi_epi64(u1, u3)};
        const bool plain = F16c && withoutTopBinade(channels, planeCount);
        _mm256_storeu_ps(p0 + i, decodeChannel<F16c>(channels[0], plain));
        _mm256_storeu_ps(p1 + i, decodeChannel<F16c>(channels[1], plain));
        _mm256_storeu_ps(p2 + i, decodeChannel<F16c>(channels[2], plain));
        if (p3)
            _mm256_storeu_ps(p3 + i, decodeChannel<F16c>(channels[3], plain));
    }
    return i;
}

__attribute__((target("avx2"))) int halfPixelsToPlanesAvx2(const uint16_t* src, float* const* planes, int planeCount,
                                                          int n)
{
    return halfPixelsToPlanesWith<false>(src, planes, planeCount, n);
}

__attribute__((target("avx2,f16c"))) int halfPixelsToPlanesF16c(const uint16_t* src, float* const* planes,
                                                               int planeCount, int n)
{
    return halfPixelsToPlanesWith<true>(src, planes, planeCount, n);
}

// encodeHalf of eight floats, with its subnormal steps left out when no
// lane needs them (no magnitude below 2^-14: nearly every pixel); the
// steps that remain are those of encodeHalf, so the codes are its codes.
__attribute__((target("avx2"))) inline __m256i encodeHalf8(__m256 x)
{
    const __m256i b = _mm256_castps_si256(x);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_and_si256(b, _mm256_set1_epi32(0x7FFFFFFF)));
    const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    const __m256i a0 = _mm256_castps_si256(_mm256_min_ps(magnitude, infinity));
    const __m256i small = _mm256_cmpgt_epi32(_mm256_set1_epi32(kHalfNormalBits), a0);
    if (!_mm256_testz_si256(small, small))
        return encodeHalf(KsVec8{x});
    const __m256i sign = _mm256_and_si256(_mm256_srli_epi32(b, 16), _mm256_set1_epi32(0x8000));
    const __m256 rounded = _mm256_min_ps(_mm256_castsi256_ps(_mm256_add_epi32(a0, _mm256_set1_epi32(0x1000))),
                                         _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(kHalfMaxBits))));
    const __m256i normal = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(rounded), 13),
                                            _mm256_set1_epi32(112 << 10));
    return _mm256_or_si256(normal, sign);
}

// Stores eight codes, non-temporally when asked (the address is then on
// a 16-byte boundary).
template <bool Streaming>
__attribute__((target("avx2"))) inline void storeCodes8(uint16_t* p, __m128i codes)
{
    if (Streaming)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), codes);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), codes);
}

// The low 16 bits of the lanes of two encodeHalf8 results in order: the
// saturating pack keeps them once sign-extended, and the permutation puts
// its 128-bit halves back in order.
__attribute__((target("avx2"))) inline __m256i packCodes16(__m256i a, __m256i b)
{
    const auto low16 = [](__m256i h) { return _mm256_srai_epi32(_mm256_slli_epi32(h, 16), 16); };
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low16(a), low16(b)), 0xD8);
}

// Sixteen floats a step through encodeHalf8.
template <bool Streaming>
__attribute__((target("avx2"))) int floatsToHalfWith(const float* src, uint16_t* dst, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i packed =
            packCodes16(encodeHalf8(_mm256_loadu_ps(src + i)), encodeHalf8(_mm256_loadu_ps(src + i + 8)));
        storeCodes8<Streaming>(dst + i, _mm256_castsi256_si128(packed));
        storeCodes8<Streaming>(dst + i + 8, _mm256_extracti128_si256(packed, 1));
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i packed = packCodes16(encodeHalf8(_mm256_loadu_ps(src + i)), _mm256_setzero_si256());
        storeCodes8<Streaming>(dst + i, _mm256_castsi256_si128(packed));
    }
    return i;
}

__attribute__((target("avx2"))) int floatsToHalfAvx2(const float* src, uint16_t* dst, int n)
{
    return floatsToHalfWith<false>(src, dst, n);
}

__attribute__((target("avx2"))) int floatsToHalfAvx2Streaming(const float* src, uint16_t* dst, int n)
{
    return floatsToHalfWith<true>(src, dst, n);
}

// The magnitudes (as bits) from which encodeHalf's rounding reaches the
// top binade, 65536 - 2^-5 and above.
constexpr int32_t kBelowTopBinadeBits = 0x477FF000;

// Whether some lane of x lies outside the magnitudes 2^-14 (the first
// normal code) up to kBelowTopBinadeBits, or is a NaN: the offset of the
// magnitude's bits from 2^-14, taken unsigned, reaches the span.
__attribute__((target("avx2"))) inline __m256i outsideConverterRange(__m256 x)
{
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i offset = _mm256_sub_epi32(magnitude, _mm256_set1_epi32(kHalfNormalBits));
    const __m256i span = _mm256_set1_epi32(kBelowTopBinadeBits - kHalfNormalBits);
    return _mm256_cmpeq_epi32(_mm256_max_epu32(offset, span), offset);
}

// encodeHalf of eight floats inside that range through the processor's
// converter, truncating: adding half a unit of the last kept mantissa bit
// to the bits (the sign stays) and truncating rounds half away from zero,
// and the result is a normal code below the top binade, where the
// converter's code is encodeHalf's.
__attribute__((target("avx2,f16c"))) inline __m128i convertInRange8(__m256 x)
{
    const __m256i rounded = _mm256_add_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(0x1000));
    return _mm256_cvtps_ph(_mm256_castsi256_ps(rounded), _MM_FROUND_TO_ZERO);
}

// Sixteen floats a step: through the converter when every lane lies in
// its range (nearly every step of a tile), else through encodeHalf8.
template <bool Streaming>
__attribute__((target("avx2,f16c"))) int floatsToHalfF16cWith(const float* src, uint16_t* dst, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 x = _mm256_loadu_ps(src + i), y = _mm256_loadu_ps(src + i + 8);
        const __m256i outside = _mm256_or_si256(outsideConverterRange(x), outsideConverterRange(y));
        if (_mm256_testz_si256(outside, outside)) {
            storeCodes8<Streaming>(dst + i, convertInRange8(x));
            storeCodes8<Streaming>(dst + i + 8, convertInRange8(y));
            continue;
        }
        const __m256i packed = packCodes16(encodeHalf8(x), encodeHalf8(y));
        storeCodes8<Streaming>(dst + i, _mm256_castsi256_si128(packed));
        storeCodes8<Streaming>(dst + i + 8, _mm256_extracti128_si256(packed, 1));
    }
    return i + floatsToHalfWith<Streaming>(src + i, dst + i, n - i);
}

__attribute__((target("avx2,f16c"))) int floatsToHalfF16c(const float* src, uint16_t* dst, int n)
{
    return floatsToHalfF16cWith<false>(src, dst, n);
}

__attribute__((target("avx2,f16c"))) int floatsToHalfF16cStreaming(const float* src, uint16_t* dst, int n)
{
    return floatsToHalfF16cWith<true>(src, dst, n);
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

// Eight pixels a step: the in-lane transpose gives pixels k and k + 4 in
// register k, two lane permutes pair them for whole 256-bit stores.
__attribute__((target("avx2"))) int planesToPixelsAvx2(const float* const* planes, int planeCount, float* dst,
                                                      int n)
{
    if (planeCount != 3 && planeCount != 4)
        return 0;
    const float* const p3 = planeCount == 4 ? planes[3] : nullptr;
    const __m256 opaque = _mm256_set1_ps(256.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 r0 = _mm256_loadu_ps(planes[0] + i), r1 = _mm256_loadu_ps(planes[1] + i);
        const __m256 r2 = _mm256_loadu_ps(planes[2] + i), r3 = p3 ? _mm256_loadu_ps(p3 + i) : opaque;
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 x0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 x1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 x2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 x3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        float* o = dst + 4 * size_t(i);
        _mm256_storeu_ps(o, _mm256_permute2f128_ps(x0, x1, 0x20));
        _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(x2, x3, 0x20));
        _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(x0, x1, 0x31));
        _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(x2, x3, 0x31));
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
    }
    const bool f16c = ksCpuFeatures().f16c;
    t.halfPixelsToPlanes = f16c ? halfPixelsToPlanesF16c : halfPixelsToPlanesAvx2;
    t.planesToPixels = planesToPixelsAvx2;
    t.floatsToHalf = f16c ? floatsToHalfF16c : floatsToHalfAvx2;
    t.floatsToHalfStreaming = f16c ? floatsToHalfF16cStreaming : floatsToHalfAvx2Streaming;
    return t;
}

} // namespace

const KsRowKernelTable& ksAvx2RowKernels()
{
    static const KsRowKernelTable table = makeAvx2Table();
    return table;
}
