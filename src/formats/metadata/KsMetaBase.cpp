/*
 * Applies stamp, state, priority and copy operations across a schema's item list; two schemas are
 * walked by position, so their items must be registered in the same order.
 */
#include "formats/metadata/KsMetaBase.h"

#include "core/KsEx.h"

KsMetaBase::KsMetaBase(const QString& name) : m_name(name)
{
}

KsMetaBase::~KsMetaBase() = default;

void KsMetaBase::setStamp(const QDateTime& stamp)
{
    m_stamp = stamp;
    for (KsItemBase* i : m_items)
        i->setStamp(stamp);
}

void KsMetaBase::markAllNeverSet()
{
    // The values stay in place but count as absent, so the next store succeeds at any priority.
    for (KsItemBase* i : m_items)
        i->setState(KsItemBase::NeverSet);
}

void KsMetaBase::resetPriorities()
{
    // At priority 0 a held value gives way to any store of priority 0 or higher.
    for (KsItemBase* i : m_items)
        i->setPriority(0);
}

void KsMetaBase::assign(const KsMetaBase& other)
{
    // Checked before any change, so a refused assignment leaves this schema as it was.
    if (other.m_name != m_name)
        throw KsEx("KsMetaBase::assign: Incompatible types");
    m_stamp = other.m_stamp;
    copyItemsFrom(other);
}

void KsMetaBase::markUnsetCleared()
{
    for (KsItemBase* i : m_items)
        i->markClearedIfNeverSet();
}

QString KsMetaBase::reportRows() const
{
    return QString();
}

// Schemas of one class have equal lists; the shorter count only guards
// against a caller that pairs two different classes.
void KsMetaBase::mergeFrom(const KsMetaBase& other)
{
    const int n = qMin(m_items.size(), other.m_items.size());
    for (int i = 0; i < n; ++i)
        m_items.at(i)->mergeFrom(*other.m_items.at(i));
}

void KsMetaBase::copySetItemsFrom(const KsMetaBase& other)
{
    const int n = qMin(m_items.size(), other.m_items.size());
    for (int i = 0; i < n; ++i) {
        // Stamps and priorities are not compared: a set item overwrites, any other leaves the
        // target alone.
        if (other.m_items.at(i)->isSet())
            m_items.at(i)->copyFrom(*other.m_items.at(i));
    }
}

void KsMetaBase::copyItemsFrom(const KsMetaBase& other)
{
    const int n = qMin(m_items.size(), other.m_items.size());
    for (int i = 0; i < n; ++i)
        m_items.at(i)->copyFrom(*other.m_items.at(i));
}
