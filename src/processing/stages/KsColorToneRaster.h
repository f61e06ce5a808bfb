#pragma once

#include "raster/KsRaster.h"

// The tone stage: tone and contrast (instance 0) and colour enhancement (instance 1).
//
// For now the stage shows its source unchanged. It carries one parameter
// set per stage instance, so that the image can switch its stages on and
// off, and an empty settings record.
class KsColorToneRaster : public KsRaster
{
    Q_OBJECT

public:
    KsColorToneRaster(KsImageCore* image, KsReadLocker& lock);

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
};
