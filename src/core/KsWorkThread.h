#pragma once

#include <QThread>

#include <atomic>

class KsWorkPool;

// One thread of a work pool: waits for a permit of the pool's semaphore,
// takes the next request and executes it, until it is asked to stop. It
// only ever stops on its own; nothing terminates it.
class KsWorkThread : public QThread
{
    Q_OBJECT

public:
    explicit KsWorkThread(KsWorkPool* pool);
    ~KsWorkThread() override;

    void requestStop() { m_stopRequested.store(true, std::memory_order_release); }
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

protected:
    void run() override;

private:
    friend class KsWorkPool;

    KsWorkPool* m_pool;
    std::atomic<bool> m_stopRequested{false};
    // Set under the pool's lock once the thread has decided to leave run.
    bool m_exiting = false;
};
