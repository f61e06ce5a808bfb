#include "params/KsTextParam.h"

KsTextParam::KsTextParam() : KsParamSpec(TextParam) {}

void KsTextParam::setText(const QString& text, void* caller)
{
    if (text == m_text)
        return;
    m_text = text;
    notifyChanged(caller);
}
