#include "core/KsFlagCondition.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsSemaphorePool.h"

#include <QSemaphore>

KsFlagCondition::KsFlagCondition(KsCriticalSection* lock, bool wakeValue, bool state)
    : m_wakeValue(wakeValue)
    , m_state(state)
    , m_lock(lock)
{
}

KsFlagCondition::~KsFlagCondition()
{
    if (m_semaphore)
        ksSemaphorePool().give(m_semaphore);
}

void KsFlagCondition::reset(KsCriticalSection* lock, bool wakeValue, bool state)
{
    m_lock = lock;
    m_wakeValue = wakeValue;
    m_state = state;
}

void KsFlagCondition::set(bool value, KsCriticalSectionLocker& locker)
{
    (void)locker;
    if (value == m_state)
        return;
    m_state = value;
    if (value != m_wakeValue)
        return;
    if (m_waiters > 0)
        m_semaphore->release(m_waiters);
}

void KsFlagCondition::waitFor(bool value, KsCriticalSectionLocker& locker)
{
    while (m_state != value) {
        ++m_waiters;
        if (!m_semaphore)
            m_semaphore = ksSemaphorePool().take();
        QSemaphore* semaphore = m_semaphore;
        locker.unlock();
        semaphore->acquire();
        locker.relock(m_lock);
        --m_waiters;
    }
    if (m_waiters == 0 && m_semaphore) {
        ksSemaphorePool().give(m_semaphore);
        m_semaphore = nullptr;
    }
}
