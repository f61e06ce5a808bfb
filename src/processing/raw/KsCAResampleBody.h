#pragma once

// The vector bodies of the chromatic-aberration row resampling, shared by
// the SSE2 unit and the AVX2 unit (which compiles the same text with
// -mavx2). Everything here has internal linkage, so neither unit's copy is
// ever picked for the other. Each step is the scalar form's operation in
// its order: products and sums of single floats, a true square root and
// division, and std::min/std::max written as the instructions that return
// the same operand on ties and NaNs.

#include "processing/raw/KsCAResampleRow.h"
#include "processing/raw/KsCubicWeightTable.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

// std::min(a, b) is b < a ? b : a, and std::max(a, b) is a < b ? b : a:
// minps and maxps return their second operand unless the first wins.
inline __m128 stdMin(__m128 a, __m128 b) { return _mm_min_ps(b, a); }
inline __m128 stdMax(__m128 a, __m128 b) { return _mm_max_ps(b, a); }

// Four lanes of the position arithmetic: one lane per group.
struct CALanes4
{
    static constexpr int width = 4;
    using V = __m128;
    using I = __m128i;
    static V set1(float x) { return _mm_set1_ps(x); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V sqrt(V a) { return _mm_sqrt_ps(a); }
    // a < b ? a : b
    static V minps(V a, V b) { return _mm_min_ps(a, b); }
    static V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    static V gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I trunc(V a) { return _mm_cvttps_epi32(a); }
    // The first columns of consecutive groups.
    static I groupColumns(int32_t first) { return _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 4, 8, 12)); }
    static void store(int32_t* p, I a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
};

#ifdef __AVX2__
struct CALanes8
{
    static constexpr int width = 8;
    using V = __m256;
    using I = __m256i;
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_ps(a); }
    static V minps(V a, V b) { return _mm256_min_ps(a, b); }
    static V select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
    static V gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static V toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I trunc(V a) { return _mm256_cvttps_epi32(a); }
    static I groupColumns(int32_t first)
    {
        return _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    }
    static void store(int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
};
#endif

// Where the groups read: for each, the offset of its top-left tap in the
// source and the offsets of its horizontal and vertical weights in the
// cubic weight table.
struct CAGroupTaps
{
    alignas(32) int32_t tap[8];
    alignas(32) int32_t wx[8];
    alignas(32) int32_t wy[8];
};

// One coordinate kept inside [1, max]; a NaN lands on 1. Then its whole
// part and its weight row, min(99, int(100 * fraction)) (the fraction is
// finite and at least 0, so clamping before the truncation is the same).
template <class L>
void clampedCoordinate(typename L::V& v, typename L::I& whole, typename L::I& row, float max)
{
    const typename L::V one = L::set1(1.0f);
    v = L::select(L::gt(v, one), L::minps(L::set1(max), v), one);
    whole = L::trunc(v);
    const typename L::V fraction = L::mul(L::sub(v, L::toFloat(whole)), L::set1(100.0f));
    row = L::trunc(L::minps(fraction, L::set1(99.0f)));
}

// The source positions of L::width consecutive groups from column
// `first` (the buffer column plus the origin), on the row at yy from the
// centre.
template <class L>
void groupTaps(const KsCARowSource& s, float yy, int32_t first, CAGroupTaps& out)
{
    using V = typename L::V;
    using I = typename L::I;
    const V scale = L::set1(s.scale);
    const V xx = L::sub(L::mul(L::toFloat(L::groupColumns(first)), scale), L::set1(s.centreX));
    const V ys = L::set1(yy);
    const V r = L::sqrt(L::add(L::mul(xx, xx), L::mul(ys, ys)));
    const V m = L::add(L::add(L::set1(s.c0), L::mul(L::set1(s.c1), r)), L::mul(L::mul(L::set1(s.c2), r), r));
    V u = L::add(L::mul(m, xx), L::set1(s.centreX));
    V w = L::add(L::mul(m, ys), L::set1(s.centreY));
    // A division by 1 returns its operand exactly.
    if (s.scale != 1.0f) {
        u = L::div(u, scale);
        w = L::div(w, scale);
    }
    u = L::sub(u, L::set1(s.originX));
    w = L::sub(w, L::set1(s.originY));
    I iu, iw, fu, fw;
    clampedCoordinate<L>(u, iu, fu, float(s.width - 6));
    clampedCoordinate<L>(w, iw, fw, float(s.height - 3));
    alignas(32) int32_t cols[8], rows[8], fus[8], fws[8];
    L::store(cols, iu);
    L::store(rows, iw);
    L::store(fus, fu);
    L::store(fws, fw);
    for (int k = 0; k < L::width; ++k) {
        out.tap[k] = (rows[k] - 1) * s.rowStride + (cols[k] - 1);
        out.wx[k] = 4 * fus[k];
        out.wy[k] = 4 * fws[k];
    }
}

// Of a = (c0, c1, c2, c3) and b = (c3, c4, c5, c6): (c1, c2, c3, c4) and
// (c2, c3, c4, c5). With the two loads per row this gives every window of
// four of a group's seven columns.
inline __m128 fromOne(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1)); }
inline __m128 fromTwo(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 3, 2)); }

// The four outputs of one group whose top-left tap is p: the column sums
// of columns 0 to 3 and 3 to 6, weighted by wy and summed from the top row
// down, then the weighted windows of them.
inline __m128 filterGroup(const float* p, std::ptrdiff_t stride, const float* wx, const float* wy)
{
    __m128 left[4], right[4];
    for (int i = 0; i < 4; ++i) {
        left[i] = _mm_loadu_ps(p + i * stride);
        right[i] = _mm_loadu_ps(p + i * stride + 3);
    }
    __m128 a = _mm_mul_ps(_mm_set1_ps(wy[0]), left[0]);
    __m128 b = _mm_mul_ps(_mm_set1_ps(wy[0]), right[0]);
    for (int i = 1; i < 4; ++i) {
        a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(wy[i]), left[i]));
        b = _mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(wy[i]), right[i]));
    }
    __m128 v = _mm_mul_ps(_mm_set1_ps(wx[0]), a);
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(wx[1]), fromOne(a, b)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(wx[2]), fromTwo(a, b)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(wx[3]), b));
    const __m128 n1 = fromOne(left[1], right[1]);
    const __m128 n2 = fromTwo(left[1], right[1]);
    const __m128 n3 = fromOne(left[2], right[2]);
    const __m128 n4 = fromTwo(left[2], right[2]);
    const __m128 lo = stdMin(stdMin(n1, n2), stdMin(n3, n4));
    const __m128 hi = stdMax(stdMax(n1, n2), stdMax(n3, n4));
    return stdMin(stdMax(v, lo), hi);
}

// The number of whole groups in [x0, x1).
inline int32_t wholeGroups(int32_t x0, int32_t x1) { return x1 > x0 ? (x1 - x0) / 4 : 0; }

} // namespace
