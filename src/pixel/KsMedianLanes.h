#pragma once

// The vector bodies of the 3 x 3 median, one template for four and eight
// lanes: the sort of each column of three rows and the median of three
// adjacent column sorts. Every lane does the operations of the four-lane
// form in its order, so the eight-lane form gives the same bits. Each span
// starts at x and stops before the first group that would pass end; it
// returns the first column it left.

#include "pixel/KsVec.h"

namespace {

template <class V>
int medianSortColumnsSpan(const float* const* rows, float* lo, float* mid, float* hi, int x, int end)
{
    for (; x + V::width <= end; x += V::width) {
        const V a = V::load(rows[0] + x), b = V::load(rows[1] + x), d = V::load(rows[2] + x);
        const V l = V::min(a, b), h = V::max(a, b);
        V::min(l, d).store(lo + x);
        V::max(h, d).store(hi + x);
        V::max(l, V::min(h, d)).store(mid + x);
    }
    return x;
}

template <class V>
inline V medianOf3(V a, V b, V c)
{
    return V::max(V::min(a, b), V::min(V::max(a, b), c));
}

template <class V>
int medianOfSortsSpan(const float* lo, const float* mid, const float* hi, float* out, int x, int end)
{
    for (; x + V::width <= end; x += V::width) {
        const V l = V::max(V::max(V::load(lo + x - 1), V::load(lo + x)), V::load(lo + x + 1));
        const V h = V::min(V::min(V::load(hi + x - 1), V::load(hi + x)), V::load(hi + x + 1));
        const V m = medianOf3(V::load(mid + x - 1), V::load(mid + x), V::load(mid + x + 1));
        medianOf3(l, m, h).store(out + x);
    }
    return x;
}

} // namespace

// The eight-lane spans (the AVX2 unit), from column x.
int ksMedianSortColumnsAvx2(const float* const* rows, float* lo, float* mid, float* hi, int x, int end);
int ksMedianOfSortsAvx2(const float* lo, const float* mid, const float* hi, float* out, int x, int end);
