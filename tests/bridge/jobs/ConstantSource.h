/*
 * Supplies a raster whose pixels are all known in advance, filled on request with the colour given
 * at construction.
 */
#pragma once

#include "pixel/KsChunkyData.h"
#include "raster/KsRaster.h"

// A source raster of one colour, for the send-back tests.
class ConstantSource : public KsRaster
{
    Q_OBJECT

public:
    ConstantSource(KsImageCore* image, KsReadLocker& lock, int width, int height, const KsPixel& colour)
        : KsRaster(image, lock), m_colour(colour)
    {
        init(lock);
        setDimensions(width, height, lock);
    }

    void calcRectContentsImpl(int32_t, const KsRect&, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        // The requested rectangle does not matter, since the whole destination gets the same
        // colour.
        destination->fill(m_colour);
    }

private:
    KsPixel m_colour;
};
