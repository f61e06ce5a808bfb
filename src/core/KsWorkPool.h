#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsWorkRequestBase.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <vector>

class KsWorkQueue;
class KsWorkThread;

// A set of background threads serving the attached work queues: a
// preferred queue first, then the first tier in a shuffled order in which
// each queue occurs 2^(level - lowest level) times, then the second tier.
// One semaphore counts the requests made ready in all of its queues.
// Lock order: the pool's lock, then a queue's lock.
class KsWorkPool : public QObject
{
    Q_OBJECT

public:
    explicit KsWorkPool(QObject* parent = nullptr);
    ~KsWorkPool() override;

    // The global pool, created on first use (from the GUI thread at
    // start-up) and deleted at quit by the clean-up registry.
    static KsWorkPool* instance();

    // The global pool's thread count for P physical cores and L logical
    // processors: P + 1 when P < 4 and L > P, P when P < 8, P - 1 for 8 to
    // 11, P - 2 from 12.
    static int threadCountFor(int physicalCores, int logicalProcessors);
    // The count for this machine.
    static int defaultThreadCount();

    void setThreadCount(int count, bool lowestPriority);
    void addQueue(KsWorkQueue* queue);
    void addSecondQueue(KsWorkQueue* queue);
    void removeQueue(KsWorkQueue* queue);
    void setPreferredQueue(KsWorkQueue* queue);
    void clearPreferredQueue();
    // For the threads: the next request and the queue it came from.
    KsWorkRequestBase takeNext(KsWorkRequestList& scratch, KsWorkQueue** queue);
    // Detaches every queue, cancels its work and waits for every thread
    // to end on its own.
    void stop();
    // Cancels the work of every attached queue with a new generation, then
    // waits until each is idle (first tier, then second, in list order).
    // The pool's lock is not held while waiting, so running requests may
    // use the pool; the queues must stay alive until the call returns.
    void cancelAllQueues();

    // Permits of the ready semaphore: queues release, threads acquire.
    void releaseReady(int count);
    void acquireReady();

private:
    friend class KsWorkThread;

    using Tier = std::vector<KsWorkQueue*>;
    using Serving = std::vector<int>;

    void attach(Tier& tier, Serving& serving, KsWorkQueue* queue);
    static bool detach(Tier& tier, Serving& serving, KsWorkQueue* queue);
    static void rebuildServing(const Tier& tier, Serving& serving);
    static KsWorkRequestBase takeFromTier(const Tier& tier, const Serving& serving, int& cursor,
                                          KsWorkRequestList& scratch, KsWorkQueue** queue);
    void restartThread(KsWorkThread* thread, QThread::Priority priority);
    // Called by a thread that saw its stop request; true when it leaves.
    bool confirmStop(KsWorkThread* thread);

    Tier m_queues;
    Tier m_secondQueues;
    Serving m_serving;
    Serving m_secondServing;
    int m_cursor = 0;
    int m_secondCursor = 0;
    std::vector<KsWorkThread*> m_threads;
    KsWorkQueue* m_preferred = nullptr;
    KsCriticalSection m_lock;
    QSemaphore m_ready;
};
