/*
 * Forwards calls to the queue under one lock; once detach has cleared the pointer, they do nothing
 * or give an empty answer.
 */
#include "browser/KsBrowserQueueRelay.h"

#include "browser/KsBrowserRequest.h"
#include "browser/KsBrowserWorkQueue.h"

KsBrowserQueueRelay::KsBrowserQueueRelay(KsBrowserWorkQueue* queue)
    : m_queue(queue)
{
}

void KsBrowserQueueRelay::detach()
{
    KsCriticalSectionLocker locker(m_section);
    m_queue = nullptr;
}

bool KsBrowserQueueRelay::isAttached() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_queue != nullptr;
}

void KsBrowserQueueRelay::beginRequest()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_queue)
        m_queue->beginRequest();
}

void KsBrowserQueueRelay::endRequest()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_queue)
        m_queue->endRequest();
}

QRectF KsBrowserQueueRelay::visibleRect() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_queue ? m_queue->visibleRect() : QRectF();
}

void KsBrowserQueueRelay::submit(KsBrowserRequest* request, int level, bool front)
{
    KsCriticalSectionLocker locker(m_section);
    if (m_queue) {
        m_queue->submit(request, level, front);
        return;
    }
    // Unlocked first because the request may hold the last reference to this relay. Deleting it
    // could then destroy the relay, and its lock must not be held at that point.
    locker.unlock();
    delete request;
}
