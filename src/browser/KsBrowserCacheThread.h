#pragma once

// The thread that keeps the browser disk cache under its size limit. It
// sleeps until woken by a store that leaves the size above the limit, then
// runs one reclaim pass, as background work (KsThreadPriority::Background).
//
// It runs on a joinable std::thread rather than a QThread, as the work
// pool's threads do: a join gives the thread sanitizer the ordering with
// the thread's last steps that waiting for a QThread does not.

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"

#include <atomic>
#include <thread>

class KsBrowserCache;

class KsBrowserCacheThread
{
public:
    explicit KsBrowserCacheThread(KsBrowserCache* cache);
    // Stops the thread and waits for it.
    ~KsBrowserCacheThread();
    KsBrowserCacheThread(const KsBrowserCacheThread&) = delete;
    KsBrowserCacheThread& operator=(const KsBrowserCacheThread&) = delete;

    // Starts the loop on a new background thread and returns once that
    // thread runs its own code.
    void start();
    void wake();
    void stop();
    // Waits until the thread has ended.
    void wait();

private:
    void run();

    KsBrowserCache* m_cache;
    std::atomic<bool> m_stop{false};
    KsCriticalSection m_section;
    KsFlagCondition m_wake;
    KsFlagCondition m_started;
    std::thread m_thread;
};
