#pragma once

#include "raster/KsRaster.h"

// The colour-correction stage: white balance and colour correction (instance 0) and plain chromatic-aberration correction (instance 1).
//
// For now the stage shows its source unchanged. It carries one parameter
// set per stage instance, so that the image can switch its stages on and
// off, and an empty settings record.
class KsColorCorrectionRaster : public KsRaster
{
    Q_OBJECT

public:
    KsColorCorrectionRaster(KsImageCore* image, KsReadLocker& lock);

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
};
