#include "raster/KsOwnerThreadRelease.h"

#include "core/KsRefCountBase.h"
#include "raster/KsOwnerThreadReleaser.h"

#include <QObject>
#include <QThread>

namespace {

// Drops the reference unless it is the last; true when it was dropped.
bool releaseUnlessLast(const KsRefCountBase* object)
{
    int32_t count = __atomic_load_n(&object->refCount, __ATOMIC_ACQUIRE);
    while (count > 1) {
        if (__atomic_compare_exchange_n(&object->refCount, &count, count - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

} // namespace

void ksReleaseOnOwnerThread(const KsRefCountBase* object, const QObject* owner)
{
    if (!object || releaseUnlessLast(object))
        return;
    if (!owner || owner->thread() == QThread::currentThread() || !owner->thread()) {
        object->KsRefCountBase::release();
        return;
    }
    // Another holder may take a reference meanwhile; the posted release
    // then only brings the count down again.
    KsOwnerThreadReleaser::forThread(owner->thread())->post(object);
}
