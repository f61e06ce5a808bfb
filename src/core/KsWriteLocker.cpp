/*
 * Takes a read/write lock for writing behind the read locker's interface; m_locked records the
 * hold, so unlock() followed by the destructor releases it just once.
 */
#include "core/KsWriteLocker.h"

#include "core/KsReadWriteLock.h"

KsWriteLocker::KsWriteLocker(KsReadWriteLock* lock)
    : KsReadLocker(lock, Deferred{})
{
    m_lock->lockForWrite();
    m_locked = true;
}

KsWriteLocker::~KsWriteLocker()
{
    if (m_locked) {
        m_lock->unlockWrite();
        m_locked = false;
    }
}

void KsWriteLocker::unlock()
{
    if (m_locked) {
        m_lock->unlockWrite();
        m_locked = false;
    }
}

void KsWriteLocker::relock()
{
    m_lock->lockForWrite();
    m_locked = true;
}
