#pragma once

#include <QList>

#include <cstdint>
#include <xmmintrin.h>

// Small scalar helpers of the numeric layer: rounding, hashing, angles,
// decibels, NaN and infinity, averages and selection. The median networks
// and cube roots are in KsMathMedian.h; the root finder, minimiser and
// special functions in KsMathSolve.h.

// floor(v + 0.5): halves go up, also for negative values (-2.5 gives -2).
int ksRoundToInt(float v);

float ksSplitTrunc(float x, float* frac);
__m128 ksClamp4(__m128 v, __m128 lo, __m128 hi);
int ksCeilToInt(float x);

float ksExpf(float x);
float ksLog10f(float x);
float ksAcosf(float x);

bool ksIsNaN(float x);
bool ksIsNotFinite(float x);
float ksNaN();
float ksInfinity();
float ksNegInfinity();

// Degrees from a up to b, and from a down to b, going round the circle.
float ksAngleUpFrom(float a, float b);
float ksAngleDownFrom(float a, float b);

// 20 log10(s / n) with n and the ratio floored at 1e-10, and the result at
// least floorDb. The reciprocal of n is the processor's estimate.
float ksRatioToDecibels(float s, float n, float floorDb);

// The processor's reciprocal estimate of x, and that estimate refined by
// one Newton step.
float ksRcpEstimate(float x);
float ksRcpRefined(float x);

int ksRoundDownToMultiple(int a, int m);
int ksRoundUpToMultiple(int a, int m);
int ksGcd(int a, int b);

uint32_t ksHashStep(uint32_t v);
uint32_t ksHashCombine(uint32_t seed, uint32_t v);
uint32_t ksHashBytes(const void* bytes, uint32_t len, uint32_t seed);
uint64_t ksHashBytes64(const void* bytes, uint32_t len, uint64_t seed);

// Whether the system is of the modern (NT) family rather than the old
// 8-bit family. Every system this program runs on here is.
bool ksIsWindowsNT();

// Averages over n floats; a count of 0 gives 0.
float ksMean(const float* v, int n);
float ksMeanAbsDev(const float* v, float c, int n);
float ksMeanSquaredDev(const float* v, float c, int n);
float ksListMean(const QList<float>& v);
float ksListMeanAbsDev(const QList<float>& v, float c);
float ksListMeanSquaredDev(const QList<float>& v, float c);
float ksListMax(const QList<float>& v);

// The (k + 1)-th smallest of the n values (k clamped to [0, n - 1]) by
// quickselect in place; the array is left partially reordered. An empty
// array gives 0.
float ksSelectArray(float* v, int n, int k);

// 1.0 carrying the sign bit of x (+1 or -1) when x is not zero, 0.0 for +0
// and -0; a NaN gives +1 or -1 by its sign bit.
float signOf(float x);
