/*
 * Computes medians by fixed exchange sequences and approximate cube roots from SSE estimates. The
 * in-place medians differ only in the network they run and the index they return. The scalar cube
 * roots spread their argument over four lanes, share the lane routine with the vector forms and
 * read back the lowest lane.
 */
#include "numerics/KsMathMedian.h"

#include "numerics/KsMedianNetworks.h"

#include <algorithm>

namespace {

using KsMedianNetworks::exchange;
using KsMedianNetworks::kNet25;
using KsMedianNetworks::kNet3;
using KsMedianNetworks::kNet5;
using KsMedianNetworks::kNet7;
using KsMedianNetworks::kNet9;

template <class T, size_t N>
inline T runNetwork(T* v, const KsMedianNetworks::Pair (&net)[N], int middle)
{
    return KsMedianNetworks::run(v, net, middle);
}

inline __m128 rcp(__m128 x) { return _mm_rcp_ps(x); }
inline __m128 rsqrt(__m128 x) { return _mm_rsqrt_ps(x); }

// The cube-root iteration of ksFastCbrt, four lanes at a time.
__m128 cbrtLanes(__m128& x)
{
    const __m128 two = _mm_set1_ps(2.0f);
    // The floor is a normal float, so its estimates stay finite; zero would end in 0 times
    // infinity. A NaN lane also becomes the floor, because max then returns its second operand.
    x = _mm_max_ps(x, _mm_set1_ps(1e-37f));
    const __m128 r = rsqrt(x);
    // For x = 16 the guess is (4 + 2) / 2 = 3; the first step gives 3 * 59 / 70 = 2.53 and the
    // second 2.52.
    __m128 y = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(rcp(r), rsqrt(r)));
    const __m128 twoX = _mm_mul_ps(two, x);
    __m128 y3 = _mm_mul_ps(_mm_mul_ps(y, y), y);
    __m128 den = _mm_add_ps(_mm_mul_ps(two, y3), x);
    y = _mm_mul_ps(_mm_mul_ps(y, _mm_add_ps(twoX, y3)), rcp(den));
    y3 = _mm_mul_ps(_mm_mul_ps(y, y), y);
    den = _mm_add_ps(_mm_mul_ps(two, y3), x);
    __m128 e = rcp(den);
    // One Newton step sharpens the last reciprocal, whose error would otherwise pass straight into
    // the result.
    e = _mm_sub_ps(_mm_mul_ps(two, e), _mm_mul_ps(_mm_mul_ps(e, den), e));
    return _mm_mul_ps(_mm_mul_ps(y, _mm_add_ps(twoX, y3)), e);
}

__m128 roughCbrtLanes(__m128 x)
{
    const __m128 floor = _mm_set1_ps(1e-37f);
    const __m128 xp = _mm_max_ps(x, _mm_setzero_ps());
    // Multiplying by xp turns the reciprocal root into the root and makes zero give exactly 0.
    const __m128 s = _mm_mul_ps(xp, rsqrt(_mm_max_ps(xp, floor)));
    const __m128 q = _mm_mul_ps(s, rsqrt(_mm_max_ps(s, floor)));
    const __m128 half = _mm_set1_ps(0.5f);
    return _mm_add_ps(_mm_mul_ps(half, s), _mm_mul_ps(half, q));
}

} // namespace

void ksSort2(float* v) { exchange(v, 0, 1); }
void ksSort2(__m128* v) { exchange(v, 0, 1); }

float ksMedian3(float a, float b, float c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

float ksMedian5(float a, float b, float c, float d, float e)
{
    // Dropping the largest and smallest of a, b, d, e leaves two candidates, and their median with
    // c is the median of all five. For 5, 1, 4, 2, 3 they are 3 and 2, and with c = 4 the result
    // is 3.
    const float m = std::min(std::max(a, b), std::max(d, e));
    return std::max(std::min(m, c), std::min(std::max(m, c), std::max(std::min(a, b), std::min(d, e))));
}

float ksMedian3InPlace(float* v) { return runNetwork(v, kNet3, 1); }
__m128 ksMedian3InPlace(__m128* v) { return runNetwork(v, kNet3, 1); }
float ksMedian5InPlace(float* v) { return runNetwork(v, kNet5, 2); }
__m128 ksMedian5InPlace(__m128* v) { return runNetwork(v, kNet5, 2); }
float ksMedian7InPlace(float* v) { return runNetwork(v, kNet7, 3); }
__m128 ksMedian7InPlace(__m128* v) { return runNetwork(v, kNet7, 3); }
float ksMedian9InPlace(float* v) { return runNetwork(v, kNet9, 4); }
__m128 ksMedian9InPlace(__m128* v) { return runNetwork(v, kNet9, 4); }
float ksMedian25InPlace(float* v) { return runNetwork(v, kNet25, 12); }
__m128 ksMedian25InPlace(__m128* v) { return runNetwork(v, kNet25, 12); }

float ksFastCbrt(float x)
{
    __m128 v = _mm_set1_ps(x);
    return _mm_cvtss_f32(cbrtLanes(v));
}

__m128 ksFastCbrt4(__m128& x)
{
    return cbrtLanes(x);
}

void ksFastCbrt8(__m128& x0, __m128& x1, __m128& out0, __m128& out1)
{
    // out0 is written before x1 is read, so the two must be different vectors.
    out0 = cbrtLanes(x0);
    out1 = cbrtLanes(x1);
}

float ksRoughCbrt(float x)
{
    return _mm_cvtss_f32(roughCbrtLanes(_mm_set1_ps(x)));
}

__m128 ksRoughCbrt4(__m128 x)
{
    return roughCbrtLanes(x);
}
