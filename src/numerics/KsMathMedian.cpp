#include "numerics/KsMathMedian.h"

#include <algorithm>

namespace {

using Pair = unsigned char[2];

const Pair kNet3[] = {{0, 1}, {1, 2}, {0, 1}};
const Pair kNet5[] = {{0, 1}, {3, 4}, {0, 3}, {1, 4}, {1, 2}, {2, 3}, {1, 2}};
const Pair kNet7[] = {{0, 5}, {0, 3}, {1, 6}, {2, 4}, {0, 1}, {3, 5}, {2, 6},
                      {2, 3}, {3, 6}, {4, 5}, {1, 4}, {1, 3}, {3, 4}};
const Pair kNet9[] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                      {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                      {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
// 99 exchanges that leave the median of 25 values in element 12.
const Pair kNet25[] = {
    {0, 1},   {3, 4},   {2, 4},   {2, 3},   {6, 7},   {5, 7},   {5, 6},   {9, 10},
    {8, 10},  {8, 9},   {12, 13}, {11, 13}, {11, 12}, {15, 16}, {14, 16}, {14, 15},
    {18, 19}, {17, 19}, {17, 18}, {21, 22}, {20, 22}, {20, 21}, {23, 24}, {2, 5},
    {3, 6},   {0, 6},   {0, 3},   {4, 7},   {1, 7},   {1, 4},   {11, 14}, {8, 14},
    {8, 11},  {12, 15}, {9, 15},  {9, 12},  {13, 16}, {10, 16}, {10, 13}, {20, 23},
    {17, 23}, {17, 20}, {21, 24}, {18, 24}, {18, 21}, {19, 22}, {8, 17},  {9, 18},
    {0, 18},  {0, 9},   {10, 19}, {1, 19},  {1, 10},  {11, 20}, {2, 20},  {2, 11},
    {12, 21}, {3, 21},  {3, 12},  {13, 22}, {4, 22},  {4, 13},  {14, 23}, {5, 23},
    {5, 14},  {15, 24}, {6, 24},  {6, 15},  {7, 16},  {7, 19},  {13, 21}, {15, 23},
    {7, 13},  {7, 15},  {1, 9},   {3, 11},  {5, 17},  {11, 17}, {9, 17},  {4, 10},
    {6, 12},  {7, 14},  {4, 6},   {4, 7},   {12, 14}, {10, 14}, {6, 7},   {10, 12},
    {6, 10},  {6, 17},  {12, 17}, {7, 17},  {7, 10},  {12, 18}, {7, 12},  {10, 18},
    {12, 20}, {10, 20}, {10, 12}};
static_assert(sizeof(kNet25) / sizeof(kNet25[0]) == 99, "the 25-element network has 99 exchanges");

inline void exchange(float* v, int i, int j)
{
    const float a = v[i], b = v[j];
    v[i] = std::min(a, b);
    v[j] = std::max(a, b);
}

inline void exchange(__m128* v, int i, int j)
{
    const __m128 a = v[i], b = v[j];
    v[i] = _mm_min_ps(a, b);
    v[j] = _mm_max_ps(a, b);
}

template <class T, size_t N>
inline T runNetwork(T* v, const Pair (&net)[N], int middle)
{
    for (const Pair& p : net)
        exchange(v, p[0], p[1]);
    return v[middle];
}

inline __m128 rcp(__m128 x) { return _mm_rcp_ps(x); }
inline __m128 rsqrt(__m128 x) { return _mm_rsqrt_ps(x); }

// The cube-root iteration of ksFastCbrt, four lanes at a time.
__m128 cbrtLanes(__m128& x)
{
    const __m128 two = _mm_set1_ps(2.0f);
    x = _mm_max_ps(x, _mm_set1_ps(1e-37f));
    const __m128 r = rsqrt(x);
    __m128 y = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(rcp(r), rsqrt(r)));
    const __m128 twoX = _mm_mul_ps(two, x);
    __m128 y3 = _mm_mul_ps(_mm_mul_ps(y, y), y);
    __m128 den = _mm_add_ps(_mm_mul_ps(two, y3), x);
    y = _mm_mul_ps(_mm_mul_ps(y, _mm_add_ps(twoX, y3)), rcp(den));
    y3 = _mm_mul_ps(_mm_mul_ps(y, y), y);
    den = _mm_add_ps(_mm_mul_ps(two, y3), x);
    __m128 e = rcp(den);
    e = _mm_sub_ps(_mm_mul_ps(two, e), _mm_mul_ps(_mm_mul_ps(e, den), e));
    return _mm_mul_ps(_mm_mul_ps(y, _mm_add_ps(twoX, y3)), e);
}

__m128 roughCbrtLanes(__m128 x)
{
    const __m128 floor = _mm_set1_ps(1e-37f);
    const __m128 xp = _mm_max_ps(x, _mm_setzero_ps());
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
