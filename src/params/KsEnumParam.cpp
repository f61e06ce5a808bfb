/*
 * Implements an enumeration whose value and default are item ids, while the item accessors take
 * positions; indexOfId and idAt convert between them. Items carry text, state and data, and
 * changes to the text or state of an existing item have their own signals, apart from the value's.
 * Reading a stored setting goes through setCurrentIndex, so an unchanged id stays silent.
 */
#include "params/KsEnumParam.h"

#include "numerics/KsXMP.h"

const QString& KsEnumParam::separatorText()
{
    static const QString text = QStringLiteral("---------------");
    return text;
}

KsEnumParam::KsEnumParam() : KsParamSpec(EnumParam) {}

KsEnumParam::KsEnumParam(int type) : KsParamSpec(type) {}

void KsEnumParam::clear()
{
    m_items.clear();
    // No signal is sent, and the default id is kept for the items added next.
    m_value = -1;
}

void KsEnumParam::addItem(const QString& text, int id)
{
    // The size is read before the append, so it is the new item's position. Separators count too:
    // item, separator, item get the ids 0, -1 and 2.
    m_items.append(Item{text, id == PositionId ? m_items.size() : id, true, -1, QVariant()});
}

void KsEnumParam::addSeparator(const QString& text)
{
    m_items.append(Item{text.isEmpty() ? separatorText() : text, -1, false, -1, QVariant()});
}

QString KsEnumParam::itemText(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).text : QString();
}

void KsEnumParam::setItemText(int index, const QString& text)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].text = text;
    emit itemTextChanged(index);
}

int KsEnumParam::idAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).id : -1;
}

int KsEnumParam::indexOfId(int id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return i;
    }
    return -1;
}

bool KsEnumParam::isItemEnabled(int index) const
{
    return index >= 0 && index < m_items.size() && m_items.at(index).enabled;
}

// Runs through the whole list because ids may repeat.
void KsEnumParam::setItemEnabledById(int id, bool enabled)
{
    for (int i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        if (item.id != id || item.enabled == enabled)
            continue;
        item.enabled = enabled;
        emit itemStateChanged(i);
    }
}

int KsEnumParam::itemStatus(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).status : -1;
}

void KsEnumParam::setItemStatus(int index, int status)
{
    if (index < 0 || index >= m_items.size() || m_items.at(index).status == status)
        return;
    m_items[index].status = status;
    emit itemStateChanged(index);
}

QVariant KsEnumParam::itemData(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).data : QVariant();
}

QVariant KsEnumParam::itemDataById(int id) const
{
    // An unknown id becomes position -1, which itemData answers with an empty QVariant.
    return itemData(indexOfId(id));
}

void KsEnumParam::setItemData(int index, const QVariant& data)
{
    if (index >= 0 && index < m_items.size())
        m_items[index].data = data;
}

bool KsEnumParam::hasText(const QString& text) const
{
    for (const Item& item : m_items) {
        if (item.text == text)
            return true;
    }
    return false;
}

QString KsEnumParam::uniqueText(const QString& text, const QString& pattern) const
{
    QString candidate = text;
    // With "A" taken and the pattern " %1", the first try is "A 2". The candidate built with 100
    // is returned without another lookup.
    for (int n = 2; n <= 100 && hasText(candidate); ++n)
        candidate = text + pattern.arg(n);
    return candidate;
}

// Takes an id despite the name, and doesn't check it against the items, so a value can be set
// before its item exists.
void KsEnumParam::setCurrentIndex(int id, void* caller)
{
    if (id == m_value)
        return;
    m_value = id;
    notifyChanged(caller);
}

void KsEnumParam::setDefaultIndex(int id)
{
    if (id == m_default)
        return;
    m_default = id;
    emit defaultChanged();
}

void KsEnumParam::writeXmp(KsXMP& xmp, const char* ns) const
{
    if (!name().isEmpty())
        xmp.setInt(ns, name().toUtf8().constData(), m_value);
}

// Only the id of a real item is taken (not a separator's -1); an enumeration
// whose items are filled later takes the stored id as it is.
void KsEnumParam::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    int id = m_value;
    if (name().isEmpty() || !xmp.getInt(ns, name().toUtf8().constData(), id))
        return;
    // The explicit test for -1 is needed because indexOfId(-1) would find a separator.
    if (!m_items.isEmpty() && (id == -1 || indexOfId(id) < 0))
        return;
    setCurrentIndex(id, caller);
}
