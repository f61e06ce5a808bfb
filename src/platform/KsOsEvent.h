#pragma once

#include <condition_variable>
#include <mutex>

// A manual-reset event: once set it stays set, and every wait returns at
// once, until it is reset.
class KsOsEvent
{
public:
    KsOsEvent() = default;
    KsOsEvent(const KsOsEvent&) = delete;
    KsOsEvent& operator=(const KsOsEvent&) = delete;

    void set();
    void reset();
    void wait();
    bool isSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};
