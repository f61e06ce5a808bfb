#include "processing/stages/KsStageRasters.h"

#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawRasterHook.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsRasterRegistration.h"

#include <algorithm>

namespace
{
// Copies the mosaic's planes into the raster's level-0 tiles, tile rows
// outer, as 16-bit integers, one channel per plane.
void storePlanes(KsRawRaster& raster, const KsPlanarData& planes)
{
    const int32_t w = raster.levelWidth(0), h = raster.levelHeight(0), tw = raster.tileWidth();
    for (int32_t row = 0; row < raster.tilesDown(0); ++row)
        for (int32_t column = 0; column < raster.tilesAcross(0); ++column) {
            auto* tile = static_cast<uint16_t*>(raster.pinTile(0, row, column, true));
            if (!tile)
                continue;
            const KsPoint origin = raster.tileOrigin(row, column);
            const int32_t n = std::min(tw, w - origin.x);
            for (int32_t t = 0; t < raster.tileHeight() && origin.y + t < h; ++t)
                for (int32_t p = 0; p < 4; ++p) {
                    const float* in = planes.row(p, origin.y + t) + origin.x;
                    uint16_t* out = tile + size_t(t) * size_t(tw) * 4 + size_t(p);
                    for (int32_t x = 0; x < n; ++x)
                        out[size_t(x) * 4] = uint16_t(in[x]);
                }
            raster.unpinTileDirty(0, row, column);
        }
    raster.markLevelZeroValid();
}

KsRefPtr<KsRaster> makeRawRaster(KsImageCore* image, const KsRawMosaic& mosaic, KsReadLocker& lock)
{
    KsRefPtr<KsRawRaster> raster(new KsRawRaster(image, lock));
    raster->setCFAPattern(mosaic.pattern);
    if (mosaic.planes) {
        raster->setDimensions(mosaic.planes->width, mosaic.planes->height, lock);
        storePlanes(*raster, *mosaic.planes);
    }
    const float* m = mosaic.channelMaxima;
    raster->setChannelMaxima(m[0], m[1], m[2], m[3]);
    raster->setGreenBalance(mosaic.greenGain, mosaic.greenOffset);
    return KsRefPtr<KsRaster>(raster.get());
}

KsRefPtr<KsRaster> makeConverter(KsImageCore* image, int mode, KsRaster* raw, KsReadLocker& lock)
{
    KsRefPtr<KsRGGBConverter> converter(new KsRGGBConverter(image, lock));
    converter->setMode(mode);
    converter->setPixelAspectRatio(1.0f);
    converter->setRawRaster(qobject_cast<KsRawRaster*>(raw), lock);
    return KsRefPtr<KsRaster>(converter.get());
}
} // namespace

void ksRegisterStageRasters()
{
    ksRegisterRaster<KsRawRaster>();
    ksRegisterRaster<KsRGGBConverter>();
    ksSetRawRasterHook(KsRawRasterHook{makeRawRaster, makeConverter});
}
