#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsPrefetchItem.h"

#include <cstdint>

class KsRaster;
class KsReadLocker;

// The two halves of a raster that shows its source unchanged: the tiles it
// needs are the same rectangles of its source, and a rectangle is copied
// from the source (edges replicated). Without a source the rectangle is
// filled with zeros.
void ksPassThroughSourceTiles(KsRaster* raster, int32_t level, const KsRect& rect, KsPrefetchList& list);
void ksPassThroughCalc(KsRaster* raster, int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                       KsCalcStatus& status, KsReadLocker& lock);
