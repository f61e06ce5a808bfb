/*
 * Implements four mappings between slider steps and values: linear, linear then geometric,
 * angular, and constant-ratio distances. In each, step 0 is the lower end; stepFromValue inverts
 * the formula and rounds to the nearest step without limiting it, while valueFromStep computes the
 * value and then clamps or snaps it. Cloning rebuilds an object from its stored fields, so those
 * must pass through the constructor unchanged in meaning.
 */
#include "numerics/KsStepFunc.h"

#include "numerics/KsMath.h"

#include <cmath>
#include <limits>

namespace {

// lo is tested last and wins if the bounds are reversed; NaN passes through.
float clampTo(float v, float lo, float hi)
{
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return v;
}

// base^n by repeated squaring; a negative n gives the reciprocal.
float powInt(float base, int n)
{
    const bool negative = n < 0;
    // Negating in unsigned arithmetic keeps the most negative int well defined.
    unsigned int e = negative ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    float result = 1.0f;
    while (e != 0) {
        // For n = 5, binary 101, the result takes base^1 and base^4.
        if (e & 1u)
            result *= base;
        base *= base;
        e >>= 1;
    }
    return negative ? 1.0f / result : result;
}

} // namespace

// step must not be 0. A range of 0.26 to 1.04 with step 0.1 becomes 0.3 to 1.0.
KsLinearStepFunc::KsLinearStepFunc(float min, float max, float step)
    : minValue(static_cast<float>(ksRoundToInt(min / step)) * step),
      maxValue(static_cast<float>(ksRoundToInt(max / step)) * step), stepSize(step)
{
}

int KsLinearStepFunc::stepFromValue(float value) const
{
    return ksRoundToInt((value - minValue) / stepSize);
}

float KsLinearStepFunc::valueFromStep(int step) const
{
    return clampTo(static_cast<float>(step) * stepSize + minValue, minValue, maxValue);
}

KsStepFunc* KsLinearStepFunc::clone() const
{
    return new KsLinearStepFunc(minValue, maxValue, stepSize);
}

bool KsLinearStepFunc::equals(const KsStepFunc& other) const
{
    const auto* o = dynamic_cast<const KsLinearStepFunc*>(&other);
    return o && o->minValue == minValue && o->maxValue == maxValue && o->stepSize == stepSize;
}

// Steps in the linear part are 1 wide, so its length is also its step count. linearMax and base
// must be positive and base not 1, because of the logarithms.
KsGeometricStepFunc::KsGeometricStepFunc(float min, float linearMaxValue, float max, float baseValue)
    : minValue(min), linearMax(linearMaxValue), maxValue(max), base(baseValue),
      linearSteps(ksRoundToInt(linearMaxValue - min))
{
}

int KsGeometricStepFunc::stepFromValue(float value) const
{
    if (value < linearMax)
        return ksRoundToInt(value - minValue);
    // With min 1, linearMax 10 and base 2 there are 9 linear steps; 40 is two doublings above 10,
    // hence step 11, and valueFromStep(11) returns 40.
    return ksRoundToInt(std::log(value / linearMax) / std::log(base) + static_cast<float>(linearSteps));
}

float KsGeometricStepFunc::valueFromStep(int step) const
{
    if (step <= linearSteps)
        return clampTo(minValue + static_cast<float>(step), minValue, linearMax);
    const float v = linearMax * std::pow(base, static_cast<float>(step - linearSteps));
    return clampTo(v, linearMax, maxValue);
}

KsStepFunc* KsGeometricStepFunc::clone() const
{
    return new KsGeometricStepFunc(minValue, linearMax, maxValue, base);
}

bool KsGeometricStepFunc::equals(const KsStepFunc& other) const
{
    const auto* o = dynamic_cast<const KsGeometricStepFunc*>(&other);
    return o && o->minValue == minValue && o->linearMax == linearMax && o->maxValue == maxValue &&
           o->base == base;
}

// A range of 350 to 10 is stored as 350 to 370. clone() passes 370 back in, which is no longer
// below min and so is not shifted again.
KsDegreeStepFunc::KsDegreeStepFunc(float min, float max, float step)
    : minValue(min), maxValue(min <= max ? max : max + 360.0f), stepSize(step)
{
}

int KsDegreeStepFunc::stepFromValue(float value) const
{
    // In that range with step 5, the value 5 counts as 365 and gives step 3.
    const float v = value < minValue ? value + 360.0f : value;
    return ksRoundToInt((v - minValue) / stepSize);
}

float KsDegreeStepFunc::valueFromStep(int step) const
{
    float v = clampTo(static_cast<float>(step) * stepSize + minValue, minValue, maxValue);
    // Wrapping follows the clamp, because the stored maximum may exceed 360; 360 itself comes out
    // as 0.
    if (v >= 360.0f)
        v -= 360.0f;
    return v;
}

KsStepFunc* KsDegreeStepFunc::clone() const
{
    return new KsDegreeStepFunc(minValue, maxValue, stepSize);
}

bool KsDegreeStepFunc::equals(const KsStepFunc& other) const
{
    const auto* o = dynamic_cast<const KsDegreeStepFunc*>(&other);
    return o && o->minValue == minValue && o->maxValue == maxValue && o->stepSize == stepSize;
}

// The ratio reaches farDistance after count steps: 1 to 100 in 2 steps gives 10. Both distances
// must be positive and count not 0.
KsFocusDistanceStepFunc::KsFocusDistanceStepFunc(float nearDistance, float farDistance, int32_t count)
    : nearValue(nearDistance), farValue(farDistance),
      ratio(std::pow(farDistance / nearDistance, 1.0f / static_cast<float>(count))), stepCount(count)
{
}

int KsFocusDistanceStepFunc::stepFromValue(float value) const
{
    // Maps the infinity that valueFromStep returns for the far end back to the last step.
    const float v = std::isfinite(value) ? value : farValue;
    return ksRoundToInt(std::log(v / nearValue) / std::log(ratio));
}

float KsFocusDistanceStepFunc::valueFromStep(int step) const
{
    float d = nearValue * powInt(ratio, step);
    // Snaps 37 to 40, 3.4 to 3 and 0.26 to 0.3.
    if (d > 10.0f)
        d = static_cast<float>(ksRoundToInt(d / 10.0f)) * 10.0f;
    else if (d > 1.0f)
        d = static_cast<float>(ksRoundToInt(d));
    else
        d = static_cast<float>(ksRoundToInt(d * 10.0f)) * 0.1f;
    // Tested after snapping, so with a far end of 100 a distance of 96 becomes 100 and then
    // infinity.
    return d >= farValue ? std::numeric_limits<float>::infinity() : d;
}

KsStepFunc* KsFocusDistanceStepFunc::clone() const
{
    return new KsFocusDistanceStepFunc(nearValue, farValue, stepCount);
}

bool KsFocusDistanceStepFunc::equals(const KsStepFunc& other) const
{
    const auto* o = dynamic_cast<const KsFocusDistanceStepFunc*>(&other);
    // ratio follows from the three compared fields.
    return o && o->nearValue == nearValue && o->farValue == farValue && o->stepCount == stepCount;
}
