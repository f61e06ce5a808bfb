#pragma once

#include "numerics/KsMatrix.h"
#include "pixel/KsCFAPattern.h"

#include <cstdint>

// The first Bayer demosaicing engine. It works on a raw mosaic held as
// four half-size planes (R, G1, G2, B, see KsRawPlanes.h) with the
// colour-filter-array pattern of the raw data. The colour channel of a
// photosite is channelOfPlane(pattern.planeAt(row, column)).
class KsRGGBEngine
{
public:
    // Direction 0, quality 1, the default pattern, the colour matrix the
    // 3 x 3 identity divided by 256, plane channels R red, G1 and G2
    // green, B blue, and square pixels.
    KsRGGBEngine();
    ~KsRGGBEngine();

    // How the engine blends its two interpolation directions: 0 chooses
    // per pixel, 1 and 2 fix the blend weight at 1 and 0, any other value
    // at 0.5.
    int32_t direction() const { return m_direction; }
    void setDirection(int32_t direction) { m_direction = direction; }
    int32_t quality() const { return m_quality; }
    void setQuality(int32_t quality) { m_quality = quality; }

    KsMatrix colorMatrix() const { return m_colorMatrix; }
    // Copies the matrix; nothing else of the engine changes.
    void setColorMatrix(const KsMatrix& matrix) { m_colorMatrix = matrix; }

    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    // Stores the ratio limited to 0.25 .. 4; NaN stores 4.
    void setPixelAspectRatio(float ratio);

    // The colour channel of a raw plane (plane indices 0 to 3).
    int32_t channelOfPlane(int32_t plane) const { return m_channelOfPlane[plane]; }
    // R -> red, G1 -> green, G2 -> green, B -> blue.
    void initPlaneChannels();

private:
    int32_t m_direction = 0;
    int32_t m_quality = 1;
    KsCFAPattern m_pattern;
    KsMatrix m_colorMatrix;
    int32_t m_channelOfPlane[4];
    float m_pixelAspectRatio = 1.0f;
};
