#pragma once

#include "params/KsParamSpec.h"

#include <QVariant>
#include <QVector>

// An enumeration parameter. Its value and its default are item ids, not
// positions: the control shows the item whose id equals the value, and
// settings records store the id.
class KsEnumParam : public KsParamSpec
{
    Q_OBJECT
public:
    // An id of this value given to addItem stands for the item's position.
    static constexpr int PositionId = -999999;
    static const QString& separatorText();

    KsEnumParam();

    // Removes every item; the value becomes -1.
    void clear();
    void clearItems() { clear(); }
    // Appends an enabled item.
    void addItem(const QString& text, int id = PositionId);
    // Appends a disabled item with id -1, shown as a separator line; an
    // empty text becomes fifteen hyphens.
    void addSeparator(const QString& text = QString());

    int count() const { return m_items.size(); }
    QString itemText(int index) const;
    // No effect for an index out of range; emits itemTextChanged.
    void setItemText(int index, const QString& text);
    int idAt(int index) const;
    // The position of the first item with the id, or -1.
    int indexOfId(int id) const;
    bool isItemEnabled(int index) const;
    // Emits itemStateChanged for every item with the id whose flag changed.
    void setItemEnabledById(int id, bool enabled);
    // -1 none, 0 green, 1 yellow, 2 red.
    int itemStatus(int index) const;
    void setItemStatus(int index, int status);
    bool showStatus() const { return m_showStatus; }
    void setShowStatus(bool show) { m_showStatus = show; }
    // Empty when the index or id is unknown.
    QVariant itemData(int index) const;
    QVariant itemDataById(int id) const;
    void setItemData(int index, const QVariant& data);

    // The text, or when an item already has it, the text followed by the
    // pattern (a "%1" filled with 2, 3, ...), at most 99 tries.
    QString uniqueText(const QString& text, const QString& pattern) const;

    int currentIndex() const { return m_value; }
    // Signalled only when the value changes.
    void setCurrentIndex(int id, void* caller);
    int defaultIndex() const { return m_default; }
    void setDefaultIndex(int id);

    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

signals:
    void itemTextChanged(int index);
    void itemStateChanged(int index);

protected:
    explicit KsEnumParam(int type);

private:
    struct Item
    {
        QString text;
        int id;
        bool enabled;
        int status;
        QVariant data;
    };
    bool hasText(const QString& text) const;

    QVector<Item> m_items;
    int m_value = -1;
    int m_default = -1;
    bool m_showStatus = false;
};
