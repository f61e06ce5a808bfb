#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsPixelLCH.h"
#include "color/KsLut2x1.h"
#include "processing/profiles/KsColorMap.h"

#include <vector>

class KsColorMapConfig;

// The black-and-white stage's worker, handed out by the stage's pool to
// one thread at a time. The grey value of a pixel is its channel sum times
// a response of its chromaticity: a base filter (channel mix) times a
// lightness factor of its hue from a colour map, tabulated on a 64 x 64
// chromaticity grid and rebuilt only after the filter or the map (by its
// id) changed. The grey row is then split-toned between a shadow and a
// highlight colour, the mean of R, G and B staying the grey value.
//
// Toning colours whose first three channels do not sum to a positive
// finite value count as neutral; key colours with a hue that is not a
// number are ignored, and key widths are at least half a degree.
class KsBWEngine
{
public:
    static constexpr int kTableSize = 64;

    KsBWEngine();
    ~KsBWEngine();
    KsBWEngine(const KsBWEngine&) = delete;
    KsBWEngine& operator=(const KsBWEngine&) = delete;

    // A changed value (compared exactly) invalidates the table.
    void setFilterMode(int mode);
    int filterMode() const { return m_mode; }
    void setFilterWeights(float w0, float w1, float w2);
    const float* filterWeights() const { return m_weights; }
    // Takes a copy when the map's id differs from the copy's.
    void setColorMap(const KsColorMap& map);
    const KsColorMap& colorMap() const { return m_colorMap; }

    // The toning settings never invalidate the table.
    void setHighlightColor(const KsPixel& color) { m_highlight = color; }
    KsPixel highlightColor() const { return m_highlight; }
    void setShadowColor(const KsPixel& color) { m_shadow = color; }
    KsPixel shadowColor() const { return m_shadow; }
    void setSplitPoint(float point) { m_splitPoint = point; }
    float splitPoint() const { return m_splitPoint; }
    void setSplitWidth(float width) { m_splitWidth = width; }
    float splitWidth() const { return m_splitWidth; }

    // n pixels of three rows (working RGB, 0 to 256) to grey; the scratch
    // rows receive the chromaticities and the sums. Rebuilds the table
    // first when it is invalid.
    void convertRow(const float* red, const float* green, const float* blue, int n, float* grey, float* scratchR,
                    float* scratchG, float* scratchSum);
    // A grey row to three colour rows.
    void toneRow(const float* grey, int n, float* red, float* green, float* blue) const;

    // The base filter on three values, and the map's lightness factor of
    // an LCH colour (1 without an enabled key colour, fading to 1 for
    // neutral colours).
    float filterResponse(float r, float g, float b) const;
    float colorMapFactor(float L, float C, float H) const;
    // The weight of a key colour at hue distance d, and the hue distance
    // from one hue up to another, brought into 0..360.
    static float keyWeight(float distance, float widthRecip);
    static float hueDifference(float from, float to);

    // Each enabled key colour reaches three quarters of the way to the
    // next enabled one above it, on both sides of the gap.
    void adjustKeyWidths();
    void rebuildTable();
    bool tableValid() const { return m_tableValid; }
    const KsLut2x1& table() const { return m_table; }
    // How many times the table was built (for tests).
    int rebuildCount() const { return m_rebuildCount; }

private:
    void toneOne(float v, const float hl[3], const float sh[3], float split, float width, float* red, float* green,
                 float* blue, int i) const;

    KsLut2x1 m_table;
    std::vector<KsPixelLCH> m_grid;
    bool m_tableValid = false;
    int m_rebuildCount = 0;
    int m_mode = 0;
    float m_weights[3] = {1.0f, 0.0f, 0.0f};
    KsColorMap m_colorMap;
    KsPixel m_highlight;
    KsPixel m_shadow;
    float m_splitPoint = 46.08f;
    float m_splitWidth = 0.5f;
};

// The default black-and-white colour map: seven key colours of LCH (50,
// 50, H) for H = 28, 50, 80, 125, 185, 265, 325.
void ksInitBWColorMap(KsColorMap& map);
// The editor's configuration for a black-and-white colour map: only the
// lightness slider, a click switching a key colour, one patch and one set
// of ranges per record.
void ksBWColorMapConfig(const KsColorMap& map, KsColorMapConfig& config);
