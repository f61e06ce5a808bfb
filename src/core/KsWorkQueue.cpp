/*
 * Moves a client's requests between an ordered pending set, a waiting set for those with
 * unfinished prerequisites, and the list being executed. submit and expandRequest put work into
 * m_pending and give the pool a permit for it; takeNext removes the best entry, and execute runs
 * it unlocked, then retakes m_lock to settle the result, which can move dependants back to
 * pending. Cancelling only marks and lists a request: prune later removes it from the index and
 * m_waiting, while its entry in m_pending is left for takeNext to skip. Permits can therefore
 * outnumber runnable requests, and takeNext may return an empty handle.
 */
#include "core/KsWorkQueue.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkRequestFilter.h"

#include <algorithm>

namespace {

void removeAll(KsWorkRequestList& list, const KsWorkRequestBase& rq)
{
    list.erase(std::remove(list.begin(), list.end(), rq), list.end());
}

QString exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KsEx& ex) {
        return ex.message();
    } catch (...) {
        return QStringLiteral("Unspecified error");
    }
}

} // namespace

bool KsWorkQueue::ContentEqual::operator()(const KsWorkRequestBase& lookedUp, const KsWorkRequestBase& stored) const
{
    if (lookedUp == stored)
        return true;
    return lookedUp->kind() == stored->kind() && lookedUp->tag() == stored->tag()
        && lookedUp->equals(*stored);
}

KsWorkQueue::KsWorkQueue(const QString& name, QObject* parent)
    : QObject(parent)
    , m_idle(&m_lock, true, true)
    , m_name(name)
{
}

// Also waits for running requests, so that a client which skipped the
// wait does not leave a thread inside a deleted queue.
KsWorkQueue::~KsWorkQueue()
{
    if (KsWorkPool* attached = pool())
        attached->removeQueue(this);
    cancelAll(true);
    waitForIdle();
}

void KsWorkQueue::setPool(KsWorkPool* pool)
{
    KsCriticalSectionLocker locker(m_lock);
    m_pool.store(pool, std::memory_order_release);
}

void KsWorkQueue::releasePermits(int count)
{
    if (count > 0)
        if (KsWorkPool* attached = pool())
            attached->releaseReady(count);
}

void KsWorkQueue::submit(const KsWorkRequestBase& rq)
{
    if (!rq)
        return;
    KsCriticalSectionLocker locker(m_lock);
    if (!pool() || resubmitsLiveRequest(rq))
        return;
    rq->setDepth(0);
    rq->setCancelled(false, locker);
    rq->setNeedsExpansion(true);
    rq->m_dependants.clear();
    rq->m_prerequisites.clear();
    rq->setGeneration(m_generation);
    if (m_filter && m_filter->rejects(rq))
        return;
    auto found = m_pendingIndex.find(rq);
    if (found != m_pendingIndex.end()) {
        if (!(*found)->cancelled()) {
            // The earlier request now stands for this client's work too.
            (*found)->m_submittedByClient = true;
            // No permit is released, since nothing was added: the earlier object does the work,
            // keeps its own priority and is the one the signals will carry.
            return;
        }
        m_pendingIndex.erase(found);
    }
    rq->m_submittedByClient = true;
    rq->setQueue(this);
    m_pendingIndex.insert(rq);
    m_pending.insert(rq);
    releasePermits(1);
}

// The same object submitted again while it still waits here is already
// queued; resetting it would corrupt the order of pending work and the
// links of its web.
bool KsWorkQueue::resubmitsLiveRequest(const KsWorkRequestBase& rq)
{
    if (rq->queue() != this || rq->cancelled())
        return false;
    if (m_pending.count(rq) == 0 && m_waiting.count(rq) == 0)
        return false;
    rq->m_submittedByClient = true;
    return true;
}

void KsWorkQueue::dropFromIndex(const KsWorkRequestBase& rq)
{
    // The lookup goes by content and may find another, equal request, which must stay indexed.
    auto found = m_pendingIndex.find(rq);
    if (found != m_pendingIndex.end() && *found == rq)
        m_pendingIndex.erase(found);
}

KsWorkRequestBase KsWorkQueue::takeNext(KsWorkRequestList& scratch)
{
    KsCriticalSectionLocker locker(m_lock);
    prune();
    while (!m_pending.empty()) {
        const KsWorkRequestBase rq = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        dropFromIndex(rq);
        if (rq->generation() < m_generation)
            rq->setCancelled(true, locker);
        if (rq->cancelled())
            continue;
        // A request with prerequisites is taken twice. R needing A and B is expanded and parked on
        // the first take; once both are done it returns to m_pending with needsExpansion false,
        // and the second take hands it out.
        if (rq->needsExpansion() && expandRequest(rq, scratch, locker))
            continue;
        // Counted before the lock is released, so that waitForIdle cannot miss a request between
        // its being taken and executed.
        m_executing.push_back(rq);
        ++m_running;
        m_idle.set(false, locker);
        return rq;
    }
    return KsWorkRequestBase();
}

// Returns true when the request now waits for prerequisites.
bool KsWorkQueue::expandRequest(const KsWorkRequestBase& rq, KsWorkRequestList& scratch,
                                KsCriticalSectionLocker& locker)
{
    rq->setNeedsExpansion(false);
    scratch.clear();
    try {
        // Runs under this queue's lock and the pool's, so a slow expand holds up other threads
        // that ask the pool for work.
        rq->expand(scratch);
    } catch (...) {
        // Reported when the request comes to execute, outside the lock.
        scratch.clear();
        m_expandFailures[rq.body()] = exceptionText(std::current_exception());
        return false;
    }
    int created = 0;
    for (const KsWorkRequestBase& sub : scratch) {
        if (!sub)
            continue;
        sub->m_dependants.clear();
        sub->m_prerequisites.clear();
        // Tag and priority must be set before the lookup and the insert: duplicates are matched by
        // tag, and m_pending sorts by priority.
        sub->setTag(rq->tag());
        sub->setPriority(rq->priority());
        auto found = m_pendingIndex.find(sub);
        if (found != m_pendingIndex.end() && !(*found)->cancelled()) {
            // Two requests needing equal work share one prerequisite, which runs once and has both
            // as dependants. Only work not yet taken can be shared, because takeNext removes what
            // it takes from the index.
            linkPrerequisite(rq, *found);
            continue;
        }
        if (found != m_pendingIndex.end())
            m_pendingIndex.erase(found);
        sub->setNeedsExpansion(true);
        sub->setCancelled(false, locker);
        // Lets releasePrerequisites cancel it once its last dependant is cancelled.
        sub->m_submittedByClient = false;
        sub->setDepth(rq->depth() + 1);
        sub->setQueue(this);
        sub->setGeneration(m_generation);
        linkPrerequisite(rq, sub);
        m_pending.insert(sub);
        m_pendingIndex.insert(sub);
        ++created;
    }
    scratch.clear();
    // Shared prerequisites already have their permit. If expand yields a null, a new request and
    // one equal to a pending request, created is 1.
    releasePermits(created);
    if (rq->m_prerequisites.empty())
        return false;
    m_waiting.insert(rq);
    return true;
}

// The two lists hold counted handles to each other, so linked requests stay alive until
// releaseDependants or setCancelled clears the links.
void KsWorkQueue::linkPrerequisite(const KsWorkRequestBase& rq, const KsWorkRequestBase& prerequisite)
{
    prerequisite->m_dependants.push_back(rq);
    rq->m_prerequisites.push_back(prerequisite);
}

void KsWorkQueue::execute(const KsWorkRequestBase& rq)
{
    QString expandFailure;
    bool expandFailed = false;
    {
        KsCriticalSectionLocker locker(m_lock);
        // A cancel may arrive between takeNext and here; finishRunning is still due, to balance
        // the count made in takeNext.
        if (rq->cancelled()) {
            finishRunning(rq, locker);
            return;
        }
        if (!m_expandFailures.empty()) {
            auto found = m_expandFailures.find(rq.body());
            if (found != m_expandFailures.end()) {
                expandFailure = found->second;
                expandFailed = true;
                m_expandFailures.erase(found);
            }
        }
    }
    bool done = false;
    if (expandFailed)
        emit exceptionRaised(expandFailure);
    else
        done = runRequest(rq);
    KsCriticalSectionLocker locker(m_lock);
    if (done)
        complete(rq, locker);
    else
        rq->setCancelled(true, locker);
    // Comes after the signals, so waitForIdle returns only when their emission is over.
    finishRunning(rq, locker);
}

bool KsWorkQueue::runRequest(const KsWorkRequestBase& rq)
{
    std::exception_ptr error;
    try {
        return rq->execute();
    } catch (...) {
        error = std::current_exception();
    }
    emit exceptionRaised(exceptionText(error));
    return false;
}

void KsWorkQueue::complete(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker)
{
    // A request stamped 4 that finishes after cancelAll(true) raised the generation to 5 ends here
    // without requestCompleted.
    if (rq->generation() < m_generation)
        rq->setCancelled(true, locker);
    if (rq->cancelled())
        return;
    rq->setQueue(nullptr);
    if (rq->m_dependants.empty()) {
        locker.unlock();
        emit requestCompleted(rq);
        locker.relock(&m_lock);
        return;
    }
    releaseDependants(rq);
}

void KsWorkQueue::releaseDependants(const KsWorkRequestBase& rq)
{
    const KsWorkRequestList dependants = rq->m_dependants;
    for (const KsWorkRequestBase& dependant : dependants) {
        removeAll(dependant->m_prerequisites, rq);
        if (!dependant->m_prerequisites.empty())
            continue;
        m_waiting.erase(dependant);
        m_pending.insert(dependant);
        releasePermits(1);
    }
    rq->m_dependants.clear();
    rq->m_prerequisites.clear();
}

void KsWorkQueue::finishRunning(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker)
{
    auto found = std::find(m_executing.begin(), m_executing.end(), rq);
    if (found != m_executing.end()) {
        *found = m_executing.back();
        m_executing.pop_back();
    }
    // Drops a message that a cancelled request never reported; the key is a bare address that a
    // later request could reuse.
    m_expandFailures.erase(rq.body());
    --m_running;
    m_idle.set(m_running == 0, locker);
}

void KsWorkQueue::noteCancelled(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker)
{
    (void)locker;
    // Only listed here, because callers may be iterating over m_pending or m_waiting while
    // cancelling. The handle also keeps the body alive until prune.
    m_cancelledList.push_back(rq);
}

void KsWorkQueue::prune()
{
    for (const KsWorkRequestBase& rq : m_cancelledList) {
        // Submitted again since it was cancelled: it is live once more.
        if (!rq->cancelled())
            continue;
        dropFromIndex(rq);
        m_waiting.erase(rq);
        rq->setQueue(nullptr);
    }
    m_cancelledList.clear();
}

void KsWorkQueue::cancel(const KsWorkRequestBase& rq)
{
    if (!rq)
        return;
    KsCriticalSectionLocker locker(m_lock);
    // Requests that completed or were already cancelled belong to no queue and are ignored. A
    // running one is only flagged; execute drops its result.
    if (rq->queue() != this)
        return;
    rq->setCancelled(true, locker);
    prune();
}

void KsWorkQueue::cancelAll(bool newGeneration)
{
    KsCriticalSectionLocker locker(m_lock);
    // Without a new generation, running requests that a client submitted still complete normally.
    if (newGeneration)
        ++m_generation;
    cancelContainers(locker);
}

void KsWorkQueue::cancelContainers(KsCriticalSectionLocker& locker)
{
    for (const KsWorkRequestBase& rq : m_pending)
        rq->setCancelled(true, locker);
    for (const KsWorkRequestBase& rq : m_waiting)
        rq->setCancelled(true, locker);
    m_pendingIndex.clear();
    m_pending.clear();
    m_waiting.clear();
    prune();
}

void KsWorkQueue::abandon()
{
    KsCriticalSectionLocker locker(m_lock);
    ++m_generation;
    cancelContainers(locker);
    const KsWorkRequestList executing = m_executing;
    for (const KsWorkRequestBase& rq : executing)
        rq->setCancelled(true, locker);
    prune();
}

void KsWorkQueue::waitForIdle()
{
    KsCriticalSectionLocker locker(m_lock);
    m_idle.waitUntilTrue(locker);
    prune();
}

void KsWorkQueue::setFilter(KsWorkRequestFilter* filter, bool resort)
{
    KsCriticalSectionLocker locker(m_lock);
    // The queue keeps a plain pointer, so the filter must outlive its use here. Clearing it
    // re-sorts nothing, whatever resort says.
    m_filter = filter;
    if (!filter)
        return;
    rejectFiltered(locker, resort);
    prune();
}

void KsWorkQueue::rejectFiltered(KsCriticalSectionLocker& locker, bool resort)
{
    KsWorkRequestList collected;
    for (const KsWorkRequestBase& rq : m_pending) {
        // A request with dependants is spared, since cancelling it would cancel them too.
        if (rq->m_dependants.empty() && m_filter->rejects(rq))
            rq->setCancelled(true, locker);
        if (resort)
            collected.push_back(rq);
    }
    for (const KsWorkRequestBase& rq : m_waiting) {
        if (rq->m_dependants.empty() && m_filter->rejects(rq))
            rq->setCancelled(true, locker);
    }
    if (!resort)
        return;
    // A std::set does not notice changed keys, so a new order needs the set to be rebuilt.
    m_pending.clear();
    m_pending.insert(collected.begin(), collected.end());
}

bool KsWorkQueue::isIdle()
{
    KsCriticalSectionLocker locker(m_lock);
    // Stricter than waitForIdle: pending work counts too, even cancelled entries that takeNext has
    // not yet skipped.
    return m_pending.empty() && m_waiting.empty() && m_running == 0;
}

int KsWorkQueue::pendingCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return static_cast<int>(m_pending.size());
}

void KsWorkQueue::reportProgress(int percent, const KsWorkRequestBase& rq)
{
    // Needs no lock, as the pool pointer and the cancel flag are atomic.
    if (pool() && rq && !rq->cancelled())
        emit progress(percent, rq);
}

void KsWorkQueue::reportBusy(const KsWorkRequestBase& rq)
{
    if (pool())
        emit busy(rq);
}
