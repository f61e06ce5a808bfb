#pragma once

#include "raster/KsRaster.h"

#include <cstdint>

class KsXMP;

// The noise stage: noise reduction (instance 0) and sharpening (instance 1).
//
// For now the stage shows its source unchanged. It carries one parameter
// set per stage instance, so that the image can switch its stages on and
// off, and an empty settings record.
class KsNoiseRaster : public KsRaster
{
    Q_OBJECT

public:
    // Copies, of the properties the source packet holds, those of the
    // instance (negative: both) in the groups of the mask: for noise
    // reduction always its mode and quality, the luminance group 0x200 and
    // the chroma group 0x400; for sharpening the group 0x800.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, uint32_t groupMask,
                                   const char* destinationNs, KsXMP& destination);

    KsNoiseRaster(KsImageCore* image, KsReadLocker& lock);

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
};
