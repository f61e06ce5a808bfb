#pragma once

// The browser's own small pool of worker threads, beside the editor's
// global work pool. It serves its queues in turn, one request per visit,
// level 0 before level 1 within a visit. Shutdown is cooperative: the
// workers are told to stop, their running requests are cancelled, and
// each gets a bounded wait; one that is still busy after it is left to
// finish on its own (it never touches the pool again and deletes itself).

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"

#include <QList>
#include <QObject>
#include <QString>

class KsBrowserRequest;
class KsBrowserWorkQueue;
class KsBrowserWorkThread;

class KsBrowserWorkPool : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultShutdownWaitMs = 10000;

    explicit KsBrowserWorkPool(QObject* parent = nullptr);
    // Detaches the queues, then shuts down.
    ~KsBrowserWorkPool() override;

    // Adds count workers, as background work when asked, else at normal
    // priority; may be called again.
    void start(int count, bool lowPriority);
    // The blocking take of the workers: the next request by the rotation,
    // null when the pool stops.
    KsBrowserRequest* nextRequest();
    // As nextRequest; the taker's running request and its queue's running
    // count are set before the pool's lock is given up, so a clear of the
    // queue never misses a request on its way to a worker.
    KsBrowserRequest* nextRequest(KsBrowserWorkThread* taker);
    void wake();
    void reportException(const QString& msg);
    void addQueue(KsBrowserWorkQueue* queue);
    void removeQueue(KsBrowserWorkQueue* queue);
    // Cancels the queue's requests that are running now.
    void cancelRunning(KsBrowserWorkQueue* queue);
    // Stops every worker, abandons every queue and waits for the workers
    // (see shutdownWaitMs); afterwards the pool has no threads.
    void shutdown();

    int threadCount() const;
    // The workers in start order; for tests.
    QList<KsBrowserWorkThread*> threads() const;

    // How long shutdown waits for each worker; tests shorten it.
    static void setShutdownWaitMs(int ms);
    static int shutdownWaitMs();

signals:
    // Emitted on the worker thread while it holds its own lock (so that a
    // worker left running at shutdown cannot report into a deleted pool):
    // receivers connect it queued.
    void exception(QString msg);

private:
    void waitForThread(KsBrowserWorkThread* thread);

    mutable KsCriticalSection m_section;
    KsFlagCondition m_workAvailable;
    bool m_stop = false;
    QList<KsBrowserWorkThread*> m_threads;
    QList<KsBrowserWorkQueue*> m_queues;
};
