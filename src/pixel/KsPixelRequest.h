#pragma once

#include "core/KsRefCountBase.h"
#include "numerics/KsRect.h"
#include "pixel/KsPixel.h"

#include <cstdint>

// One read or write of a pixel raster: the rectangle in raster coordinates,
// how the part outside the raster is completed, and the fill for edgeFill
// (component i for plane i of a planar buffer, the whole pixel for a
// chunky one).
struct KsPixelRequest
{
    enum EdgeMode : int32_t { edgeFill = 0, edgeReplicate = 1, edgeMirror = 2, edgeLeave = 3 };

    KsPixelRequest() = default;
    KsPixelRequest(const KsRect& r, int32_t mode, const KsPixel& f) : rect(r), edgeMode(mode), fill(f) {}

    KsRect rect;
    int32_t edgeMode = edgeLeave;
    KsPixel fill{64.0f, 64.0f, 64.0f, 256.0f};
};
