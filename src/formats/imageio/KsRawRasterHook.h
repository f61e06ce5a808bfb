#pragma once

#include "core/KsRefPtr.h"

#include <functional>

class KsImageCore;
class KsRaster;
class KsReadLocker;
struct KsRawMosaic;

// The raw raster and the demosaicing stage live in the pipeline stages,
// above this library. The stages install their makers here at start-up
// (ksRegisterStageRasters), so that the raw open path builds them without
// knowing their classes.
struct KsRawRasterHook
{
    // A new, empty raw raster of the image; the decoder sizes it and
    // writes its level-0 tiles.
    std::function<KsRefPtr<KsRaster>(KsImageCore* image, KsReadLocker& lock)> makeRawRaster;
    // Gives a raw raster the decoded mosaic's pattern, maxima and green
    // balance.
    std::function<void(KsRaster* raw, const KsRawMosaic& mosaic)> describeRawRaster;
    // A new demosaicing stage over the raw raster, given the mode, then
    // the decoder's pixel aspect ratio, then the raw raster; refuses a
    // raster that holds no Bayer mosaic.
    std::function<KsRefPtr<KsRaster>(KsImageCore* image, int mode, float pixelAspect, KsRaster* raw,
                                     KsReadLocker& lock)>
        makeConverter;
};

// Install before any raw file is opened; read without a lock. The stages
// install it at start-up (ksRegisterStageRasters, from
// ksRegisterLowerLibraries).
void ksSetRawRasterHook(const KsRawRasterHook& hook);
// The installed makers; empty functions while none is installed.
const KsRawRasterHook& ksRawRasterHook();
