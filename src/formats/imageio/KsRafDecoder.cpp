#include "formats/imageio/KsRafDecoder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawRasterHook.h"
#include "formats/parsers/KsLibRawDecoder.h"

namespace
{
// The channel maxima of a Bayer RAF's planes: just below full scale.
const float kRafChannelMaximum = 255.933f;

// A mosaic decoded by LibRaw, read in place from the decoder it owns.
class LibRawRafMosaic : public KsRafMosaic
{
public:
    int width() const override { return decoder.width(); }
    int height() const override { return decoder.height(); }
    bool isXTrans() const override { return decoder.filters() == 9 && decoder.colors() == 3; }
    int xtransColor(int row, int column) const override { return decoder.xtransColor(row, column); }
    uint16_t black(int color) const override { return decoder.black(color); }
    uint16_t maximum() const override { return decoder.maximum(); }
    const uint16_t* sampleRow(int row, uint16_t* scratch) const override { return decoder.sampleRow(row, scratch); }

    KsLibRawDecoder decoder;
};

std::unique_ptr<KsRafMosaic> decodeMosaic(const QString& path, KsStatus* status)
{
    auto mosaic = std::make_unique<LibRawRafMosaic>();
    try {
        if (!mosaic->decoder.decode(path, status))
            return nullptr;
    } catch (const KsEx& e) {
        if (e.message().isEmpty())
            throw KsEx(QStringLiteral("Failed to decode raw file"));
        throw KsEx(QStringLiteral("Failed to decode raw file: %1").arg(e.message()));
    }
    return mosaic;
}

// The driver decodes the mosaic into the raster's tiles; a Bayer RAF must
// give a plain 2 x 2 Bayer pattern. Its planes are described with the
// fixed maxima and no green correction.
bool decodeBayer(const QString& path, KsRaster& raw, KsStatus* status, KsReadLocker& lock)
{
    const KsRawRasterHook& rasters = ksRawRasterHook();
    if (!rasters.describeRawRaster)
        throw KsEx(QStringLiteral("Cannot open raw file %1: the raw rasters are not installed").arg(path));
    KsRawMosaic mosaic;
    KsRawDecoderDriver driver;
    if (!driver.decodeBayer(path, raw, mosaic, status, lock))
        return false;
    if (mosaic.pattern.type != 0 || mosaic.pattern.height != 2)
        throw KsEx(QStringLiteral("RAF Bayer reader: %1 holds no 2 x 2 Bayer mosaic").arg(path));
    for (int c = 0; c < 3; ++c)
        mosaic.channelMaxima[c] = kRafChannelMaximum;
    mosaic.channelMaxima[3] = 256.0f;
    mosaic.greenGain = 1.0f;
    mosaic.greenOffset = 0.0f;
    rasters.describeRawRaster(&raw, mosaic);
    return true;
}
} // namespace

KsRafDecodeHook ksLibRawRafDecodeHook()
{
    return KsRafDecodeHook{decodeBayer, decodeMosaic};
}
