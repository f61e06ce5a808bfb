/*
 * Combines five input rows into one output row with the weights 16, 9, 9, -1, -1 over 32, in a
 * 16-bit integer and a float form. Each output sample depends only on the inputs at its own index.
 * Both forms run an SSE2 loop and finish the remainder with equivalent scalar arithmetic, so a
 * sample's result does not depend on which loop handles it.
 */
#include "pixel/KsHalfBand.h"

#include <emmintrin.h>

namespace {

// Adding 16 before the shift rounds to nearest: c = a1 = b1 = 100 and a3 = b3 = 200 give 3016 >> 5
// = 94. The negative weights let v run from -4096 to 69631, hence the clamp.
inline int32_t combine16(int32_t c, int32_t a1, int32_t b1, int32_t a3, int32_t b3)
{
    const int32_t v = (16 * c + 9 * (a1 + b1) - (a3 + b3) + 16) >> 5;
    return std::clamp(v, 0, 65535);
}

inline __m128i load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four 32-bit lanes of the 16-bit form, before the clamp.
inline __m128i combine4(__m128i c, __m128i a1, __m128i b1, __m128i a3, __m128i b3)
{
    // Shifts and adds form the factors 9 and 16, as SSE2 has no low 32-bit multiply.
    const __m128i s1 = _mm_add_epi32(a1, b1);
    const __m128i nine = _mm_add_epi32(_mm_slli_epi32(s1, 3), s1);
    __m128i v = _mm_add_epi32(_mm_slli_epi32(c, 4), nine);
    v = _mm_sub_epi32(v, _mm_add_epi32(a3, b3));
    v = _mm_add_epi32(v, _mm_set1_epi32(16));
    // The shift must be arithmetic, because the sum can be negative.
    return _mm_srai_epi32(v, 5);
}

} // namespace

void ksHalfBandCombine16(const uint16_t* c, const uint16_t* a1, const uint16_t* b1,
                         const uint16_t* a3, const uint16_t* b3, uint16_t* out, int n)
{
    int i = 0;
    const __m128i z = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(32768);
    for (; i + 8 <= n; i += 8) {
        const __m128i vc = load8(c + i), va1 = load8(a1 + i), vb1 = load8(b1 + i);
        const __m128i va3 = load8(a3 + i), vb3 = load8(b3 + i);
        // Interleaving with zero widens the unsigned samples to 32 bits; the pack below puts lo
        // first, which restores their order.
        const __m128i lo = combine4(_mm_unpacklo_epi16(vc, z), _mm_unpacklo_epi16(va1, z), _mm_unpacklo_epi16(vb1, z),
                                    _mm_unpacklo_epi16(va3, z), _mm_unpacklo_epi16(vb3, z));
        const __m128i hi = combine4(_mm_unpackhi_epi16(vc, z), _mm_unpackhi_epi16(va1, z), _mm_unpackhi_epi16(vb1, z),
                                    _mm_unpackhi_epi16(va3, z), _mm_unpackhi_epi16(vb3, z));
        // The signed saturating pack of v - 32768 clamps v to 0..65535;
        // flipping the top bit brings it back to unsigned.
        __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
        packed = _mm_xor_si128(packed, _mm_set1_epi16(int16_t(0x8000)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    for (; i < n; ++i)
        out[i] = uint16_t(combine16(c[i], a1[i], b1[i], a3[i], b3[i]));
}

void ksHalfBandCombineF(const float* c, const float* a1, const float* b1, const float* a3,
                        const float* b3, float* out, int n, bool clampAtZero)
{
    int i = 0;
    // The same weights as fractions: 16/32, 9/32 and 1/32, the last one subtracted.
    const __m128 w0 = _mm_set1_ps(0.5f), w1 = _mm_set1_ps(0.28125f), w3 = _mm_set1_ps(0.03125f);
    const __m128 floor = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(w0, _mm_loadu_ps(c + i));
        v = _mm_add_ps(v, _mm_mul_ps(w1, _mm_add_ps(_mm_loadu_ps(a1 + i), _mm_loadu_ps(b1 + i))));
        v = _mm_sub_ps(v, _mm_mul_ps(w3, _mm_add_ps(_mm_loadu_ps(a3 + i), _mm_loadu_ps(b3 + i))));
        // The operand order matters: _mm_max_ps returns its second operand for NaN, so NaN becomes
        // 0, as in the scalar test below.
        if (clampAtZero)
            v = _mm_max_ps(v, floor);
        _mm_storeu_ps(out + i, v);
    }
    for (; i < n; ++i) {
        float v = 0.5f * c[i];
        v = v + 0.28125f * (a1[i] + b1[i]);
        v = v - 0.03125f * (a3[i] + b3[i]);
        if (clampAtZero)
            v = v > 0.0f ? v : 0.0f;
        out[i] = v;
    }
}
