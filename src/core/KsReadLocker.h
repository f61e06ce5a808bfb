#pragma once

#include "core/KsRefPtr.h"

class KsReadWriteLock;

// A read hold of a read/write lock for a scope; it can release and re-take
// its hold. Operations that need a hold take the caller's locker as proof.
class KsReadLocker
{
public:
    explicit KsReadLocker(KsReadWriteLock* lock);
    explicit KsReadLocker(const KsRefPtr<KsReadWriteLock>& lock) : KsReadLocker(lock.get()) {}
    // Stores the lock without taking a hold.
    struct Deferred {};
    KsReadLocker(KsReadWriteLock* lock, Deferred) : m_lock(lock) {}
    virtual ~KsReadLocker();
    KsReadLocker(const KsReadLocker&) = delete;
    KsReadLocker& operator=(const KsReadLocker&) = delete;

    virtual void unlock();
    // Only while the locker holds nothing.
    virtual void relock();

    bool isLocked() const { return m_locked; }
    KsReadWriteLock* lock() const { return m_lock; }

protected:
    KsReadWriteLock* m_lock;
    bool m_locked = false;
};
