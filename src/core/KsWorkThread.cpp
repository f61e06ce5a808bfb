#include "core/KsWorkThread.h"

#include "core/KsThreadIdentity.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"

KsWorkThread::KsWorkThread(KsWorkPool* pool)
    : m_pool(pool)
{
}

KsWorkThread::~KsWorkThread() = default;

// The stop request is cleared by the pool before it starts the thread, so
// a stop that comes right after the start is never lost.
void KsWorkThread::run()
{
    ksSetThreadName("KsWorkThread", -1);
    KsWorkRequestList scratch;
    m_pool->acquireReady();
    while (!(stopRequested() && m_pool->confirmStop(this))) {
        KsWorkQueue* queue = nullptr;
        KsWorkRequestBase rq = m_pool->takeNext(scratch, &queue);
        if (rq)
            queue->execute(rq);
        rq = KsWorkRequestBase();
        m_pool->acquireReady();
    }
    // The permit that woke a leaving thread may stand for a ready
    // request: hand it on to a thread that stays.
    m_pool->releaseReady(1);
}
