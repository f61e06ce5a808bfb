#pragma once

// The sharpener over the fixed smoothing kernels (2K + 1 taps), all five
// deconvolution steps at once row by row, as one template for four and
// eight lanes. Each lane does the operations of the sharpener's single
// steps in their order (contraction stays off), and every row op runs the
// wide lanes, then four, then one sample at a time on the columns that
// the single steps give the same form, so the eight-lane form computes
// what the four-lane form computes. The scalar helpers are this header's
// own: the AVX2 unit includes it too, and must not lend its copies of
// shared inline functions to other units.

#include "pixel/KsPlanarData.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "pixel/KsVec.h"

namespace {

inline float sharpenMin(float a, float b) { return a < b ? a : b; }
inline float sharpenMax(float a, float b) { return a > b ? a : b; }

template <class V, int K>
struct SharpenWeights
{
    V w[K + 1];
    explicit SharpenWeights(const float* weights)
    {
        for (int j = 0; j <= K; ++j)
            w[j] = V::set1(weights[j]);
    }
};

// out = w0 c + sum over j = 1..K of wj (the rows j above and below c).
template <class V, int K>
int sharpenColumnsSpan(const float* const* rows, const float* weights, float* out, int x, int end)
{
    const SharpenWeights<V, K> wv(weights);
    const float* centre = rows[K];
    for (; x + V::width <= end; x += V::width) {
        V acc = wv.w[0] * V::load(centre + x);
        for (int j = 1; j <= K; ++j)
            acc = acc + wv.w[j] * (V::load(rows[K - j] + x) + V::load(rows[K + j] + x));
        acc.store(out + x);
    }
    return x;
}

// The padded row s filtered along itself at x.
template <class V, int K>
inline V sharpenAlongRow(const float* s, const SharpenWeights<V, K>& wv, int x)
{
    V acc = wv.w[0] * V::load(s + x);
    for (int j = 1; j <= K; ++j)
        acc = acc + wv.w[j] * (V::load(s + x - j) + V::load(s + x + j));
    return acc;
}

template <int K>
inline float sharpenAlongRow(const float* s, const float* w, int x)
{
    float acc = w[0] * s[x];
    for (int j = 1; j <= K; ++j)
        acc = acc + w[j] * (s[x - j] + s[x + j]);
    return acc;
}

// num / blur where blur > threshold, else 0: the reciprocal estimate
// refined by one Newton step.
template <class V, int K>
int sharpenRatioSpan(const float* col, const float* weights, const float* num, float threshold, float* out, int x,
                     int end)
{
    const SharpenWeights<V, K> wv(weights);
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
int sharpenProductSpan(const float* col, const float* weights, const float* estimate, float* out, int x, int end)
{
    const SharpenWeights<V, K> wv(weights);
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

// The sample of row c limited to the range of its eight neighbours, then
// blended as x source + (1 - x) limited.
template <class V>
int sharpenLimitBlendSpan(const float* u, const float* c, const float* d, const float* source, float x, float* out,
                          int at, int end)
{
    const V one = V::set1(1.0f), xv = V::set1(x), rest = V::set1(1.0f - x);
    for (; at + V::width <= end; at += V::width) {
        V m = V::load(u + at - 1), mx = m;
        const float* rows[7] = {u + at, u + at + 1, c + at - 1, c + at + 1, d + at - 1, d + at, d + at + 1};
        for (const float* p : rows) {
            const V v = V::load(p);
            m = V::min(m, v);
            mx = V::max(mx, v);
        }
        const V limited = V::max(m * one, V::min(mx * one, V::load(c + at)));
        (V::load(source + at) * xv + limited * rest).store(out + at);
    }
    return at;
}

template <class V>
constexpr bool kSharpenWide = V::width > 4;

// The whole rows: the wide lanes, then four, then one by one.
template <class V, int K>
void sharpenColumns(const float* const* rows, const float* w, float* out, int n)
{
    int x = sharpenColumnsSpan<V, K>(rows, w, out, 0, n);
    if (kSharpenWide<V>)
        x = sharpenColumnsSpan<KsVec4, K>(rows, w, out, x, n);
    for (; x < n; ++x) {
        float acc = w[0] * rows[K][x];
        for (int j = 1; j <= K; ++j)
            acc = acc + w[j] * (rows[K - j][x] + rows[K + j][x]);
        out[x] = acc;
    }
}

template <int K>
void sharpenPad(float* row, int n)
{
    if (K == 1)
        ksPadRowMirror(row, K, n);
    else
        ksPadRowReplicate(row, K, n);
}

// The ratio's vector form covers the whole groups of four from the row's
// start; the last n % 4 samples divide.
template <class V, int K>
void sharpenRatio(float* col, const float* w, const float* num, float threshold, float* out, int n)
{
    sharpenPad<K>(col, n);
    const int end = n - n % 4;
    int x = sharpenRatioSpan<V, K>(col, w, num, threshold, out, 0, end);
    if (kSharpenWide<V>)
        x = sharpenRatioSpan<KsVec4, K>(col, w, num, threshold, out, x, end);
    for (; x < n; ++x) {
        const float d = sharpenAlongRow<K>(col, w, x);
        out[x] = d > threshold ? num[x] / d : 0.0f;
    }
}

template <class V, int K>
void sharpenProduct(float* col, const float* w, const float* estimate, float* out, int n)
{
    sharpenPad<K>(col, n);
    int x = sharpenProductSpan<V, K>(col, w, estimate, out, 0, n);
    if (kSharpenWide<V>)
        x = sharpenProductSpan<KsVec4, K>(col, w, estimate, out, x, n);
    for (; x < n; ++x)
        out[x] = estimate[x] * sharpenAlongRow<K>(col, w, x);
}

// Whole groups of four from the row's start, then one by one.
template <class V>
void sharpenClampRatio(const float* value, const float* ref, float low, float high, float* out, int n)
{
    const int end = n - n % 4;
    int x = sharpenClampRatioSpan<V>(value, ref, low, high, out, 0, end);
    if (kSharpenWide<V>)
        x = sharpenClampRatioSpan<KsVec4>(value, ref, low, high, out, x, end);
    for (; x < n; ++x) {
        // std::min(std::max(value, low ref), high ref) to the bit.
        const float lower = low * ref[x], upper = high * ref[x];
        const float v = value[x] < lower ? lower : value[x];
        out[x] = upper < v ? upper : v;
    }
}

// Columns 1 .. n - 2 limited by their neighbours; the edge columns keep
// their samples. out may be source.
template <class V>
void sharpenLimitBlend(const float* u, const float* c, const float* d, const float* source, float x, float* out, int n)
{
    const float rest = 1.0f - x;
    int at = sharpenLimitBlendSpan<V>(u, c, d, source, x, out, 1, n - 1);
    if (kSharpenWide<V>)
        at = sharpenLimitBlendSpan<KsVec4>(u, c, d, source, x, out, at, n - 1);
    for (; at <= n - 2; ++at) {
        float m = u[at - 1], mx = u[at - 1];
        const float around[7] = {u[at], u[at + 1], c[at - 1], c[at + 1], d[at - 1], d[at], d[at + 1]};
        for (float v : around) {
            m = sharpenMin(m, v);
            mx = sharpenMax(mx, v);
        }
        out[at] = source[at] * x + sharpenMax(m * 1.0f, sharpenMin(mx * 1.0f, c[at])) * rest;
    }
    out[0] = source[0] * x + c[0] * rest;
    if (n > 1)
        out[n - 1] = source[n - 1] * x + c[n - 1] * rest;
}

constexpr int kSharpenSteps = 5;

// Each deconvolution step computes its rows on demand from the rows of the
// step before, each row once, and keeps only the rows the next one still
// reads in rings of scratch rows, so no plane-sized buffer is made or
// copied. Every source row is read for the last time before the output
// row of the same index is written, so the output may be the source.
// Needs a source of at least 2K + 1 rows and columns.
template <class V, int K>
class FusedSharpener
{
public:
    FusedSharpener(const KsPlanarData& source, const float* weights)
        : m_source(source), m_weights(weights), m_w(source.width), m_h(source.height),
          m_rows(kSharpenSteps * (2 * kSpan + 1) + 3, m_w, K)
    {
        for (int s = 0; s < kSharpenSteps; ++s) {
            const int base = s * (2 * kSpan + 1);
            m_steps[s] = Step{base, base + kSpan, base + 2 * kSpan, 0, 0};
        }
    }

    void run(float x, KsPlanarData& out)
    {
        for (int y = 0; y < m_h; ++y) {
            for (const int last = y + 1 < m_h ? y + 1 : m_h - 1; m_nextLimit <= last; ++m_nextLimit)
                limitRow(m_nextLimit);
            sharpenLimitBlend<V>(limited(y - 1), limited(y), limited(y + 1), m_source.row(0, y), x, out.row(0, y),
                                 m_w);
        }
    }

private:
    static constexpr int kSpan = 2 * K + 1;
    static constexpr int kLimitBase = kSharpenSteps * (2 * kSpan + 1);

    // Rows of scratch of one step: a ring of its ratio rows, a ring of its
    // estimate rows (2K + 1 each) and the column pass's row.
    struct Step
    {
        int ratios;
        int estimates;
        int column;
        int nextRatio;
        int nextEstimate;
    };

    int clampRow(int y) const { return y < 0 ? 0 : y >= m_h ? m_h - 1 : y; }

    // Row y (clamped) of the estimate that step s starts from.
    const float* estimate(int s, int y)
    {
        y = clampRow(y);
        if (s == 0)
            return m_source.row(0, y);
        Step& st = m_steps[s - 1];
        for (; st.nextEstimate <= y; ++st.nextEstimate)
            estimateRow(s - 1, st.nextEstimate);
        return m_rows.row(st.estimates + y % kSpan);
    }

    // The ratio of the source to the step's smoothed estimate.
    void ratioRow(int s, int y)
    {
        const Step& st = m_steps[s];
        estimate(s, y + K);
        const float* around[kSpan];
        for (int j = 0; j < kSpan; ++j)
            around[j] = estimate(s, y - K + j);
        float* column = m_rows.row(st.column);
        sharpenColumns<V, K>(around, m_weights, column, m_w);
        sharpenRatio<V, K>(column, m_weights, m_source.row(0, y), 0.1f, m_rows.row(st.ratios + y % kSpan), m_w);
    }

    // The step's new estimate: its estimate times the smoothed ratio.
    void estimateRow(int s, int y)
    {
        Step& st = m_steps[s];
        for (const int last = y + K < m_h ? y + K : m_h - 1; st.nextRatio <= last; ++st.nextRatio)
            ratioRow(s, st.nextRatio);
        const float* around[kSpan];
        for (int j = 0; j < kSpan; ++j)
            around[j] = m_rows.row(st.ratios + clampRow(y - K + j) % kSpan);
        float* column = m_rows.row(st.column);
        sharpenColumns<V, K>(around, m_weights, column, m_w);
        sharpenProduct<V, K>(column, m_weights, estimate(s, y), m_rows.row(st.estimates + y % kSpan), m_w);
    }

    // The last estimate kept within 0.9 to 1.1 times the source.
    void limitRow(int y)
    {
        float* to = m_rows.row(kLimitBase + y % 3);
        sharpenClampRatio<V>(estimate(kSharpenSteps, y), m_source.row(0, y), 0.9f, 1.1f, to, m_w);
    }

    const float* limited(int y) const { return m_rows.row(kLimitBase + clampRow(y) % 3); }

    const KsPlanarData& m_source;
    const float* m_weights;
    const int m_w;
    const int m_h;
    KsScratchRows m_rows;
    Step m_steps[kSharpenSteps];
    int m_nextLimit = 0;
};

template <class V>
void sharpenFused(const KsPlanarData& in, int k, const float* weights, float x, KsPlanarData& out)
{
    switch (k) {
    case 1: FusedSharpener<V, 1>(in, weights).run(x, out); break;
    case 2: FusedSharpener<V, 2>(in, weights).run(x, out); break;
    case 3: FusedSharpener<V, 3>(in, weights).run(x, out); break;
    default: FusedSharpener<V, 4>(in, weights).run(x, out); break;
    }
}

} // namespace

// The AVX2 unit's form of the fused sharpener for kernels of 2k + 1 taps,
// k = 1 .. 4; out = x source + (1 - x) sharpened.
void ksSharpenFusedAvx2(const KsPlanarData& in, int k, const float* weights, float x, KsPlanarData& out);
