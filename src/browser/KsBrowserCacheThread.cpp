#include "browser/KsBrowserCacheThread.h"

#include "browser/KsBrowserCache.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsThreadIdentity.h"
#include "core/KsThreadPriority.h"

#include <pthread.h>

KsBrowserCacheThread::KsBrowserCacheThread(KsBrowserCache* cache)
    : m_cache(cache)
    , m_wake(&m_section, true, false)
    , m_started(&m_section, true, false)
{
}

KsBrowserCacheThread::~KsBrowserCacheThread()
{
    stop();
    wait();
}

void KsBrowserCacheThread::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        // The system keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), "BrowserCacheThr");
        // Reclaiming disk-cache space is background work.
        KsThreadPriority::applyToCurrentThread(KsThreadPriority::Background);
        {
            KsCriticalSectionLocker locker(m_section);
            m_started.set(true, locker);
        }
        run();
    });
    // Until the new thread runs its own code, the thread library and the
    // sanitizers are still setting it up, and hold blocks that a leak check
    // (a fuzzer takes one after every input) finds on no thread it can see
    // and reports as leaked; waiting here lets open() return a cache whose
    // thread is fully started.
    KsCriticalSectionLocker locker(m_section);
    m_started.waitUntilTrue(locker);
}

void KsBrowserCacheThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void KsBrowserCacheThread::wake()
{
    KsCriticalSectionLocker locker(m_section);
    m_wake.set(true, locker);
}

void KsBrowserCacheThread::stop()
{
    KsCriticalSectionLocker locker(m_section);
    m_stop = true;
    m_wake.set(true, locker);
}

void KsBrowserCacheThread::run()
{
    ksSetThreadName("BrowserCacheThread", -1);
    // The wake flag starts false with the thread object; it is not reset
    // here, so a wake that comes before the thread runs is kept.
    for (;;) {
        if (m_stop)
            return;
        {
            KsCriticalSectionLocker locker(m_section);
            m_wake.waitUntilTrue(locker);
        }
        if (m_stop)
            return;
        const int64_t limit = m_cache->diskCacheSize();
        if (limit < m_cache->accountedSize())
            m_cache->reclaimSpace(KsBrowserCache::reclaimTarget(limit), m_stop);
        KsCriticalSectionLocker locker(m_section);
        m_wake.set(false, locker);
    }
}
