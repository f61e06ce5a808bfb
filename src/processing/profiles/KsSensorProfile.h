#pragma once

#include "pixel/KsPixel.h"

#include <array>
#include <vector>

// The response of a camera's sensor: one curve per colour channel that
// maps the square root of a sample's fraction of full scale (v / 256) to
// its linear fraction of full scale. Each curve is sampled at evenly spaced
// points over 0..1 and read with linear interpolation; a profile without
// curves leaves pixels as they are.
class KsSensorProfile
{
public:
    // Three curves (red, green, blue) of two or more points each, or three
    // empty ones to remove the response.
    void setResponseCurves(const std::array<std::vector<float>, 3>& curves);
    bool hasResponseCurves() const { return !m_curves[0].empty(); }

    // Maps red, green and blue of float pixels (0..256) through the curve
    // of their channel and keeps alpha; a plain copy without curves. Source
    // and destination may be the same run.
    void linearizePixels(const KsPixel* source, KsPixel* destination, int count) const;

private:
    float evaluate(int channel, float value) const;

    std::array<std::vector<float>, 3> m_curves;
};
