/*
 * Turns rows of RGB into grey and splits that grey between two toning colours. The costly part, a
 * response per chromaticity, sits in a table: the setters for filter and map merely mark it stale,
 * and the next convertRow rebuilds it before touching a pixel. A rebuild first refits the key
 * widths in the engine's own map copy, then multiplies base filter and hue factor at each node.
 * toneRow reads no table, so toning values can change between rows at no cost. Nothing here locks.
 */
#include "processing/stages/KsBWEngine.h"

#include "core/KsProcessorInfo.h"
#include "pixel/KsRowKernels.h"
#include "processing/profiles/KsColorMapConfig.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinWidth = 0.5f;

// fmod keeps the sign of its argument, hence the second step: -30 becomes 330. hueDifference adds
// one turn at most, so it needs hues already in this range.
float wrapHue(float h)
{
    h = std::fmod(h, 360.0f);
    return h < 0.0f ? h + 360.0f : h;
}

bool usableKey(const KsColorMapRecord& r) { return r.isEnabled() && std::isfinite(r.keyColor().H); }

// The colour divided by the mean of its first three channels; neutral when
// that mean is not a positive finite number.
void normalised(const KsPixel& color, float out[3])
{
    const float mean = (color.r + color.g + color.b) / 3.0f;
    if (!(mean > 0.0f) || !std::isfinite(mean) || !std::isfinite(color.r) || !std::isfinite(color.g)
        || !std::isfinite(color.b)) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    // (100, 50, 30) has the mean 60 and gives 1.667, 0.833, 0.5, whose mean is 1. toneOne depends
    // on that to keep the grey value.
    out[0] = color.r / mean;
    out[1] = color.g / mean;
    out[2] = color.b / mean;
}

} // namespace

KsBWEngine::KsBWEngine()
    : m_table(kTableSize)
    , m_grid(size_t(kTableSize) * kTableSize)
    , m_highlight(KsPixelLCH(50.0f, 0.0f, 68.0f).toPixel())
    , m_shadow(KsPixelLCH(50.0f, 5.0f, 68.0f).toPixel())
{
    // Node (i, j) stands for a red share of i/63 and a green share of j/63, blue taking the rest.
    // Past r + g = 1 blue is held at 0, so those nodes still have usable values. The LCH forms do
    // not depend on any setting and are computed once for all rebuilds.
    for (int i = 0; i < kTableSize; ++i)
        for (int j = 0; j < kTableSize; ++j) {
            const float r = float(i) / float(kTableSize - 1), g = float(j) / float(kTableSize - 1);
            const KsPixel p(64.0f * r, 64.0f * g, 64.0f * std::max(0.0f, 1.0f - r - g), 256.0f);
            m_grid[size_t(kTableSize * i + j)] = p.toLCH();
        }
    ksInitBWColorMap(m_colorMap);
}

KsBWEngine::~KsBWEngine() = default;

void KsBWEngine::setFilterMode(int mode)
{
    if (mode != m_mode)
        m_tableValid = false;
    m_mode = mode;
}

void KsBWEngine::setFilterWeights(float w0, float w1, float w2)
{
    if (w0 != m_weights[0] || w1 != m_weights[1] || w2 != m_weights[2])
        m_tableValid = false;
    m_weights[0] = w0;
    m_weights[1] = w1;
    m_weights[2] = w2;
}

void KsBWEngine::setColorMap(const KsColorMap& map)
{
    if (map.id() == m_colorMap.id())
        return;
    m_colorMap.assign(map);
    m_tableValid = false;
}

float KsBWEngine::filterResponse(float r, float g, float b) const
{
    if (m_mode == 0)
        return m_weights[0] * r + m_weights[1] * g + m_weights[2] * b;
    const float lo = std::min(r, std::min(g, b));
    const float hi = std::max(r, std::max(g, b));
    // For shares 0.5, 0.3, 0.2 this gives 1 - 0.2 - 0.5 = 0.3, the middle value without a sort.
    const float mid = r + g + b - lo - hi;
    return m_weights[0] * lo + m_weights[1] * mid + m_weights[2] * hi;
}

float KsBWEngine::hueDifference(float from, float to)
{
    // One-way distance: from 350 up to 10 is -340 + 360 = 20, while from 10 up to 350 is 340.
    const float d = to - from;
    return d < 0.0f ? d + 360.0f : d;
}

float KsBWEngine::keyWeight(float distance, float widthRecip)
{
    // Flat near the key and steep past the width: u = 0.5 weighs 0.97, u = 1 weighs 0.25 and u = 2
    // about 0.0002.
    const float u = distance * widthRecip;
    const float u3 = u * u * u;
    return 1.0f / ksSquare(1.0f + u3 * u3);
}

float KsBWEngine::colorMapFactor(float, float C, float H) const
{
    // Finds the nearest usable key on each side, round the circle. A usable key has a distance
    // both ways, so below and above are set together and one test covers both; a lone key serves
    // as both.
    int below = -1, above = -1;
    float dBelow = 1e30f, dAbove = 1e30f;
    for (int k = 0; k < m_colorMap.count(); ++k) {
        const KsColorMapRecord& r = m_colorMap.at(k);
        if (!usableKey(r))
            continue;
        const float hue = wrapHue(r.keyColor().H);
        const float db = hueDifference(hue, H), da = hueDifference(H, hue);
        if (db < dBelow) {
            dBelow = db;
            below = k;
        }
        if (da < dAbove) {
            dAbove = da;
            above = k;
        }
    }
    if (below < 0)
        return 1.0f;
    const KsColorMapRecord& kb = m_colorMap.at(below);
    const KsColorMapRecord& ka = m_colorMap.at(above);
    const float wb = keyWeight(dBelow, kb.upperWidthRecip());
    const float wa = keyWeight(dAbove, ka.lowerWidthRecip());
    // A key's lightness of -50, 0 or 50 means a factor of 0, 1 or 2. Between keys of lightness 0
    // and 50 with equal weights the result is 1.5.
    const float f = ((ka.lightness() / 50.0f + 1.0f) * wa + (kb.lightness() / 50.0f + 1.0f) * wb) / (wa + wb + 1e-8f);
    // Hue means little near grey, so the map's influence fades with chroma: k is 1 at C = 0, 0.5
    // at C = 5 and about 0.01 at C = 50.
    const float k = 25.0f / (25.0f + C * C);
    return (1.0f - k) * f + k;
}

void KsBWEngine::adjustKeyWidths()
{
    for (int k = 0; k < m_colorMap.count(); ++k) {
        if (!usableKey(m_colorMap.at(k)))
            continue;
        // The half degree keeps a key from finding itself at distance 0: its own distance becomes
        // 359.5, so a key further up wins, and a lone key pairs with itself. Keys 28 and 50 give a
        // gap of 21.5 and a width of 16.1.
        const float from = wrapHue(m_colorMap.at(k).keyColor().H) + 0.5f;
        int next = k;
        float gap = 1e30f;
        for (int n = 0; n < m_colorMap.count(); ++n) {
            if (!usableKey(m_colorMap.at(n)))
                continue;
            const float d = hueDifference(from, wrapHue(m_colorMap.at(n).keyColor().H));
            if (d < gap) {
                gap = d;
                next = n;
            }
        }
        const float width = std::max(kMinWidth, 0.75f * gap);
        m_colorMap.record(k).setUpperWidth(width, false);
        m_colorMap.record(next).setLowerWidth(width, false);
    }
}

void KsBWEngine::rebuildTable()
{
    ++m_rebuildCount;
    // Must come first: colorMapFactor reads the widths set here.
    adjustKeyWidths();
    for (int i = 0; i < kTableSize; ++i)
        for (int j = 0; j < kTableSize; ++j) {
            const float r = float(i) / float(kTableSize - 1), g = float(j) / float(kTableSize - 1);
            const KsPixelLCH& c = m_grid[size_t(kTableSize * i + j)];
            m_table.setNode(i, j, filterResponse(r, g, std::max(0.0f, 1.0f - r - g)) * colorMapFactor(c.L, c.C, c.H));
        }
    m_tableValid = true;
}

void KsBWEngine::convertRow(const float* red, const float* green, const float* blue, int n, float* grey,
                            float* scratchR, float* scratchG, float* scratchSum)
{
    if (!m_tableValid)
        rebuildTable();
    int i = 0;
    // Operands ordered so that a NaN gives the floor, as std::max does.
    if (ksCpuFeatures().sse2) {
        const __m128 zero = _mm_setzero_ps(), floor = _mm_set1_ps(1e-6f);
        for (; i + 4 <= n; i += 4) {
            const __m128 r = _mm_loadu_ps(red + i), g = _mm_loadu_ps(green + i);
            const __m128 s = _mm_max_ps(_mm_add_ps(_mm_add_ps(r, g), _mm_loadu_ps(blue + i)), floor);
            const __m128 inv = ksFastReciprocal4(s);
            _mm_storeu_ps(scratchR + i, _mm_max_ps(_mm_mul_ps(r, inv), zero));
            _mm_storeu_ps(scratchG + i, _mm_max_ps(_mm_mul_ps(g, inv), zero));
            _mm_storeu_ps(scratchSum + i, s);
        }
    }
    for (; i < n; ++i) {
        const float s = std::max(1e-6f, red[i] + green[i] + blue[i]);
        const float inv = ksFastReciprocal(s);
        scratchR[i] = std::max(0.0f, red[i] * inv);
        scratchG[i] = std::max(0.0f, green[i] * inv);
        scratchSum[i] = s;
    }
    // The response is per unit of sum, so multiplying by the sum restores the brightness. With
    // weights 1, 0, 0 in mode 0 and a map factor of 1, (100, 50, 50) has the red share 0.5 and the
    // sum 200, giving about 100.
    for (int k = 0; k < n; ++k)
        grey[k] = m_table.lookup(scratchR[k], scratchG[k]) * scratchSum[k];
}

void KsBWEngine::toneOne(float v, const float hl[3], const float sh[3], float split, float width, float* red,
                         float* green, float* blue, int i) const
{
    v = std::max(1e-8f, v);
    float weight;
    // The highlight weight is 0.5 at the split point and symmetric in the ratio to it: with width
    // 0.5, twice the split gives x = 2 and 1 - 0.5 / 25 = 0.98, half the split gives 0.02.
    if (v > split) {
        const float x = (v / split - 1.0f) / width;
        weight = 1.0f - 0.5f / ksSquare(1.0f + x * x);
    } else {
        const float x = (split / v - 1.0f) / width;
        weight = 0.5f / ksSquare(1.0f + x * x);
    }
    const float a = (1.0f - weight) * v, b = weight * v;
    red[i] = a * sh[0] + b * hl[0];
    green[i] = a * sh[1] + b * hl[1];
    blue[i] = a * sh[2] + b * hl[2];
}

// The four-pixel groups compute exactly what toneOne does, lane by lane,
// so a row gives the same values whatever its length.
void KsBWEngine::toneRow(const float* grey, int n, float* red, float* green, float* blue) const
{
    float hl[3], sh[3];
    normalised(m_highlight, hl);
    normalised(m_shadow, sh);
    // Both values are divisors in the weight and are therefore kept above zero. A split sharpness
    // of 1 arrives here as width 0 and becomes 0.01, a nearly hard edge.
    const float split = std::isfinite(m_splitPoint) ? std::max(0.001f, m_splitPoint) : 0.001f;
    const float width = std::isfinite(m_splitWidth) ? std::max(0.01f, m_splitWidth) : 0.01f;
    int i = 0;
    if (ksCpuFeatures().sse2) {
        const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), tiny = _mm_set1_ps(1e-8f);
        const __m128 s = _mm_set1_ps(split), w = _mm_set1_ps(width);
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_max_ps(_mm_loadu_ps(grey + i), tiny);
            const __m128 up = _mm_cmpgt_ps(v, s);
            const __m128 ratio = _mm_or_ps(_mm_and_ps(up, _mm_div_ps(v, s)), _mm_andnot_ps(up, _mm_div_ps(s, v)));
            const __m128 x = _mm_div_ps(_mm_sub_ps(ratio, one), w);
            const __m128 q = _mm_add_ps(one, _mm_mul_ps(x, x));
            const __m128 tail = _mm_div_ps(half, _mm_mul_ps(q, q));
            const __m128 weight = _mm_or_ps(_mm_and_ps(up, _mm_sub_ps(one, tail)), _mm_andnot_ps(up, tail));
            const __m128 a = _mm_mul_ps(_mm_sub_ps(one, weight), v), b = _mm_mul_ps(weight, v);
            float* const out[3] = {red, green, blue};
            for (int c = 0; c < 3; ++c)
                _mm_storeu_ps(out[c] + i,
                              _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(sh[c])), _mm_mul_ps(b, _mm_set1_ps(hl[c]))));
        }
    }
    for (; i < n; ++i)
        toneOne(grey[i], hl, sh, split, width, red, green, blue, i);
}

void ksInitBWColorMap(KsColorMap& map)
{
    static const float kHues[7] = {28.0f, 50.0f, 80.0f, 125.0f, 185.0f, 265.0f, 325.0f};
    map.clear();
    for (float h : kHues)
        map.append(KsColorMapRecord(KsPixelLCH(50.0f, 50.0f, h)));
}

void ksBWColorMapConfig(const KsColorMap& map, KsColorMapConfig& config)
{
    config = KsColorMapConfig();
    for (int f : {0, 1, 2, 3, 5})
        config.flags[f] = false;
    config.flags[7] = true;
    config.flags[8] = true;
    config.count = map.count();
    for (int i = 0; i < map.count(); ++i)
        config.appendRanges(0.0f, 360.0f, -90.0f, 90.0f, -50.0f, 50.0f, -50.0f, 50.0f, -50.0f, 50.0f);
}
