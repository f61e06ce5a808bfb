/*
 * Holds colour maps as shared immutable objects, so value and defaults may point to the same map;
 * record edits work on a copy.
 */
#include "params/KsColorMapParam.h"

KsColorMapParam::KsColorMapParam() : KsParamSpec(ColorMapParam) {}

void KsColorMapParam::storeValue(std::shared_ptr<const void> map, bool replaceDefault, bool replaceAlt,
                                 void* caller)
{
    // The pointers are updated before either signal, so a slot sees the new value and defaults
    // together.
    m_value = map;
    if (replaceDefault)
        m_default = map;
    if (replaceAlt)
        m_altDefault = map;
    if (replaceDefault || replaceAlt)
        emit defaultChanged();
    notifyChanged(caller);
}

void KsColorMapParam::storeDefault(std::shared_ptr<const void> map, bool alternate)
{
    (alternate ? m_altDefault : m_default) = std::move(map);
    emit defaultChanged();
}
