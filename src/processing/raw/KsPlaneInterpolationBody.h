#pragma once

// The vector steps of the green passes and the guided fills, shared by
// the SSE2 unit (KsPlaneInterpolation.cpp, four fills of every second
// column per step) and the AVX2 unit (eight). Everything here has
// internal linkage, so neither unit's copy is ever picked for the other.
// A step fills columns x, x + 2, ... of a row with the scalar form's
// single-precision operations in its order, lane by lane; the eight-lane
// registers hold columns in the order the in-half shuffles give them
// (x, x + 2, x + 8, x + 10 | x + 4, x + 6, x + 12, x + 14), which the
// in-half unpacks of the stores undo.

#include <cstdint>
#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

struct GreenLanes4
{
    static constexpr int32_t width = 4;
    using V = __m128;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V a) { _mm_storeu_ps(p, a); }
    static V set1(float x) { return _mm_set1_ps(x); }
    static V zero() { return _mm_setzero_ps(); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V abs(V a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static V rcp(V a) { return _mm_rcp_ps(a); }
    static V evens(V a, V b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
    static V low(V a, V b) { return _mm_unpacklo_ps(a, b); }
    static V high(V a, V b) { return _mm_unpackhi_ps(a, b); }
    static V less(V a, V b) { return _mm_cmplt_ps(a, b); }
    static V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
};

#ifdef __AVX2__
struct GreenLanes8
{
    static constexpr int32_t width = 8;
    using V = __m256;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V abs(V a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    static V rcp(V a) { return _mm256_rcp_ps(a); }
    static V evens(V a, V b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
    static V low(V a, V b) { return _mm256_unpacklo_ps(a, b); }
    static V high(V a, V b) { return _mm256_unpackhi_ps(a, b); }
    static V less(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static V select(V mask, V a, V b) { return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b)); }
};
#endif

const float kGreenTiny = 1e-8f;

// Every second sample from column x + o, one register's worth.
template <class L>
typename L::V everySecondOf(const float* row, int32_t x, int32_t o)
{
    return L::evens(L::load(row + x + o), L::load(row + x + o + L::width));
}

// ksFastReciprocal lane by lane.
template <class L>
typename L::V reciprocalOf(typename L::V x)
{
    const typename L::V r = L::rcp(x);
    return L::sub(L::add(r, r), L::mul(L::mul(r, x), r));
}

// (h wH + v wV) ksFastReciprocal(wH + wV) lane by lane.
template <class L>
typename L::V blendOf(typename L::V h, typename L::V v, typename L::V wH, typename L::V wV)
{
    return L::mul(L::add(L::mul(h, wH), L::mul(v, wV)), reciprocalOf<L>(L::add(wH, wV)));
}

// Writes the results to the missing columns from x and puts the samples
// before them (columns x - 1, x + 1, ...) back unchanged. The stores end
// at the step's last missing column, so the next step's loads, from the
// column after it, never overlap them part way (which would stall each
// load).
template <class L>
void storeEverySecondOf(float* row, int32_t x, typename L::V results, typename L::V before)
{
    L::store(row + x - 1, L::low(before, results));
    L::store(row + x - 1 + L::width, L::high(before, results));
}

// The first pass at the missing columns from x (1 <= x and
// x + 2 L::width < width).
template <class L>
void firstPassStep(const float* up, const float* dn, float* cur, int32_t x)
{
    using V = typename L::V;
    const V half = L::set1(0.5f);
    const V tiny = L::set1(kGreenTiny);
    const V left = everySecondOf<L>(cur, x, -1);
    const V right = everySecondOf<L>(cur, x, 1);
    const V u = everySecondOf<L>(up, x, 0);
    const V d = everySecondOf<L>(dn, x, 0);
    const V vm = L::mul(L::add(u, d), half);
    const V h = L::sub(right, left);
    const V v = L::sub(d, u);
    const V dH = L::add(L::mul(h, h), tiny);
    const V dV = L::add(L::mul(v, v), tiny);
    storeEverySecondOf<L>(cur, x, blendOf<L>(L::mul(L::add(left, right), half), vm, dV, dH), left);
}

// |c - u| + |d - c| of one column set.
template <class L>
typename L::V verticalActivityOf(typename L::V u, typename L::V c, typename L::V d)
{
    return L::add(L::abs(L::sub(c, u)), L::abs(L::sub(d, c)));
}

// |row[x] - row[x - 1]| + |row[x + 1] - row[x]| of one row.
template <class L>
typename L::V horizontalActivityOf(const float* row, int32_t x)
{
    using V = typename L::V;
    const V l = everySecondOf<L>(row, x, -1);
    const V m = everySecondOf<L>(row, x, 0);
    const V r = everySecondOf<L>(row, x, 1);
    return L::add(L::abs(L::sub(m, l)), L::abs(L::sub(r, m)));
}

// The second pass at the missing columns from x (1 <= x and
// x + 2 L::width < width).
template <class L>
void secondPassStep(const float* up, const float* dn, float* cur, int32_t x)
{
    using V = typename L::V;
    const V tiny = L::set1(kGreenTiny);
    const V half = L::set1(0.5f);
    V aV = L::zero();
    for (int32_t o = -1; o <= 1; ++o)
        aV = L::add(aV, verticalActivityOf<L>(everySecondOf<L>(up, x, o), everySecondOf<L>(cur, x, o),
                                              everySecondOf<L>(dn, x, o)));
    V aH = L::zero();
    aH = L::add(aH, horizontalActivityOf<L>(up, x));
    aH = L::add(aH, horizontalActivityOf<L>(cur, x));
    aH = L::add(aH, horizontalActivityOf<L>(dn, x));
    const V pV = L::add(L::mul(aV, aV), tiny);
    const V pH = L::add(L::mul(aH, aH), tiny);
    const V left = everySecondOf<L>(cur, x, -1);
    const V right = everySecondOf<L>(cur, x, 1);
    const V hm = L::mul(L::add(left, right), half);
    const V vm = L::mul(L::add(everySecondOf<L>(up, x, 0), everySecondOf<L>(dn, x, 0)), half);
    storeEverySecondOf<L>(cur, x, blendOf<L>(hm, vm, pV, pH), left);
}

// The sample-row fill at the missing columns from x (1 <= x and
// x + 2 L::width < width): the guide plus the mean difference of the two
// neighbours to the guide.
template <class L>
void rowGuidedStep(float* row, const float* guide, int32_t x)
{
    using V = typename L::V;
    const V left = everySecondOf<L>(row, x, -1);
    const V right = everySecondOf<L>(row, x, 1);
    const V dl = L::sub(left, everySecondOf<L>(guide, x, -1));
    const V dr = L::sub(right, everySecondOf<L>(guide, x, 1));
    const V v = L::add(everySecondOf<L>(guide, x, 0), L::mul(L::add(dl, dr), L::set1(0.5f)));
    storeEverySecondOf<L>(row, x, v, left);
}

// A missing row at columns x to x + 2 L::width - 1 (x + 2 L::width + 1 <
// width): the column fill at x, x + 2, ... and the diagonal fill at
// x + 1, x + 3, ... (none of them the first or last column).
template <class L>
void missingRowGuidedStep(const float* up, const float* dn, const float* gu, const float* gd, const float* g,
                          float* row, int32_t x)
{
    using V = typename L::V;
    const V half = L::set1(0.5f);
    // Differences to the guide of the rows above and below at x, x + 2, ...
    // (the columns of the column fill) and at x + 2, x + 4, ... (the right
    // neighbours of the diagonal fills).
    const V upAt = L::sub(everySecondOf<L>(up, x, 0), everySecondOf<L>(gu, x, 0));
    const V dnAt = L::sub(everySecondOf<L>(dn, x, 0), everySecondOf<L>(gd, x, 0));
    const V column = L::add(everySecondOf<L>(g, x, 0), L::mul(L::add(upAt, dnAt), half));
    const V upRight = L::sub(everySecondOf<L>(up, x, 2), everySecondOf<L>(gu, x, 2));
    const V dnRight = L::sub(everySecondOf<L>(dn, x, 2), everySecondOf<L>(gd, x, 2));
    const V e1 = L::sub(dnAt, upRight);
    const V e2 = L::sub(dnRight, upAt);
    const V g1 = everySecondOf<L>(g, x, 1);
    const V first = L::add(g1, L::mul(L::add(upRight, dnAt), half));
    const V second = L::add(g1, L::mul(L::add(dnRight, upAt), half));
    const V diagonal = L::select(L::less(L::abs(e1), L::abs(e2)), first, second);
    L::store(row + x, L::low(column, diagonal));
    L::store(row + x + L::width, L::high(column, diagonal));
}

} // namespace
