#include "core/KsReadLocker.h"

#include "core/KsReadWriteLock.h"

KsReadLocker::KsReadLocker(KsReadWriteLock* lock)
    : m_lock(lock)
{
    m_lock->lockForRead();
    m_locked = true;
}

KsReadLocker::~KsReadLocker()
{
    // A write locker has already released its own hold here.
    if (m_locked)
        m_lock->unlockRead();
}

void KsReadLocker::unlock()
{
    if (m_locked) {
        m_lock->unlockRead();
        m_locked = false;
    }
}

void KsReadLocker::relock()
{
    m_lock->lockForRead();
    m_locked = true;
}
