#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsPixelLCH.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsColorMap.h"

#include <cstdint>
#include <vector>

class KsCameraProfile;
class KsIllumProfile;

// The per-thread worker of the colour-correction and tone stages, handed
// out by their pools; one thread at a time. Each stage uses one half:
//
// White balance: multipliers derived from a white-balance colour (camera
// RGB, the colour a neutral surface takes) through the camera profile's
// sensor part, and the conversion of its light-source part. The cache is
// keyed by the camera profile's address and revision, so a profile that
// changed its active parts, or a new profile at a freed one's address,
// is never served stale multipliers.
//
// Colour enhancement: a 61 x 61 chromaticity table built from a style
// (0 plain, 1 portrait, 2 scenic), an intensity (0 to 100) and a map of
// seven key colours, looked up for every pixel. A map of another size is
// replaced by the enhancement defaults (with a logged warning), a map
// without an enabled key colour gives an all-zero table, and a style
// outside 0 to 2 is taken as 1.
//
// Both halves rebuild what they derive only after an input changed.
class KsColorEngine
{
public:
    static constexpr int kTableSize = 61;
    static constexpr int kKeyCount = 7;

    KsColorEngine();
    KsColorEngine(const KsColorEngine&) = delete;
    KsColorEngine& operator=(const KsColorEngine&) = delete;

    // --- White balance -----------------------------------------------------
    void setCameraProfile(const KsCameraProfile* profile);
    const KsCameraProfile* cameraProfile() const { return m_cameraProfile; }
    // A change of any component (NaN always counts as one) invalidates
    // the multipliers.
    void setWhiteBalance(const KsPixel& white);
    KsPixel whiteBalance() const { return m_whiteBalance; }
    // Updates if needed. (1, 1, 1) without a camera profile.
    void multipliers(float out[3]);
    // R, G, B times the multipliers, alpha kept; a copy without a
    // light-source part. Updates if needed.
    void applyWhiteBalance(const KsPixel* source, KsPixel* destination, int count);
    // Through the light-source part, or a copy without one. Does not
    // update: call multipliers first.
    void convert(const KsPixel* source, KsPixel* destination, int count) const;
    // The same on three rows of red, green and blue. convertPlanar needs
    // three intermediate and three scratch rows of count floats.
    void applyWhiteBalancePlanar(const float* const in[3], float* const out[3], int count);
    void convertPlanar(const float* const in[3], float* const out[3], float* const intermediate[3],
                       float* const scratch[3], int count) const;

    // --- Colour enhancement ------------------------------------------------
    void setStyle(int style);
    int style() const { return m_style; }
    void setIntensity(int intensity);
    int intensity() const { return m_intensity; }
    // Takes a copy when the map's id differs from the copy's. The engine
    // sets the hue widths of its copy (keeping its id) when it builds the
    // table.
    void setColorMap(const KsColorMap& map);
    const KsColorMap& colorMap() const { return m_colorMap; }
    // Rebuilds the table if needed, then corrects count pixels of three
    // rows: S = max(R + G + B, 1e-6), the table at (R / S, G / S) times S
    // is added. scratch is three rows of count floats; out may be in.
    void enhance(const float* const in[3], float* const out[3], float* const scratch[3], int count);

    const KsLut2x4& table() const { return m_table; }
    bool tableValid() const { return m_tableValid; }
    // How many times the table was built (for tests).
    int rebuildCount() const { return m_rebuildCount; }
    void rebuildTable();

    // An adjustment (lightness factor, saturation, hue change) applied to
    // an LCH colour as the table does; the weight of a three-float colour
    // (0 when its third value exceeds 90, falling off below 10 and above
    // 70 of it and above 40 of the second); the style values for an
    // intensity; an LCH colour with its hue moved by the hue shift of the
    // current key colours at its hue.
    static KsPixelLCH applyAdjustment(const KsPixelLCH& color, const float adjustment[3]);
    static float colorWeight(const float color[3]);
    void updateStyleValues(int intensity);
    KsPixelLCH shiftHue(const KsPixelLCH& color) const;

private:
    struct Key
    {
        int record;
        float hue;
        float lowerRecip;
        float upperRecip;
        float affinity;
    };
    // The nearest key at or below (or at or above) hue x, with the
    // distance brought into 0..360; the first record wins ties.
    const Key& lowerKey(float x, float& distance) const;
    const Key& upperKey(float x, float& distance) const;

    void updateWhiteBalance();
    bool whiteBalanceCurrent() const;
    void collectKeys(const KsColorMap& map);
    void adjustKeyWidths(KsColorMap& map);
    void computeTargets(const KsColorMap& map);
    float hueShiftAt(float hue) const;
    void adjustmentAt(float chroma, float hue, float out[3]) const;
    void fillCell(int i, int j);

    const KsCameraProfile* m_cameraProfile = nullptr;
    uint64_t m_profileRevision = 0;
    KsPixel m_whiteBalance{256.0f, 256.0f, 256.0f, 256.0f};
    float m_multipliers[3] = {1.0f, 1.0f, 1.0f};
    bool m_whiteBalanceValid = false;
    const KsIllumProfile* m_illumProfile = nullptr;

    KsLut2x4 m_table;
    bool m_tableValid = false;
    int m_rebuildCount = 0;
    std::vector<KsPixelLCH> m_sourceGrid;
    int m_style = 1;
    KsColorMap m_colorMap;
    // What the table is built from when the copy is not seven records.
    KsColorMap m_defaultMap;
    int m_intensity = 50;
    // Per style: groups 0, 1, 2 at intensity 0, 50, 100, and group 3 for
    // the current intensity; seven triples (lightness factor, saturation
    // offset, hue offset) each.
    float m_styles[3][4][kKeyCount][3];

    std::vector<Key> m_keys;
    // Per key colour: lightness factor, saturation target, hue change.
    float m_targets[kKeyCount][3];
};
