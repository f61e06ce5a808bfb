/*
 * Serves raster requests from a pixel buffer in memory by clipping each requested rectangle to the
 * buffer and copying the overlap into the destination.
 */
#include "processing/raw/KsPixmapRaster.h"

#include "pixel/KsBufferOps.h"

KsPixmapRaster::KsPixmapRaster(const KsRefPtr<KsChunkyData>& buffer, KsImageCore* image, KsReadLocker& lock)
    : KsRaster(image, lock)
    , m_buffer(buffer)
{
    setUncached(1);
    init(lock);
    setDimensions(m_buffer->width, m_buffer->height, lock);
}

KsPixmapRaster::~KsPixmapRaster() = default;

void KsPixmapRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                          KsCalcStatus& status, KsReadLocker& lock)
{
    (void)level;
    (void)status;
    (void)lock;
    const KsRect inside = KsRect::intersected(rect, KsRect(0, 0, m_buffer->width, m_buffer->height));
    if (inside.isEmpty())
        return;
    // Destination coordinates count from the request's top left corner, so for a request with left
    // -3 buffer column 0 lands in destination column 0 - (-3) = 3.
    ksCopyChunkyRect(m_buffer, inside, destination, KsPoint(inside.left - rect.left, inside.top - rect.top));
}
