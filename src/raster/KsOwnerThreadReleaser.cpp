/*
 * Queues references from any thread and drops them in the event loop of the thread the releaser
 * was moved to. post() sends the spare event only when m_pending was empty; event() recognises its
 * type and calls drain(), which takes the whole list and makes the next spare. Both change the two
 * members under m_mutex, so outside it the list is empty exactly when a spare is present.
 */
#include "raster/KsOwnerThreadReleaser.h"

#include "core/KsRefCountBase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QThread>

#include <mutex>

namespace {

QEvent::Type drainEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

KsOwnerThreadReleaser* KsOwnerThreadReleaser::forThread(QThread* thread)
{
    static std::mutex mutex;
    static auto* releasers = new QHash<QThread*, KsOwnerThreadReleaser*>;
    const std::lock_guard<std::mutex> hold(mutex);
    KsOwnerThreadReleaser*& releaser = (*releasers)[thread];
    if (!releaser) {
        releaser = new KsOwnerThreadReleaser;
        releaser->moveToThread(thread);
    }
    return releaser;
}

KsOwnerThreadReleaser::KsOwnerThreadReleaser() : m_spare(new QEvent(drainEventType())) {}

void KsOwnerThreadReleaser::post(const KsRefCountBase* object)
{
    QEvent* wake = nullptr;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        // One drain serves every object posted before it takes the list:
        // only the first object after a drain sends the event.
        if (m_pending.empty())
            std::swap(wake, m_spare);
        m_pending.push_back(object);
    }
    if (wake)
        QCoreApplication::postEvent(this, wake);
}

bool KsOwnerThreadReleaser::event(QEvent* event)
{
    if (event->type() != drainEventType())
        return QObject::event(event);
    drain();
    return true;
}

void KsOwnerThreadReleaser::drain()
{
    std::vector<const KsRefCountBase*> objects;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        // Swapping the list out lets the releases run unlocked: a destructor that posts another
        // object here would otherwise block on m_mutex.
        objects.swap(m_pending);
        // A drain that finds nothing pending still has its spare, which must not be overwritten.
        if (!m_spare)
            m_spare = new QEvent(drainEventType());
    }
    for (const KsRefCountBase* object : objects)
        object->KsRefCountBase::release();
}
