/*
 * Connects the stage rasters to the code that creates them: classes go to the raster factory, and
 * three functions go to the raw open path as a hook. Of these, describeRawRaster and makeConverter
 * cast the raster they are given back to KsRawRaster, the class makeRawRaster creates.
 */
#include "processing/stages/KsStageRasters.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawRasterHook.h"
#include "formats/imageio/KsXTransReaderHook.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "processing/stages/KsStageTable.h"
#include "processing/stages/KsXTransReader.h"
#include "raster/KsRasterRegistration.h"

namespace
{
KsRefPtr<KsRaster> makeRawRaster(KsImageCore* image, KsReadLocker& lock)
{
    return KsRefPtr<KsRaster>(new KsRawRaster(image, lock));
}

void describeRawRaster(KsRaster* raw, const KsRawMosaic& mosaic)
{
    auto* raster = qobject_cast<KsRawRaster*>(raw);
    if (!raster)
        throw KsEx(QStringLiteral("KsRawRaster: not a raw raster"));
    raster->setCFAPattern(mosaic.pattern);
    const float* m = mosaic.channelMaxima;
    raster->setChannelMaxima(KsPixel(m[0], m[1], m[2], m[3]));
    raster->setGreenBalance(mosaic.greenGain, mosaic.greenOffset);
}

KsRefPtr<KsRaster> makeConverter(KsImageCore* image, int mode, float pixelAspect, KsRaster* raw,
                                 KsReadLocker& lock)
{
    KsRefPtr<KsRGGBConverter> converter(new KsRGGBConverter(image, lock));
    converter->setMode(mode);
    converter->setPixelAspectRatio(pixelAspect);
    converter->setRawRaster(qobject_cast<KsRawRaster*>(raw), lock);
    // The new pointer takes its own reference before the local one is released, so the converter
    // outlives this function.
    return KsRefPtr<KsRaster>(converter.get());
}
} // namespace

void ksRegisterStageRasters()
{
    // KsRawRaster has no row in the stage table, so the loop below would miss it.
    ksRegisterRaster<KsRawRaster>();
    // Rows sharing a class repeat its registration, as the three KsCropRaster rows do; the
    // KsPSFilterRaster row has no function and is skipped.
    for (int i = 0; i < ksStageRowCount(); ++i)
        if (ksStageRows()[i].registerClass)
            ksStageRows()[i].registerClass();
    ksSetRawRasterHook(KsRawRasterHook{makeRawRaster, describeRawRaster, makeConverter});
    ksSetXTransReaderPrototype(KsFileReaderRef(new KsXTransReader));
}
