#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsParallelBands.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsRowKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <xmmintrin.h>

namespace
{
// One row of the raw rendering in the domain y = 16 sqrt(x): R, G and B
// runs of n values.
struct RootRow
{
    std::vector<float> c[3];

    void load(const KsChunkyData& image, int y, bool vector)
    {
        const int n = image.width;
        const float* src = &image.pixelAt(y, 0)->r;
        for (int k = 0; k < 3; ++k)
        {
            c[k].resize(static_cast<size_t>(n));
            float* to = c[k].data();
            const float* from = src + k * n;
            int i = 0;
            if (vector)
                for (; i + 4 <= n; i += 4)
                {
                    // max(0, v) keeps v where v is NaN or -0, as std::max(v, 0) does.
                    const __m128 v = _mm_max_ps(_mm_setzero_ps(), _mm_loadu_ps(from + i));
                    _mm_storeu_ps(to + i, _mm_mul_ps(_mm_set1_ps(16.0f), _mm_sqrt_ps(v)));
                }
            for (; i < n; ++i)
                to[i] = 16.0f * std::sqrt(std::max(from[i], 0.0f));
        }
    }
};

// The rebuilt value between d and e, guided by three green values; t + 1
// whenever the samples or the green-scaled estimate reach the clip t.
float between(float d, float e, float g0, float g1, float g2, float t)
{
    if (d >= t || e >= t)
        return t + 1.0f;
    const float m = (d + e) / std::max(g0 + g1 + g2, 0.000001f);
    if (g0 * m >= t || g1 * m >= t || g2 * m >= t)
        return t + 1.0f;
    return (g1 * m - (g2 * m + g0 * m) / 2.0f) * 0.705f + (d + e) / 2.0f;
}

// between for four lanes: the same operations, the clip tests joined
// into one choice at the end.
__m128 between4(__m128 d, __m128 e, __m128 g0, __m128 g1, __m128 g2, __m128 t)
{
    const __m128 de = _mm_add_ps(d, e);
    // max(c, s) keeps s where s is NaN, as std::max(s, c) does.
    const __m128 m = _mm_div_ps(de, _mm_max_ps(_mm_set1_ps(0.000001f), _mm_add_ps(_mm_add_ps(g0, g1), g2)));
    const __m128 m0 = _mm_mul_ps(g0, m), m1 = _mm_mul_ps(g1, m), m2 = _mm_mul_ps(g2, m);
    const __m128 clipped = _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(d, t), _mm_cmpge_ps(e, t)),
                                     _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(m0, t), _mm_cmpge_ps(m1, t)), _mm_cmpge_ps(m2, t)));
    const __m128 half = _mm_set1_ps(2.0f);
    const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(m1, _mm_div_ps(_mm_add_ps(m2, m0), half)), _mm_set1_ps(0.705f)),
                                    _mm_div_ps(de, half));
    const __m128 above = _mm_add_ps(t, _mm_set1_ps(1.0f));
    return _mm_or_ps(_mm_and_ps(clipped, above), _mm_andnot_ps(clipped, value));
}

// A channel rebuilt along its row with phase a.
void alongRow(const float* c, const float* g, int a, float t, int n, float* out, bool vector)
{
    if (n == 1)
    {
        out[0] = c[0];
        return;
    }
    out[0] = a == 0 ? (c[1] + c[0]) / 2.0f : c[1] - (g[0] + g[1]) / 2.0f + g[0];
    int i = 1;
    if (vector)
        for (const __m128 tv = _mm_set1_ps(t); i + 4 <= n - 1; i += 4)
            _mm_storeu_ps(out + i, between4(_mm_loadu_ps(c + i - a), _mm_loadu_ps(c + i - a + 1), _mm_loadu_ps(g + i - 1),
                                            _mm_loadu_ps(g + i), _mm_loadu_ps(g + i + 1), tv));
    for (; i <= n - 2; ++i)
        out[i] = between(c[i - a], c[i - a + 1], g[i - 1], g[i], g[i + 1], t);
    out[n - 1] = a == 0 ? c[n - 2] - (g[n - 1] + g[n - 2]) / 2.0f + g[n - 1] : (c[n - 2] + c[n - 1]) / 2.0f;
}

// A channel rebuilt between the previous and the current row.
void betweenRows(const RootRow& prev, const RootRow& cur, const RootRow& next, int k, float t, int n, float* out,
                 bool vector)
{
    const float *d = prev.c[k].data(), *e = cur.c[k].data();
    const float *g0 = prev.c[1].data(), *g1 = cur.c[1].data(), *g2 = next.c[1].data();
    int i = 0;
    if (vector)
        for (const __m128 tv = _mm_set1_ps(t); i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, between4(_mm_loadu_ps(d + i), _mm_loadu_ps(e + i), _mm_loadu_ps(g0 + i),
                                            _mm_loadu_ps(g1 + i), _mm_loadu_ps(g2 + i), tv));
    for (; i < n; ++i)
        out[i] = between(d[i], e[i], g0[i], g1[i], g2[i], t);
}

// The row's pixels out of the rebuilt red and blue and the green runs.
void storePixels(const float* red, const float* green, const float* blue, int n, KsPixel* out, bool vector)
{
    int i = 0;
    if (vector)
        for (; i + 4 <= n; i += 4)
        {
            __m128 r = ksSqrtDecode4(_mm_loadu_ps(red + i)), g = ksSqrtDecode4(_mm_loadu_ps(green + i));
            __m128 b = ksSqrtDecode4(_mm_loadu_ps(blue + i)), a = _mm_set1_ps(256.0f);
            _MM_TRANSPOSE4_PS(r, g, b, a);
            float* to = &out[i].r;
            _mm_storeu_ps(to, r);
            _mm_storeu_ps(to + 4, g);
            _mm_storeu_ps(to + 8, b);
            _mm_storeu_ps(to + 12, a);
        }
    for (; i < n; ++i)
        out[i] = KsPixel(ksSqrtDecode(red[i]), ksSqrtDecode(green[i]), ksSqrtDecode(blue[i]), 256.0f);
}

// The recentring with the four-wide steps or without them.
void recentre(KsChunkyData& image, const KsRawInfo& info, const float clip[3], bool vector)
{
    const int w = image.width;
    const int h = image.height;
    if (w <= 0 || h <= 0)
        return;
    const KsRawLayout layout = ksRawLayout(info);
    const bool redOnEvenRows = (layout.rowParity[0] & 1) == 0;
    const int redColumn = layout.column[0] & 1;
    const float clipR = 256.0f * std::sqrt(clip[0] / 256.0f);
    const float clipB = 256.0f * std::sqrt(clip[2] / 256.0f);

    // Bands of rows run in parallel. Each writes its rows in place, so the
    // rows just outside every band are taken before any band starts.
    const std::vector<int> limits = ksBandLimits(h, 64);
    const size_t bands = limits.size() - 1;
    std::vector<RootRow> above(bands), below(bands);
    for (size_t band = 0; band < bands; ++band)
    {
        above[band].load(image, std::max(limits[band] - 1, 0), vector);
        below[band].load(image, std::min(limits[band + 1], h - 1), vector);
    }
    ksParallelBands(limits, [&](int band, int begin, int end) {
        RootRow rows[3];
        rows[0] = std::move(above[size_t(band)]);
        rows[1].load(image, begin, vector);
        std::vector<float> red(static_cast<size_t>(w));
        std::vector<float> blue(static_cast<size_t>(w));
        for (int y = begin; y < end; ++y)
        {
            // rows[0] previous, rows[1] current, rows[2] next (all still in
            // the raw rendering: the current row is written only below).
            if (y + 1 < end)
                rows[2].load(image, y + 1, vector);
            else
                rows[2] = below[size_t(band)];
            if (redOnEvenRows)
            {
                alongRow(rows[1].c[0].data(), rows[1].c[1].data(), redColumn, clipR, w, red.data(), vector);
                betweenRows(rows[0], rows[1], rows[2], 2, clipB, w, blue.data(), vector);
            }
            else
            {
                alongRow(rows[1].c[2].data(), rows[1].c[1].data(), 1 - redColumn, clipB, w, blue.data(), vector);
                betweenRows(rows[0], rows[1], rows[2], 0, clipR, w, red.data(), vector);
            }
            storePixels(red.data(), rows[1].c[1].data(), blue.data(), w, image.pixelAt(y, 0), vector);
            std::swap(rows[0], rows[1]);
            std::swap(rows[1], rows[2]);
        }
    });
}
} // namespace

void KsHighlightRecovery::recentreRedBlue(KsChunkyData& image, const KsRawInfo& info) const
{
    recentre(image, info, m_clip, true);
}

void KsHighlightRecovery::recentreRedBlueScalar(KsChunkyData& image, const KsRawInfo& info) const
{
    recentre(image, info, m_clip, false);
}
