#pragma once

// One piece of the browser's background work. The consumer makes it on
// the heap and hands it to a queue's submit; the queue owns it while it
// waits, the worker thread while it runs, and the worker deletes it after
// execute. Requests reach their queue only through the queue's relay,
// which the queue cuts when it is destroyed, so a request still running
// then finds no queue and its results go nowhere.

#include <atomic>
#include <memory>

class KsBrowserQueueRelay;
class KsBrowserWorkQueue;

class KsBrowserRequest
{
public:
    KsBrowserRequest();
    virtual ~KsBrowserRequest();

    // Runs on a worker thread; every request returns at once when it is
    // cancelled and tests the flag again at checkpoints of its own.
    virtual void execute() = 0;

    // Set by the owner or under the lock of the thread running it; never
    // cleared.
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // The queue the request was submitted to; compared, never followed:
    // the queue may be gone while the request runs.
    KsBrowserWorkQueue* queue() const { return m_queue; }
    // The way to the queue; empty before submission.
    const std::shared_ptr<KsBrowserQueueRelay>& relay() const { return m_relay; }
    void setOwner(KsBrowserWorkQueue* queue, const std::shared_ptr<KsBrowserQueueRelay>& relay);

protected:
    KsBrowserRequest(const KsBrowserRequest& other);
    KsBrowserRequest& operator=(const KsBrowserRequest&) = delete;

private:
    std::atomic<bool> m_cancelled{false};
    KsBrowserWorkQueue* m_queue = nullptr;
    std::shared_ptr<KsBrowserQueueRelay> m_relay;
};
