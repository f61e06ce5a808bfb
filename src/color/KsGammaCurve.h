#pragma once

#include <vector>

// Tone curve sampled at n evenly spaced points over 0..1. Point i lies at
// x = i / (n - 1); its value is the linear value for the encoded value x,
// the decoding direction of a gamma curve.
class KsGammaCurve
{
public:
    KsGammaCurve() = default;
    KsGammaCurve(int n, float power);

    int size() const { return static_cast<int>(m_values.size()); }
    void setSize(int n);

    float getXCoord(int i) const;
    float getYCoord(int i) const;
    void setYCoord(int i, float y);

    // Linear interpolation between the points; x at or below 0 gives the
    // first value, x at or above 1 the last. An empty curve or a NaN
    // argument throws KsEx.
    float evaluate(float x) const;

    void setPower(int n, float power);
    // Power-law curve with a linear segment near black (the sRGB kind);
    // the threshold is given on the linear side.
    void setPowerWithToe(int n, float offset, float power, float threshold, float slope);

private:
    std::vector<float> m_values;
};
