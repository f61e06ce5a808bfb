/*
 * Colours are corrected in two independent halves, each with its own cached results and valid
 * flag. The setters compare the new input with the stored one and clear the flag when they differ;
 * the work is done later, by the first call that needs the result. For white balance that is
 * updateWhiteBalance, which derives the multipliers and picks the light-source part that the
 * conversions then use. For enhancement it is rebuildTable: key widths first, then style values,
 * then targets, then one table node after another, each step reading what the one before left in
 * members. enhance then looks pixels up in the finished table.
 */
#include "processing/profiles/KsColorEngine.h"

#include "core/KsMessageLog.h"
#include "pixel/KsRowKernels.h"
#include "processing/profiles/KsCameraProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Built-in (lightness factor, saturation offset) pairs per style, group
// (intensity 0, 50, 100) and key colour; the hue offsets are all 0.
const float kStyleValues[3][3][KsColorEngine::kKeyCount][2] = {
    {// Plain
     {{1, -50}, {1, -50}, {1, -50}, {1, -50}, {1, -50}, {1, -50}, {1, -50}},
     {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
     {{1, 35}, {1, 35}, {1, 35}, {1, 35}, {1, 35}, {1, 35}, {1, 35}}},
    {// Portrait
     {{1.06f, -20}, {1.06f, -12}, {1.04f, -25}, {0.98f, -25}, {1, -35}, {1, -25}, {1, -35}},
     {{1.06f, 6}, {1.06f, 6}, {1.04f, 6}, {0.94f, 5}, {1, 10}, {1, 2}, {1, 10}},
     {{0.98f, 14}, {1.06f, 10}, {1.04f, 24}, {0.9f, 17}, {0.88f, 38}, {0.88f, 2}, {1, 38}}},
    {// Scenic
     {{0.94f, -20}, {0.98f, -20}, {1.04f, -25}, {0.98f, -25}, {0.96f, -35}, {0.94f, -25}, {0.94f, -35}},
     {{0.94f, 10}, {0.94f, 12}, {1.04f, 15}, {0.94f, 5}, {0.92f, 10}, {0.94f, 0}, {0.94f, 15}},
     {{0.82f, 40}, {0.94f, 38}, {1.04f, 35}, {0.9f, 17}, {0.88f, 38}, {0.74f, 4}, {0.9f, 35}}}};

// Widths below this would make the reciprocals, and the table, infinite.
constexpr float kMinWidth = 0.5f;

// fmod keeps the sign of its argument, hence the second step: 725 gives 5, while -30 stays -30 and
// becomes 330.
float wrapHue(float h)
{
    h = std::fmod(h, 360.0f);
    return h < 0.0f ? h + 360.0f : h;
}

// One addition is enough because both hues were wrapped before: 10 - 350 = -340 becomes 20.
float difference(float d) { return d < 0.0f ? d + 360.0f : d; }

bool sameComponent(float a, float b) { return a == b; } // false for NaN

} // namespace

KsColorEngine::KsColorEngine()
    : m_table(kTableSize)
    , m_sourceGrid(size_t(kTableSize) * kTableSize)
{
    // The engine starts with a usable map, so enhance works before any setColorMap.
    m_colorMap.setEnhancementDefaults();
    m_table.clear();
    for (int i = 0; i < kTableSize; ++i) {
        for (int j = 0; j < kTableSize; ++j) {
            float rg[2];
            m_table.nodeCoord(i, j, rg);
            // Node (0.5, 0.25) stands for the colour (32, 16, 16). Where the two coordinates add
            // up to more than 1, blue stops at 0 and the sum exceeds 64, which is why fillCell
            // divides by the actual sum.
            const KsPixel p(64.0f * rg[0], 64.0f * rg[1], 64.0f * std::max(0.0f, 1.0f - rg[0] - rg[1]), 256.0f);
            m_sourceGrid[size_t(i) * kTableSize + size_t(j)] = p.toLCH();
        }
    }
    // The built-in values are pairs, so this zero is what gives the third value, the hue offset.
    // Group 3 stays zero until updateStyleValues fills it.
    std::memset(m_styles, 0, sizeof(m_styles));
    for (int s = 0; s < 3; ++s)
        for (int g = 0; g < 3; ++g)
            for (int k = 0; k < kKeyCount; ++k) {
                m_styles[s][g][k][0] = kStyleValues[s][g][k][0];
                m_styles[s][g][k][1] = kStyleValues[s][g][k][1];
            }
    std::memset(m_targets, 0, sizeof(m_targets));
}

// --- White balance ----------------------------------------------------------------

void KsColorEngine::setCameraProfile(const KsCameraProfile* profile)
{
    // A different address is caught here, a changed revision in whiteBalanceCurrent.
    if (profile != m_cameraProfile)
        m_whiteBalanceValid = false;
    m_cameraProfile = profile;
}

void KsColorEngine::setWhiteBalance(const KsPixel& white)
{
    if (!sameComponent(white.r, m_whiteBalance.r) || !sameComponent(white.g, m_whiteBalance.g)
        || !sameComponent(white.b, m_whiteBalance.b) || !sameComponent(white.a, m_whiteBalance.a))
        m_whiteBalanceValid = false;
    m_whiteBalance = white;
}

bool KsColorEngine::whiteBalanceCurrent() const
{
    // The revision is read through the stored pointer on each check, so the profile must stay
    // alive for as long as it is set here.
    return m_whiteBalanceValid && (!m_cameraProfile || m_cameraProfile->revision() == m_profileRevision);
}

void KsColorEngine::updateWhiteBalance()
{
    if (whiteBalanceCurrent())
        return;
    // Without a profile these resets are the result: neutral multipliers and a null light-source
    // part, which turns the methods below into copies.
    m_multipliers[0] = m_multipliers[1] = m_multipliers[2] = 1.0f;
    m_illumProfile = nullptr;
    if (m_cameraProfile) {
        // The white is camera RGB, so it has to be made linear before ratios between its channels
        // mean anything. Scaling to a fixed mean takes its brightness out of the multipliers.
        const KsPixel linear = m_cameraProfile->sensorProfile().linearisePixel(m_whiteBalance).scaledToMean(128.0f);
        ksMultipliersForNeutral(linear, m_multipliers);
        // A white from a damaged sidecar must not turn every tile NaN.
        for (float& m : m_multipliers)
            if (!std::isfinite(m))
                m = 1.0f;
        m_illumProfile = &m_cameraProfile->illumProfile();
        m_profileRevision = m_cameraProfile->revision();
    }
    m_whiteBalanceValid = true;
}

void KsColorEngine::multipliers(float out[3])
{
    updateWhiteBalance();
    std::copy(m_multipliers, m_multipliers + 3, out);
}

void KsColorEngine::applyWhiteBalance(const KsPixel* source, KsPixel* destination, int count)
{
    updateWhiteBalance();
    // The null pointer, not the multipliers, selects the copy. memmove allows overlapping buffers,
    // and a negative count is raised to 0 because as a size_t it would be huge.
    if (m_illumProfile)
        KsIllumProfile::applyMultipliersToPixels(source, m_multipliers, destination, count);
    else if (source != destination)
        std::memmove(destination, source, sizeof(KsPixel) * size_t(std::max(0, count)));
}

void KsColorEngine::convert(const KsPixel* source, KsPixel* destination, int count) const
{
    // Being const, this uses the pointer the last update left; before the first update it is null
    // and the pixels are copied.
    if (m_illumProfile)
        m_illumProfile->applyToPixels(source, destination, count);
    else if (source != destination)
        std::memmove(destination, source, sizeof(KsPixel) * size_t(std::max(0, count)));
}

namespace {

void copyRows(const float* const in[3], float* const out[3], int count)
{
    // Each row is checked by itself, so some may be in place and others not. The rows go in order,
    // so out[0] must not be in[1] or in[2], which would be overwritten before being read.
    for (int c = 0; c < 3; ++c)
        if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * size_t(std::max(0, count)));
}

} // namespace

void KsColorEngine::applyWhiteBalancePlanar(const float* const in[3], float* const out[3], int count)
{
    updateWhiteBalance();
    if (m_illumProfile)
        KsIllumProfile::applyMultipliersToPlanes(in, m_multipliers, out, count);
    else
        copyRows(in, out, count);
}

void KsColorEngine::convertPlanar(const float* const in[3], float* const out[3], float* const intermediate[3],
                                  float* const scratch[3], int count) const
{
    // The intermediate and scratch rows are left untouched when the rows are merely copied.
    if (m_illumProfile && m_illumProfile->isInUse())
        m_illumProfile->applyToPlanes(in, out, intermediate, scratch, count);
    else
        copyRows(in, out, count);
}

// --- Colour enhancement -------------------------------------------------------------

void KsColorEngine::setStyle(int style)
{
    // Raw values are compared, so going from 1 to 7 rebuilds the table although both select the
    // same style.
    if (style == m_style)
        return;
    m_style = style;
    m_tableValid = false;
}

void KsColorEngine::setIntensity(int intensity)
{
    if (intensity == m_intensity)
        return;
    m_intensity = intensity;
    m_tableValid = false;
}

void KsColorEngine::setColorMap(const KsColorMap& map)
{
    if (map.id() == m_colorMap.id())
        return;
    m_tableValid = false;
    // assign takes over the map's id too, so passing the same unchanged map again returns early
    // above.
    m_colorMap.assign(map);
}

void KsColorEngine::enhance(const float* const in[3], float* const out[3], float* const scratch[3], int count)
{
    if (!m_tableValid)
        rebuildTable();
    m_table.applyToPlanes(in, out, scratch, count);
}

void KsColorEngine::updateStyleValues(int intensity)
{
    const int s = (m_style >= 0 && m_style <= 2) ? m_style : 1;
    const float level = float(std::max(0, std::min(100, intensity)));
    const int from = level < 50.0f ? 0 : 1;
    // Intensity 75 lies halfway between groups 1 and 2: for the first portrait key the factor is
    // 1.02, between 1.06 and 0.98, and the saturation offset 10, between 6 and 14. At 50 t is 0
    // and group 1 is taken unchanged.
    const float t = level < 50.0f ? level / 50.0f : (level - 50.0f) / 50.0f;
    for (int k = 0; k < kKeyCount; ++k)
        for (int v = 0; v < 3; ++v) {
            const float a = m_styles[s][from][k][v];
            const float b = m_styles[s][from + 1][k][v];
            m_styles[s][3][k][v] = a + t * (b - a);
        }
}

void KsColorEngine::collectKeys(const KsColorMap& map)
{
    m_keys.clear();
    for (int i = 0; i < map.count(); ++i) {
        const KsColorMapRecord& r = map.at(i);
        if (!r.isEnabled() || !std::isfinite(r.keyColor().H))
            continue;
        // Disabled records are left out, so a key's position here can differ from its place in the
        // map; the stored index is what leads back to the record and to m_targets.
        m_keys.push_back(Key{i, wrapHue(r.keyColor().H), r.lowerWidthRecip(), r.upperWidthRecip(), r.affinity()});
    }
}

const KsColorEngine::Key& KsColorEngine::lowerKey(float x, float& distance) const
{
    // Needs at least one key, which callers ensure. The search runs round the circle: with keys at
    // 28 and 325, hue 10 is 342 above the first and 45 above the second, so 325 is returned.
    size_t best = 0;
    distance = 1e30f;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const float d = difference(x - m_keys[i].hue);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return m_keys[best];
}

const KsColorEngine::Key& KsColorEngine::upperKey(float x, float& distance) const
{
    // The mirror of lowerKey: for hue 340 and keys at 28 and 325 the distances are 48 and 345, so
    // 28 is returned. With a single key both searches return it.
    size_t best = 0;
    distance = 1e30f;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const float d = difference(m_keys[i].hue - x);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return m_keys[best];
}

// Each enabled key colour reaches halfway to the next enabled one above
// it, on both sides of the gap; widths are floored so that two keys at
// practically one hue cannot make the reciprocals infinite.
void KsColorEngine::adjustKeyWidths(KsColorMap& map)
{
    collectKeys(map);
    for (const Key& key : m_keys) {
        float d = 0.0f;
        // Searching from half a degree above keeps a key from finding itself at distance 0. Keys
        // at 28 and 56 give d = 27.5 and a width of 13.75; a lone key gets 179.75 on both sides.
        const Key& next = upperKey(key.hue + 0.5f, d);
        const float width = std::max(kMinWidth, 0.5f * d);
        map.record(key.record).setUpperWidth(width, false);
        map.record(next.record).setLowerWidth(width, false);
    }
    // The keys hold copies of the reciprocals, so they are collected again now that the widths
    // have changed.
    collectKeys(map);
}

void KsColorEngine::computeTargets(const KsColorMap& map)
{
    const int s = (m_style >= 0 && m_style <= 2) ? m_style : 1;
    // Reads seven records, so the map must have that many; rebuildTable sees to it.
    for (int k = 0; k < kKeyCount; ++k) {
        const KsColorMapRecord& r = map.at(k);
        const float* abc = m_styles[s][3][k];
        const float sat = r.saturation();
        const float b = abc[1];
        m_targets[k][0] = (r.lightness() / 50.0f + 1.0f) * abc[0];
        // Two straight pieces that meet at the style's offset b: -50 stays -50, 0 gives b and 50
        // stays 50. With b = 10, a saturation of 25 gives 30 and -25 gives -20.
        m_targets[k][1] = sat < 0.0f ? (sat + 50.0f) * (b + 50.0f) / 50.0f - 50.0f : (50.0f - b) * sat / 50.0f + b;
        m_targets[k][2] = r.hueShift() + abc[2];
    }
}

float KsColorEngine::hueShiftAt(float x) const
{
    float dLo, dHi;
    const Key& lo = lowerKey(x, dLo);
    const Key& hi = upperKey(x, dHi);
    const float uLo = dLo * lo.upperRecip;
    const float uHi = dHi * hi.lowerRecip;
    // The hue is pulled towards both neighbours, by their affinity in percent. The weight is 1 at
    // a key and 1/4 at its width, so midway between keys of equal affinity and width the pulls
    // cancel. The small term in the divisor keeps it above 0 when both weights vanish.
    const float wLo = ksReciprocalEstimate(ksSquare(1.0f + ksSquare(ksSquare(uLo))));
    const float wHi = ksReciprocalEstimate(ksSquare(1.0f + ksSquare(ksSquare(uHi))));
    return (-dLo * 0.01f * lo.affinity * wLo + dHi * 0.01f * hi.affinity * wHi) / (wLo + wHi + 1e-8f);
}

void KsColorEngine::adjustmentAt(float chroma, float hue, float out[3]) const
{
    float dLo, dHi;
    const Key& lo = lowerKey(hue, dLo);
    const Key& hi = upperKey(hue, dHi);
    const float wLo = 1.0f / ksSquare(1.0f + ksSquare(dLo * lo.upperRecip));
    const float wHi = 1.0f / ksSquare(1.0f + ksSquare(dHi * hi.lowerRecip));
    const float norm = wLo + wHi + 1e-8f;
    for (int v = 0; v < 3; ++v)
        out[v] = (wLo * m_targets[lo.record][v] + wHi * m_targets[hi.record][v]) / norm;
    // Near-grey colours keep their lightness: at chroma 0 the factor becomes 1, at chroma 10 a
    // quarter of the way is still taken, turning 1.06 into 1.045.
    const float wC = 1.0f / ksSquare(1.0f + ksSquare(0.1f * chroma));
    out[0] = (1.0f - wC) * out[0] + wC;
}

KsPixelLCH KsColorEngine::applyAdjustment(const KsPixelLCH& color, const float adjustment[3])
{
    float h = color.H + adjustment[2];
    if (h < 0.0f)
        h += 360.0f;
    // Tested after the addition above, since a tiny negative hue plus 360 can round to exactly
    // 360.
    if (h >= 360.0f)
        h -= 360.0f;
    const float y = adjustment[1];
    // -50 gives 0 (grey), 0 gives 1 and 50 gives 3, so raising is twice as steep as lowering.
    const float k = (y < 0.0f ? y : 2.0f * y) / 50.0f + 1.0f;
    float c = color.C * k;
    if (k > 1.0f) {
        // A boost fades as chroma nears 100: with C = 50 and k = 2, m2 is 0.25 and the result 62.5
        // instead of 100.
        const float m2 = ksSquare(1.0f - color.C / 100.0f);
        c = (1.0f - m2) * color.C + m2 * (color.C * k);
    }
    return KsPixelLCH(adjustment[0] * color.L, std::min(c, 100.0f), h);
}

float KsColorEngine::colorWeight(const float color[3])
{
    if (color[2] > 90.0f)
        return 0.0f;
    // 1 at no excess and 1/4 at an excess of 10, so a third value of 80 or a second of 50 each cut
    // the weight to a quarter.
    auto falloff = [](float e) { return 1.0f / ksSquare(1.0f + ksSquare(ksSquare(0.1f * e))); };
    const float third = color[2] < 10.0f ? 10.0f - color[2] : (color[2] > 70.0f ? color[2] - 70.0f : 0.0f);
    const float second = std::max(0.0f, color[1] - 40.0f);
    return falloff(third) * falloff(second);
}

KsPixelLCH KsColorEngine::shiftHue(const KsPixelLCH& color) const
{
    // The keys come from the last table build, so before the first one the colour is returned as
    // it is.
    if (m_keys.empty())
        return color;
    return KsPixelLCH(color.L, color.C, wrapHue(color.H + hueShiftAt(color.H)));
}

void KsColorEngine::fillCell(int i, int j)
{
    const KsPixelLCH& source = m_sourceGrid[size_t(i) * kTableSize + size_t(j)];
    // The hue is shifted first, and the adjustment is then taken at the shifted hue.
    const float h = wrapHue(source.H + hueShiftAt(source.H));
    float adjustment[3];
    adjustmentAt(source.C, h, adjustment);
    const KsPixel to = applyAdjustment(KsPixelLCH(source.L, source.C, h), adjustment).toPixel();
    const KsPixel from = source.toPixel();
    const float scale = ksFastReciprocal(from.r + from.g + from.b);
    // Stored as a fraction of the RGB sum, so one node serves all brightnesses: a red change of
    // 3.2 on a sum of 64 is kept as 0.05 and adds 15 to a pixel whose sum is 300.
    const float value[4] = {(to.r - from.r) * scale, (to.g - from.g) * scale, (to.b - from.b) * scale, 0.0f};
    m_table.setNode(i, j, value);
}

void KsColorEngine::rebuildTable()
{
    ++m_rebuildCount;
    KsColorMap* map = &m_colorMap;
    if (m_colorMap.count() != kKeyCount) {
        KsMessageLog::warning(QStringLiteral("KsColorEngine: A colour map of %1 key colours, not %2; "
                                             "the default colours are used.")
                                  .arg(m_colorMap.count())
                                  .arg(kKeyCount));
        // The defaults go into a map of their own, so m_colorMap keeps the id that setColorMap
        // compares.
        m_defaultMap.setEnhancementDefaults();
        map = &m_defaultMap;
    }
    m_table.clear();
    adjustKeyWidths(*map);
    // Set before the early return, or a map without enabled keys would be rebuilt on every enhance
    // call.
    m_tableValid = true;
    if (m_keys.empty())
        return;
    updateStyleValues(m_intensity);
    computeTargets(*map);
    for (int i = 0; i < kTableSize; ++i)
        for (int j = 0; j < kTableSize; ++j)
            fillCell(i, j);
}
