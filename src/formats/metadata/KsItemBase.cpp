#include "formats/metadata/KsItemBase.h"

KsItemBase::~KsItemBase() = default;

void KsItemBase::markClearedIfNeverSet()
{
    if (m_state == NeverSet)
        m_state = Cleared;
}

void KsItemBase::copyFrom(const KsItemBase& other)
{
    m_state = other.m_state;
    m_stamp = other.m_stamp;
    m_priority = other.m_priority;
}

void KsItemBase::mergeFrom(const KsItemBase& other)
{
    if (other.m_state == NeverSet)
        return;
    if (m_state != NeverSet && other.m_stamp < m_stamp)
        return;
    copyFrom(other);
    // The stamp follows the other item even when the copy was refused.
    m_stamp = other.m_stamp;
}
