#pragma once

// The fast logarithm and exponential written once over a small register
// wrapper, instantiated at four lanes (SSE2) and at eight (AVX2, in the
// _avx2 unit). Only the two units of KsFastLogExp include this header;
// everything has internal linkage so the AVX2 copies never stand in for
// the SSE2 ones.
//
// The algorithm is the Cephes single-precision one: range reduction to a
// mantissa in [sqrt(1/2), sqrt(2)) (logarithm) or to |x| <= ln(2) / 2
// (exponential) and a minimax polynomial. Lanes are independent; range
// tests are masks, never branches.

#include <cstdint>
#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

struct KsLanes4
{
    using F = __m128;
    using I = __m128i;
    static F set1(float x) { return _mm_set1_ps(x); }
    static F bits(uint32_t x) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(x))); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F band(F a, F b) { return _mm_and_ps(a, b); }
    static F bandnot(F a, F b) { return _mm_andnot_ps(a, b); }
    static F bor(F a, F b) { return _mm_or_ps(a, b); }
    // a > b ? a : b and a < b ? a : b: a NaN operand yields b.
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F lt(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static F eq(F a, F b) { return _mm_cmpeq_ps(a, b); }
    // !(a > b): also true where either is NaN.
    static F ngt(F a, F b) { return _mm_cmpngt_ps(a, b); }
    static I asInt(F a) { return _mm_castps_si128(a); }
    static F fromInt(I a) { return _mm_castsi128_ps(a); }
    static I iadd(I a, int32_t b) { return _mm_add_epi32(a, _mm_set1_epi32(b)); }
    static I isrl23(I a) { return _mm_srli_epi32(a, 23); }
    static I isll23(I a) { return _mm_slli_epi32(a, 23); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I truncToInt(F a) { return _mm_cvttps_epi32(a); }
};

#ifdef __AVX2__
struct KsLanes8
{
    using F = __m256;
    using I = __m256i;
    static F set1(float x) { return _mm256_set1_ps(x); }
    static F bits(uint32_t x) { return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(x))); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F band(F a, F b) { return _mm256_and_ps(a, b); }
    static F bandnot(F a, F b) { return _mm256_andnot_ps(a, b); }
    static F bor(F a, F b) { return _mm256_or_ps(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static F gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    static F eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static F ngt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGT_US); }
    static I asInt(F a) { return _mm256_castps_si256(a); }
    static F fromInt(I a) { return _mm256_castsi256_ps(a); }
    static I iadd(I a, int32_t b) { return _mm256_add_epi32(a, _mm256_set1_epi32(b)); }
    static I isrl23(I a) { return _mm256_srli_epi32(a, 23); }
    static I isll23(I a) { return _mm256_slli_epi32(a, 23); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I truncToInt(F a) { return _mm256_cvttps_epi32(a); }
};
#endif

template <class L>
typename L::F fastLogLanes(typename L::F x)
{
    using F = typename L::F;
    const F one = L::set1(1.0f);
    // Zero, negative values and NaN have no logarithm; +infinity keeps its
    // own (the reduction below would turn it into 128 ln 2).
    const F invalid = L::ngt(x, L::set1(0.0f));
    const F infinite = L::eq(x, L::bits(0x7F800000u));
    x = L::max(x, L::bits(0x00800000u)); // smallest normal float

    // x = f * 2^e with f in [0.5, 1).
    F e = L::add(L::toFloat(L::iadd(L::isrl23(L::asInt(x)), -127)), one);
    x = L::bor(L::bandnot(L::bits(0x7F800000u), x), L::bits(0x3F000000u));

    // f below sqrt(1/2) becomes 2f - 1 with e - 1; otherwise f - 1.
    const F small = L::lt(x, L::set1(0.70710677f));
    const F tmp = L::band(x, small);
    x = L::sub(x, one);
    e = L::sub(e, L::band(one, small));
    x = L::add(x, tmp);

    const F z = L::mul(x, x);
    F y = L::set1(0.070376836f);
    y = L::add(L::mul(y, x), L::set1(-0.1151461f));
    y = L::add(L::mul(y, x), L::set1(0.116769984f));
    y = L::add(L::mul(y, x), L::set1(-0.12420141f));
    y = L::add(L::mul(y, x), L::set1(0.14249323f));
    y = L::add(L::mul(y, x), L::set1(-0.16668057f));
    y = L::add(L::mul(y, x), L::set1(0.20000714f));
    y = L::add(L::mul(y, x), L::set1(-0.24999994f));
    y = L::add(L::mul(y, x), L::set1(0.3333333f));
    y = L::mul(L::mul(y, x), z);

    // ln 2 in two parts, so that e ln 2 adds without rounding loss.
    y = L::add(y, L::mul(e, L::set1(-2.12194440e-4f)));
    y = L::sub(y, L::mul(z, L::set1(0.5f)));
    x = L::add(x, y);
    x = L::add(x, L::mul(e, L::set1(0.693359375f)));

    x = L::bor(L::bandnot(infinite, x), L::band(infinite, L::bits(0x7F800000u)));
    return L::bor(x, invalid); // all bits set: a NaN
}

template <class L>
typename L::F fastExpLanes(typename L::F x)
{
    using F = typename L::F;
    const F one = L::set1(1.0f);
    // Clamped to the arguments of finite results; the clamp constant comes
    // first so that a NaN argument passes through as NaN.
    x = L::min(L::set1(88.3762626647949f), x);
    x = L::max(L::set1(-88.3762626647949f), x);

    // t = floor(x log2(e) + 0.5): truncate, then one less where that rose.
    F fx = L::add(L::mul(x, L::set1(1.44269504088896341f)), L::set1(0.5f));
    const F truncated = L::toFloat(L::truncToInt(fx));
    fx = L::sub(truncated, L::band(L::gt(truncated, fx), one));

    x = L::sub(x, L::mul(fx, L::set1(0.693359375f)));
    x = L::sub(x, L::mul(fx, L::set1(-2.12194440e-4f)));

    const F z = L::mul(x, x);
    F y = L::set1(1.9875691e-4f);
    y = L::add(L::mul(y, x), L::set1(1.3981999e-3f));
    y = L::add(L::mul(y, x), L::set1(8.3334519e-3f));
    y = L::add(L::mul(y, x), L::set1(4.1665796e-2f));
    y = L::add(L::mul(y, x), L::set1(0.16666665f));
    y = L::add(L::mul(y, x), L::set1(0.5f));
    y = L::add(L::mul(y, z), x);
    y = L::add(y, one);

    // 2^t straight into the exponent field.
    const F pow2 = L::fromInt(L::isll23(L::iadd(L::truncToInt(fx), 127)));
    return L::mul(y, pow2);
}

} // namespace
