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
    // A new raw raster of the image holding the decoded mosaic: its
    // planes in the level-0 tiles, its pattern, maxima and green balance.
    std::function<KsRefPtr<KsRaster>(KsImageCore* image, const KsRawMosaic& mosaic, KsReadLocker& lock)>
        makeRawRaster;
    // A new demosaicing stage over the raw raster, given the mode, then
    // the pixel aspect ratio 1, then the raw raster; refuses a raster that
    // holds no Bayer mosaic.
    std::function<KsRefPtr<KsRaster>(KsImageCore* image, int mode, KsRaster* raw, KsReadLocker& lock)>
        makeConverter;
};

// Install before any raw file is opened; read without a lock.
void ksSetRawRasterHook(const KsRawRasterHook& hook);
// The installed makers; empty functions while none is installed.
const KsRawRasterHook& ksRawRasterHook();
