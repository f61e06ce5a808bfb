/*
 * Holds a consumer's requests in two lists and counts those running, all under one lock. A
 * submitted request waits until a worker takes it through the pool; take or beginRequest raises
 * the count and endRequest lowers it, which drives the idle condition that clear can wait on.
 * Requests are deleted and the pool is called only after the queue's lock is released.
 */
#include "browser/KsBrowserWorkQueue.h"

#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsSortOrder.h"
#include "core/KsCriticalSectionLocker.h"
#include "formats/metadata/KsMetadata.h"

#include <mutex>

KsBrowserWorkQueue::KsBrowserWorkQueue(QObject* parent)
    : QObject(parent)
    , m_idle(&m_section, true, true)
    , m_relay(std::make_shared<KsBrowserQueueRelay>(this))
{
    registerMetaTypes();
}

KsBrowserWorkQueue::~KsBrowserWorkQueue()
{
    // A request still running keeps the relay, not the queue.
    m_relay->detach();
    // Leaving the pool comes first: without one, submit deletes a new request instead of queueing
    // it, so nothing can join the lists after they are emptied.
    detach();
    deleteWaiting();
}

// The signal arguments that cross from the workers to the consumers.
void KsBrowserWorkQueue::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<QSharedPointer<KsMetadata>>("QSharedPointer<KsMetadata>");
        qRegisterMetaType<QHash<QString, QString>>("QHash<QString, QString>");
        // The same type under its spelling without the space, as queued connections look argument
        // types up by name.
        qRegisterMetaType<QHash<QString, QString>>("QHash<QString,QString>");
        qRegisterMetaType<KsSortCancelFlag>("KsSortCancelFlag");
        qRegisterMetaType<KsImageRef>("KsImageRef");
        KsCachedProperties::registerMetaType();
        ksRegisterSortOrderMetaType();
    });
}

void KsBrowserWorkQueue::attach(KsBrowserWorkPool* pool)
{
    KsBrowserWorkPool* old = nullptr;
    {
        KsCriticalSectionLocker locker(m_section);
        if (m_pool == pool)
            return;
        old = m_pool;
        m_pool = pool;
    }
    // The pool's lock comes before a queue's: it is never taken while the
    // queue's is held.
    if (old)
        old->removeQueue(this);
    // A null pool ends here, so attach(nullptr) works as detach.
    if (pool)
        pool->addQueue(this);
}

void KsBrowserWorkQueue::detach()
{
    KsBrowserWorkPool* old = nullptr;
    {
        KsCriticalSectionLocker locker(m_section);
        old = m_pool;
        m_pool = nullptr;
    }
    if (old)
        old->removeQueue(this);
}

KsBrowserWorkPool* KsBrowserWorkQueue::pool() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_pool;
}

void KsBrowserWorkQueue::submit(KsBrowserRequest* request, int level, bool front)
{
    if (!request)
        return;
    KsBrowserWorkPool* pool = nullptr;
    {
        KsCriticalSectionLocker locker(m_section);
        pool = m_pool;
        if (pool) {
            // The owner is set before the request enters a list, because a worker may take it and
            // ask for its relay as soon as the lock is free.
            request->setOwner(this, m_relay);
            // Every level other than 0 lands in the second list, so 1 and 5 are treated alike.
            QList<KsBrowserRequest*>& list = m_levels[level == 0 ? 0 : 1];
            if (front)
                list.prepend(request);
            else
                list.append(request);
        }
    }
    if (!pool) {
        delete request;
        return;
    }
    pool->wake();
}

void KsBrowserWorkQueue::deleteWaiting()
{
    QList<KsBrowserRequest*> doomed;
    {
        KsCriticalSectionLocker locker(m_section);
        doomed = m_levels[0] + m_levels[1];
        m_levels[0].clear();
        m_levels[1].clear();
    }
    qDeleteAll(doomed);
}

void KsBrowserWorkQueue::clear(bool wait)
{
    // Waiting requests go first, or a worker freed by the cancelling could pick up the next one.
    deleteWaiting();
    if (KsBrowserWorkPool* current = pool())
        current->cancelRunning(this);
    // A request must not wait on its own queue: its count falls only after its execute returns.
    if (wait) {
        KsCriticalSectionLocker locker(m_section);
        m_idle.waitUntilTrue(locker);
    }
}

KsBrowserRequest* KsBrowserWorkQueue::take(int level, bool run)
{
    KsCriticalSectionLocker locker(m_section);
    QList<KsBrowserRequest*>& list = m_levels[level == 0 ? 0 : 1];
    if (list.isEmpty())
        return nullptr;
    if (run) {
        ++m_running;
        m_idle.set(false, locker);
    }
    return list.takeFirst();
}

// For a request taken without run. After take with run it would count twice, and a single
// endRequest would leave 1, never idle.
void KsBrowserWorkQueue::beginRequest()
{
    KsCriticalSectionLocker locker(m_section);
    ++m_running;
    m_idle.set(false, locker);
}

void KsBrowserWorkQueue::endRequest()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_running > 0)
        --m_running;
    // With two requests running, the first end leaves 1 and the flag false; the second reaches 0
    // and releases the waiters.
    m_idle.set(m_running == 0, locker);
}

bool KsBrowserWorkQueue::isIdle() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_levels[0].isEmpty() && m_levels[1].isEmpty() && m_running == 0;
}

void KsBrowserWorkQueue::setVisibleRect(const QRectF& rect)
{
    KsCriticalSectionLocker locker(m_section);
    m_visibleRect = rect;
}

QRectF KsBrowserWorkQueue::visibleRect() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_visibleRect;
}

// Emptying the lists and forgetting the pool share one lock, so no submit can slip in between. The
// running count stays, as running requests still report their end.
void KsBrowserWorkQueue::abandon()
{
    QList<KsBrowserRequest*> doomed;
    {
        KsCriticalSectionLocker locker(m_section);
        doomed = m_levels[0] + m_levels[1];
        m_levels[0].clear();
        m_levels[1].clear();
        m_pool = nullptr;
    }
    qDeleteAll(doomed);
}
