#include "core/KsSharedReadHold.h"

#include "core/KsEx.h"

KsSharedReadHold::KsSharedReadHold(const KsReadLocker& owner) : KsReadLocker(owner.lock(), Deferred{})
{
    m_locked = owner.isLocked();
}

// The hold is the owner's: the base must not release it.
KsSharedReadHold::~KsSharedReadHold()
{
    m_locked = false;
}

void KsSharedReadHold::unlock()
{
    throw KsEx(QStringLiteral("A read hold shared with helper threads cannot be given up"));
}
