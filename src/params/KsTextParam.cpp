/*
 * Holds a text and signals only real changes; readXmp stores through setText, so loading equal
 * text stays silent.
 */
#include "params/KsTextParam.h"

#include "numerics/KsXMP.h"

KsTextParam::KsTextParam() : KsParamSpec(TextParam) {}

void KsTextParam::setText(const QString& text, void* caller)
{
    if (text == m_text)
        return;
    m_text = text;
    notifyChanged(caller);
}

void KsTextParam::writeXmp(KsXMP& xmp, const char* ns) const
{
    // A parameter without a name is left out of the XMP, here and in readXmp.
    if (!name().isEmpty())
        xmp.setString(ns, name().toUtf8().constData(), m_text);
}

void KsTextParam::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    QString text = m_text;
    if (!name().isEmpty() && xmp.getString(ns, name().toUtf8().constData(), text))
        setText(text, caller);
}
