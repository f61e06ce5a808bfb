/*
 * Uses a non-null m_section as the mark that the lock is held; a null section locks nothing.
 */
#include "core/KsCriticalSectionLocker.h"

#include "core/KsCriticalSection.h"

KsCriticalSectionLocker::KsCriticalSectionLocker(KsCriticalSection* section)
    : m_section(section)
{
    if (m_section)
        m_section->enter();
}

KsCriticalSectionLocker::~KsCriticalSectionLocker()
{
    unlock();
}

void KsCriticalSectionLocker::unlock()
{
    if (m_section) {
        m_section->leave();
        // Keeps a second unlock, or the destructor, from leaving again.
        m_section = nullptr;
    }
}

void KsCriticalSectionLocker::relock(KsCriticalSection* section)
{
    // Leaves the old section before entering the new one, so this locker holds one at a time.
    unlock();
    m_section = section;
    if (m_section)
        m_section->enter();
}
