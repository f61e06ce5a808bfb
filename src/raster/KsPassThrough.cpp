/*
 * Forwards both the tile request and the calculation to the raster's source with level and
 * rectangle unchanged.
 */
#include "raster/KsPassThrough.h"

#include "pixel/KsBufferOps.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"

void ksPassThroughSourceTiles(KsRaster* raster, int32_t level, const KsRect& rect, KsPrefetchList& list)
{
    // Without a source the list stays as it was.
    if (KsRaster* source = raster->source())
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source), level, rect});
}

void ksPassThroughCalc(KsRaster* raster, int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                       KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* source = raster->source();
    if (!source) {
        // The buffer starts at its own origin: rect (100, 50, 164, 82) clears (0, 0, 64, 32).
        ksFillChunkyRect(destination, KsRect(0, 0, rect.width(), rect.height()), KsPixel(0.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    KsRectContents contents;
    contents.level = level;
    contents.rect = rect;
    contents.edgeMode = 1;
    source->calcChunkyInto(contents, destination, status, lock);
}
