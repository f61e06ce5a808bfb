#pragma once

#include <semaphore.h>

// An unnamed counting semaphore of the operating system. Every call
// reports failure by its result and leaves the cause in errno.
class KsOsSemaphore
{
public:
    KsOsSemaphore() = default;
    ~KsOsSemaphore();
    KsOsSemaphore(const KsOsSemaphore&) = delete;
    KsOsSemaphore& operator=(const KsOsSemaphore&) = delete;

    // Creates the semaphore with the given initial count.
    bool create(unsigned int initialCount);
    bool isValid() const { return m_valid; }

    // Waits without time-out until a permit is available and takes it.
    bool wait();
    // Adds n permits.
    bool post(int n);

private:
    sem_t m_sem{};
    bool m_valid = false;
};
