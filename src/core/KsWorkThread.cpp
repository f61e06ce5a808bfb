#include "core/KsWorkThread.h"

#include "core/KsThreadIdentity.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The weakest share of the processor a normal thread can have; only the
// calling thread is affected.
void lowerCurrentThreadPriority()
{
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, 19);
}

} // namespace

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
    const bool lowest = priority == QThread::LowestPriority;
    m_thread = std::thread([this, lowest] {
        if (lowest)
            lowerCurrentThreadPriority();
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
