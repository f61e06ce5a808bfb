#pragma once

#include <emmintrin.h>

// The lane types the plane-fit filters are written over: four samples in
// one SSE register, or one sample with the same approximate reciprocal, so
// a row's tail gives what its vector part would.
namespace KsFloatLanes {

// Four lanes in one register.
struct X4
{
    using T = __m128;
    static constexpr bool vector = true;
    static T load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, T v) { _mm_storeu_ps(p, v); }
    static T set(float x) { return _mm_set1_ps(x); }
    static T add(T a, T b) { return _mm_add_ps(a, b); }
    static T sub(T a, T b) { return _mm_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm_mul_ps(a, b); }
    static T max(T a, T b) { return _mm_max_ps(a, b); }
    static T abs(T a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static T rcp(T a) { return _mm_rcp_ps(a); }
};

// One sample, with the same approximate reciprocal.
struct X1
{
    using T = float;
    static constexpr bool vector = false;
    static T load(const float* p) { return *p; }
    static void store(float* p, T v) { *p = v; }
    static T set(float x) { return x; }
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
    static T max(T a, T b) { return a > b ? a : b; }
    static T abs(T a) { return a < 0 ? -a : a; }
    static T rcp(T a) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(a))); }
};

} // namespace KsFloatLanes
