#include "core/KsWorkPool.h"

#include "core/KsAlignedMemory.h"
#include "core/KsProcessorInfo.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsRandom.h"
#include "core/KsWorkQueue.h"
#include "core/KsWorkThread.h"

#include <algorithm>
#include <mutex>

namespace {

// Whether this thread counts as computing for the cache of freed buffers:
// from its first request until it has to wait for one, and again from
// the request that ends the wait.
thread_local bool t_computing = false;

void setComputing(bool computing)
{
    if (t_computing == computing)
        return;
    t_computing = computing;
    ksAlignedCacheWorkers(computing ? 1 : -1);
}

// A queue's share doubles with each level above its tier's lowest; past
// this spread the list would only grow, so the share stops doubling.
constexpr int kMaxLevelSpread = 12;

KsWorkPool* g_instance = nullptr;

// The shuffle generator is shared by every pool; its own lock is taken
// innermost, inside a pool's lock.
void shuffle(std::vector<int>& list)
{
    static KsRandom generator;
    static std::mutex generatorLock;
    std::lock_guard<std::mutex> guard(generatorLock);
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
        const float f = generator.nextFloat();
        const int k = std::min(static_cast<int>(f * static_cast<float>(n)), n - 1);
        std::swap(list[i], list[k]);
    }
}

} // namespace

KsWorkPool::KsWorkPool(QObject* parent)
    : QObject(parent)
{
}

KsWorkPool::~KsWorkPool()
{
    stop();
    if (g_instance == this)
        g_instance = nullptr;
}

KsWorkPool* KsWorkPool::instance()
{
    if (!g_instance) {
        g_instance = new KsWorkPool;
        KsCleanupRegistry::addObject(g_instance);
    }
    return g_instance;
}

int KsWorkPool::threadCountFor(int physicalCores, int logicalProcessors)
{
    const int p = std::max(physicalCores, 1);
    if (p < 4 && logicalProcessors > p)
        return p + 1;
    if (p < 8)
        return p;
    if (p < 12)
        return p - 1;
    return p - 2;
}

// The single place that reads this machine's processor counts.
int KsWorkPool::defaultThreadCount()
{
    const KsProcessorInfo& info = ksProcessorInfo();
    return threadCountFor(static_cast<int>(info.physicalCores), static_cast<int>(info.logicalProcessors));
}

void KsWorkPool::setThreadCount(int count, bool lowestPriority)
{
    const QThread::Priority priority = lowestPriority ? QThread::LowestPriority : QThread::NormalPriority;
    KsCriticalSectionLocker locker(m_lock);
    for (int i = 0; i < static_cast<int>(m_threads.size()); ++i) {
        if (i < count)
            restartThread(m_threads[i], priority);
        else
            m_threads[i]->requestStop();
    }
    while (static_cast<int>(m_threads.size()) < count) {
        auto* thread = new KsWorkThread(this);
        m_threads.push_back(thread);
        thread->start(priority);
    }
}

// A thread that still serves keeps serving; one that has left or is
// leaving is started again once it has ended.
void KsWorkPool::restartThread(KsWorkThread* thread, QThread::Priority priority)
{
    if (thread->m_exiting)
        thread->wait();
    thread->m_stopRequested.store(false, std::memory_order_release);
    if (thread->isRunning())
        return;
    thread->m_exiting = false;
    thread->start(priority);
}

bool KsWorkPool::confirmStop(KsWorkThread* thread)
{
    {
        KsCriticalSectionLocker locker(m_lock);
        if (!thread->stopRequested())
            return false;
        thread->m_exiting = true;
    }
    // A leaving thread computes no more (the cache may give blocks back
    // here, outside the pool's lock).
    setComputing(false);
    return true;
}

void KsWorkPool::addQueue(KsWorkQueue* queue)
{
    attach(m_queues, m_serving, queue);
}

void KsWorkPool::addSecondQueue(KsWorkQueue* queue)
{
    attach(m_secondQueues, m_secondServing, queue);
}

// A queue attached again may still hold pending requests whose permits
// were used up while it was detached; give them new ones.
void KsWorkPool::attach(Tier& tier, Serving& serving, KsWorkQueue* queue)
{
    if (!queue)
        return;
    KsCriticalSectionLocker locker(m_lock);
    tier.push_back(queue);
    queue->setPool(this);
    rebuildServing(tier, serving);
    releaseReady(queue->pendingCount());
}

void KsWorkPool::removeQueue(KsWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_preferred == queue)
        m_preferred = nullptr;
    if (detach(m_queues, m_serving, queue) || detach(m_secondQueues, m_secondServing, queue))
        queue->setPool(nullptr);
}

bool KsWorkPool::detach(Tier& tier, Serving& serving, KsWorkQueue* queue)
{
    auto found = std::find(tier.begin(), tier.end(), queue);
    if (found == tier.end())
        return false;
    tier.erase(found);
    rebuildServing(tier, serving);
    return true;
}

void KsWorkPool::rebuildServing(const Tier& tier, Serving& serving)
{
    Serving list;
    if (!tier.empty()) {
        int lowest = tier.front()->priority();
        for (KsWorkQueue* queue : tier)
            lowest = std::min(lowest, queue->priority());
        for (int j = 0; j < static_cast<int>(tier.size()); ++j) {
            const int64_t spread = static_cast<int64_t>(tier[j]->priority()) - lowest;
            const int copies = 1 << std::min<int64_t>(spread, kMaxLevelSpread);
            list.insert(list.end(), copies, j);
        }
        shuffle(list);
    }
    serving.swap(list);
}

void KsWorkPool::setPreferredQueue(KsWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_lock);
    m_preferred = queue;
}

void KsWorkPool::clearPreferredQueue()
{
    KsCriticalSectionLocker locker(m_lock);
    m_preferred = nullptr;
}

KsWorkRequestBase KsWorkPool::takeNext(KsWorkRequestList& scratch, KsWorkQueue** queue)
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_preferred) {
        KsWorkRequestBase rq = m_preferred->takeNext(scratch);
        if (rq) {
            *queue = m_preferred;
            return rq;
        }
    }
    KsWorkRequestBase rq = takeFromTier(m_queues, m_serving, m_cursor, scratch, queue);
    if (!rq)
        rq = takeFromTier(m_secondQueues, m_secondServing, m_secondCursor, scratch, queue);
    return rq;
}

// The cursor advances before it is used.
KsWorkRequestBase KsWorkPool::takeFromTier(const Tier& tier, const Serving& serving, int& cursor,
                                           KsWorkRequestList& scratch, KsWorkQueue** queue)
{
    const int n = static_cast<int>(serving.size());
    for (int attempt = 0; attempt < n; ++attempt) {
        cursor = (cursor + 1) % n;
        KsWorkQueue* candidate = tier[serving[cursor]];
        KsWorkRequestBase rq = candidate->takeNext(scratch);
        if (rq) {
            *queue = candidate;
            return rq;
        }
    }
    return KsWorkRequestBase();
}

// Threads are never terminated: the work of every queue is cancelled, so
// requests that poll their cancel flag end early, and each thread leaves
// at its next permit.
void KsWorkPool::stop()
{
    std::vector<KsWorkThread*> threads;
    {
        KsCriticalSectionLocker locker(m_lock);
        for (Tier* tier : {&m_queues, &m_secondQueues}) {
            Serving& serving = tier == &m_queues ? m_serving : m_secondServing;
            while (!tier->empty()) {
                KsWorkQueue* queue = tier->front();
                tier->erase(tier->begin());
                rebuildServing(*tier, serving);
                queue->setPool(nullptr);
                queue->abandon();
            }
        }
        m_preferred = nullptr;
        for (KsWorkThread* thread : m_threads)
            thread->requestStop();
        threads.swap(m_threads);
    }
    releaseReady(static_cast<int>(threads.size()));
    for (KsWorkThread* thread : threads) {
        thread->wait();
        delete thread;
    }
}

void KsWorkPool::cancelAllQueues()
{
    // The queues are collected under the lock, then cancelled and waited
    // for without it: a request that is finishing may need the pool (to
    // clear its preferred queue, say), and would wait for the lock forever.
    Tier queues;
    {
        KsCriticalSectionLocker locker(m_lock);
        queues = m_queues;
        queues.insert(queues.end(), m_secondQueues.begin(), m_secondQueues.end());
    }
    for (KsWorkQueue* queue : queues)
        queue->cancelAll(true);
    for (KsWorkQueue* queue : queues)
        queue->waitForIdle();
}

void KsWorkPool::releaseReady(int count)
{
    if (count > 0)
        m_ready.release(count);
}

void KsWorkPool::acquireReady()
{
    if (!m_ready.tryAcquire()) {
        setComputing(false);
        m_ready.acquire();
    }
    setComputing(true);
}
