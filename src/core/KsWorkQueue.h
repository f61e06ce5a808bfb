#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"
#include "core/KsWorkRequestBase.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>

class KsCriticalSectionLocker;
class KsWorkPool;
class KsWorkRequestFilter;

// The requests of one client, handed best first to the threads of the
// pool it is attached to. It merges duplicate work, expands a request into
// its prerequisites and holds it back until they are done, discards the
// results of an older generation and turns a request's exception into a
// signal. Signals are emitted on pool threads, never under the lock.
//
// Teardown, in this order: cancelAll(true), waitForIdle(), detach from the
// pool, delete.
class KsWorkQueue : public QObject
{
    Q_OBJECT

public:
    explicit KsWorkQueue(const QString& name, QObject* parent = nullptr);
    ~KsWorkQueue() override;

    void submit(const KsWorkRequestBase& rq);
    // For the pool only, with the pool's lock held. A request returned
    // here counts as running until execute has finished with it.
    KsWorkRequestBase takeNext(KsWorkRequestList& scratch);
    // For a pool thread, with no lock held.
    void execute(const KsWorkRequestBase& rq);
    void cancel(const KsWorkRequestBase& rq);
    void cancelAll(bool newGeneration);
    // Waits for the requests that are running, not for pending ones. Never
    // call it from a request of this queue.
    void waitForIdle();
    void setFilter(KsWorkRequestFilter* filter, bool resort);
    bool isIdle();

    void reportProgress(int percent, const KsWorkRequestBase& rq);
    void reportBusy(const KsWorkRequestBase& rq);

    QString name() const { return m_name; }
    KsWorkPool* pool() const { return m_pool.load(std::memory_order_acquire); }
    // For the pool only.
    void setPool(KsWorkPool* pool);
    int priority() const { return m_priority.load(std::memory_order_relaxed); }
    void setPriority(int priority) { m_priority.store(priority, std::memory_order_relaxed); }

signals:
    void requestCompleted(KsWorkRequestBase rq);
    void busy(KsWorkRequestBase rq);
    void progress(int percent, KsWorkRequestBase rq);
    void exceptionRaised(QString msg);

private:
    friend class KsWorkRequestBody;
    friend class KsWorkPool;

    // Duplicate detection: same kind, same tag, and the request looked up
    // says it equals the stored one.
    struct ContentHash
    {
        size_t operator()(const KsWorkRequestBase& rq) const { return rq->hash(); }
    };
    struct ContentEqual
    {
        bool operator()(const KsWorkRequestBase& lookedUp, const KsWorkRequestBase& stored) const;
    };
    struct IdentityHash
    {
        size_t operator()(const KsWorkRequestBase& rq) const { return std::hash<const void*>()(rq.body()); }
    };
    struct RunsBefore
    {
        bool operator()(const KsWorkRequestBase& a, const KsWorkRequestBase& b) const { return a->runsBefore(*b); }
    };

    void noteCancelled(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker);
    void prune();
    bool resubmitsLiveRequest(const KsWorkRequestBase& rq);
    void dropFromIndex(const KsWorkRequestBase& rq);
    bool expandRequest(const KsWorkRequestBase& rq, KsWorkRequestList& scratch, KsCriticalSectionLocker& locker);
    void linkPrerequisite(const KsWorkRequestBase& rq, const KsWorkRequestBase& prerequisite);
    bool runRequest(const KsWorkRequestBase& rq);
    void complete(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker);
    void releaseDependants(const KsWorkRequestBase& rq);
    void finishRunning(const KsWorkRequestBase& rq, KsCriticalSectionLocker& locker);
    void cancelContainers(KsCriticalSectionLocker& locker);
    void rejectFiltered(KsCriticalSectionLocker& locker, bool resort);
    // At the pool's stop: cancels everything, the running requests too, so
    // that work which polls its cancel flag ends early.
    void abandon();
    int pendingCount();
    void releasePermits(int count);

    std::set<KsWorkRequestBase, RunsBefore> m_pending;
    std::unordered_set<KsWorkRequestBase, ContentHash, ContentEqual> m_pendingIndex;
    std::unordered_set<KsWorkRequestBase, IdentityHash> m_waiting;
    KsWorkRequestList m_cancelledList;
    // Requests taken and not yet finished by execute.
    KsWorkRequestList m_executing;
    // Messages of expansions that threw, keyed by request; reported from
    // execute, where no lock is held.
    std::unordered_map<const KsWorkRequestBody*, QString> m_expandFailures;
    mutable KsCriticalSection m_lock;
    std::atomic<KsWorkPool*> m_pool{nullptr};
    std::atomic<int> m_priority{0};
    int m_running = 0;
    KsFlagCondition m_idle;
    uint64_t m_generation = 0;
    KsWorkRequestFilter* m_filter = nullptr;
    const QString m_name;
};
