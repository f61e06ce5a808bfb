#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsCFAPattern.h"
#include "pixel/KsPlanarData.h"

// What the Bayer decode gives the raw source: the sensor's mosaic as four
// half-size planes (R, G1, G2, B) of 16-bit values (0..65535, held
// exactly in floats), the CFA pattern, the channel maxima on the 0 to 256
// scale and the gain that relates the two green planes. A decode straight
// into a raw raster's tiles leaves the planes null.
struct KsRawMosaic
{
    KsRefPtr<KsPlanarData> planes;
    KsCFAPattern pattern;
    float channelMaxima[4] = {0.0f, 0.0f, 0.0f, 256.0f};
    float greenGain = 1.0f;
    float greenOffset = 0.0f;
    // The photosites' width over their height.
    float pixelAspect = 1.0f;
};
