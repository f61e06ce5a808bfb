/*
 * Adapts an integer parameter to the slider row, which works in doubles. The base class calls
 * these overrides to read the value, range and defaults, and writes come back through
 * writeValue(), where the number is rounded.
 */
#include "editor/KsIntParamControl.h"

#include "params/KsIntParam.h"

KsIntParamControl::KsIntParamControl(KsIntParam* param, QWidget* parent)
    : KsSliderParamControl(parent), m_param(param)
{
    // Runs once m_param is set, since the overrides below dereference it without a check.
    bind(param);
}

KsIntParamControl::~KsIntParamControl() = default;

double KsIntParamControl::paramValue() const
{
    return m_param->value();
}

void KsIntParamControl::writeValue(double value)
{
    // Rounds to the nearest integer, so 2.6 is stored as 3; passing this names the row as the
    // source of the change.
    m_param->setValue(qRound(value), this);
}

double KsIntParamControl::minValue() const
{
    return m_param->minValue();
}

double KsIntParamControl::maxValue() const
{
    return m_param->maxValue();
}

double KsIntParamControl::defaultValue() const
{
    return m_param->defaultValue();
}

double KsIntParamControl::altDefault() const
{
    return m_param->altDefault();
}

const KsStepFunc* KsIntParamControl::stepFunc() const
{
    return m_param->stepFunc();
}

double KsIntParamControl::snapDragged(double value) const
{
    // Dragged values need no snapping here, as writeValue() and formatValue() both round.
    return value;
}

QString KsIntParamControl::formatValue(double value) const
{
    return QString::number(qRound(value));
}

bool KsIntParamControl::altState() const
{
    return m_param->altState();
}

void KsIntParamControl::writeAltState(bool on)
{
    m_param->setAltState(on, this);
}

const KsAltMode& KsIntParamControl::altMode() const
{
    return m_param->altMode();
}
