#pragma once

// Small functions of the noise-reduction frame: the grown tile rectangles
// of the stage, the suggested slider values from a profile's kurtosis, and
// a few conversions.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// A tile grown by a margin on every side, and the tile in the grown
// rectangle's coordinates: (m, m, m + width, m + height).
struct KsGrownTile
{
    KsRect grown;
    KsRect inner;
};

KsGrownTile ksGrowTileRect16(const KsRect& tile);
KsGrownTile ksGrowTileRect32(const KsRect& tile);
KsGrownTile ksGrowTileRect64(const KsRect& tile);

// The luminance smoothing suggested by the red and green kurtosis
// (k = 0.3 kR + 0.7 kG), on the slider's scale; 23 without a profile.
int ksSuggestedLumSmoothing(float kurtosisRed, float kurtosisGreen, float kurtosisBlue);
int ksSuggestedLumSmoothing();
// The chroma strength suggested by the green and blue kurtosis
// (k = 0.5 kB + 0.5 kG); 50 without a profile.
int ksSuggestedChromaStrength(float kurtosisRed, float kurtosisGreen, float kurtosisBlue);
int ksSuggestedChromaStrength();

// (0, 0, width, height) of a buffer.
KsRect ksBufferRect(const KsPlanarData& buffer);
// log2(max(x, 1e-8)).
float ksLog2Floored(float x);
// The gamma-2 pair: 256 sqrt(x / 256) and (x / 256)^2 256.
float ksGamma2Encode(float x);
float ksGamma2Decode(float x);
float ksMax4(float a, float b, float c, float d);
float ksMin4(float a, float b, float c, float d);
// n rounded up to a multiple of a power-of-two alignment.
int64_t ksAlignUpTo(int64_t n, int64_t alignment);
// Plane 0: CIE L* to luminance, Y = ((L + 16) / 116)^3 256 per sample,
// without the linear segment near black. dst may be src.
void ksLightnessToLuminance(const KsPlanarRef& src, KsPlanarRef& dst);
