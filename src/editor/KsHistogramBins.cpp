#include "editor/KsHistogramBins.h"

#include "numerics/KsMathMedian.h"
#include "pixel/KsChunkyData.h"
#include "processing/color/KsColorManager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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
    for (KsHistogram* h : {&red, &green, &blue})
        h->setRange(m_n, 0.0f, 1.0f);
    for (KsColorHistogram* h : {&sum, &luminance, &redDominant, &greenDominant, &blueDominant})
        h->setRange(m_n, 0.0f, 1.0f);
    for (int y = 0; y < pixels.height; ++y) {
        const KsPixel* row = pixels.pixelAt(y, 0);
        for (int x = 0; x < pixels.width; ++x) {
            const KsPixel& p = row[x];
            const float tr = axisPosition(p.r);
            const float tg = axisPosition(p.g);
            const float tb = axisPosition(p.b);
            red.add(tr);
            green.add(tg);
            blue.add(tb);
            sum.add(tr, p);
            if (!(p.r > 254.0f && p.g == 0.0f && p.b == 0.0f)) {
                sum.add(tg, p);
                sum.add(tb, p);
            }
            if (p.r >= std::max(p.g, p.b))
                redDominant.add(tr, p);
            if (p.g >= std::max(p.r, p.b))
                greenDominant.add(tg, p);
            if (p.b >= std::max(p.r, p.g))
                blueDominant.add(tb, p);
            luminance.add(axisPosition(p.luminance()), p);
        }
    }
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
