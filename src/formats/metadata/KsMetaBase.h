#pragma once

#include "formats/metadata/KsItemBase.h"

#include <QDateTime>
#include <QList>
#include <QString>

class KsXMP;

// Base of the metadata schemas: a named, fixed list of items, one per
// property of one XMP namespace, registered in a fixed order. An item's
// position is its identity, so two schemas of one class pair up item by
// item. The list does not own the items; they are members of the schema.
class KsMetaBase
{
public:
    explicit KsMetaBase(const QString& name);
    virtual ~KsMetaBase();
    KsMetaBase(const KsMetaBase&) = delete;
    KsMetaBase& operator=(const KsMetaBase&) = delete;

    QString name() const { return m_name; }
    void addItem(KsItemBase* item) { m_items.append(item); }
    int itemCount() const { return m_items.size(); }
    KsItemBase* item(int index) const { return m_items.at(index); }
    QDateTime stamp() const { return m_stamp; }
    // The schema's stamp and every item's.
    void setStamp(const QDateTime& stamp);

    virtual void markAllNeverSet();
    virtual void resetPriorities();
    // Copies name, stamp and every item; throws KsEx for another schema.
    virtual void assign(const KsMetaBase& other);
    virtual void markUnsetCleared();
    virtual void readXmp(const KsXMP& xmp, int iptcMatches) = 0;
    virtual void writeXmp(KsXMP& xmp) = 0;
    virtual QString reportRows() const;

    // Item by item by stamp (the newer or equally new item wins).
    void mergeFrom(const KsMetaBase& other);
    void copySetItemsFrom(const KsMetaBase& other);
    void copyItemsFrom(const KsMetaBase& other);

private:
    QString m_name;
    QList<KsItemBase*> m_items;
    QDateTime m_stamp;
};
