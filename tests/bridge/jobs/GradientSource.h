#pragma once

#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsRaster.h"

// A source raster whose every pixel has colours of its own position, for
// the send-back tests that must see each pixel land in its place.
class GradientSource : public KsRaster
{
    Q_OBJECT

public:
    GradientSource(KsImageCore* image, KsReadLocker& lock, int width, int height) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(width, height, lock);
    }

    void calcRectContentsImpl(int32_t, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        for (int32_t y = 0; y < destination->height; ++y) {
            KsPixel* row = destination->pixelAt(y, 0);
            for (int32_t x = 0; x < destination->width; ++x) {
                const int32_t px = rect.left + x;
                const int32_t py = rect.top + y;
                row[x] = KsPixel{float(px % 257), float(py % 251), float((px * 7 + py * 3) % 256), 256.0f};
            }
        }
    }
};
