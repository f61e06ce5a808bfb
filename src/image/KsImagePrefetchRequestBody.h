#pragma once

#include "image/KsImageRequestBody.h"
#include "image/KsImageRequestHandle.h"

#include <QMetaType>

// Makes every tile of one level of a raster valid on the work pool,
// reporting progress tile by tile, and reports its end through the render
// queue's prefetchFinished.
class KsImagePrefetchRequestBody : public KsImageRequestBody
{
public:
    KsImagePrefetchRequestBody();
    ~KsImagePrefetchRequestBody() override;

    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;
};

using KsImagePrefetchRequest = KsImageRequestHandle<KsImagePrefetchRequestBody>;
Q_DECLARE_METATYPE(KsImagePrefetchRequest)
