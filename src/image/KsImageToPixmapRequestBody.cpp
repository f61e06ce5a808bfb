/*
 * Renders the level in execute and announces it through the render queue. Unlike
 * KsImageToQImageRequestBody, this class does not override expand to request the tiles beforehand.
 */
#include "image/KsImageToPixmapRequestBody.h"

#include "image/KsImageToQImageRequestBody.h"
#include "image/KsRenderQueue.h"

KsImageToPixmapRequestBody::KsImageToPixmapRequestBody() = default;

KsImageToPixmapRequestBody::~KsImageToPixmapRequestBody() = default;

bool KsImageToPixmapRequestBody::execute()
{
    if (cancelled())
        return false;
    KsCalcStatus status;
    status.requiredQuality = requiredQuality();
    m_image = ksRenderRasterLevel(raster(), level(), status);
    // Tested again because a cancel can arrive during the render; nothing is then marked finished
    // or emitted.
    if (cancelled() || status.aborted())
        return false;
    markFinished();
    if (KsRenderQueue* owner = renderQueue())
        owner->emitPixmapRendered(KsImageToPixmapRequest(this));
    return true;
}
