#pragma once

// One worker of the browser work pool: takes requests from the pool and
// executes them until it is told to stop. Exceptions never leave it; they
// become the pool's exception signal.
//
// It runs on a joinable std::thread rather than a QThread, as the other
// worker threads of the program do: a join gives the thread sanitizer the
// ordering with the thread's last steps that waiting for a QThread does
// not. A worker that does not end within the pool's shutdown wait is left
// running, detached; it deletes itself when its request returns.

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"

#include <QString>
#include <QThread>

#include <thread>

class KsBrowserRequest;
class KsBrowserWorkPool;
class KsBrowserWorkQueue;

class KsBrowserWorkThread
{
public:
    explicit KsBrowserWorkThread(KsBrowserWorkPool* pool);
    // Waits for the thread to end; it has been told to stop first.
    ~KsBrowserWorkThread();
    KsBrowserWorkThread(const KsBrowserWorkThread&) = delete;
    KsBrowserWorkThread& operator=(const KsBrowserWorkThread&) = delete;

    // LowestPriority runs the thread as background work
    // (KsThreadPriority::Background); other values keep the inherited
    // level.
    void start(QThread::Priority priority);
    QThread::Priority priority() const { return m_priority; }
    // "BrowserWorkThread%1" once the thread runs, empty before.
    QString name() const;

    // Sets the stop flag and cancels the running request.
    void stop();
    void cancelIfFrom(KsBrowserWorkQueue* queue);
    // Called by the pool under its lock with the request it hands over.
    void setCurrent(KsBrowserRequest* request);

    // Waits up to ms for the loop to end; true when it has.
    bool waitFinished(int ms);
    // After a wait that ran out: when a request is still executing, the
    // thread is detached and deletes itself once the request returns
    // (true); false when it is between requests or done, and will end
    // without delay.
    bool leaveRunning();

    // Tests: the worker objects that exist, those left running included.
    static int liveCount();

private:
    void run();
    void finish();
    void report(const QString& msg);

    KsBrowserWorkPool* m_pool;
    mutable KsCriticalSection m_section;
    bool m_stop = false;
    KsBrowserRequest* m_current = nullptr;
    QString m_name;
    QThread::Priority m_priority = QThread::NormalPriority;
    bool m_finished = false;
    bool m_leftRunning = false;
    KsFlagCondition m_done;
    std::thread m_thread;
};
