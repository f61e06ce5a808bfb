/*
 * Wraps a process-private POSIX semaphore, with m_valid recording whether m_sem may be used and
 * later destroyed.
 */
#include "platform/KsOsSemaphore.h"

#include <cerrno>

KsOsSemaphore::~KsOsSemaphore()
{
    if (m_valid)
        sem_destroy(&m_sem);
}

bool KsOsSemaphore::create(unsigned int initialCount)
{
    if (m_valid)
        sem_destroy(&m_sem);
    m_valid = sem_init(&m_sem, 0, initialCount) == 0;
    return m_valid;
}

bool KsOsSemaphore::wait()
{
    if (!m_valid) {
        errno = EINVAL;
        return false;
    }
    // A signal handler can interrupt the wait with EINTR before a permit is taken, so the wait
    // starts again.
    for (;;) {
        if (sem_wait(&m_sem) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool KsOsSemaphore::post(int n)
{
    if (!m_valid) {
        errno = EINVAL;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (sem_post(&m_sem) != 0)
            return false;
    }
    return true;
}
