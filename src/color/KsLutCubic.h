#pragma once

// Weights of the cubic convolution kernel of parameter +0.5 used by the
// bicubic table lookups, for the four nodes -1, 0, 1, 2 around a fraction.
inline float ksCubicWeight(float d)
{
    const float x = d < 0.0f ? -d : d;
    if (x <= 1.0f)
        return 2.5f * x * x * x - 3.5f * x * x + 1.0f;
    if (x < 2.0f)
        return 0.5f * x * x * x - 2.5f * x * x + 4.0f * x - 2.0f;
    return 0.0f;
}

inline void ksCubicWeights(float f, float w[4])
{
    for (int r = 0; r < 4; ++r)
        w[r] = ksCubicWeight(float(r - 1) - f);
}
