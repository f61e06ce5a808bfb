#pragma once

#include <xmmintrin.h>

// Branch-free median networks and fast cube roots. An exchange (i, j) of a
// network leaves the smaller of v[i], v[j] in v[i] and the larger in v[j].
// The four-lane forms take arrays of four-lane vectors and run the same
// network lane by lane.

void ksSort2(float* v);
void ksSort2(__m128* v);
float ksMedian3(float a, float b, float c);
float ksMedian5(float a, float b, float c, float d, float e);

// Each leaves the median in the middle element and returns it.
float ksMedian3InPlace(float* v);
__m128 ksMedian3InPlace(__m128* v);
float ksMedian5InPlace(float* v);
__m128 ksMedian5InPlace(__m128* v);
float ksMedian7InPlace(float* v);
__m128 ksMedian7InPlace(__m128* v);
float ksMedian9InPlace(float* v);
__m128 ksMedian9InPlace(__m128* v);
float ksMedian25InPlace(float* v);
__m128 ksMedian25InPlace(__m128* v);

// Cube root by two Halley steps from a guess between the square and the
// fourth root, all from the processor's estimates. Arguments below 1e-37
// (negative ones included) give the cube root of 1e-37. The vector forms
// write the clamped input back into the caller's vectors.
float ksFastCbrt(float x);
__m128 ksFastCbrt4(__m128& x);
void ksFastCbrt8(__m128& x0, __m128& x1, __m128& out0, __m128& out1);

// A coarse cube root: the mean of the square root and the fourth root of
// max(x, 0), from unrefined estimates.
float ksRoughCbrt(float x);
__m128 ksRoughCbrt4(__m128 x);
