/*
 * Connects the generic slider row to a float parameter: each override forwards to the parameter,
 * which keeps the value, limits and alternate state. The row works in double, so values are
 * narrowed to float on their way in.
 */
#include "editor/KsFloatParamControl.h"

#include "params/KsFloatParam.h"

KsFloatParamControl::KsFloatParamControl(KsFloatParam* param, QWidget* parent)
    : KsSliderParamControl(parent), m_param(param)
{
    // By now m_param is set and the overrides below are in force, which is not yet so in the base
    // constructor.
    bind(param);
}

KsFloatParamControl::~KsFloatParamControl() = default;

double KsFloatParamControl::paramValue() const
{
    return m_param->value();
}

void KsFloatParamControl::writeValue(double value)
{
    // Passes the row as the caller, so the change can be told from one made elsewhere.
    m_param->setValue(float(value), this);
}

double KsFloatParamControl::minValue() const
{
    return m_param->minValue();
}

double KsFloatParamControl::maxValue() const
{
    return m_param->maxValue();
}

double KsFloatParamControl::defaultValue() const
{
    return m_param->defaultValue();
}

double KsFloatParamControl::altDefault() const
{
    return m_param->altDefault();
}

const KsStepFunc* KsFloatParamControl::stepFunc() const
{
    return m_param->stepFunc();
}

double KsFloatParamControl::snapDragged(double value) const
{
    return m_param->snapDragged(float(value));
}

QString KsFloatParamControl::formatValue(double value) const
{
    // The format must be a printf format for one double: "%.2f" turns 1.5 into "1.50".
    return QString::asprintf(m_param->format().toLatin1().constData(), value);
}

bool KsFloatParamControl::altState() const
{
    return m_param->altState();
}

void KsFloatParamControl::writeAltState(bool on)
{
    m_param->setAltState(on, this);
}

const KsAltMode& KsFloatParamControl::altMode() const
{
    return m_param->altMode();
}
