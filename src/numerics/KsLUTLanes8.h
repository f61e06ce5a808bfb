#pragma once

// Eight-lane evaluation of a KsLUT for units compiled with -mavx2 (the
// *_avx2.cpp files). Every lane computes what the scalar operator() and
// evalExtrapolatedAbove compute, operation for operation: the position
// clamped with the same min/max (a NaN position takes the clamp limit),
// the interval index min(trunc(p), count - 2), taken as
// trunc(min(p, count - 2)), which is the same for p >= 0, then the same
// products and sums in the same order. Contraction is off in every unit.

#include "numerics/KsLUT.h"

#include <cstdint>
#include <immintrin.h>

namespace {

struct KsLUTLanes8
{
    explicit KsLUTLanes8(const KsLUT::Terms& t)
        : y(t.y), d2(t.d2), spline(t.spline), x0(_mm256_set1_ps(t.x0)), inv(_mm256_set1_ps(t.invStep)),
          limit(_mm256_set1_ps(t.clampLimit)), lastInterval(_mm256_set1_ps(t.lastInterval)),
          s6(_mm256_set1_ps(t.stepSquaredOver6)), xTop(_mm256_set1_ps(t.xTop)), yTop(_mm256_set1_ps(t.yTop)),
          dyTop(_mm256_set1_ps(t.dyTop)), slopeScale(_mm256_set1_ps(t.slopeScale))
    {
    }

    // Both ends of eight intervals: each interval's two neighbouring values
    // in one 8-byte load, the loads ordered so that one shuffle splits them
    // into the lower and the upper ends. The indices leave the register two
    // at a time; gathers are slower on some processors.
    static void intervalEnds(const float* v, __m256i idx, __m256& lower, __m256& upper)
    {
        const __m128i a = _mm256_castsi256_si128(idx), b = _mm256_extracti128_si256(idx, 1);
        const uint64_t q0 = uint64_t(_mm_cvtsi128_si64(a)), q1 = uint64_t(_mm_extract_epi64(a, 1));
        const uint64_t q2 = uint64_t(_mm_cvtsi128_si64(b)), q3 = uint64_t(_mm_extract_epi64(b, 1));
        auto pair = [v](uint64_t k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + uint32_t(k))); };
        const __m128i p01 = _mm_unpacklo_epi64(pair(q0), pair(q0 >> 32));
        const __m128i p23 = _mm_unpacklo_epi64(pair(q1), pair(q1 >> 32));
        const __m128i p45 = _mm_unpacklo_epi64(pair(q2), pair(q2 >> 32));
        const __m128i p67 = _mm_unpacklo_epi64(pair(q3), pair(q3 >> 32));
        const __m256 r0 = _mm256_castsi256_ps(_mm256_set_m128i(p45, p01));
        const __m256 r1 = _mm256_castsi256_ps(_mm256_set_m128i(p67, p23));
        lower = _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
        upper = _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1));
    }

    // Where x falls: its interval i and its place f in it (g = 1 - f).
    struct Place
    {
        __m256i i;
        __m256 f, g;
    };

    Place place(__m256 x) const
    {
        __m256 p = _mm256_mul_ps(_mm256_sub_ps(x, x0), inv);
        p = _mm256_max_ps(_mm256_min_ps(p, limit), _mm256_setzero_ps());
        const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(p, lastInterval));
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
        return {i, f, _mm256_sub_ps(_mm256_set1_ps(1.0f), f)};
    }

    // The straight line between the interval's ends.
    __m256 line(const Place& q) const
    {
        __m256 y0, y1;
        intervalEnds(y, q.i, y0, y1);
        return _mm256_add_ps(_mm256_mul_ps(q.g, y0), _mm256_mul_ps(q.f, y1));
    }

    // operator() of a table without the spline's terms, whatever its flag.
    __m256 evalLinear(__m256 x) const { return line(place(x)); }

    // operator(): x at or beyond an end gives that end's value.
    __m256 eval(__m256 x) const
    {
        const Place q = place(x);
        const __m256 v = line(q);
        if (!spline)
            return v;
        __m256 d0, d1;
        intervalEnds(d2, q.i, d0, d1);
        const __m256 tg = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(q.g, q.g), q.g), q.g);
        const __m256 tf = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(q.f, q.f), q.f), q.f);
        const __m256 term = _mm256_add_ps(_mm256_mul_ps(tg, d0), _mm256_mul_ps(tf, d1));
        return _mm256_add_ps(v, _mm256_mul_ps(term, s6));
    }

    // The last interval's line continued beyond the top.
    __m256 lineAboveTop(__m256 x) const
    {
        return _mm256_add_ps(yTop, _mm256_mul_ps(dyTop, _mm256_mul_ps(_mm256_sub_ps(x, xTop), slopeScale)));
    }

    // evalExtrapolatedAbove: beyond the top the last interval's line.
    __m256 evalExtrapolatedAbove(__m256 x) const
    {
        const __m256 above = _mm256_cmp_ps(x, xTop, _CMP_GT_OQ);
        return _mm256_blendv_ps(eval(x), lineAboveTop(x), above);
    }

    const float* y;
    const float* d2;
    bool spline;
    __m256 x0, inv, limit, lastInterval, s6, xTop, yTop, dyTop, slopeScale;
};

} // namespace
