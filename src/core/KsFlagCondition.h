#pragma once

class KsCriticalSection;
class KsCriticalSectionLocker;
class QSemaphore;

// A boolean state that threads wait on, guarded by a critical section of
// its owner. It borrows a pooled semaphore only while someone waits, and
// only a change to the wake value wakes the waiters. set, waitFor and
// state run while the caller holds the lock.
class KsFlagCondition
{
public:
    KsFlagCondition() = default;
    KsFlagCondition(KsCriticalSection* lock, bool wakeValue, bool state);
    ~KsFlagCondition();
    KsFlagCondition(const KsFlagCondition&) = delete;
    KsFlagCondition& operator=(const KsFlagCondition&) = delete;

    void reset(KsCriticalSection* lock, bool wakeValue, bool state);
    bool state() const { return m_state; }
    void set(bool value, KsCriticalSectionLocker& locker);
    void waitFor(bool value, KsCriticalSectionLocker& locker);
    void waitUntilTrue(KsCriticalSectionLocker& locker) { waitFor(true, locker); }
    void waitUntilFalse(KsCriticalSectionLocker& locker) { waitFor(false, locker); }
    // As waitFor, but gives up after timeoutMs milliseconds; true when the
    // state has the value on return.
    bool waitFor(bool value, KsCriticalSectionLocker& locker, int timeoutMs);

    bool hasSemaphore() const { return m_semaphore != nullptr; }
    int waiters() const { return m_waiters; }

private:
    QSemaphore* m_semaphore = nullptr;
    int m_waiters = 0;
    bool m_wakeValue = true;
    bool m_state = false;
    KsCriticalSection* m_lock = nullptr;
};
