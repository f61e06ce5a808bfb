#pragma once

#include "formats/metadata/KsOutputSettings.h"
#include "image/requests/KsBackgroundRequestBody.h"

#include <QByteArray>

// A background render request with the output settings of the rendering,
// created with their defaults; its result bytes start empty.
class KsBackgroundRenderRequestBody : public KsBackgroundRequestBody
{
public:
    explicit KsBackgroundRenderRequestBody(const KsImageProxy& proxy) : KsBackgroundRequestBody(proxy) {}
    // For an open image: a proxy of its own with the image's mode, file
    // path and image, outside the registry.
    explicit KsBackgroundRenderRequestBody(const KsImageRef& image);
    ~KsBackgroundRenderRequestBody() override;

    QByteArray data;
    KsOutputSettings outputSettings;
};
