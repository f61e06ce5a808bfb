/*
 * Stateless helpers for tile geometry, suggested slider values and sample conversions. The
 * suggestions turn kurtosis figures into slider integers through clamped ramps, and the forms
 * without arguments return fixed values.
 */
#include "processing/noise/KsNoiseFrame.h"

#include <algorithm>
#include <cmath>

namespace {

// The second rectangle is the tile in the grown one's own coordinates: left 100 with margin 16
// gives 84, and the tile starts at 16.
KsGrownTile grow(const KsRect& tile, int m)
{
    return {KsRect(tile.left - m, tile.top - m, tile.right + m, tile.bottom + m),
            KsRect(m, m, m + tile.width(), m + tile.height())};
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

} // namespace

KsGrownTile ksGrowTileRect16(const KsRect& tile) { return grow(tile, 16); }
KsGrownTile ksGrowTileRect32(const KsRect& tile) { return grow(tile, 32); }
KsGrownTile ksGrowTileRect64(const KsRect& tile) { return grow(tile, 64); }

namespace {

// Rounds first, then truncates: 35 becomes 23, 50 becomes 33.
int smoothingOnSlider(float s) { return int(std::lround(s)) * 100 / 150; }

} // namespace

int ksSuggestedLumSmoothing(float kurtosisRed, float kurtosisGreen, float)
{
    // The ramps meet the flat middle of 50 at 2.5 and 3.2; the ends are 30 up to 2.2 and 70 from
    // 3.7.
    const float k = 0.3f * kurtosisRed + 0.7f * kurtosisGreen;
    float s = 50.0f;
    if (k < 2.5f)
        s = 30.0f + 20.0f * clamp01((k - 2.2f) / 0.3f);
    else if (k > 3.2f)
        s = 50.0f + 20.0f * clamp01((k - 3.2f) * 2.0f);
    return smoothingOnSlider(s);
}

int ksSuggestedLumSmoothing() { return smoothingOnSlider(35.0f); }

int ksSuggestedChromaStrength(float, float kurtosisGreen, float kurtosisBlue)
{
    // A mean of 3.6 gives 65; from 4.0 on it stays at 80.
    const float k = 0.5f * kurtosisBlue + 0.5f * kurtosisGreen;
    if (k <= 3.2f)
        return 50;
    return int(std::lround(50.0f + 30.0f * clamp01((k - 3.2f) / 0.8f)));
}

int ksSuggestedChromaStrength() { return 50; }

KsRect ksBufferRect(const KsPlanarData& buffer) { return KsRect(0, 0, buffer.width, buffer.height); }

float ksLog2Floored(float x) { return std::log2(std::max(x, 1e-8f)); }

float ksGamma2Encode(float x) { return 256.0f * std::sqrt(x / 256.0f); }

float ksGamma2Decode(float x)
{
    const float t = x / 256.0f;
    return t * t * 256.0f;
}

float ksMax4(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }
float ksMin4(float a, float b, float c, float d) { return std::min(std::min(a, b), std::min(c, d)); }

// Works only for powers of two: 13 aligned to 8 gives 16.
int64_t ksAlignUpTo(int64_t n, int64_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

void ksLightnessToLuminance(const KsPlanarRef& src, KsPlanarRef& dst)
{
    for (int y = 0; y < src->height; ++y) {
        const float* s = src->row(0, y);
        float* d = dst->row(0, y);
        for (int x = 0; x < src->width; ++x) {
            const float t = (s[x] + 16.0f) / 116.0f;
            d[x] = t * t * t * 256.0f;
        }
    }
}
