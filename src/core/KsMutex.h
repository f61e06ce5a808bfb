#pragma once

#include "core/KsFlagCondition.h"

class KsCriticalSection;

// Light, non-re-entrant lock for objects that exist in large numbers. It
// borrows one of the shared critical sections and owns no system object.
// Any thread may unlock it.
class KsMutex
{
public:
    KsMutex();
    ~KsMutex() = default;
    KsMutex(const KsMutex&) = delete;
    KsMutex& operator=(const KsMutex&) = delete;

    void lock();
    // Takes the mutex only if it is free; true when taken.
    bool tryLock();
    void unlock();
    bool isLocked();

    // For tests: whether the busy condition borrows a semaphore.
    bool hasSemaphore();
    KsCriticalSection* section() const { return m_section; }

private:
    KsCriticalSection* m_section;
    KsFlagCondition m_busy;
};
