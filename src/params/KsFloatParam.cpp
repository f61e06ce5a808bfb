/*
 * Implements a float parameter whose values pass through constrain, which rounds to a step and
 * then clamps, before setValue compares and stores them. Settings read from XMP take the same
 * path. The defaults are stored as given, without rounding.
 */
#include "params/KsFloatParam.h"

#include "numerics/KsXMP.h"

#include <algorithm>
#include <cmath>
#include <limits>

KsFloatParam::KsFloatParam()
    : KsParamSpec(FloatParam), m_min(-std::numeric_limits<float>::max()), m_max(std::numeric_limits<float>::max())
{
}

KsFloatParam::~KsFloatParam() = default;

void KsFloatParam::setRange(float min, float max, float step, float dragSnap)
{
    // A step of zero, below zero or NaN becomes 1.
    setRange(min, max, new KsLinearStepFunc(min, max, step > 0.0f ? step : 1.0f), dragSnap);
}

void KsFloatParam::setRange(float min, float max, KsStepFunc* stepFunc, float dragSnap)
{
    // The new step function must be in place first, since roundToStep uses it for both ends. The
    // current value isn't adjusted to the new range until the next setValue.
    m_stepFunc.reset(stepFunc);
    m_min = roundToStep(min);
    m_max = roundToStep(max);
    m_dragSnap = dragSnap > 0.0f ? dragSnap : -1.0f;
}

float KsFloatParam::roundToStep(float value) const
{
    if (!m_stepFunc)
        return value;
    return m_stepFunc->valueFromStep(m_stepFunc->stepFromValue(value));
}

float KsFloatParam::snapDragged(float value) const
{
    if (!hasDragSnap())
        return value;
    // With a snap of 0.5, 1.3 gives 2.6, rounds to 3 and returns 1.5.
    return std::round(value / m_dragSnap) * m_dragSnap;
}

float KsFloatParam::constrain(float value) const
{
    // Returning the stored value makes setValue see no difference, so a NaN neither changes nor
    // signals.
    if (std::isnan(value))
        return m_value;
    const float v = roundToStep(value);
    return v < m_min ? m_min : (v > m_max ? m_max : v);
}

void KsFloatParam::setValue(float value, void* caller)
{
    const float v = constrain(value);
    // The comparison is with the last stored value, so a series of tiny moves is accepted once
    // their sum exceeds the tolerance.
    if (std::fabs(v - m_value) <= 1e-6f)
        return;
    m_value = v;
    notifyChanged(caller);
}

void KsFloatParam::setDefault(float value)
{
    if (value == m_default)
        return;
    m_default = value;
    emit defaultChanged();
}

void KsFloatParam::setAltDefault(float value)
{
    if (value == m_altDefault)
        return;
    m_altDefault = value;
    emit defaultChanged();
}

void KsFloatParam::setAltState(bool on, void* caller)
{
    if (on == m_altState)
        return;
    m_altState = on;
    // The alternate state has its own signal; the value's notification isn't sent.
    emit altStateChanged(this, caller);
}

void KsFloatParam::setAltMode(const QString& onIcon, const QString& offIcon, const QString& toolTip)
{
    m_altMode = KsAltMode{onIcon, offIcon, toolTip};
}

void KsFloatParam::writeXmp(KsXMP& xmp, const char* ns) const
{
    if (!name().isEmpty())
        xmp.setFloat(ns, name().toUtf8().constData(), double(m_value));
}

// setValue quantises and clamps, so a stored value outside the range
// arrives at its nearest end; a NaN keeps the value. The double is brought
// into the float range first, where the conversion is defined.
void KsFloatParam::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    double value = double(m_value);
    // Starting from the current value, this leaves the parameter alone when it has no name or the
    // read fails.
    if (name().isEmpty() || !xmp.getFloat(ns, name().toUtf8().constData(), value))
        return;
    const double limit = double(std::numeric_limits<float>::max());
    if (!std::isnan(value))
        value = std::min(std::max(value, -limit), limit);
    setValue(float(value), caller);
}
