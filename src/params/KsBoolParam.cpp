/*
 * Keeps a boolean and its default, signals real changes only, and stores the value in XMP under
 * the parameter's name; an unnamed parameter is neither written nor read.
 */
#include "params/KsBoolParam.h"

#include "numerics/KsXMP.h"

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

void KsBoolParam::writeXmp(KsXMP& xmp, const char* ns) const
{
    if (!name().isEmpty())
        xmp.setBool(ns, name().toUtf8().constData(), m_value);
}

void KsBoolParam::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    bool value = m_value;
    // Going through setValue means that reading an equal value signals nothing.
    if (!name().isEmpty() && xmp.getBool(ns, name().toUtf8().constData(), value))
        setValue(value, caller);
}
