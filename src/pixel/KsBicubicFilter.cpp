/*
 * Evaluates the kernel piecewise and turns a fraction x between samples 0 and 1 into four weights.
 */
#include "pixel/KsBicubicFilter.h"

#include <algorithm>
#include <cmath>

float KsBicubicFilter::kernel(float x) const
{
    // The clamp makes everything beyond the support 0, because the outer cubic is 0 at t = 2 for
    // any a.
    const float t = std::fabs(std::clamp(x, -2.0f, 2.0f));
    const float a = m_shape;
    if (t < 1.0f)
        return ((a + 2.0f) * t - (a + 3.0f)) * t * t + 1.0f;
    return ((a * t - 5.0f * a) * t + 8.0f * a) * t - 4.0f * a;
}

int KsBicubicFilter::weights(float x, float* out) const
{
    out[0] = kernel(x + 1.0f);
    out[1] = kernel(x);
    out[2] = kernel(1.0f - x);
    out[3] = kernel(2.0f - x);
    return 4;
}

const KsBicubicFilter& KsBicubicFilter::viewportFilter()
{
    static const KsBicubicFilter filter(-0.75f);
    return filter;
}
