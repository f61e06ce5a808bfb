#include "params/KsColorListParam.h"

#include "params/KsEnumParam.h"
#include "pixel/KsColorTemperature.h"

#include <QSettings>

KsColorListParam::KsColorListParam() : KsParamSpec(ColorListParam) {}

void KsColorListParam::setCurrentIndex(int index, void* caller)
{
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
    QSettings settings;
    settings.beginWriteArray(m_arrayName);
    for (int i = 1; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        settings.setArrayIndex(i - 1);
        settings.setValue(QStringLiteral("R"), static_cast<double>(item.color.r));
        settings.setValue(QStringLiteral("G"), static_cast<double>(item.color.g));
        settings.setValue(QStringLiteral("B"), static_cast<double>(item.color.b));
        settings.setValue(QStringLiteral("A"), static_cast<double>(item.color.a));
        settings.setValue(QStringLiteral("name"), item.name);
    }
    settings.endArray();
}
