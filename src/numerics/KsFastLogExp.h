#pragma once

#include <xmmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

// Single-precision natural logarithm and exponential for per-pixel loops,
// in place of logf and expf, with the accuracy of the Cephes routines
// (a few units in the last place). Every form computes the same value in
// every lane, so scalar, four-lane and eight-lane loops agree bit for bit.
//
// ksFastLog: NaN (all bits set) for x <= 0 and for NaN; subnormal
// arguments count as the smallest normal float; +infinity gives
// +infinity.
// ksFastExp: the argument is clamped to +-88.3762626647949, so large
// arguments give a large finite value and very negative ones 0; NaN stays
// NaN.
float ksFastLog(float x);
__m128 ksFastLog(__m128 x);
float ksFastExp(float x);
__m128 ksFastExp(__m128 x);

#ifdef __AVX2__
// Eight-lane forms, for code compiled for AVX2 only.
__m256 ksFastLog8(__m256 x);
__m256 ksFastExp8(__m256 x);
#endif
