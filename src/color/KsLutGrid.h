#pragma once

// Grid arithmetic shared by the lookup tables: the node element type and
// the mapping of an input coordinate to a cell index and a fraction. The
// scalar and four-lane forms perform the same single-precision operations
// in the same order, so both give the same cells and fractions.

#include <cstdint>
#include <emmintrin.h>

// One table node of four floats, 16 bytes, loaded with one aligned access.
struct alignas(16) KsFloat4
{
    float v[4];
};

static_assert(sizeof(KsFloat4) == 16, "a table node is four floats");

// t = max(0, min(limit, scale v)); a NaN coordinate takes the limit. The
// cell is t truncated and the fraction what remains.
inline void ksGridPosition(float v, float scale, float limit, int32_t& cell, float& fraction)
{
    float t = scale * v;
    t = t < limit ? t : limit;
    t = t > 0.0f ? t : 0.0f;
    cell = static_cast<int32_t>(t);
    fraction = t - static_cast<float>(cell);
}

// The same for four coordinates at once.
inline void ksGridPosition4(__m128 v, float scale, float limit, __m128i& cells, __m128& fractions)
{
    __m128 t = _mm_mul_ps(_mm_set1_ps(scale), v);
    t = _mm_min_ps(t, _mm_set1_ps(limit));
    t = _mm_max_ps(t, _mm_setzero_ps());
    cells = _mm_cvttps_epi32(t);
    fractions = _mm_sub_ps(t, _mm_cvtepi32_ps(cells));
}

inline __m128 ksLoad4(const KsFloat4* node) { return _mm_load_ps(node->v); }

// a + f (b - a) in four lanes, the order of the scalar form.
inline __m128 ksLerp4(__m128 a, __m128 b, __m128 f) { return _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a))); }
inline float ksLerp1(float a, float b, float f) { return a + f * (b - a); }

inline int32_t ksClampIndex(int32_t i, int32_t n) { return i < 0 ? 0 : (i > n - 1 ? n - 1 : i); }

// n - 1 - 0.0001 in single precision: the largest grid position a lookup
// uses, so that the right-hand node of every cell exists.
inline float ksGridLimit(int32_t n) { return static_cast<float>(n - 1) - 0.0001f; }
