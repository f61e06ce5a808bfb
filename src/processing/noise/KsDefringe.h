#pragma once

// Removes coloured fringes along strong luminance edges. In CIE Lab, runs
// of steep luminance gradient are found along every row and then every
// column of a rectangle; the chroma inside each run is clamped to the
// range of the chroma just outside it; a 33 x 33 x 33 colour-to-colour
// table learnt from the clamped result is then applied to the pixels of
// the runs and their two boundary samples, keeping their green channel.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsDefringeParams
{
public:
    KsDefringeParams() = default;

    // The smallest step of L* (0 to 100) between a sample's two neighbours
    // that counts as an edge.
    void setThreshold(float t) { m_threshold = t; }
    float threshold() const { return m_threshold; }
    // Held for the stage; the filter does not use it.
    void setSpread(int spread) { m_spread = spread; }
    int spread() const { return m_spread; }

private:
    float m_threshold = 10.0f;
    int m_spread = 3;
};

// The image is three planes of internal linear RGB on the 0 to 256 scale;
// red and blue change at marked pixels inside the rectangle, green never.
// Throws KsEx when the rectangle does not lie inside the image with one
// further column to its right and one further row below it, or the image
// has fewer than three planes.
void ksDefringe(const KsDefringeParams& params, KsPlanarRef& image, const KsRect& rect);

// The row scan on Lab planes (L, a, b in planes 0 to 2): marks the mask and
// clamps a and b inside each run. Samples past the rectangle's right edge
// are read clamped into the plane.
void ksDefringeRowScan(KsPlanarRef& lab, KsPlanarRef& mask, const KsRect& rect, float threshold);
// The same on RGB planes: edges on the smoothed green; runs extend while
// the largest of 2 x the red step, the green step and 2 x the blue step
// keeps the edge's sign and size; red - green and blue - green are clamped.
void ksDefringeRowScanRgb(KsPlanarRef& rgb, KsPlanarRef& mask, const KsRect& rect, float threshold);
