/*
 * Builds a mutex from a busy flag. The borrowed section is held only while the flag is read or
 * changed, not for as long as the mutex is locked, so mutexes sharing a section can be locked at
 * the same time.
 */
#include "core/KsMutex.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsSharedCriticalSections.h"

KsMutex::KsMutex()
    : m_section(ksSharedCriticalSection())
    , m_busy(m_section, false, false)
{
}

void KsMutex::lock()
{
    KsCriticalSectionLocker locker(m_section);
    m_busy.waitUntilFalse(locker);
    // Set under the same locker that saw the flag clear, so no other thread can take the mutex in
    // between.
    m_busy.set(true, locker);
}

bool KsMutex::tryLock()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_busy.state())
        return false;
    m_busy.set(true, locker);
    return true;
}

void KsMutex::unlock()
{
    KsCriticalSectionLocker locker(m_section);
    m_busy.set(false, locker);
}

bool KsMutex::isLocked()
{
    KsCriticalSectionLocker locker(m_section);
    return m_busy.state();
}

bool KsMutex::hasSemaphore()
{
    KsCriticalSectionLocker locker(m_section);
    return m_busy.hasSemaphore();
}
