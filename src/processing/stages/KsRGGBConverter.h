#pragma once

#include "core/KsRefPtr.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsRaster.h"

// The demosaicing stage of a raw image, the image's source raster over its
// raw raster. Mode 0 gives twice the raw planes' size (one pixel per
// photosite), mode 1 their size (one pixel per 2 x 2 cell).
//
// Until the Bayer interpolation is built, each output pixel takes the four
// planes of the raw cell under it as they are (red, the mean of the two
// greens, blue): a half-size rendering, repeated 2 x 2 in mode 0.
class KsRGGBConverter : public KsRaster
{
    Q_OBJECT

public:
    KsRGGBConverter(KsImageCore* image, KsReadLocker& lock);
    // Leaves the raw raster before releasing it; takes the image's write
    // lock, like every raster's destructor.
    ~KsRGGBConverter() override;

    // Set in this order: mode, pixel aspect ratio, raw raster.
    void setMode(int32_t mode);
    int32_t mode() const { return m_mode; }
    void setPixelAspectRatio(float ratio);
    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    // Refuses a raw raster whose pattern is no Bayer mosaic (type 0).
    void setRawRaster(KsRawRaster* raw, KsReadLocker& lock);
    KsRawRaster* rawRaster() const { return m_raw.get(); }

    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;

private:
    // The raw cell under an output coordinate of a level.
    int32_t cellOf(int32_t coordinate, int32_t level) const;
    KsRect cellsOf(int32_t level, const KsRect& rect) const;

    int32_t m_mode = 0;
    float m_pixelAspectRatio = 1.0f;
    KsRefPtr<KsRawRaster> m_raw;
};
