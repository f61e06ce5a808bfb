#pragma once

// The vector bodies of the sharpener's fused rows, one template for four
// and eight lanes. Each lane does the operations of the sharpener's single
// steps in their order (contraction stays off), so the eight-lane form
// computes what the four-lane form computes. Every span starts at x and
// stops before the first group that would pass end; it returns the first
// column it left.

#include "pixel/KsVec.h"

namespace {

// out = w0 c + sum over j = 1..K of wj (the rows j above and below c).
template <class V, int K>
int sharpenColumnsSpan(const float* const* rows, const float* w, float* out, int x, int end)
{
    V wv[K + 1];
    for (int j = 0; j <= K; ++j)
        wv[j] = V::set1(w[j]);
    const float* centre = rows[K];
    for (; x + V::width <= end; x += V::width) {
        V acc = wv[0] * V::load(centre + x);
        for (int j = 1; j <= K; ++j)
            acc = acc + wv[j] * (V::load(rows[K - j] + x) + V::load(rows[K + j] + x));
        acc.store(out + x);
    }
    return x;
}

// The padded row s filtered along itself at x.
template <class V, int K>
inline V sharpenAlongRow(const float* s, const V* wv, int x)
{
    V acc = wv[0] * V::load(s + x);
    for (int j = 1; j <= K; ++j)
        acc = acc + wv[j] * (V::load(s + x - j) + V::load(s + x + j));
    return acc;
}

// num / blur where blur > threshold, else 0: the reciprocal estimate
// refined by one Newton step.
template <class V, int K>
int sharpenRatioSpan(const float* col, const float* w, const float* num, float threshold, float* out, int x,
                     int end)
{
    V wv[K + 1];
    for (int j = 0; j <= K; ++j)
        wv[j] = V::set1(w[j]);
    const V t = V::set1(threshold), one = V::set1(1.0f), two = V::set1(2.0f);
    for (; x + V::width <= end; x += V::width) {
        const V d = sharpenAlongRow<V, K>(col, wv, x);
        const V mask = V::lt(t, d);
        const V safe = V::select(mask, d, one);
        V r = V::rcp(safe);
        r = r * (two - safe * r);
        (mask & (V::load(num + x) * r)).store(out + x);
    }
    return x;
}

// estimate * blur.
template <class V, int K>
int sharpenProductSpan(const float* col, const float* w, const float* estimate, float* out, int x, int end)
{
    V wv[K + 1];
    for (int j = 0; j <= K; ++j)
        wv[j] = V::set1(w[j]);
    for (; x + V::width <= end; x += V::width)
        (V::load(estimate + x) * sharpenAlongRow<V, K>(col, wv, x)).store(out + x);
    return x;
}

// min(max(value, low ref), high ref).
template <class V>
int sharpenClampRatioSpan(const float* value, const float* ref, float low, float high, float* out, int x, int end)
{
    const V lo = V::set1(low), hi = V::set1(high);
    for (; x + V::width <= end; x += V::width) {
        const V r = V::load(ref + x);
        const V v = V::max(V::load(value + x), lo * r);
        V::min(v, hi * r).store(out + x);
    }
    return x;
}

// The sample of row c limited to the range of its eight neighbours (the
// extremes scaled by lo and hi), then blended as x source + rest limited.
template <class V>
int sharpenLimitBlendSpan(const float* u, const float* c, const float* d, const float* source, float lo, float hi,
                          float x, float* out, int at, int end)
{
    const V lov = V::set1(lo), hiv = V::set1(hi), xv = V::set1(x), rest = V::set1(1.0f - x);
    for (; at + V::width <= end; at += V::width) {
        V m = V::load(u + at - 1), mx = m;
        const float* rows[7] = {u + at, u + at + 1, c + at - 1, c + at + 1, d + at - 1, d + at, d + at + 1};
        for (const float* p : rows) {
            const V v = V::load(p);
            m = V::min(m, v);
            mx = V::max(mx, v);
        }
        const V limited = V::max(m * lov, V::min(mx * hiv, V::load(c + at)));
        (V::load(source + at) * xv + limited * rest).store(out + at);
    }
    return at;
}

} // namespace

// The eight-lane spans (the AVX2 unit), from column 0 (the limit from
// column 1) for kernels of 2k + 1 taps, k = 1 .. 4.
int ksSharpenColumnsAvx2(int k, const float* const* rows, const float* w, float* out, int end);
int ksSharpenRatioAvx2(int k, const float* col, const float* w, const float* num, float threshold, float* out,
                       int end);
int ksSharpenProductAvx2(int k, const float* col, const float* w, const float* estimate, float* out, int end);
int ksSharpenClampRatioAvx2(const float* value, const float* ref, float low, float high, float* out, int end);
int ksSharpenLimitBlendAvx2(const float* u, const float* c, const float* d, const float* source, float lo, float hi,
                            float x, float* out, int end);
