/*
 * Gives kernels one set of static functions and operators over four or eight float lanes, so a
 * template written against the vector type compiles for both. Data goes from a load or widening
 * call through float or integer lane operations to a store. Float and integer views share the same
 * register bits, and comparisons produce lane masks that the select functions consume. The two
 * structs must keep the same names and the same results per lane, or a kernel's output would
 * depend on its width.
 */
#pragma once

// Thin wrappers over the SSE2 and AVX2 registers so that one template body
// serves both widths. Everything here has internal linkage: the AVX2 unit
// compiles the same text with -mavx2, and its copies must never be picked
// by the linker for the SSE2 unit.

#include <cstdint>
#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

// Four floats in one SSE register; integer lanes in KsVec4::Int.
struct KsVec4
{
    // The number of elements one load or store covers, which is the step of a loop over a row.
    static constexpr int width = 4;
    using Int = __m128i;
    __m128 v;

    static KsVec4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    // The words are reinterpreted, not converted: the word 0x3f800000 becomes the float 1.0. The
    // uint32_t store is the reverse.
    static KsVec4 load(const uint32_t* p) { return {_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))}; }
    static KsVec4 set1(float x) { return {_mm_set1_ps(x)}; }
    // Builds a lane from its bit pattern, for masks that are no ordinary number: 0x7fffffff
    // combined with & clears the sign and so gives the absolute value.
    static KsVec4 bits(uint32_t x) { return {_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(x)))}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    void store(uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }

    // Unsigned 8-bit and 16-bit samples widened to floats.
    static KsVec4 fromU8(const uint8_t* p)
    {
        int32_t word;
        // Copying reads exactly four bytes and needs no alignment, so the last four samples of a
        // row can be loaded without touching what follows.
        __builtin_memcpy(&word, p, 4);
        const __m128i z = _mm_setzero_si128();
        // Interleaving with zero widens without a sign: byte 255 becomes 255 and not -1. p[0] ends
        // in the lowest lane.
        const __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), z), z);
        return {_mm_cvtepi32_ps(w)};
    }
    static KsVec4 fromU16(const uint16_t* p)
    {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        // The zero upper halves keep 65535 positive for the signed conversion, and 16-bit values
        // are exact in a float.
        return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(s, _mm_setzero_si128()))};
    }

    friend KsVec4 operator+(KsVec4 a, KsVec4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend KsVec4 operator-(KsVec4 a, KsVec4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend KsVec4 operator*(KsVec4 a, KsVec4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend KsVec4 operator&(KsVec4 a, KsVec4 b) { return {_mm_and_ps(a.v, b.v)}; }
    friend KsVec4 operator|(KsVec4 a, KsVec4 b) { return {_mm_or_ps(a.v, b.v)}; }
    // a > b ? a : b and a < b ? a : b: a NaN operand yields b.
    static KsVec4 max(KsVec4 a, KsVec4 b) { return {_mm_max_ps(a.v, b.v)}; }
    static KsVec4 min(KsVec4 a, KsVec4 b) { return {_mm_min_ps(a.v, b.v)}; }
    // A true lane has all bits set and a false lane none. A comparison with NaN is false.
    static KsVec4 lt(KsVec4 a, KsVec4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    static KsVec4 le(KsVec4 a, KsVec4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
    // mask ? a : b
    static KsVec4 select(KsVec4 mask, KsVec4 a, KsVec4 b)
    {
        // Works bit by bit, so each mask lane must be all ones or all zeros, as lt and le produce.
        // The eight-lane version looks only at the top bit of the lane; a mask of 0x80000000 would
        // take all of a there, but only its sign bit here.
        return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
    }
    // rcp and rsqrt are table estimates good to roughly 12 bits, and their low bits can differ
    // between processors. Use operator/ and sqrt where results must be reproducible.
    static KsVec4 rcp(KsVec4 a) { return {_mm_rcp_ps(a.v)}; }
    static KsVec4 rsqrt(KsVec4 a) { return {_mm_rsqrt_ps(a.v)}; }
    // Correctly rounded, as the scalar operators.
    friend KsVec4 operator/(KsVec4 a, KsVec4 b) { return {_mm_div_ps(a.v, b.v)}; }
    static KsVec4 sqrt(KsVec4 a) { return {_mm_sqrt_ps(a.v)}; }

    // Integer lane helpers (32-bit lanes).
    static Int asInt(KsVec4 a) { return _mm_castps_si128(a.v); }
    static KsVec4 fromInt(Int a) { return {_mm_castsi128_ps(a)}; }
    static Int iset1(int32_t x) { return _mm_set1_epi32(x); }
    static Int iand(Int a, Int b) { return _mm_and_si128(a, b); }
    static Int ior(Int a, Int b) { return _mm_or_si128(a, b); }
    static Int ixor(Int a, Int b) { return _mm_xor_si128(a, b); }
    static Int iadd(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int isub(Int a, Int b) { return _mm_sub_epi32(a, b); }
    // The shift count is a template argument because the instruction takes it as an immediate.
    // isrl fills with zeros and isra with the sign: -8 shifted by 1 is 0x7ffffffc with isrl and -4
    // with isra.
    template <int k> static Int isrl(Int a) { return _mm_srli_epi32(a, k); }
    template <int k> static Int isll(Int a) { return _mm_slli_epi32(a, k); }
    template <int k> static Int isra(Int a) { return _mm_srai_epi32(a, k); }
    static Int icmpeq(Int a, Int b) { return _mm_cmpeq_epi32(a, b); }
    // Compares signed lanes, so 0x80000000 counts as less than 0.
    static Int icmplt(Int a, Int b) { return _mm_cmplt_epi32(a, b); }
    static Int iselect(Int mask, Int a, Int b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static KsVec4 toFloat(Int a) { return {_mm_cvtepi32_ps(a)}; }
    // Rounds towards zero, 2.9 to 2 and -2.9 to -2. NaN and values outside the int32 range give
    // 0x80000000.
    static Int truncToInt(KsVec4 a) { return _mm_cvttps_epi32(a.v); }
    // 16-bit samples zero-extended into 32-bit lanes.
    static Int loadU16(const uint16_t* p)
    {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    // Stores the low 16 bits of every lane.
    static void storeLowU16(uint16_t* p, Int a)
    {
        // The pack below saturates to signed 16 bits and would turn 65535 into 32767.
        // Sign-extending the low half first makes it -1, which packs unchanged to 0xffff; 0x12345
        // is stored as 0x2345.
        const __m128i s = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(s, s));
    }
};

#ifdef __AVX2__
// Eight floats in one AVX register.
struct KsVec8
{
    // Members mirror those of the four-lane struct; the notes below cover where the instructions
    // differ.
    static constexpr int width = 8;
    using Int = __m256i;
    __m256 v;

    static KsVec8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static KsVec8 load(const uint32_t* p) { return {_mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))}; }
    static KsVec8 set1(float x) { return {_mm256_set1_ps(x)}; }
    static KsVec8 bits(uint32_t x) { return {_mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(x)))}; }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
    void store(uint32_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_castps_si256(v)); }

    static KsVec8 fromU8(const uint8_t* p)
    {
        // Reads exactly eight bytes and zero-extends them straight into eight lanes.
        return {_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))};
    }
    static KsVec8 fromU16(const uint16_t* p)
    {
        return {_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))};
    }

    friend KsVec8 operator+(KsVec8 a, KsVec8 b) { return {_mm256_add_ps(a.v, b.v)}; }
    friend KsVec8 operator-(KsVec8 a, KsVec8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
    friend KsVec8 operator*(KsVec8 a, KsVec8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
    friend KsVec8 operator&(KsVec8 a, KsVec8 b) { return {_mm256_and_ps(a.v, b.v)}; }
    friend KsVec8 operator|(KsVec8 a, KsVec8 b) { return {_mm256_or_ps(a.v, b.v)}; }
    // As with four lanes, a NaN in either operand yields b, so the operand order matters when
    // clamping.
    static KsVec8 max(KsVec8 a, KsVec8 b) { return {_mm256_max_ps(a.v, b.v)}; }
    static KsVec8 min(KsVec8 a, KsVec8 b) { return {_mm256_min_ps(a.v, b.v)}; }
    // The ordered predicates make a comparison with NaN false, as the SSE comparisons do.
    static KsVec8 lt(KsVec8 a, KsVec8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)}; }
    static KsVec8 le(KsVec8 a, KsVec8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)}; }
    // The blend takes its second operand where the mask is set, hence b before a.
    static KsVec8 select(KsVec8 mask, KsVec8 a, KsVec8 b) { return {_mm256_blendv_ps(b.v, a.v, mask.v)}; }
    static KsVec8 rcp(KsVec8 a) { return {_mm256_rcp_ps(a.v)}; }
    static KsVec8 rsqrt(KsVec8 a) { return {_mm256_rsqrt_ps(a.v)}; }
    friend KsVec8 operator/(KsVec8 a, KsVec8 b) { return {_mm256_div_ps(a.v, b.v)}; }
    static KsVec8 sqrt(KsVec8 a) { return {_mm256_sqrt_ps(a.v)}; }

    static Int asInt(KsVec8 a) { return _mm256_castps_si256(a.v); }
    static KsVec8 fromInt(Int a) { return {_mm256_castsi256_ps(a)}; }
    static Int iset1(int32_t x) { return _mm256_set1_epi32(x); }
    static Int iand(Int a, Int b) { return _mm256_and_si256(a, b); }
    static Int ior(Int a, Int b) { return _mm256_or_si256(a, b); }
    static Int ixor(Int a, Int b) { return _mm256_xor_si256(a, b); }
    static Int iadd(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int isub(Int a, Int b) { return _mm256_sub_epi32(a, b); }
    template <int k> static Int isrl(Int a) { return _mm256_srli_epi32(a, k); }
    template <int k> static Int isll(Int a) { return _mm256_slli_epi32(a, k); }
    template <int k> static Int isra(Int a) { return _mm256_srai_epi32(a, k); }
    static Int icmpeq(Int a, Int b) { return _mm256_cmpeq_epi32(a, b); }
    // AVX2 has only a greater-than comparison for integers, so the operands are swapped.
    static Int icmplt(Int a, Int b) { return _mm256_cmpgt_epi32(b, a); }
    // Chooses byte by byte from the top bit of each mask byte, so the mask must be a full lane
    // mask, as icmpeq and icmplt give.
    static Int iselect(Int mask, Int a, Int b) { return _mm256_blendv_epi8(b, a, mask); }
    static KsVec8 toFloat(Int a) { return {_mm256_cvtepi32_ps(a)}; }
    static Int truncToInt(KsVec8 a) { return _mm256_cvttps_epi32(a.v); }
    static Int loadU16(const uint16_t* p)
    {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void storeLowU16(uint16_t* p, Int a)
    {
        const __m256i s = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
        // The pack works within each 128-bit half and leaves the 64-bit groups low, low, high,
        // high. Selector 0x08 brings groups 0 and 2 together at the bottom; without it the last
        // four samples would repeat the first four.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s, s), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
};
#endif

} // namespace
