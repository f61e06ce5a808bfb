#pragma once

#include <memory>

class KsOsSemaphore;

// Counting semaphore with a user-space fast path: the system semaphore is
// touched only when a thread must sleep or be woken.
class KsSemaphore
{
public:
    explicit KsSemaphore(int initialCount = 0);
    ~KsSemaphore();
    KsSemaphore(const KsSemaphore&) = delete;
    KsSemaphore& operator=(const KsSemaphore&) = delete;

    void acquire();
    void acquire(int n);
    void release(int n = 1);

    // Permits available; negative: minus the number of blocked threads.
    int count() const;

private:
    int m_count;
    std::unique_ptr<KsOsSemaphore> m_handle;
};
