#pragma once

#include <mutex>

// The operating system's re-entrant lock: the thread that holds it may
// enter it again and must leave it as often as it entered.
class KsOsCriticalSection
{
public:
    KsOsCriticalSection() = default;
    KsOsCriticalSection(const KsOsCriticalSection&) = delete;
    KsOsCriticalSection& operator=(const KsOsCriticalSection&) = delete;

    void enter() { m_mutex.lock(); }
    void leave() { m_mutex.unlock(); }
    bool tryEnter() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};
