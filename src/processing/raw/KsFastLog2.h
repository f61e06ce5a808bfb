#pragma once

#include <xmmintrin.h>

// Base-2 logarithm and exponential from the float's bit pattern, for the
// colour-ratio statistics of highlight recovery. Their error (up to about
// 0.057 in log2 units) is part of the results that use them. The scalar
// and four-lane forms give the same value in every lane.
//
// ksFastLog2(v) = bits(v) * 2^-23 - 126.942696, with every v not greater
// than 1e-6 (NaN included) taken as 1e-6.
// ksFastExp2(x) = the float whose bits are the integer part of
// (max(x, -126) + 126.942696) * 2^23.
float ksFastLog2(float v);
__m128 ksFastLog2(__m128 v);
float ksFastExp2(float x);
__m128 ksFastExp2(__m128 x);
