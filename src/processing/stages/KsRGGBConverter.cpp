#include "processing/stages/KsRGGBConverter.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "raster/KsRectContents.h"

#include <algorithm>

KsRGGBConverter::KsRGGBConverter(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }

KsRGGBConverter::~KsRGGBConverter()
{
    {
        KsWriteLocker lock(imageLock());
        setSource(nullptr, lock);
    }
    m_raw = KsRefPtr<KsRawRaster>();
}

void KsRGGBConverter::setMode(int32_t mode) { m_mode = mode == 1 ? 1 : 0; }

void KsRGGBConverter::setPixelAspectRatio(float ratio) { m_pixelAspectRatio = ratio; }

void KsRGGBConverter::setRawRaster(KsRawRaster* raw, KsReadLocker& lock)
{
    if (!raw || raw->rawInfo().type != 0)
        throw KsEx("KsRGGBConverter::setRawRaster: Incompatible raw image data");
    m_raw = KsRefPtr<KsRawRaster>(raw);
    setSource(raw, lock);
}

void KsRGGBConverter::computeDimensions(int32_t& width, int32_t& height, KsReadLocker&)
{
    const int32_t factor = m_mode == 0 ? 2 : 1;
    width = m_raw ? m_raw->levelWidth(0) * factor : 0;
    height = m_raw ? m_raw->levelHeight(0) * factor : 0;
}

int32_t KsRGGBConverter::cellOf(int32_t coordinate, int32_t level) const
{
    const int64_t full = int64_t(coordinate) << level;
    return int32_t(m_mode == 0 ? full / 2 : full);
}

KsRect KsRGGBConverter::cellsOf(int32_t level, const KsRect& rect) const
{
    return KsRect(cellOf(rect.left, level), cellOf(rect.top, level), cellOf(rect.right - 1, level) + 1,
                  cellOf(rect.bottom - 1, level) + 1);
}

void KsRGGBConverter::requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list,
                                         KsReadLocker&)
{
    if (m_raw)
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(m_raw.get()), 0, cellsOf(level, rect)});
}

// Row by row: the raw cells of one output row, read from the raw raster's
// level 0, nearest cell per output pixel.
void KsRGGBConverter::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                           KsCalcStatus& status, KsReadLocker& lock)
{
    if (!m_raw || rect.width() <= 0 || rect.height() <= 0)
        return;
    const int32_t left = cellOf(rect.left, level);
    const int32_t right = cellOf(rect.right - 1, level) + 1;
    KsRefPtr<KsChunkyData> cells = KsChunkyData::create(right - left, 1);
    for (int32_t y = 0; y < rect.height(); ++y) {
        const int32_t cellRow = cellOf(rect.top + y, level);
        KsRectContents contents;
        contents.level = 0;
        contents.rect = KsRect(left, cellRow, right, cellRow + 1);
        contents.edgeMode = 1;
        m_raw->calcChunkyInto(contents, cells, status, lock);
        const KsPixel* in = cells->pixelAt(0, 0);
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < rect.width(); ++x) {
            const KsPixel& cell = in[cellOf(rect.left + x, level) - left];
            out[x] = KsPixel(cell.r, 0.5f * (cell.g + cell.b), cell.a, 256.0f);
        }
    }
}
