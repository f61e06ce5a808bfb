#include "core/KsFlagCondition.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsSemaphorePool.h"

#include <QElapsedTimer>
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

bool KsFlagCondition::waitFor(bool value, KsCriticalSectionLocker& locker, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_state != value) {
        const int remaining = timeoutMs - int(clock.elapsed());
        if (remaining <= 0)
            break;
        ++m_waiters;
        if (!m_semaphore)
            m_semaphore = ksSemaphorePool().take();
        QSemaphore* semaphore = m_semaphore;
        locker.unlock();
        semaphore->tryAcquire(1, remaining);
        locker.relock(m_lock);
        --m_waiters;
    }
    if (m_waiters == 0 && m_semaphore) {
        // A waiter that timed out leaves the permit released for it behind;
        // the semaphore goes back to the pool empty. Permits are released
        // only under the lock, which is held here.
        m_semaphore->tryAcquire(m_semaphore->available());
        ksSemaphorePool().give(m_semaphore);
        m_semaphore = nullptr;
    }
    return m_state == value;
}
