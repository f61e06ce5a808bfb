#pragma once

#include "params/KsParamSpec.h"
#include "pixel/KsPixel.h"

#include <QVector>

// An ordered list of named colours with a current and a default index. An
// item named with fifteen hyphens is a separator. None of the operations
// emits itemsChanged; the owner does when it has rebuilt the list.
class KsColorListParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsColorListParam();

    int count() const { return m_items.size(); }
    int currentIndex() const { return m_current; }
    // Stores min(index, count - 1), signalled when that differs.
    void setCurrentIndex(int index, void* caller);
    int defaultIndex() const { return m_default; }
    void setDefaultIndex(int index);

    // Zero for an index outside the list.
    KsPixel color(int index) const;
    // A null string for an index outside the list.
    QString name(int index) const;
    bool isSeparator(int index) const;

    void addColor(const KsPixel& color, const QString& name);
    // Removes a valid index, then clamps the current index to count - 1.
    void removeColor(int index);
    // Removes every item; the current index becomes 0.
    void clear();
    // Appends "Warm white" (4200 K, tint -2) and "Cool white" (5500 K,
    // tint 0).
    void addDefaultColors();

    // The name the list is saved under ("ColorList" by default).
    QString arrayName() const { return m_arrayName; }
    void setArrayName(const QString& name) { m_arrayName = name; }
    // Puts the items from index 1 on into the params library's defaults
    // record under the array name, which the program stores.
    void save() const;

signals:
    void itemsChanged(KsColorListParam* param);

private:
    struct Item
    {
        QString name;
        KsPixel color;
    };
    QVector<Item> m_items;
    int m_current = 0;
    int m_default = 0;
    QString m_arrayName = QStringLiteral("ColorList");
};
