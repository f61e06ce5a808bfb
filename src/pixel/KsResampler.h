#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

// A separable resampling kernel that can also halve rectangles of float
// data with itself stretched by two.
class KsResampler
{
public:
    KsResampler() = default;
    KsResampler(const KsResampler&) = delete;
    KsResampler& operator=(const KsResampler&) = delete;
    virtual ~KsResampler() = default;

    // Taps on each side for resampling at scale: the support when scale >= 1,
    // else trunc(support / scale).
    virtual int tapCount(float scale) const = 0;
    // Halves rect of the source (four floats a pixel) into the destination
    // at offset: output (j, i) is centred between source pixels 2j and
    // 2j + 1 (rows 2i and 2i + 1) of the rectangle. The source holds valid
    // pixels for the stretched kernel around the rectangle; nothing is
    // replicated at edges. Throws KsEx when the source lacks them or the
    // output does not fit the destination.
    virtual void halveChunky(const KsRefPtr<KsChunkyData>& source, const KsRect& rect,
                             const KsRefPtr<KsChunkyData>& destination, const KsPoint& offset) const = 0;
    // The same on plane 0.
    virtual void halvePlanar(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                             const KsRefPtr<KsPlanarData>& destination, const KsPoint& offset) const = 0;
};
