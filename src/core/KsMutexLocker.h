#pragma once

#include "core/KsMutex.h"

#include <mutex>

// Holds a light mutex for a scope.
class KsMutexLocker
{
public:
    explicit KsMutexLocker(KsMutex* mutex) : m_mutex(mutex) { if (m_mutex) m_mutex->lock(); }
    explicit KsMutexLocker(KsMutex& mutex) : KsMutexLocker(&mutex) {}
    // Takes over a mutex the caller has locked already (by a successful
    // tryLock, say), and unlocks it at the end.
    KsMutexLocker(KsMutex& mutex, std::adopt_lock_t) : m_mutex(&mutex) {}
    ~KsMutexLocker() { if (m_mutex) m_mutex->unlock(); }
    KsMutexLocker(const KsMutexLocker&) = delete;
    KsMutexLocker& operator=(const KsMutexLocker&) = delete;

private:
    KsMutex* m_mutex;
};
