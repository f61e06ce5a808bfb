#pragma once

// Moves of samples between planar and chunky buffers without changing
// their values: fills, copies, layout conversion, phase split and merge,
// subsampling, the eight orientation copies and transposes, and checks
// for constant regions and samples that are not finite. Rectangles and
// positions are not clipped: they must lie inside the buffers. Only the
// samples inside a row's width are touched. Plane-level names work on
// plane 0; names ending in Planar repeat the work for every plane.

#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

#include <QString>

#include <cstdint>

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsChunkyRef = KsRefPtr<KsChunkyData>;

// Fills.
void ksFillChunkyRect(KsChunkyRef& chunky, const KsRect& rect, const KsPixel& pixel);
void ksFillChunky(KsChunkyRef& chunky, const KsPixel& pixel);
void ksFillChunkyComponentRect(KsChunkyRef& chunky, int component, const KsRect& rect, float value);
void ksSetChunkyAlpha(KsChunkyRef& chunky, float value);
void ksScaleChunkyAlpha(KsChunkyRef& chunky, float factor);
void ksFillPlaneRect(KsPlanarRef& planar, const KsRect& rect, float value);
void ksFillPlaneRect(KsPlanarRef& planar, int plane, const KsRect& rect, float value);
void ksFillFirstPlane(KsPlanarRef& planar, float value);
void ksFillPlanarRect(KsPlanarRef& planar, const KsRect& rect, float value);
void ksFillPlanar(KsPlanarRef& planar, float value);

// Copies (sizes are the source's unless said otherwise).
void ksCopyChunky(const KsChunkyRef& src, KsChunkyRef& dst);
void ksCopyChunkyRect(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst, const KsPoint& at);
void ksCopyFirstPlane(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCopyPlaneToFirst(const KsPlanarRef& src, int plane, KsPlanarRef& dst);
void ksCopyFirstPlaneTo(const KsPlanarRef& src, KsPlanarRef& dst, int plane);
void ksCopyFirstPlaneToAll(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCopyPlane(const KsPlanarRef& src, int plane, KsPlanarRef& dst, int dstPlane);
void ksCopyPlanar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCopyPlaneRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at);
// Every plane; only the top left of the destination rectangle is used.
void ksCopyPlanarRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsRect& at);
// Destination size: destination row i := source row r + i from column c.
void ksCropPlane(const KsPlanarRef& src, int row, int column, KsPlanarRef& dst);
// before samples of value, the n source samples, then value up to total.
void ksPadRow(const float* src, float* dst, int before, int n, int total, float value);
// value everywhere except the source plane 0 at (left, above).
void ksEmbedPlane(const KsPlanarRef& src, KsPlanarRef& dst, int above, int left, float value);

// Layout conversion.
void ksChunkyToPlanar(const KsChunkyRef& chunky, KsPlanarRef& planar);
void ksChunkyRectToPlanar(const KsChunkyRef& chunky, const KsRect& rect, KsPlanarRef& planar, const KsPoint& at);
void ksPlanarToChunky(const KsPlanarRef& planar, KsChunkyRef& chunky);
void ksPlanarRectToChunky(const KsPlanarRef& planar, const KsRect& rect, KsChunkyRef& chunky);
// Four raw planes (R, G1, G2, B) into pixels of the same size: red, the
// mean of the greens, blue and 256.
void ksRawPlanesToChunky(const KsPlanarRef& planar, KsChunkyRef& chunky);

// Phases and subsampling.
void ksSplitPhases4(const KsPlanarRef& src, KsPlanarRef& dst, int rowOffset, int columnOffset);
void ksMergePhases4(const KsPlanarRef& src, int rowOffset, int columnOffset, KsPlanarRef& dst);
void ksSplitPhases2(const KsPlanarRef& src, KsPlanarRef& dst, int rowOffset, int columnOffset);
void ksMergePhases2(const KsPlanarRef& src, int rowOffset, int columnOffset, KsPlanarRef& dst);
void ksTakeEven(const float* src, float* dst, int length);
void ksTakeEvenRange(const float* src, int start, int end, float* dst);
void ksSubsampleHalf(const KsPlanarRef& src, KsPlanarRef& dst);
void ksSubsampleQuincunx(const KsPlanarRef& src, KsPlanarRef& dst);

// Orientation copies of a source rectangle to the destination's top left
// (orientation codes 1 to 7; 0 is ksCopyChunkyRect). The flips and the
// half turn may work in place (the same buffer with the rectangle at the
// origin); the others need distinct buffers.
void ksRotateChunkyCw(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksRotateChunky180(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksRotateChunkyCcw(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksFlipChunkyH(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksFlipChunkyV(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksTransposeChunky(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksTransverseChunky(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst);
void ksTransposePlane(const KsPlanarRef& src, KsPlanarRef& dst);
void ksTransposePlaneRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at);

// Tests and checks; a NaN never compares equal.
bool ksIsConstantPlaneRect(const KsPlanarRef& planar, int plane, const KsRect& rect, float value);
bool ksIsConstantChunkyRect(const KsChunkyRef& chunky, int component, const KsRect& rect, float value);
bool ksConstantPlaneValue(const KsPlanarRef& planar, int plane, const KsRect& rect, float& out);
bool ksConstantChunkyValue(const KsChunkyRef& chunky, int component, const KsRect& rect, float& out);
bool ksConstantInt16Value(const int16_t* samples, int rowStep, const KsRect& rect, int16_t& out);
bool ksIsFlatRect(const KsPlanarRef& planar, const KsRect& rect, float tolerance, float& middle);
// Log an error and throw KsEx at the first NaN or infinite sample.
void ksCheckFinite(const KsPlanarRef& planar, const QString& name);
void ksCheckFiniteAllPlanes(const KsPlanarRef& planar, const QString& name);
void ksReplaceNaN(KsPlanarRef& planar, float value);
void ksReplaceNaNBorder(KsPlanarRef& planar, float value);
void ksReplaceNonFinitePixel(KsPixel& pixel, float value);
void ksReplaceNonFiniteChunky(KsChunkyRef& chunky, float value);
void ksReplaceNonFiniteChunkyBorder(KsChunkyRef& chunky, float value);
