#pragma once

// The way from running requests to their queue. The queue makes one relay
// and cuts it in its destructor; a request holds the relay by a shared
// pointer, so a request that outlives its queue reaches nothing: its
// signals, its running count and its follow-up requests go nowhere. A
// call through the relay holds the relay's lock, so the queue cannot go
// away in the middle of one.

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"

#include <QRectF>

#include <utility>

class KsBrowserRequest;
class KsBrowserWorkQueue;

class KsBrowserQueueRelay
{
public:
    explicit KsBrowserQueueRelay(KsBrowserWorkQueue* queue);
    KsBrowserQueueRelay(const KsBrowserQueueRelay&) = delete;
    KsBrowserQueueRelay& operator=(const KsBrowserQueueRelay&) = delete;

    // Cuts the way; waits for a call that is under way.
    void detach();
    bool isAttached() const;

    void beginRequest();
    void endRequest();
    // The queue's visible rectangle; empty without a queue.
    QRectF visibleRect() const;
    // Submits to the queue; without one the request is deleted unexecuted.
    void submit(KsBrowserRequest* request, int level, bool front);

    // Calls the function with the queue while it exists (to emit its
    // signals); does nothing once the queue is gone.
    template <typename F>
    void withQueue(F&& function)
    {
        KsCriticalSectionLocker locker(m_section);
        if (m_queue)
            std::forward<F>(function)(m_queue);
    }

private:
    mutable KsCriticalSection m_section;
    KsBrowserWorkQueue* m_queue;
};
