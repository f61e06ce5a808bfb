#include "bridge/protocol/KsbTranPtr.h"

#include "bridge/protocol/KsbTranHolder.h"
#include "core/KsAtomic.h"

KsbTranPtr::KsbTranPtr()
    : m_holder(new KsbTranHolder)
{
}

KsbTranPtr::KsbTranPtr(KsbTransaction* transaction)
    : m_holder(new KsbTranHolder)
{
    m_holder->transaction = transaction;
}

KsbTranPtr::KsbTranPtr(const KsbTranPtr& other)
    : KsbTransaction(other)
    , m_holder(other.m_holder)
{
    ksAtomicIncrement(&m_holder->count);
}

KsbTranPtr& KsbTranPtr::operator=(const KsbTranPtr& other)
{
    KsbTransaction::operator=(other);
    if (other.m_holder != m_holder) {
        ksAtomicIncrement(&other.m_holder->count);
        release();
        m_holder = other.m_holder;
    }
    return *this;
}

KsbTranPtr::~KsbTranPtr()
{
    release();
}

void KsbTranPtr::release()
{
    if (ksAtomicDecrement(&m_holder->count) == 0) {
        delete m_holder->transaction;
        delete m_holder;
    }
    m_holder = nullptr;
}

KsbTransaction* KsbTranPtr::transaction() const
{
    return m_holder->transaction;
}

bool KsbTranPtr::isHandle() const
{
    return true;
}
