#include "editor/KsHistogramBins.h"

#include "numerics/KsMathMedian.h"
#include "pixel/KsChunkyData.h"
#include "processing/color/KsColorManager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include <emmintrin.h>

namespace {

constexpr float kMinWeight = 0.001f;

// The length of a bar of value v on a scale whose maximum M has length
// L. Where the inner bins are all empty (M = 0) the end bins are drawn at
// full length.
float barLength(int L, float v, float M)
{
    return M > 0.0f ? static_cast<float>(L) * v / M : static_cast<float>(L);
}

float clampLength(float l, int limit)
{
    if (!(l > 0.0f))
        return 0.0f;
    return std::min(l, static_cast<float>(limit));
}

// A one-pixel bar of length l up from row y0; returns the row it ends at.
int drawBar(QPainter& p, int x, int y0, float l)
{
    const int top = y0 - static_cast<int>(std::ceil(l));
    if (top == y0)
        return y0;
    p.drawLine(x, y0, x, top);
    return top;
}

QColor displayColour(const KsColorHistogram& h, int i)
{
    return KsColorManager::instance()->toDisplayColor(h.meanColour(i));
}

} // namespace

// Per-bin counts and colour sums of the eight histograms while binning.
struct KsHistogramBins::Accumulator
{
    explicit Accumulator(int n)
        : bins(n)
        , counts(static_cast<size_t>(3 * n), 0)
        , weights(static_cast<size_t>(5 * n), 0)
        , colours(static_cast<size_t>(15 * n), 0.0)
    {
    }

    // index: the bins of R, G, B and the luminance.
    void add(const KsPixel& p, const int32_t index[4])
    {
        for (int c = 0; c < 3; ++c)
            ++counts[static_cast<size_t>(c * bins + index[c])];
        addColour(Sum, index[0], p);
        if (!(p.r > 254.0f && p.g == 0.0f && p.b == 0.0f)) {
            addColour(Sum, index[1], p);
            addColour(Sum, index[2], p);
        }
        if (p.r >= std::max(p.g, p.b))
            addColour(RedDominant, index[0], p);
        if (p.g >= std::max(p.r, p.b))
            addColour(GreenDominant, index[1], p);
        if (p.b >= std::max(p.r, p.g))
            addColour(BlueDominant, index[2], p);
        addColour(Lum, index[3], p);
    }

    void addColour(int h, int bin, const KsPixel& p)
    {
        const size_t i = static_cast<size_t>(h * bins + bin);
        ++weights[i];
        double* c = &colours[3 * i];
        c[0] += p.r;
        c[1] += p.g;
        c[2] += p.b;
    }

    void store(KsHistogramBins& out) const
    {
        KsHistogram* counted[3] = {&out.red, &out.green, &out.blue};
        KsColorHistogram* coloured[5] = {&out.sum, &out.luminance, &out.redDominant, &out.greenDominant,
                                         &out.blueDominant};
        const float n = static_cast<float>(bins);
        for (KsHistogram* h : counted)
            h->setRange(bins, 0.0f, 1.0f);
        for (KsColorHistogram* h : coloured)
            h->setRange(bins, 0.0f, 1.0f);
        for (int b = 0; b < bins; ++b) {
            // The centre of a bin lies safely inside it.
            const float key = (static_cast<float>(b) + 0.5f) / n;
            for (int c = 0; c < 3; ++c) {
                if (const int count = counts[static_cast<size_t>(c * bins + b)])
                    counted[c]->add(key, count);
            }
            for (int h = 0; h < 5; ++h) {
                const size_t i = static_cast<size_t>(h * bins + b);
                if (const int w = weights[i]) {
                    const double* c = &colours[3 * i];
                    const KsPixel mean(static_cast<float>(c[0] / w), static_cast<float>(c[1] / w),
                                       static_cast<float>(c[2] / w), 256.0f);
                    coloured[h]->add(key, mean, static_cast<float>(w));
                }
            }
        }
    }

    enum { Sum = 0, Lum = 1, RedDominant = 2, GreenDominant = 3, BlueDominant = 4 };
    int bins;
    std::vector<int> counts;
    std::vector<int> weights;
    std::vector<double> colours;
};

const char* KsHistogramBins::modeText(int mode)
{
    static const char* const texts[ModeCount] = {"RGB sum", "Luminance", "Color stack", "Color strips",
                                                 "RGB overlay", "Reds", "Greens", "Blues",
                                                 "Red channel", "Green channel", "Blue channel"};
    return mode >= 0 && mode < ModeCount ? texts[mode] : "";
}

void KsHistogramBins::dataRange(const KsChunkyData& pixels, float& lo, float& hi)
{
    float mn = 1e30f;
    float mx = 0.0f;
    bool any = false;
    for (int y = 0; y < pixels.height; ++y) {
        const KsPixel* row = pixels.pixelAt(y, 0);
        for (int x = 0; x < pixels.width; ++x) {
            for (const float v : {row[x].r, row[x].g, row[x].b}) {
                if (!std::isfinite(v))
                    continue;
                any = true;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
        }
    }
    if (!any) {
        lo = 0.0f;
        hi = 1.0f;
        return;
    }
    lo = mn >= 0.0f ? mn / 1.02f : mn * 1.02f;
    hi = mx * 1.02f;
    if (!(hi - lo > 0.0f)) {
        const float centre = lo;
        lo = centre - 0.5f;
        hi = centre + 0.5f;
    }
}

float KsHistogramBins::axisPosition(float v) const
{
    const float x = (v - m_lo) * m_scale;
    if (!(x > 0.0f)) // NaN too
        return 0.0f;
    if (x >= 1.0f)
        return 1.0f;
    return ksFastCbrt(x);
}

void KsHistogramBins::bin(const KsChunkyData& pixels, int n, float lo, float hi)
{
    m_n = std::max(n, 1);
    m_lo = lo;
    m_hi = hi;
    // The caller's range is used as given; one that is empty or not finite
    // becomes one unit around lo, so that no value divides by zero.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0.0f)) {
        const float centre = std::isfinite(lo) ? lo : 0.0f;
        m_lo = centre - 0.5f;
        m_hi = centre + 0.5f;
    }
    m_scale = 1.0f / (m_hi - m_lo);

    // Counted per bin first, then handed to the histograms once per bin:
    // one cube root call for the four axis values of a pixel and no call
    // per sample. Weights are whole (each pixel weighs 1).
    Accumulator acc(m_n);
    const __m128 lo4 = _mm_set1_ps(m_lo);
    const __m128 scale4 = _mm_set1_ps(m_scale);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 bins = _mm_set1_ps(static_cast<float>(m_n));
    const __m128i last = _mm_set1_epi32(m_n - 1);
    // Two pixels at a time: the two cube roots overlap.
    auto axis = [&](const KsPixel& p) {
        // R, G, B and the luminance, each to the axis: NaN and values
        // below the range at 0 (max returns its second operand for NaN),
        // values above it at 1.
        const __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(p.r, p.g, p.b, p.luminance()), lo4), scale4);
        return _mm_min_ps(_mm_max_ps(v, zero), one);
    };
    auto binsOf = [&](__m128 t, int32_t* index) {
        __m128i k = _mm_cvttps_epi32(_mm_mul_ps(t, bins));
        k = _mm_max_epi16(_mm_setzero_si128(), k); // n < 32768
        k = _mm_min_epi16(k, last);
        _mm_store_si128(reinterpret_cast<__m128i*>(index), k);
    };
    alignas(16) int32_t first[4];
    alignas(16) int32_t second[4];
    for (int y = 0; y < pixels.height; ++y) {
        const KsPixel* row = pixels.pixelAt(y, 0);
        int x = 0;
        for (; x + 1 < pixels.width; x += 2) {
            __m128 a = axis(row[x]);
            __m128 b = axis(row[x + 1]);
            __m128 ta, tb;
            ksFastCbrt8(a, b, ta, tb);
            binsOf(ta, first);
            binsOf(tb, second);
            acc.add(row[x], first);
            acc.add(row[x + 1], second);
        }
        if (x < pixels.width) {
            __m128 a = axis(row[x]);
            binsOf(ksFastCbrt4(a), first);
            acc.add(row[x], first);
        }
    }
    acc.store(*this);
}

void KsHistogramBins::draw(QPainter& painter, int mode, int width, int height, const QColor& background) const
{
    drawBand(painter, width, height, background);
    switch (mode) {
    case RgbSum: drawColorBars(painter, sum, height); break;
    case Luminance: drawColorBars(painter, luminance, height); break;
    case ColorStack: drawColorStack(painter, height); break;
    case ColorStrips: drawColorStrips(painter, height); break;
    case RgbOverlay: drawOverlay(painter, height); break;
    case Reds: drawColorBars(painter, redDominant, height); break;
    case Greens: drawColorBars(painter, greenDominant, height); break;
    case Blues: drawColorBars(painter, blueDominant, height); break;
    case RedChannel: drawChannel(painter, red, QColor(220, 0, 0), height); break;
    case GreenChannel: drawChannel(painter, green, QColor(0, 220, 0), height); break;
    case BlueChannel: drawChannel(painter, blue, QColor(0, 0, 220), height); break;
    default: break;
    }
}

void KsHistogramBins::drawBand(QPainter& p, int width, int height, const QColor& background) const
{
    const QColor band = background.lightness() > 128 ? background.darker(120) : background.lighter(150);
    p.fillRect(QRect(QPoint(kMargin, 0), QPoint(width - kMargin, height)), band);
}

void KsHistogramBins::drawColorBars(QPainter& p, const KsColorHistogram& h, int height) const
{
    const int L = std::max(height - 1, 1);
    const float M = h.maxInnerWeight();
    for (int i = 0; i < m_n; ++i) {
        const float w = h.weight(i);
        if (!(w >= kMinWeight))
            continue;
        p.setPen(displayColour(h, i));
        drawBar(p, i + kMargin, height, clampLength(barLength(L, w, M), L));
    }
}

void KsHistogramBins::drawColorStack(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const KsColorHistogram* parts[3] = {&redDominant, &greenDominant, &blueDominant};
    float M = 0.0f;
    for (int i = 1; i <= m_n - 2; ++i)
        M = std::max(M, redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i));
    for (int i = 0; i < m_n; ++i) {
        if (!(redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i) >= kMinWeight))
            continue;
        int y = height;
        for (const KsColorHistogram* h : parts) {
            const float w = h->weight(i);
            if (!(w > kMinWeight))
                continue;
            // The stack as a whole stays within the full length.
            const float l = clampLength(barLength(L, w, M), L - (height - y));
            p.setPen(displayColour(*h, i));
            y = drawBar(p, i + kMargin, y, l);
        }
    }
}

void KsHistogramBins::drawColorStrips(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const int S = L / 3 >= 2 ? L / 3 : 1;
    const int limit = S - 1;
    const KsColorHistogram* parts[3] = {&redDominant, &greenDominant, &blueDominant};
    const float M = std::max({redDominant.maxInnerWeight(), greenDominant.maxInnerWeight(), blueDominant.maxInnerWeight()});
    for (int i = 0; i < m_n; ++i) {
        if (!(redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i) >= kMinWeight))
            continue;
        for (int k = 0; k < 3; ++k) {
            const float w = parts[k]->weight(i);
            if (!(w > kMinWeight))
                continue;
            p.setPen(displayColour(*parts[k], i));
            drawBar(p, i + kMargin, height - k * S, clampLength(barLength(limit, w, M), limit));
        }
    }
}

void KsHistogramBins::drawOverlay(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const int inner = m_n - 2;
    const float M = static_cast<float>(
        std::max({red.maxCount(1, inner), green.maxCount(1, inner), blue.maxCount(1, inner)}));
    for (int i = 0; i < m_n; ++i) {
        const float c[3] = {static_cast<float>(red.count(i)), static_cast<float>(green.count(i)),
                            static_cast<float>(blue.count(i))};
        float sorted[3] = {c[0], c[1], c[2]};
        std::sort(sorted, sorted + 3);
        const float thresholds[3] = {0.0f, sorted[0], sorted[1]};
        const float lengths[3] = {sorted[0], sorted[1] - sorted[0], sorted[2] - sorted[1]};
        int y = height;
        for (int k = 0; k < 3; ++k) {
            if (!(lengths[k] > kMinWeight))
                continue;
            const bool lit[3] = {c[0] > thresholds[k], c[1] > thresholds[k], c[2] > thresholds[k]};
            const QColor colour = lit[0] && lit[1] && lit[2]
                ? QColor(200, 200, 200)
                : QColor(lit[0] ? 220 : 0, lit[1] ? 220 : 0, lit[2] ? 220 : 0);
            p.setPen(colour);
            y = drawBar(p, i + kMargin, y, clampLength(barLength(L, lengths[k], M), L - (height - y)));
        }
    }
}

void KsHistogramBins::drawChannel(QPainter& p, const KsHistogram& h, const QColor& pen, int height) const
{
    const int L = std::max(height - 1, 1);
    const float M = static_cast<float>(h.maxCount(1, m_n - 2));
    p.setPen(pen);
    for (int i = 0; i < m_n; ++i) {
        const int c = h.count(i);
        if (c != 0)
            drawBar(p, i + kMargin, height, clampLength(barLength(L, static_cast<float>(c), M), L));
    }
}
