#pragma once

// The exchange tables of the median networks, for callers that run a
// network inline on values held in registers (the median filters). An
// exchange (i, j) leaves the smaller of v[i], v[j] in v[i] and the larger
// in v[j]; after the whole table the median sits in the middle element.
// KsMathMedian.h offers the same networks as functions.

#include <algorithm>
#include <cstddef>
#include <xmmintrin.h>

namespace KsMedianNetworks {

using Pair = unsigned char[2];

inline constexpr Pair kNet3[] = {{0, 1}, {1, 2}, {0, 1}};
inline constexpr Pair kNet5[] = {{0, 1}, {3, 4}, {0, 3}, {1, 4}, {1, 2}, {2, 3}, {1, 2}};
inline constexpr Pair kNet7[] = {{0, 5}, {0, 3}, {1, 6}, {2, 4}, {0, 1}, {3, 5}, {2, 6},
                      {2, 3}, {3, 6}, {4, 5}, {1, 4}, {1, 3}, {3, 4}};
inline constexpr Pair kNet9[] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                      {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                      {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
// 99 exchanges that leave the median of 25 values in element 12.
inline constexpr Pair kNet25[] = {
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

// Runs a whole table and returns element `middle`. Unrolled, so that with
// a local array the indices are constants and the values stay in
// registers.
template <class T, std::size_t N>
inline __attribute__((always_inline)) T run(T* v, const Pair (&net)[N], int middle)
{
#pragma GCC unroll 128
    for (std::size_t k = 0; k < N; ++k)
        exchange(v, net[k][0], net[k][1]);
    return v[middle];
}

} // namespace KsMedianNetworks
