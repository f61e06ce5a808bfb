#pragma once

#include "raster/KsRaster.h"

#include <cstdint>

class KsXMP;

// The geometry stage: vignetting (instance 0), distortion and geometry (instance 1) and crop (instance 2).
//
// For now the stage shows its source unchanged. It carries one parameter
// set per stage instance, so that the image can switch its stages on and
// off, and an empty settings record.
class KsCropRaster : public KsRaster
{
    Q_OBJECT

public:
    // Copies, of the properties the source packet holds, "Resample" and
    // those of the instance (negative: all three) in the groups of the
    // mask: vignetting 0x4000; distortion 0x8000, perspective 0x10000 and
    // rotation 0x20000; crop 0x40000.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, uint32_t groupMask,
                                   const char* destinationNs, KsXMP& destination);

    KsCropRaster(KsImageCore* image, KsReadLocker& lock);

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
};
