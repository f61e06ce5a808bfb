#include "processing/stages/KsRGGBConverter.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsHalving.h"
#include "raster/KsRectContents.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const kNoInput = "KsRGGBConverter: No input raster";

int32_t halfDown(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
int32_t halfUp(int32_t v) { return -halfDown(-v); }
} // namespace

KsRGGBConverter::KsRGGBConverter(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }

KsRGGBConverter::~KsRGGBConverter()
{
    {
        KsWriteLocker lock(imageLock());
        setSource(nullptr, lock);
    }
    m_raw = KsRefPtr<KsRawRaster>();
}

void KsRGGBConverter::setMode(int32_t mode)
{
    if (m_raw)
        throw KsEx("KsRGGBConverter::setMode:  Need to call before setting raw raster");
    m_mode = mode >= 0 && mode <= 2 ? mode : 0;
}

void KsRGGBConverter::setPixelAspectRatio(float ratio)
{
    if (m_raw)
        throw KsEx("KsRGGBConverter::setPixelAspectRatio:  Need to call before setting raw raster");
    m_pixelAspectRatio = std::isnan(ratio) ? 1.0f : std::clamp(ratio, 0.25f, 4.0f);
}

void KsRGGBConverter::setRawRaster(KsRawRaster* raw, KsReadLocker& lock)
{
    if (!raw || raw->rawInfo().type != 0)
        throw KsEx("KsRGGBConverter::setRawRaster: Incompatible raw image data");
    const KsCFAPattern pattern = raw->rawInfo();
    if (pattern.planes != 4)
        throw KsEx("KsRGGBConverter::setRawRaster: Wrong number of raw image planes");
    // Every photosite the planes and the mosaic view index must have a
    // colour; an unset one would read outside the four planes.
    for (int32_t i = 0; i < 8; ++i)
        if (pattern.cells[i] < 0 || pattern.cells[i] > 3)
            throw KsEx("KsRGGBConverter::setRawRaster: Incompatible raw image data");
    m_raw = KsRefPtr<KsRawRaster>(raw);
    m_pattern = pattern;
    setSource(raw, lock);
}

void KsRGGBConverter::computeDimensions(int32_t& width, int32_t& height, KsReadLocker&)
{
    if (!m_raw) {
        width = height = 0;
        return;
    }
    const int32_t factor = m_mode == 1 ? 1 : 2;
    const double w = double(m_raw->levelWidth(0)) * factor, h = double(m_raw->levelHeight(0)) * factor;
    const double p = m_pixelAspectRatio;
    double horizontal = 1.0, vertical = 1.0;
    if (p < 1.0) {
        vertical = std::min(1.0 / p, 1.5);
        horizontal = vertical * p;
    } else if (p > 1.0) {
        horizontal = std::min(p, 1.5);
        vertical = horizontal / p;
    }
    width = int32_t(std::floor(w * horizontal + 0.5));
    height = int32_t(std::floor(h * vertical + 0.5));
}

int32_t KsRGGBConverter::rawLevelOf(int32_t level) const { return m_mode == 1 ? level : std::max(0, level - 1); }

KsRect KsRGGBConverter::doubledWithMargin(const KsRect& rect) { return (rect * 2).expanded(4); }

void KsRGGBConverter::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                         KsPrefetchList& list, KsReadLocker&)
{
    if (!m_raw)
        return;
    if (level == 0) {
        // The raw cells under the rectangle: level 0 reads them directly.
        const KsRect cells = m_mode == 1 ? rect
                                         : KsRect(halfDown(rect.left), halfDown(rect.top), halfUp(rect.right),
                                                  halfUp(rect.bottom));
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(m_raw.get()), 0, cells});
    } else if (requiredQuality >= 3) {
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(this), level - 1, doubledWithMargin(rect)});
    } else {
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(m_raw.get()), rawLevelOf(level), rect});
    }
}

void KsRGGBConverter::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                           KsCalcStatus& status, KsReadLocker& lock)
{
    if (!m_raw || rect.width() <= 0 || rect.height() <= 0)
        return;
    if (level == 0) {
        if (m_mode == 1)
            halfSize(0, rect, destination, status, lock);
        else if (m_mode == 2)
            mosaicView(rect, destination, status, lock);
        else
            repeatedHalfSize(rect, destination, status, lock);
        return;
    }
    if (status.requiredQuality >= 3) {
        const KsRect source = doubledWithMargin(rect);
        KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(source.width(), source.height());
        KsRectContents contents;
        contents.level = level - 1;
        contents.rect = source;
        contents.edgeMode = 1;
        calcChunkyInto(contents, buffer, status, lock);
        decimateChunkyRect(buffer, KsRect(4, 4, 4 + 2 * rect.width(), 4 + 2 * rect.height()), destination);
        return;
    }
    halfSize(level, rect, destination, status, lock);
    status.quality = std::min(status.quality, 2);
}

void KsRGGBConverter::halfSize(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                               KsCalcStatus& status, KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    KsRectContents contents;
    contents.level = rawLevelOf(level);
    contents.rect = rect;
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = m_raw->calcRawPlanes(contents, status, lock, nullptr);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    ksRawPlanesToChunky(planes, destination);
}

void KsRGGBConverter::mosaicView(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                                 KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    KsRectContents contents;
    contents.rect = KsRect(halfDown(rect.left), halfDown(rect.top), halfUp(rect.right), halfUp(rect.bottom));
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = m_raw->calcRawPlanes(contents, status, lock, nullptr);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    const int32_t channelOf[4] = {0, 1, 1, 2};
    for (int32_t y = 0; y < rect.height(); ++y) {
        const int32_t row = rect.top + y;
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < rect.width(); ++x) {
            const int32_t column = rect.left + x;
            const int32_t c = m_pattern.planeAt(row, column);
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            rgb[channelOf[c]] = planes->row(c, halfDown(row) - contents.rect.top)[halfDown(column) - contents.rect.left];
            out[x] = KsPixel(rgb[0], rgb[1], rgb[2], 256.0f);
        }
    }
}

// The half-size rendering of the cells under the rectangle, each cell
// repeated 2 x 2.
void KsRGGBConverter::repeatedHalfSize(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                                       KsReadLocker& lock)
{
    const KsRect cells(halfDown(rect.left), halfDown(rect.top), halfUp(rect.right), halfUp(rect.bottom));
    KsRefPtr<KsChunkyData> half;
    halfSize(1, cells, half, status, lock);
    for (int32_t y = 0; y < rect.height(); ++y) {
        const KsPixel* in = half->pixelAt(halfDown(rect.top + y) - cells.top, 0);
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < rect.width(); ++x)
            out[x] = in[halfDown(rect.left + x) - cells.left];
    }
}

int32_t KsRGGBConverter::rawPlaneWidth(KsReadLocker&) { return m_raw ? m_raw->levelWidth(0) : 0; }

int32_t KsRGGBConverter::rawPlaneHeight(KsReadLocker&) { return m_raw ? m_raw->levelHeight(0) : 0; }

KsRefPtr<KsPlanarData> KsRGGBConverter::calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                                      KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    return m_raw->calcRawPlanes(rect, profile, lock);
}
