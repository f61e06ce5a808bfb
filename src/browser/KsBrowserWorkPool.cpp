/*
 * Hands queued requests to worker threads and winds the threads down. Workers fetch work through
 * nextRequest, which sleeps until wake sets m_workAvailable and then visits the queues in turn.
 * m_section guards the lists of queues and threads and the stop flag, and the long waits of
 * shutdown happen outside it.
 */
#include "browser/KsBrowserWorkPool.h"

#include "browser/KsBrowserRequest.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsBrowserWorkThread.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsMessageLog.h"

#include <atomic>

namespace {

// The queue visited last, shared by every pool of the process and changed
// only under a pool's lock, so that consecutive takes by different workers
// visit different queues.
std::atomic<int> g_rotation{0};

std::atomic<int> g_shutdownWaitMs{KsBrowserWorkPool::kDefaultShutdownWaitMs};

} // namespace

KsBrowserWorkPool::KsBrowserWorkPool(QObject* parent)
    : QObject(parent)
    , m_workAvailable(&m_section, true, false)
{
}

KsBrowserWorkPool::~KsBrowserWorkPool()
{
    QList<KsBrowserWorkQueue*> queues;
    {
        KsCriticalSectionLocker locker(m_section);
        queues = m_queues;
    }
    // Walks a copy without the lock, so that a detach calling back into removeQueue could neither
    // block on it nor alter the list being walked.
    for (KsBrowserWorkQueue* queue : queues)
        queue->detach();
    shutdown();
}

void KsBrowserWorkPool::start(int count, bool lowPriority)
{
    // The lock is held to the end, so a new worker asking for work waits until m_stop is false.
    // Otherwise, after an earlier shutdown, it could see the old stop and get null.
    KsCriticalSectionLocker locker(m_section);
    for (int i = 0; i < count; ++i) {
        auto* thread = new KsBrowserWorkThread(this);
        m_threads.append(thread);
        thread->start(lowPriority ? QThread::LowestPriority : QThread::NormalPriority);
    }
    m_stop = false;
}

KsBrowserRequest* KsBrowserWorkPool::nextRequest()
{
    return nextRequest(nullptr);
}

// Blocks until there is a request; null means the pool is stopping. Without a taker, the queue is
// told that the request is not being run.
KsBrowserRequest* KsBrowserWorkPool::nextRequest(KsBrowserWorkThread* taker)
{
    KsCriticalSectionLocker locker(m_section);
    if (m_stop)
        return nullptr;
    for (;;) {
        m_workAvailable.waitUntilTrue(locker);
        // Tested again after the wait, because shutdown sets the same condition to wake sleeping
        // workers.
        if (m_stop)
            return nullptr;
        for (int visit = 0; visit < m_queues.size(); ++visit) {
            // With three queues and the last visit at 2, the round goes 0, 1, 2. An index left
            // over from a longer list also wraps to 0.
            int index = g_rotation.load(std::memory_order_relaxed) + 1;
            if (index >= m_queues.size())
                index = 0;
            g_rotation.store(index, std::memory_order_relaxed);
            KsBrowserWorkQueue* queue = m_queues.at(index);
            const bool run = taker != nullptr;
            KsBrowserRequest* request = queue->take(0, run);
            // Level 0 goes first within one queue only: level 1 work here is taken before level 0
            // work of a queue visited later.
            if (!request)
                request = queue->take(1, run);
            if (request) {
                // Recorded under the same lock that cancelRunning takes, so a request cannot slip
                // past it between leaving the queue and becoming current.
                if (taker)
                    taker->setCurrent(request);
                return request;
            }
        }
        // Reset only after a full round found nothing. A wake arriving during the round waits for
        // the lock and sets the condition afterwards, so it is not lost.
        m_workAvailable.set(false, locker);
    }
}

void KsBrowserWorkPool::wake()
{
    KsCriticalSectionLocker locker(m_section);
    m_workAvailable.set(true, locker);
}

void KsBrowserWorkPool::reportException(const QString& msg)
{
    emit exception(msg);
}

void KsBrowserWorkPool::addQueue(KsBrowserWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_section);
    if (!m_queues.contains(queue))
        m_queues.append(queue);
}

void KsBrowserWorkPool::removeQueue(KsBrowserWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_section);
    m_queues.removeAll(queue);
}

void KsBrowserWorkPool::cancelRunning(KsBrowserWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_section);
    for (KsBrowserWorkThread* thread : qAsConst(m_threads))
        thread->cancelIfFrom(queue);
}

void KsBrowserWorkPool::shutdown()
{
    QList<KsBrowserWorkThread*> threads;
    {
        KsCriticalSectionLocker locker(m_section);
        m_stop = true;
        for (KsBrowserWorkThread* thread : qAsConst(m_threads))
            thread->stop();
        for (KsBrowserWorkQueue* queue : qAsConst(m_queues))
            queue->abandon();
        m_queues.clear();
        m_workAvailable.set(true, locker);
        threads = m_threads;
    }
    // Waited for without the lock, since a finishing worker may still need it to enter nextRequest
    // and learn of the stop.
    for (KsBrowserWorkThread* thread : qAsConst(threads))
        waitForThread(thread);
    KsCriticalSectionLocker locker(m_section);
    // Removes just the threads waited for, so any started meanwhile stay listed. The pointers may
    // be dangling by now and are compared, not followed.
    for (KsBrowserWorkThread* thread : qAsConst(threads))
        m_threads.removeAll(thread);
}

// Nothing is terminated: a worker whose request does not return within
// the wait is left to finish it, and deletes itself then. One that is
// between requests ends at once and is waited for.
void KsBrowserWorkPool::waitForThread(KsBrowserWorkThread* thread)
{
    const int ms = shutdownWaitMs();
    while (!thread->waitFinished(ms)) {
        // A thread left running may delete itself at any moment after.
        const QString name = thread->name();
        // False sends the loop into another wait; true gives up ownership, so the thread must not
        // be touched or deleted here afterwards.
        if (thread->leaveRunning()) {
            KsMessageLog::error(
                tr("%1 did not stop within %2 ms and was left to finish its request").arg(name).arg(ms));
            return;
        }
    }
    delete thread;
}

int KsBrowserWorkPool::threadCount() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_threads.size();
}

QList<KsBrowserWorkThread*> KsBrowserWorkPool::threads() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_threads;
}

void KsBrowserWorkPool::setShutdownWaitMs(int ms)
{
    // Zero or a negative wait restores the default.
    g_shutdownWaitMs.store(ms > 0 ? ms : kDefaultShutdownWaitMs);
}

int KsBrowserWorkPool::shutdownWaitMs()
{
    return g_shutdownWaitMs.load();
}
