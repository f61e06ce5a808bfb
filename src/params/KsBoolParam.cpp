#include "params/KsBoolParam.h"

KsBoolParam::KsBoolParam() : KsParamSpec(BoolParam) {}

void KsBoolParam::setValue(bool value, void* caller)
{
    if (value == m_value)
        return;
    m_value = value;
    notifyChanged(caller);
}

void KsBoolParam::setDefault(bool value)
{
    if (value == m_default)
        return;
    m_default = value;
    emit defaultChanged();
}
