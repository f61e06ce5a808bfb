/*
 * Forwards tile calculation and source tile requests to shared pass-through helpers, so the state
 * handled here is just the orientation code, whose change invalidates the raster.
 */
#include "image/KsViewportRaster.h"

#include "raster/KsPassThrough.h"

KsViewportRaster::KsViewportRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    setUncached(1);
    init(lock);
}

void KsViewportRaster::setOrientation(int32_t code, KsReadLocker& lock)
{
    // Setting the same code again returns early, so a repeated call causes no needless
    // invalidation.
    if (code == m_orientation)
        return;
    m_orientation = code;
    invalidate(lock);
}

void KsViewportRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                            KsCalcStatus& status, KsReadLocker& lock)
{
    ksPassThroughCalc(this, level, rect, destination, status, lock);
}

void KsViewportRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                          KsPrefetchList& list, KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    ksPassThroughSourceTiles(this, level, rect, list);
}
