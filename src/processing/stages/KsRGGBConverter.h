#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsCFAPattern.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsRaster.h"

// The demosaicing stage of a raw image, the image's source raster over its
// raw raster. Mode 0 gives twice the raw planes' size (one pixel per
// photosite), mode 1 their size (one pixel per 2 x 2 cell: red, the mean
// of the greens, blue), mode 2 the mosaic itself (each photosite's sample
// in its colour's channel). A pixel aspect ratio other than 1 stretches
// the size along one axis.
//
// Reduced levels come from this raster's level above when full quality is
// asked, else from the raw raster's levels by the half-size conversion
// (quality 2). Until the Bayer interpolation is built, level 0 of mode 0
// repeats the half-size rendering 2 x 2.
class KsRGGBConverter : public KsRaster, public KsRawPlaneRaster
{
    Q_OBJECT

public:
    KsRGGBConverter(KsImageCore* image, KsReadLocker& lock);
    // Leaves the raw raster before releasing it; takes the image's write
    // lock, like every raster's destructor.
    ~KsRGGBConverter() override;

    // Set in this order: mode, pixel aspect ratio, raw raster. The first
    // two throw KsEx once the raw raster is set.
    void setMode(int32_t mode);
    int32_t mode() const { return m_mode; }
    // Clamped to 0.25..4.
    void setPixelAspectRatio(float ratio);
    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    // Refuses a pattern that is no Bayer mosaic (type 0), has other than
    // four planes, or leaves a photosite without a colour 0-3.
    void setRawRaster(KsRawRaster* raw, KsReadLocker& lock);
    KsRawRaster* rawRaster() const { return m_raw.get(); }

    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;

    // The raw planes of the raw raster at level 0, half the image's scale.
    int32_t rawPlaneWidth(KsReadLocker& lock) override;
    int32_t rawPlaneHeight(KsReadLocker& lock) override;
    KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                         KsReadLocker& lock) override;

    // Raw planes of a rectangle of raw level (level - 1 in modes 0 and 2,
    // level in mode 1) into pixels: red, the mean of the greens, blue, 256.
    void halfSize(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                  KsReadLocker& lock);
    // Level 0: each photosite's sample in its colour's channel, the others 0.
    void mosaicView(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                    KsReadLocker& lock);

private:
    // The raw level whose cells make this raster's level.
    int32_t rawLevelOf(int32_t level) const;
    void repeatedHalfSize(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                          KsReadLocker& lock);
    static KsRect doubledWithMargin(const KsRect& rect);

    int32_t m_mode = 0;
    float m_pixelAspectRatio = 1.0f;
    KsRefPtr<KsRawRaster> m_raw;
    KsCFAPattern m_pattern;
};
