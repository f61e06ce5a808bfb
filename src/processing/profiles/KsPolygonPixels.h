#pragma once

#include "core/KsAlignedArray.h"
#include "numerics/KsPoint.h"
#include "numerics/KsPolygon.h"
#include "pixel/KsPixel.h"

class KsChunkyData;

// The pixels of a buffer on the polygon's row spans, gathered in row
// order. The buffer's (0, 0) lies at origin in the polygon's coordinates;
// the spans are clamped to the buffer, so only filled samples are taken.
KsAlignedArray<KsPixel> ksPolygonPixels(const KsPolygon& polygon, const KsChunkyData& buffer, const KsPoint& origin);

// The lower median of each of the first three components (element
// (n - 1) / 2 after selection); the fourth is 0. False, and median left
// alone, when there is no pixel.
bool ksPolygonMedian(const KsAlignedArray<KsPixel>& pixels, KsPixel& median);
