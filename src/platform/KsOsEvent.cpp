/*
 * Keeps one flag under a mutex; wait tests it with the lock held, so an earlier set is not missed
 * and a spurious wake-up goes back to waiting.
 */
#include "platform/KsOsEvent.h"

void KsOsEvent::set()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_set = true;
    m_changed.notify_all();
}

void KsOsEvent::reset()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_set = false;
}

void KsOsEvent::wait()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_changed.wait(locker, [this] { return m_set; });
}

bool KsOsEvent::isSet()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_set;
}
