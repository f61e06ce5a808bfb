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

void KsOwnerThreadReleaser::release(qulonglong object)
{
    reinterpret_cast<const KsRefCountBase*>(object)->KsRefCountBase::release();
}
