#pragma once

#include <QThread>

#include <atomic>
#include <thread>

class KsWorkPool;

// One thread of a work pool: waits for a permit of the pool's semaphore,
// takes the next request and executes it, until it is asked to stop. It
// only ever stops on its own; nothing terminates it.
//
// It runs on a joinable std::thread rather than a QThread: waiting for a
// QThread gives the thread sanitizer no ordering with the thread's last
// steps, while a join does, and the pool is checked under it.
class KsWorkThread
{
public:
    explicit KsWorkThread(KsWorkPool* pool);
    // Waits for the thread to end; the pool has asked it to stop first.
    ~KsWorkThread();
    KsWorkThread(const KsWorkThread&) = delete;
    KsWorkThread& operator=(const KsWorkThread&) = delete;

    // Starts run on a new thread; QThread::LowestPriority gives it the
    // level of work a person waits for (KsThreadPriority::WaitedWork: the
    // normal nice value and scheduling), other values leave the inherited
    // level.
    void start(QThread::Priority priority);
    // Waits until the thread has ended (returns at once when it never ran).
    void wait();
    // Started and not yet returned from run.
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    void requestStop() { m_stopRequested.store(true, std::memory_order_release); }
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

private:
    friend class KsWorkPool;

    void run();

    KsWorkPool* m_pool;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    // Set under the pool's lock once the thread has decided to leave run.
    bool m_exiting = false;
};
