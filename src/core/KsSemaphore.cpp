/*
 * Keeps the permits in an atomic count and uses the system semaphore only for the part below zero.
 */
#include "core/KsSemaphore.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "platform/KsOsSemaphore.h"

#include <algorithm>

KsSemaphore::KsSemaphore(int initialCount)
    : m_count(initialCount)
    , m_handle(std::make_unique<KsOsSemaphore>())
{
    if (!m_handle->create(0))
        throw KsEx("Failed to initialize semaphore");
}

KsSemaphore::~KsSemaphore() = default;

void KsSemaphore::acquire()
{
    // Counting down first records this thread as blocked: from 0 the count goes to -1 and the
    // thread waits.
    if (__atomic_sub_fetch(&m_count, 1, __ATOMIC_SEQ_CST) < 0) {
        if (!m_handle->wait())
            throw KsEx(QStringLiteral("KsSemaphore::acquire() failed: %1").arg(ksLastErrorText()));
    }
}

void KsSemaphore::acquire(int n)
{
    for (int i = 0; i < n; ++i)
        acquire();
}

void KsSemaphore::release(int n)
{
    const int old = __atomic_fetch_add(&m_count, n, __ATOMIC_SEQ_CST);
    if (old < 0) {
        // Posts no more than the blocked threads: with old -2 and n 5, two are woken and the count
        // ends at 3.
        if (!m_handle->post(std::min(n, -old)))
            throw KsEx(QStringLiteral("KsSemaphore::release() failed: %1").arg(ksLastErrorText()));
    }
}

int KsSemaphore::count() const
{
    return __atomic_load_n(&m_count, __ATOMIC_SEQ_CST);
}
