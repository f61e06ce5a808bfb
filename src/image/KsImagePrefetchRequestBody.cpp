/*
 * A prefetch computes nothing itself: its tile requests do the work, and execute wakes the waiters
 * before it emits the signal; a cancelled request returns false without doing either.
 */
#include "image/KsImagePrefetchRequestBody.h"

#include "image/KsRenderQueue.h"

KsImagePrefetchRequestBody::KsImagePrefetchRequestBody() = default;

KsImagePrefetchRequestBody::~KsImagePrefetchRequestBody() = default;

void KsImagePrefetchRequestBody::expand(KsWorkRequestList& prerequisites)
{
    expandIntoTiles(prerequisites);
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
