#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsParallelBands.h"
#include "pixel/KsRawInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// One row of the raw rendering in the domain y = 16 sqrt(x): R, G and B
// runs of n values.
struct RootRow
{
    std::vector<float> c[3];

    void load(const KsChunkyData& image, int y)
    {
        const int n = image.width;
        const float* src = &image.pixelAt(y, 0)->r;
        for (int k = 0; k < 3; ++k)
        {
            c[k].resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                c[k][static_cast<size_t>(i)] = 16.0f * std::sqrt(std::max(src[k * n + i], 0.0f));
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

// A channel rebuilt along its row with phase a.
void alongRow(const float* c, const float* g, int a, float t, int n, float* out)
{
    if (n == 1)
    {
        out[0] = c[0];
        return;
    }
    out[0] = a == 0 ? (c[1] + c[0]) / 2.0f : c[1] - (g[0] + g[1]) / 2.0f + g[0];
    for (int i = 1; i <= n - 2; ++i)
        out[i] = between(c[i - a], c[i - a + 1], g[i - 1], g[i], g[i + 1], t);
    out[n - 1] = a == 0 ? c[n - 2] - (g[n - 1] + g[n - 2]) / 2.0f + g[n - 1] : (c[n - 2] + c[n - 1]) / 2.0f;
}

// A channel rebuilt between the previous and the current row.
void betweenRows(const RootRow& prev, const RootRow& cur, const RootRow& next, int k, float t, int n, float* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = between(prev.c[k][i], cur.c[k][i], prev.c[1][i], cur.c[1][i], next.c[1][i], t);
}

float fromRoot(float y)
{
    const float v = y / 16.0f;
    return v * v;
}
} // namespace

void KsHighlightRecovery::recentreRedBlue(KsChunkyData& image, const KsRawInfo& info) const
{
    const int w = image.width;
    const int h = image.height;
    if (w <= 0 || h <= 0)
        return;
    const KsRawLayout layout = ksRawLayout(info);
    const bool redOnEvenRows = (layout.rowParity[0] & 1) == 0;
    const int redColumn = layout.column[0] & 1;
    const float clipR = 256.0f * std::sqrt(m_clip[0] / 256.0f);
    const float clipB = 256.0f * std::sqrt(m_clip[2] / 256.0f);

    // Bands of rows run in parallel. Each writes its rows in place, so the
    // rows just outside every band are taken before any band starts.
    const std::vector<int> limits = ksBandLimits(h, 64);
    const size_t bands = limits.size() - 1;
    std::vector<RootRow> above(bands), below(bands);
    for (size_t band = 0; band < bands; ++band)
    {
        above[band].load(image, std::max(limits[band] - 1, 0));
        below[band].load(image, std::min(limits[band + 1], h - 1));
    }
    ksParallelBands(limits, [&](int band, int begin, int end) {
        RootRow rows[3];
        rows[0] = std::move(above[size_t(band)]);
        rows[1].load(image, begin);
        std::vector<float> red(static_cast<size_t>(w));
        std::vector<float> blue(static_cast<size_t>(w));
        for (int y = begin; y < end; ++y)
        {
            // rows[0] previous, rows[1] current, rows[2] next (all still in
            // the raw rendering: the current row is written only below).
            if (y + 1 < end)
                rows[2].load(image, y + 1);
            else
                rows[2] = below[size_t(band)];
            if (redOnEvenRows)
            {
                alongRow(rows[1].c[0].data(), rows[1].c[1].data(), redColumn, clipR, w, red.data());
                betweenRows(rows[0], rows[1], rows[2], 2, clipB, w, blue.data());
            }
            else
            {
                alongRow(rows[1].c[2].data(), rows[1].c[1].data(), 1 - redColumn, clipB, w, blue.data());
                betweenRows(rows[0], rows[1], rows[2], 0, clipR, w, red.data());
            }
            KsPixel* out = image.pixelAt(y, 0);
            for (int i = 0; i < w; ++i)
                out[i] = KsPixel(fromRoot(red[i]), fromRoot(rows[1].c[1][i]), fromRoot(blue[i]), 256.0f);
            std::swap(rows[0], rows[1]);
            std::swap(rows[1], rows[2]);
        }
    });
}
