/*
 * Builds a background render request for an open image by wrapping it in a proxy.
 */
#include "image/requests/KsBackgroundRenderRequestBody.h"

KsBackgroundRenderRequestBody::KsBackgroundRenderRequestBody(const KsImageRef& image)
    : KsBackgroundRequestBody(KsImageProxy::forOpenImage(image))
{
}

KsBackgroundRenderRequestBody::~KsBackgroundRenderRequestBody() = default;
