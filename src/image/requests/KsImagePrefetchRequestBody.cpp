/*
 * Fills the tile cache for one image without building a picture: expand turns missing tiles into
 * prerequisite requests, and execute, which runs after them, marks the end and signals the render
 * queue.
 */
#include "image/requests/KsImagePrefetchRequestBody.h"

#include "core/KsReadLocker.h"
#include "image/manager/KsRenderQueue.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_family{0};

} // namespace

KsImagePrefetchRequestBody::KsImagePrefetchRequestBody()
    : KsImageRequestBody(kKind, g_family.fetch_add(1) + 1)
{
}

KsImagePrefetchRequestBody::~KsImagePrefetchRequestBody() = default;

void KsImagePrefetchRequestBody::expand(KsWorkRequestList& prerequisites)
{
    // Must precede the lock, which is reached through the image itself.
    requireImage("KsImagePrefetchRequestBody");
    KsReadLocker locker(image()->lock());
    KsRaster* top = beginExpansion(locker, "KsImagePrefetchRequestBody");
    expandPrefetch(top, level(), prerequisites, locker);
}

// Runs once every tile request has completed.
bool KsImagePrefetchRequestBody::execute()
{
    if (cancelled())
        return false;
    markFinished();
    if (KsRenderQueue* owner = renderQueue())
        owner->emitPrefetchFinished(KsImagePrefetchRequest(this));
    return true;
}
