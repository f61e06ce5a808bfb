/*
 * Stores a colour when a component differs exactly; a NaN component always counts as different.
 */
#include "params/KsColorParam.h"

KsColorParam::KsColorParam() : KsParamSpec(ColorParam) {}

void KsColorParam::setValue(const KsPixel& color, void* caller)
{
    if (color.r == m_value.r && color.g == m_value.g && color.b == m_value.b && color.a == m_value.a)
        return;
    m_value = color;
    notifyChanged(caller);
}
