/*
 * Puts optical values on a log2 or linear scale and sums squared differences into key distances.
 */
#include "params/KsSmartPresetKeys.h"

#include <cmath>

float ksClampedLog2(float x)
{
    static const float invLn2 = 1.0f / std::log(2.0f);
    // Written as a negated test because NaN fails every comparison and so is raised too.
    if (!(x >= 0.01f))
        x = 0.01f;
    return std::log(x) * invLn2;
}

float ksKeyFocusDistance(float metres)
{
    return std::isfinite(metres) ? metres : 100.0f;
}

float ksScaledLog2DiffSq(float a, float b)
{
    // A step of 0.15 counts as one: 50 against 55.5 mm gives about 1.
    const float d = (ksClampedLog2(a) - ksClampedLog2(b)) / 0.15f;
    return d * d;
}

float ksLog2DiffSq(float a, float b)
{
    const float d = ksClampedLog2(a) - ksClampedLog2(b);
    return d * d;
}

float ksDiffSq(float a, float b)
{
    return (a - b) * (a - b);
}

float ksVignettingKeyDistance(const KsVector& a, const KsVector& b)
{
    return ksScaledLog2DiffSq(a[0], b[0]) + ksDiffSq(a[1], b[1]) + ksLog2DiffSq(a[2], b[2]);
}

float ksDistortionKeyDistance(const KsVector& a, const KsVector& b)
{
    return ksScaledLog2DiffSq(a[0], b[0]) + ksLog2DiffSq(a[1], b[1]);
}
