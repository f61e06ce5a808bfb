#include "image/manager/KsRenderQueue.h"

#include <QMetaType>

namespace {

bool g_metaTypesRegistered = false;

} // namespace

KsRenderQueue::KsRenderQueue(const QString& name)
    : KsWorkQueue(name)
{
    if (g_metaTypesRegistered)
        return;
    qRegisterMetaType<KsImageToPixmapRequest>("KsImageToPixmapRequest");
    qRegisterMetaType<KsImageToQImageRequest>("KsImageToQImageRequest");
    qRegisterMetaType<KsImagePrefetchRequest>("KsImagePrefetchRequest");
    g_metaTypesRegistered = true;
}

KsRenderQueue::~KsRenderQueue() = default;

bool KsRenderQueue::metaTypesRegistered()
{
    return g_metaTypesRegistered;
}

// Each emission holds its own counted copy, so the body outlives it even
// when the caller lets go of the request meanwhile.
void KsRenderQueue::emitQImageRendered(const KsImageToQImageRequest& rq)
{
    const KsImageToQImageRequest held = rq;
    emit qImageRendered(held);
}

void KsRenderQueue::emitPixmapRendered(const KsImageToPixmapRequest& rq)
{
    const KsImageToPixmapRequest held = rq;
    emit pixmapRendered(held);
}

void KsRenderQueue::emitPrefetchFinished(const KsImagePrefetchRequest& rq)
{
    const KsImagePrefetchRequest held = rq;
    emit prefetchFinished(held);
}
