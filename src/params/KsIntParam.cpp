/*
 * Implements an integer parameter on top of float step functions: a value is converted to float,
 * rounded to a step, turned back by toInt and clamped before it is compared and stored. Without a
 * step function the integer is returned directly, with no trip through float.
 */
#include "params/KsIntParam.h"

#include "numerics/KsXMP.h"

#include <cmath>
#include <limits>

namespace {

int toInt(float v)
{
    // Only NaN differs from itself; it has no integer value, so 0 stands in.
    if (!(v == v))
        return 0;
    // As a float the largest int rounds up to 2147483648, which doesn't fit an int, so equality
    // must be caught here too. Infinities also end at these two limits.
    if (v >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<int>(std::lround(v));
}

} // namespace

KsIntParam::KsIntParam()
    : KsParamSpec(IntParam), m_min(std::numeric_limits<int>::min()), m_max(std::numeric_limits<int>::max())
{
}

KsIntParam::~KsIntParam() = default;

void KsIntParam::setRange(int min, int max, int step)
{
    m_stepFunc.reset(new KsLinearStepFunc(static_cast<float>(min), static_cast<float>(max),
                                          static_cast<float>(step > 0 ? step : 1)));
    m_min = roundToStep(min);
    m_max = roundToStep(max);
}

void KsIntParam::setRange(int min, int max, KsStepFunc* stepFunc)
{
    // Replaced before the ends are rounded, because roundToStep reads it. The previous function is
    // deleted, so pointers obtained from stepFunc() end here.
    m_stepFunc.reset(stepFunc);
    m_min = roundToStep(min);
    m_max = roundToStep(max);
}

int KsIntParam::roundToStep(int value) const
{
    if (!m_stepFunc)
        return value;
    return toInt(m_stepFunc->valueFromStep(m_stepFunc->stepFromValue(static_cast<float>(value))));
}

int KsIntParam::constrain(int value) const
{
    const int v = roundToStep(value);
    // Clamping follows rounding, so a step value beyond an end is still brought back into the
    // range.
    return v < m_min ? m_min : (v > m_max ? m_max : v);
}

void KsIntParam::setValue(int value, void* caller)
{
    const int v = constrain(value);
    if (v == m_value)
        return;
    m_value = v;
    notifyChanged(caller);
}

void KsIntParam::setDefault(int value)
{
    if (value == m_default)
        return;
    m_default = value;
    emit defaultChanged();
}

void KsIntParam::setAltDefault(int value)
{
    if (value == m_altDefault)
        return;
    m_altDefault = value;
    emit defaultChanged();
}

void KsIntParam::setAltState(bool on, void* caller)
{
    if (on == m_altState)
        return;
    // Stored before the signal, so a slot that reads altState sees the new state.
    m_altState = on;
    emit altStateChanged(this, caller);
}

void KsIntParam::setAltMode(const QString& onIcon, const QString& offIcon, const QString& toolTip)
{
    m_altMode = KsAltMode{onIcon, offIcon, toolTip};
}

void KsIntParam::writeXmp(KsXMP& xmp, const char* ns) const
{
    if (!name().isEmpty())
        xmp.setInt(ns, name().toUtf8().constData(), m_value);
}

// setValue quantises and clamps, so a stored value outside the range
// arrives at its nearest end.
void KsIntParam::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    int value = m_value;
    // A parameter without a name is not looked up, and a failed read keeps the value.
    if (!name().isEmpty() && xmp.getInt(ns, name().toUtf8().constData(), value))
        setValue(value, caller);
}
