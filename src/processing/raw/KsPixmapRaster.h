#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsRaster.h"

class KsImageCore;
class KsReadLocker;

// A pixel buffer already in memory serving as a leaf raster, so that code
// written against KsRaster can run on it. Every request is answered at
// once (the raster is uncached) by copying level-0 pixels out of the
// buffer, whatever the level asked for; pixels of a request outside the
// buffer are not written (the framework completes them by the request's
// edge mode). The raster holds its own reference to the buffer; its size
// is the buffer's at construction, and the caller does not resize the
// buffer while the raster exists.
class KsPixmapRaster : public KsRaster
{
public:
    // lock is the caller's write hold on the image's lock.
    KsPixmapRaster(const KsRefPtr<KsChunkyData>& buffer, KsImageCore* image, KsReadLocker& lock);
    ~KsPixmapRaster() override;

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;

private:
    KsRefPtr<KsChunkyData> m_buffer;
};
