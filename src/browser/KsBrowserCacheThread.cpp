#include "browser/KsBrowserCacheThread.h"

#include "browser/KsBrowserCache.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsThreadIdentity.h"

KsBrowserCacheThread::KsBrowserCacheThread(KsBrowserCache* cache)
    : m_cache(cache)
    , m_wake(&m_section, true, false)
{
    // Qt gives the system thread this name when it starts.
    setObjectName(QStringLiteral("BrowserCacheThread"));
}

KsBrowserCacheThread::~KsBrowserCacheThread() = default;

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
