#pragma once

// The thread that keeps the browser disk cache under its size limit. It
// sleeps until woken by a store that leaves the size above the limit, then
// runs one reclaim pass, at the lowest priority.

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"

#include <QThread>

#include <atomic>

class KsBrowserCache;

class KsBrowserCacheThread : public QThread
{
public:
    explicit KsBrowserCacheThread(KsBrowserCache* cache);
    ~KsBrowserCacheThread() override;

    void wake();
    void stop();

protected:
    void run() override;

private:
    KsBrowserCache* m_cache;
    std::atomic<bool> m_stop{false};
    KsCriticalSection m_section;
    KsFlagCondition m_wake;
};
