/*
 * Keeps a list of named colours with a current and a default index. Editing the list raises no
 * signal from here; changing an index does. Lookups accept an index outside the list and answer
 * with zero or a null string, and save copies the list into the shared defaults record.
 */
#include "params/KsColorListParam.h"

#include "params/KsEnumParam.h"
#include "params/KsParamsDefaults.h"
#include "pixel/KsColorTemperature.h"

KsColorListParam::KsColorListParam() : KsParamSpec(ColorListParam) {}

void KsColorListParam::setCurrentIndex(int index, void* caller)
{
    // An empty list gives -1 here, and a negative index passes through unchanged. With three
    // items, 7 is stored as 2.
    const int v = index < m_items.size() - 1 ? index : m_items.size() - 1;
    if (v == m_current)
        return;
    m_current = v;
    notifyChanged(caller);
}

void KsColorListParam::setDefaultIndex(int index)
{
    if (index == m_default)
        return;
    m_default = index;
    emit defaultChanged();
}

KsPixel KsColorListParam::color(int index) const
{
    if (index < 0 || index >= m_items.size())
        return KsPixel{0.0f, 0.0f, 0.0f, 0.0f};
    return m_items.at(index).color;
}

QString KsColorListParam::name(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).name : QString();
}

bool KsColorListParam::isSeparator(int index) const
{
    // An index outside the list gives a null string, which differs from the separator text, so the
    // answer is false.
    return name(index) == KsEnumParam::separatorText();
}

void KsColorListParam::addColor(const KsPixel& color, const QString& name)
{
    m_items.append(Item{name, color});
}

void KsColorListParam::removeColor(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.remove(index);
    // With three items and current index 2, one removal leaves 1; removing the last remaining item
    // leaves -1, whereas clear leaves 0.
    if (m_current > m_items.size() - 1)
        m_current = m_items.size() - 1;
}

void KsColorListParam::clear()
{
    m_items.clear();
    m_current = 0;
}

void KsColorListParam::addDefaultColors()
{
    addColor(ksTemperatureTintToRGB(4200.0f, -2.0f), tr("Warm white"));
    addColor(ksTemperatureTintToRGB(5500.0f, 0.0f), tr("Cool white"));
}

void KsColorListParam::save() const
{
    QVector<KsSavedColor> saved;
    // Item 0 is left out, so a list of one item saves an empty vector over the earlier entry.
    for (int i = 1; i < m_items.size(); ++i)
        saved.append(KsSavedColor{m_items.at(i).name, m_items.at(i).color});
    ksUpdateParamsDefaults([this, &saved](KsParamsDefaults& d) { d.savedColors[m_arrayName] = saved; });
}
