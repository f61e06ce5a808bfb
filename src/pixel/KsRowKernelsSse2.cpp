// SSE2 bodies of the row kernels: the width-generic ones from
// KsRowKernelBodies.h and those whose shuffles are written for four lanes.

#include "pixel/KsRowKernelBodies.h"

namespace {

// Returns how many floats were taken from the front of src; they fill the end of dst. With n = 20,
// src[0..15] lands reversed in dst[4..19] and src[16..19] is left for dst[3..0]. The rows must not
// overlap: in place, the first stores would overwrite floats not yet read.
int reverseFloats(const float* src, float* dst, int n)
{
    const int whole = n & ~15;
    for (int i = 0; i < whole; i += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(src + i + 4 * k);
            _mm_storeu_ps(dst + n - i - 4 * (k + 1), _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)));
        }
    }
    return whole;
}

int fillShorts(uint16_t* dst, uint16_t value, int n)
{
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    return i;
}

// Clears equal on a mismatch but never sets it, so the caller must pass it in as true. The count
// returned then includes the differing block and may stop well short of n.
int allShortsEqual(const uint16_t* src, uint16_t ref, bool& equal, int n)
{
    const __m128i r = _mm_set1_epi16(static_cast<short>(ref));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // The mask has two bits per short, so 0xFFFF means that all eight match.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, r)) != 0xFFFF) {
            equal = false;
            return i + 8;
        }
    }
    return i;
}

// Four outputs per step from eight input columns of both rows; the sum
// order (a even + a odd) + (b even + b odd) is the scalar form's.
int average2x2Floats(const float* a, const float* b, float* dst, int n)
{
    // Counts outputs, not input columns: n = 22 allows 11 outputs, rounded down to 8, which
    // consume 16 columns.
    const int outputs = (n / 2) & ~3;
    const __m128 quarter = _mm_set1_ps(0.25f);
    for (int j = 0; j < outputs; j += 4) {
        const __m128 a0 = _mm_loadu_ps(a + 2 * j), a1 = _mm_loadu_ps(a + 2 * j + 4);
        const __m128 b0 = _mm_loadu_ps(b + 2 * j), b1 = _mm_loadu_ps(b + 2 * j + 4);
        // The first shuffle gathers the even columns, the second the odd ones.
        const __m128 sa = _mm_add_ps(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 sb = _mm_add_ps(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(dst + j, _mm_mul_ps(_mm_add_ps(sa, sb), quarter));
    }
    return outputs;
}

// Swaps the 16-bit halves, then the bytes within each: 0x11223344 becomes 0x33441122, then
// 0x44332211.
__m128i byteSwapLanes(__m128i x)
{
    const __m128i m = _mm_set1_epi32(0x00FF00FF);
    const __m128i halves = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
    return _mm_or_si128(_mm_slli_epi32(_mm_and_si128(halves, m), 8),
                        _mm_and_si128(_mm_srli_epi32(halves, 8), m));
}

// Word i feeds lane i mod 4, and the lanes never mix. The state is read from lanes and written
// back, so a later call can continue it; as whole is a multiple of four, the next word belongs to
// lane 0.
int hashWords(const uint32_t* words, uint32_t lanes[4], int n, bool swapped)
{
    __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        if (swapped)
            w = byteSwapLanes(w);
        h = _mm_add_epi32(h, w);
        h = _mm_add_epi32(h, _mm_slli_epi32(h, 10));
        h = _mm_xor_si128(h, _mm_srli_epi32(h, 6));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), h);
    return whole;
}

// Four pixels per step: the planes' samples are decoded as four-lane
// vectors and transposed into chunky order.
int half4PlanarToChunky(const uint16_t* const* planes, int planeCount, uint16_t alpha, float* dst, int n)
{
    // Decoded once for the row; it stands in for the fourth channel unless planeCount is 4, and
    // planes[3] is then not read.
    const __m128 alphaValue = decodeHalf<KsVec4>(_mm_set1_epi32(alpha)).v;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 r = decodeHalf<KsVec4>(KsVec4::loadU16(planes[0] + i)).v;
        __m128 g = decodeHalf<KsVec4>(KsVec4::loadU16(planes[1] + i)).v;
        __m128 b = decodeHalf<KsVec4>(KsVec4::loadU16(planes[2] + i)).v;
        __m128 a = planeCount == 4 ? decodeHalf<KsVec4>(KsVec4::loadU16(planes[3] + i)).v : alphaValue;
        _MM_TRANSPOSE4_PS(r, g, b, a);
        _mm_storeu_ps(dst + 4 * i, r);
        _mm_storeu_ps(dst + 4 * i + 4, g);
        _mm_storeu_ps(dst + 4 * i + 8, b);
        _mm_storeu_ps(dst + 4 * i + 12, a);
    }
    return i;
}

// planeCount may be at most 4, the size of channels; with 3 the source's fourth channel is
// dropped.
int chunkyToHalf4Planar(const float* src, uint16_t* const* planes, int planeCount, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 p0 = _mm_loadu_ps(src + 4 * i), p1 = _mm_loadu_ps(src + 4 * i + 4);
        __m128 p2 = _mm_loadu_ps(src + 4 * i + 8), p3 = _mm_loadu_ps(src + 4 * i + 12);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 channels[4] = {p0, p1, p2, p3};
        for (int k = 0; k < planeCount; ++k)
            KsVec4::storeLowU16(planes[k] + i, encodeHalf(KsVec4{channels[k]}));
    }
    return i;
}

// One decoded pixel to four int32 lanes B, G, R, A of trunc(clamp(v x
// 255/256 + 0.5)), the operations of the scalar 8-bit conversion.
__m128i to8Lanes(__m128 v)
{
    const __m128 bgra = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 t = _mm_add_ps(_mm_mul_ps(bgra, _mm_set1_ps(0.99609375f)), _mm_set1_ps(0.5f));
    // Clamping comes before the conversion because cvttps turns values beyond int32 into
    // 0x80000000. For example, 128 gives 127.5 + 0.5 = 128, and 256 gives 255.5, clamped to 255.
    // The operand order matters for a NaN: min returns its second operand, so the lane becomes
    // 255.
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(t, _mm_set1_ps(255.0f)), _mm_setzero_ps()));
}

int halfPixelsToRgb32(const uint16_t* src, uint32_t* dst, int n)
{
    const __m128i opaque = _mm_set1_epi32(int32_t(0xff000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = to8Lanes(decodeHalf<KsVec4>(KsVec4::loadU16(src + 4 * (i + k))).v);
        // The lanes are already within 0..255, so neither pack saturates and both only narrow,
        // keeping pixel k in word k.
        const __m128i words = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        // Forces the top byte to 255 whatever the source's fourth channel held.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(words, opaque));
    }
    return i;
}

KsRowKernelTable makeSse2Table()
{
    KsRowKernelTable t{};
    // Runs before the assignments below, so that the four-lane bodies win wherever both set an
    // entry.
    fillGenericRowKernels<KsVec4>(t);
    t.reverseFloats = reverseFloats;
    t.fillShorts = fillShorts;
    t.allShortsEqual = allShortsEqual;
    t.average2x2Floats = average2x2Floats;
    t.hashWords = hashWords;
    t.half4PlanarToChunky = half4PlanarToChunky;
    t.chunkyToHalf4Planar = chunkyToHalf4Planar;
    t.halfPixelsToRgb32 = halfPixelsToRgb32;
    return t;
}

} // namespace

const KsRowKernelTable& ksSse2RowKernels()
{
    // Built on the first call and shared afterwards; makeAvx2Table starts from a copy of it.
    static const KsRowKernelTable table = makeSse2Table();
    return table;
}
