#include "core/KsWorkThread.h"

#include "core/KsThreadIdentity.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"

#include "core/KsThreadPriority.h"

KsWorkThread::KsWorkThread(KsWorkPool* pool)
    : m_pool(pool)
{
}

KsWorkThread::~KsWorkThread()
{
    wait();
}

void KsWorkThread::start(QThread::Priority priority)
{
    wait();
    m_running.store(true, std::memory_order_release);
    // The pool serves renders and the editor's view, which people wait
    // for: its lowest level keeps the normal share of the processor.
    const KsThreadPriority::Level level =
        priority == QThread::LowestPriority ? KsThreadPriority::WaitedWork : KsThreadPriority::Inherited;
    m_thread = std::thread([this, level] {
        KsThreadPriority::applyToCurrentThread(level);
        run();
        m_running.store(false, std::memory_order_release);
    });
}

void KsWorkThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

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
