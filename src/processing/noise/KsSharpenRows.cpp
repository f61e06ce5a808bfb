#include "processing/noise/KsSharpenRows.h"

#include "core/KsEx.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRecursiveGaussian.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsSharpenLanes.h"

#include <algorithm>
#include <cstring>

namespace {

bool avx2() { return ksKernelPath() == KsKernelPath::Avx2; }

template <template <int> class Span, class... Args>
int byTaps(int k, Args... args)
{
    switch (k) {
    case 1: return Span<1>::run(args...);
    case 2: return Span<2>::run(args...);
    case 3: return Span<3>::run(args...);
    default: return Span<4>::run(args...);
    }
}

template <int K>
struct Columns4
{
    static int run(const float* const* rows, const float* w, float* out, int x, int end)
    {
        return sharpenColumnsSpan<KsVec4, K>(rows, w, out, x, end);
    }
};

template <int K>
struct Ratio4
{
    static int run(const float* col, const float* w, const float* num, float threshold, float* out, int x, int end)
    {
        return sharpenRatioSpan<KsVec4, K>(col, w, num, threshold, out, x, end);
    }
};

template <int K>
struct Product4
{
    static int run(const float* col, const float* w, const float* estimate, float* out, int x, int end)
    {
        return sharpenProductSpan<KsVec4, K>(col, w, estimate, out, x, end);
    }
};

// The row pass of the smoothing at x, one sample.
float alongRow(int k, const float* s, const float* w, int x)
{
    float acc = w[0] * s[x];
    for (int j = 1; j <= k; ++j)
        acc = acc + w[j] * (s[x - j] + s[x + j]);
    return acc;
}

void padRow(int k, float* row, int w)
{
    if (k == 1)
        ksPadRowMirror(row, k, w);
    else
        ksPadRowReplicate(row, k, w);
}

void checkSizes(const KsPlanarData& a, const KsPlanarData& b, const KsPlanarData& c, const char* what)
{
    if (a.width != b.width || a.height != b.height || a.width != c.width || a.height != c.height)
        throw KsEx(QString("%1: The planes differ in size").arg(what));
}

} // namespace

void ksRatioRow(const float* num, const float* den, float threshold, float* out, int count)
{
    const __m128 t = _mm_set1_ps(threshold);
    const __m128 two = _mm_set1_ps(2.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 d = _mm_loadu_ps(den + i);
        const __m128 mask = _mm_cmpgt_ps(d, t);
        const __m128 safe = _mm_or_ps(_mm_and_ps(mask, d), _mm_andnot_ps(mask, _mm_set1_ps(1.0f)));
        __m128 r = _mm_rcp_ps(safe);
        r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(safe, r)));
        _mm_storeu_ps(out + i, _mm_and_ps(mask, _mm_mul_ps(_mm_loadu_ps(num + i), r)));
    }
    for (; i < count; ++i)
        out[i] = den[i] > threshold ? num[i] / den[i] : 0.0f;
}

void ksSharpenColumns(int k, const float* const* rows, const float* weights, float* out, int w)
{
    int x = avx2() ? ksSharpenColumnsAvx2(k, rows, weights, out, w) : 0;
    x = byTaps<Columns4>(k, rows, weights, out, x, w);
    for (; x < w; ++x) {
        float acc = weights[0] * rows[k][x];
        for (int j = 1; j <= k; ++j)
            acc = acc + weights[j] * (rows[k - j][x] + rows[k + j][x]);
        out[x] = acc;
    }
}

// The ratio's vector form covers the whole groups of four from the row's
// start; the last w % 4 samples divide.
void ksSharpenRowRatio(int k, float* col, const float* weights, const float* num, float threshold, float* out,
                       int w)
{
    padRow(k, col, w);
    const int end = w - w % 4;
    int x = avx2() ? ksSharpenRatioAvx2(k, col, weights, num, threshold, out, end) : 0;
    x = byTaps<Ratio4>(k, col, weights, num, threshold, out, x, end);
    for (; x < w; ++x) {
        const float d = alongRow(k, col, weights, x);
        out[x] = d > threshold ? num[x] / d : 0.0f;
    }
}

void ksSharpenRowProduct(int k, float* col, const float* weights, const float* estimate, float* out, int w)
{
    padRow(k, col, w);
    int x = avx2() ? ksSharpenProductAvx2(k, col, weights, estimate, out, w) : 0;
    x = byTaps<Product4>(k, col, weights, estimate, out, x, w);
    for (; x < w; ++x)
        out[x] = estimate[x] * alongRow(k, col, weights, x);
}

void ksSharpenLimitBlendRow(const float* above, const float* here, const float* below, const float* source, float lo,
                            float hi, float x, float* out, int w)
{
    if (w <= 0)
        return;
    const float rest = 1.0f - x;
    int at = avx2() ? ksSharpenLimitBlendAvx2(above, here, below, source, lo, hi, x, out, w - 1) : 1;
    at = sharpenLimitBlendSpan<KsVec4>(above, here, below, source, lo, hi, x, out, at, w - 1);
    for (; at <= w - 2; ++at) {
        float m = above[at - 1], mx = above[at - 1];
        const float n[7] = {above[at], above[at + 1], here[at - 1], here[at + 1], below[at - 1], below[at], below[at + 1]};
        for (float v : n) {
            m = ksMinf(m, v);
            mx = ksMaxf(mx, v);
        }
        out[at] = source[at] * x + ksMaxf(m * lo, ksMinf(mx * hi, here[at])) * rest;
    }
    // The edge columns keep their samples.
    out[0] = source[0] * x + here[0] * rest;
    if (w > 1)
        out[w - 1] = source[w - 1] * x + here[w - 1] * rest;
}

void ksRatioPlane(const KsPlanarRef& num, const KsPlanarRef& den, float threshold, KsPlanarRef& out)
{
    checkSizes(*num, *den, *out, "ksRatioPlane");
    for (int y = 0; y < num->height; ++y)
        ksRatioRow(num->row(0, y), den->row(0, y), threshold, out->row(0, y), num->width);
}

void ksClampRatioRow(const float* value, const float* ref, float low, float high, float* out, int count)
{
    // Whole groups of four from the row's start, then one by one.
    const int end = count - count % 4;
    int i = avx2() ? ksSharpenClampRatioAvx2(value, ref, low, high, out, end) : 0;
    i = sharpenClampRatioSpan<KsVec4>(value, ref, low, high, out, i, end);
    for (; i < count; ++i)
        out[i] = std::min(std::max(value[i], low * ref[i]), high * ref[i]);
}

void ksClampRatioPlane(const KsPlanarRef& value, const KsPlanarRef& ref, float low, float high, KsPlanarRef& out)
{
    checkSizes(*value, *ref, *out, "ksClampRatioPlane");
    for (int y = 0; y < value->height; ++y)
        ksClampRatioRow(value->row(0, y), ref->row(0, y), low, high, out->row(0, y), value->width);
}

void ksClampToNeighboursPlane(const KsPlanarRef& in, KsPlanarRef& out)
{
    checkSizes(*in, *out, *out, "ksClampToNeighboursPlane");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    // Three source rows kept aside, so that out may be in.
    KsScratchRows rows(3, w);
    const size_t bytes = size_t(w) * sizeof(float);
    std::memcpy(rows.row(0), in->row(0, 0), bytes);
    if (h > 1)
        std::memcpy(rows.row(1), in->row(0, 1), bytes);
    if (out.get() != in.get())
        std::memcpy(out->row(0, 0), rows.row(0), bytes);
    for (int y = 1; y < h - 1; ++y) {
        const float* above = rows.row((y - 1) % 3);
        const float* here = rows.row(y % 3);
        float* below = rows.row((y + 1) % 3);
        std::memcpy(below, in->row(0, y + 1), bytes);
        float* d = out->row(0, y);
        d[0] = here[0];
        for (int x = 1; x < w - 1; ++x) {
            float lo = std::min({above[x - 1], above[x], above[x + 1], here[x - 1], here[x + 1], below[x - 1],
                                 below[x], below[x + 1]});
            float hi = std::max({above[x - 1], above[x], above[x + 1], here[x - 1], here[x + 1], below[x - 1],
                                 below[x], below[x + 1]});
            d[x] = std::min(hi, std::max(lo, here[x]));
        }
        if (w > 1)
            d[w - 1] = here[w - 1];
    }
    if (h > 1 && out.get() != in.get())
        std::memcpy(out->row(0, h - 1), rows.row((h - 1) % 3), bytes);
}

void ksBlurAuto(const KsPlanarRef& in, KsPlanarRef& out, float sigma)
{
    if (sigma <= 2.0f)
        ksSmoothPlanes(in, out, sigma);
    else
        ksGaussianBlurPlane(in, out, sigma);
}
