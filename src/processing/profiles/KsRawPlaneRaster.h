#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

class KsReadLocker;
class KsSensorProfile;

// A raster that can hand out the undemosaiced raw planes of the image: red,
// the first green, the second green and blue, each half the image's width
// and height, on the 0 to 256 scale. The demosaic stage provides it;
// noise and chart measurement read through it.
class KsRawPlaneRaster
{
public:
    virtual ~KsRawPlaneRaster();

    // Level-0 size of the raw planes.
    virtual int32_t rawPlaneWidth(KsReadLocker& lock) = 0;
    virtual int32_t rawPlaneHeight(KsReadLocker& lock) = 0;
    // The four planes of the rectangle (raw-plane coordinates) at level 0,
    // linearised with the given sensor profile, or with the image's own
    // when none is given and one is in use. The buffer's (0, 0) is the
    // rectangle's top left.
    virtual KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                                 KsReadLocker& lock) = 0;
};
