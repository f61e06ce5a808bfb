#include "processing/raw/KsEdgeAwareUpsampler.h"

#include "core/KsEx.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Floats before the first sample of a working row; two of them are the
// margin the +-2 neighbours read.
constexpr int kLead = 4;

int roundUp4(int n)
{
    return (n + 3) & ~3;
}

// Sets the margins of a working row of n samples: two copies of the first
// sample before it, copies of the last up to `end`.
void padRow(float* row, int n, int end)
{
    row[-2] = row[-1] = row[0];
    std::fill(row + n, row + end, row[n - 1]);
}

// Weights above this denominator are taken as this one: it keeps the cube
// finite, so that the refined reciprocal never meets an infinity.
constexpr float kLargestBase = 1e12f;

struct WeightRule
{
    __m128 invScale;
    __m128 floor2;
    __m128 one;
    __m128 two;
    __m128 largest;
};

// 1 / (max((diff / scale)^2, floor^2) + 1)^3, the reciprocal refined by
// one Newton step.
inline __m128 rangeWeight(const WeightRule& r, __m128 diff)
{
    const __m128 d = _mm_mul_ps(diff, r.invScale);
    __m128 t = _mm_add_ps(_mm_max_ps(_mm_mul_ps(d, d), r.floor2), r.one);
    t = _mm_min_ps(t, r.largest);
    const __m128 t3 = _mm_mul_ps(_mm_mul_ps(t, t), t);
    const __m128 e = _mm_rcp_ps(t3);
    return _mm_mul_ps(e, _mm_sub_ps(r.two, _mm_mul_ps(t3, e)));
}

// The weighted mean (sum of wt v) / (1e-8 + sum of wt) over the nine guide
// samples and nine candidates of four output pixels from x on, for guide
// rows g[0..2] (above, at, below) and candidate rows c[0..2]. It is formed
// as m - (sum of wt (m - v) + 1e-8 m) / (1e-8 + sum of wt) around the guide
// pixel m, the same value, so that planes equal to the guide come back
// exactly.
inline __m128 blendFour(const WeightRule& r, __m128 guideWeight, const float* const* g,
                        const float* const* c, int x)
{
    const __m128 m = _mm_loadu_ps(g[1] + x);
    __m128 gSum = _mm_setzero_ps();
    __m128 gWeight = _mm_setzero_ps();
    for (int i = 0; i < 3; ++i) {
        for (int dx = -1; dx <= 1; ++dx) {
            const __m128 diff = _mm_sub_ps(m, _mm_loadu_ps(g[i] + x + dx));
            const __m128 wt = rangeWeight(r, diff);
            gSum = _mm_add_ps(gSum, _mm_mul_ps(wt, diff));
            gWeight = _mm_add_ps(gWeight, wt);
        }
    }
    const __m128 epsilon = _mm_set1_ps(1e-8f);
    __m128 sum = _mm_add_ps(_mm_mul_ps(gSum, guideWeight), _mm_mul_ps(epsilon, m));
    __m128 weight = _mm_add_ps(_mm_mul_ps(gWeight, guideWeight), epsilon);
    for (int i = 0; i < 3; ++i) {
        for (int dx = -2; dx <= 2; dx += 2) {
            const __m128 diff = _mm_sub_ps(m, _mm_loadu_ps(c[i] + x + dx));
            const __m128 wt = rangeWeight(r, diff);
            sum = _mm_add_ps(sum, _mm_mul_ps(wt, diff));
            weight = _mm_add_ps(weight, wt);
        }
    }
    return _mm_sub_ps(m, _mm_div_ps(sum, weight));
}

// The sliding window of working rows: three guide rows, four doubled
// half-size rows U(k) and three row means M(k) = (U(k - 1) + U(k)) / 2,
// each row computed once as the output rows advance.
class Window
{
public:
    Window(const KsPlanarData& guide, const KsPlanarData& half)
        : m_guide(guide), m_half(half), m_width(guide.width),
          m_end(roundUp4(guide.width) + 4), m_stride(kLead + m_end + 4),
          m_block(size_t(m_stride) * 10 + 4)
    {
    }

    const float* guideRow(int y) { return slot(0, mod(y, 3)); }
    const float* upRow(int k) { return slot(3, mod(k, 4)); }
    const float* meanRow(int k) { return slot(7, mod(k, 3)); }

    // Copies guide row y (clamped) into its slot.
    void loadGuide(int y)
    {
        float* row = slot(0, mod(y, 3));
        std::copy_n(m_guide.rowClamped(0, y), m_width, row);
        padRow(row, m_width, m_end);
    }

    void ensureUp(int k)
    {
        while (m_upLast < k) {
            ++m_upLast;
            float* row = slot(3, mod(m_upLast, 4));
            ksUpsampleRow2x(m_half, m_upLast, row, m_width);
            padRow(row, m_width, m_end);
        }
    }

    void ensureMean(int k)
    {
        while (m_meanLast < k) {
            ++m_meanLast;
            ensureUp(m_meanLast);
            const float* a = upRow(m_meanLast - 1);
            const float* b = upRow(m_meanLast);
            float* row = slot(7, mod(m_meanLast, 3));
            for (int x = -2; x < m_end; ++x)
                row[x] = (a[x] + b[x]) * 0.5f;
        }
    }

private:
    static int mod(int k, int n) { return ((k % n) + n) % n; }
    float* slot(int first, int i) { return m_block.data() + size_t(first + i) * m_stride + kLead; }

    const KsPlanarData& m_guide;
    const KsPlanarData& m_half;
    int m_width;
    int m_end;
    int m_stride;
    std::vector<float> m_block;
    int m_upLast = -3;
    int m_meanLast = -2;
};

void checkBuffers(const KsRefPtr<KsPlanarData>& guide, const KsRefPtr<KsPlanarData>& half,
                  const KsRefPtr<KsPlanarData>& out)
{
    if (!guide || !half || !out)
        throw KsEx("KsEdgeAwareUpsampler::upsample: missing buffer");
    if (guide->planes < 1 || half->planes < 1 || out->planes < 1)
        throw KsEx("KsEdgeAwareUpsampler::upsample: buffer without planes");
    const int w = guide->width, h = guide->height;
    if (w < 2 || h < 2)
        throw KsEx(QString("KsEdgeAwareUpsampler::upsample: guide of %1 x %2 is smaller than 2 x 2")
                       .arg(w).arg(h));
    if (half->width != w / 2 || half->height != h / 2)
        throw KsEx(QString("KsEdgeAwareUpsampler::upsample: half-size plane of %1 x %2 under a guide of %3 x %4")
                       .arg(half->width).arg(half->height).arg(w).arg(h));
    if (out->width != w || out->height != h)
        throw KsEx(QString("KsEdgeAwareUpsampler::upsample: output of %1 x %2 under a guide of %3 x %4")
                       .arg(out->width).arg(out->height).arg(w).arg(h));
}

} // namespace

void KsEdgeAwareUpsampler::setRangeScale(float scale)
{
    if (!std::isfinite(scale) || !(scale > 0.0f))
        throw KsEx(QString("KsEdgeAwareUpsampler::setRangeScale: %1 is not a finite positive scale").arg(scale));
    m_rangeScale = scale;
}

void KsEdgeAwareUpsampler::setGuideWeight(float weight)
{
    if (!std::isfinite(weight) || weight < 0.0f)
        throw KsEx(QString("KsEdgeAwareUpsampler::setGuideWeight: %1 is not a finite weight of 0 or more").arg(weight));
    m_guideWeight = weight;
}

void KsEdgeAwareUpsampler::upsample(const KsRefPtr<KsPlanarData>& guide, const KsRefPtr<KsPlanarData>& half,
                                    KsRefPtr<KsPlanarData>& out) const
{
    checkBuffers(guide, half, out);
    const int w = guide->width, h = guide->height;
    const WeightRule rule{_mm_set1_ps(1.0f / m_rangeScale), _mm_set1_ps(m_rangeFloor * m_rangeFloor),
                          _mm_set1_ps(1.0f), _mm_set1_ps(2.0f), _mm_set1_ps(kLargestBase)};
    const __m128 guideWeight = _mm_set1_ps(m_guideWeight);
    Window win(*guide, *half);
    win.loadGuide(-1);
    win.loadGuide(0);
    const int whole = w & ~3;
    for (int y = 0; y < h; ++y) {
        // Read before row y is written: the output may be the guide.
        win.loadGuide(y + 1);
        const int k = y >> 1;
        const float* g[3] = {win.guideRow(y - 1), win.guideRow(y), win.guideRow(y + 1)};
        const float* c[3];
        if ((y & 1) == 0) {
            win.ensureMean(k + 1);
            c[0] = win.meanRow(k - 1);
            c[1] = win.meanRow(k);
            c[2] = win.meanRow(k + 1);
        } else {
            win.ensureUp(k + 1);
            c[0] = win.upRow(k - 1);
            c[1] = win.upRow(k);
            c[2] = win.upRow(k + 1);
        }
        float* dst = out->row(0, y);
        for (int x = 0; x < whole; x += 4)
            _mm_storeu_ps(dst + x, blendFour(rule, guideWeight, g, c, x));
        if (whole < w) {
            alignas(16) float tail[4];
            _mm_store_ps(tail, blendFour(rule, guideWeight, g, c, whole));
            std::copy(tail, tail + (w - whole), dst + whole);
        }
    }
}

void ksUpsampleRow2x(const KsPlanarData& plane, int32_t y, float* out, int32_t n)
{
    const int32_t wc = plane.width;
    if (wc < 1 || plane.height < 1 || plane.planes < 1)
        throw KsEx("ksUpsampleRow2x: empty plane");
    if (n < 2 * wc - 1)
        throw KsEx(QString("ksUpsampleRow2x: output of %1 samples for a row of %2").arg(n).arg(wc));
    const float* s = plane.rowClamped(0, y);
    for (int32_t j = 0; j + 1 < wc; ++j) {
        out[2 * j] = s[j];
        out[2 * j + 1] = (s[j] + s[j + 1]) * 0.5f;
    }
    std::fill(out + 2 * (wc - 1), out + n, s[wc - 1]);
    out[-2] = out[-1] = out[0];
    out[n] = out[n + 1] = out[n - 1];
}
