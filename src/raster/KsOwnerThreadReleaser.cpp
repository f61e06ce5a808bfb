#include "raster/KsOwnerThreadReleaser.h"

#include "core/KsRefCountBase.h"

#include <QHash>
#include <QThread>

#include <mutex>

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

void KsOwnerThreadReleaser::post(const KsRefCountBase* object)
{
    bool first;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        first = m_pending.empty();
        m_pending.push_back(object);
    }
    // One drain call serves every object posted before it runs.
    if (first)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void KsOwnerThreadReleaser::drain()
{
    std::vector<const KsRefCountBase*> objects;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        objects.swap(m_pending);
    }
    for (const KsRefCountBase* object : objects)
        object->KsRefCountBase::release();
}
