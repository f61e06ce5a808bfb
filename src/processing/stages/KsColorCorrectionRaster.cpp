#include "processing/stages/KsColorCorrectionRaster.h"

#include "params/KsParamSet.h"
#include "raster/KsPassThrough.h"

KsColorCorrectionRaster::KsColorCorrectionRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    for (int i = 0; i < 2; ++i)
        paramSets().append(new KsParamSet);
    init(lock);
}

void KsColorCorrectionRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    ksPassThroughCalc(this, level, rect, destination, status, lock);
}

void KsColorCorrectionRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                              KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    ksPassThroughSourceTiles(this, level, rect, list);
}
