#include "processing/stages/KsBWRaster.h"

#include "params/KsParamSet.h"
#include "raster/KsPassThrough.h"

KsBWRaster::KsBWRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    for (int i = 0; i < 1; ++i)
        paramSets().append(new KsParamSet);
    init(lock);
}

void KsBWRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    ksPassThroughCalc(this, level, rect, destination, status, lock);
}

void KsBWRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                              KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    ksPassThroughSourceTiles(this, level, rect, list);
}
