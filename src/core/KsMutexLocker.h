#pragma once

#include "core/KsMutex.h"

// Holds a light mutex for a scope.
class KsMutexLocker
{
public:
    explicit KsMutexLocker(KsMutex* mutex) : m_mutex(mutex) { if (m_mutex) m_mutex->lock(); }
    explicit KsMutexLocker(KsMutex& mutex) : KsMutexLocker(&mutex) {}
    ~KsMutexLocker() { if (m_mutex) m_mutex->unlock(); }
    KsMutexLocker(const KsMutexLocker&) = delete;
    KsMutexLocker& operator=(const KsMutexLocker&) = delete;

private:
    KsMutex* m_mutex;
};
