#pragma once

#include "image/requests/KsImageRequestBody.h"
#include "image/requests/KsImageRequestHandle.h"

#include <QMetaType>

// Makes every tile of the image's top raster at the level for the wanted
// size, and every tile below it in the raster chain that they are computed
// from, present in the tile cache at the wanted quality, reporting
// progress tile by tile; the render queue's prefetchFinished reports its
// end, also when nothing had to be computed.
class KsImagePrefetchRequestBody : public KsImageRequestBody
{
public:
    static constexpr int32_t kKind = 15;

    KsImagePrefetchRequestBody();
    ~KsImagePrefetchRequestBody() override;

    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;
};

using KsImagePrefetchRequest = KsImageRequestHandle<KsImagePrefetchRequestBody>;
Q_DECLARE_METATYPE(KsImagePrefetchRequest)
