#pragma once

#include "core/KsRefPtr.h"
#include "image/requests/KsImageRequestBody.h"
#include "image/requests/KsImageRequestHandle.h"
#include "pixel/KsChunkyData.h"

#include <QMetaType>

// Renders the image's top raster at the level for the wanted size into one
// buffer of float RGBA pixels, one tile request per tile from the top-left
// tile on; the render queue's pixmapRendered reports the finished buffer.
class KsImageToPixmapRequestBody : public KsImageRequestBody
{
public:
    static constexpr int32_t kKind = 13;

    KsImageToPixmapRequestBody();
    ~KsImageToPixmapRequestBody() override;

    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;

    // Null until the request has expanded; complete once it has finished.
    KsRefPtr<KsChunkyData> result() const { return m_result; }

private:
    KsRefPtr<KsChunkyData> m_result;
};

using KsImageToPixmapRequest = KsImageRequestHandle<KsImageToPixmapRequestBody>;
Q_DECLARE_METATYPE(KsImageToPixmapRequest)
