// The viewport's painting: the tile version tables, the requests for the
// tiles of the view, and the paints of finished tiles into the back buffer.

#include "image/viewport/KsViewport.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkQueue.h"
#include "image/viewport/KsViewportPixmapPool.h"
#include "image/viewport/KsViewportRaster.h"
#include "image/viewport/KsViewportScaling.h"
#include "image/viewport/KsViewportWorkRequestBody.h"
#include "pixel/KsPixelSpans.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRectContents.h"
#include "widgets/KsStyleManager.h"

#include <QImage>

#include <algorithm>
#include <cmath>

void KsViewport::ActivePaints::add(KsCalcStatus* status)
{
    KsCriticalSectionLocker locker(m_section);
    m_statuses.push_back(status);
}

void KsViewport::ActivePaints::remove(KsCalcStatus* status)
{
    KsCriticalSectionLocker locker(m_section);
    m_statuses.erase(std::remove(m_statuses.begin(), m_statuses.end(), status), m_statuses.end());
}

void KsViewport::ActivePaints::abortAll()
{
    KsCriticalSectionLocker locker(m_section);
    for (KsCalcStatus* status : m_statuses)
        status->abort.store(true, std::memory_order_release);
}

namespace {

// A scratch image of the pool for as long as a paint runs.
class PooledImage
{
public:
    PooledImage() : m_image(KsViewportPixmapPool::instance()->take()) {}
    ~PooledImage() { KsViewportPixmapPool::instance()->give(m_image); }
    PooledImage(const PooledImage&) = delete;
    PooledImage& operator=(const PooledImage&) = delete;
    QImage& image() { return *m_image; }

private:
    QImage* m_image;
};

} // namespace

void KsViewport::abortActivePaints()
{
    m_activePaints.abortAll();
}

// --- Tile versions -------------------------------------------------------------------

void KsViewport::resetTileState()
{
    int32_t across = 0;
    int32_t down = 0;
    if (m_raster) {
        KsReadLocker image(m_raster->imageLock());
        if (m_raster->levelCount() > 0) {
            across = m_raster->tilesAcross(0);
            down = m_raster->tilesDown(0);
        }
    }
    KsCriticalSectionLocker locker(m_tileLock);
    m_tilesAcross = across;
    m_tilesDown = down;
    m_shown.assign(size_t(across) * size_t(down), 0);
    m_wanted.assign(size_t(across) * size_t(down), 1);
}

void KsViewport::markAllStale()
{
    KsCriticalSectionLocker locker(m_tileLock);
    for (size_t i = 0; i < m_wanted.size(); ++i) {
        ++m_wanted[i];
        m_shown[i] = m_wanted[i] - 1;
    }
}

// -1 for a tile outside the tables: it reads as not current and is never
// written.
int32_t KsViewport::tileIndex(int32_t row, int32_t column) const
{
    if (row < 0 || column < 0 || column >= m_tilesAcross || row >= m_tilesDown)
        return -1;
    return row * m_tilesAcross + column;
}

bool KsViewport::isTileCurrent(int32_t row, int32_t column) const
{
    KsCriticalSectionLocker locker(m_tileLock);
    const int32_t index = tileIndex(row, column);
    return index >= 0 && m_shown[size_t(index)] == m_wanted[size_t(index)];
}

void KsViewport::invalidateTiles(const QList<KsRect>& rects)
{
    KsReadLocker view(m_lock);
    if (!m_raster)
        return;
    KsReadLocker image(m_raster->imageLock());
    if (m_level >= m_raster->levelCount())
        return;
    const int32_t factor = 1 << m_level;
    for (const KsRect& r : rects) {
        // The tile to the left or above interpolates into the rectangle.
        const KsRect widened(r.left - 1, r.top - 1, r.right, r.bottom);
        const KsRect atLevel(int32_t(std::floor(float(widened.left) / float(factor))),
                             int32_t(std::floor(float(widened.top) / float(factor))),
                             int32_t(std::ceil(float(widened.right) / float(factor))),
                             int32_t(std::ceil(float(widened.bottom) / float(factor))));
        const KsRect range = m_raster->tileRange(m_level, atLevel, image);
        KsCriticalSectionLocker locker(m_tileLock);
        for (int32_t row = range.top; row < range.bottom; ++row) {
            for (int32_t column = range.left; column < range.right; ++column) {
                const int32_t index = tileIndex(row, column);
                if (index < 0)
                    continue;
                ++m_wanted[size_t(index)];
                m_shown[size_t(index)] = m_wanted[size_t(index)] - 1;
            }
        }
    }
}

// --- Requests ------------------------------------------------------------------------

void KsViewport::requestTiles(int32_t level, const KsRect& rect, int32_t quality, bool onlyStale, int32_t weight)
{
    KsReadLocker view(m_lock);
    if (!m_raster)
        return;
    KsReadLocker image(m_raster->imageLock());
    requestTilesLocked(level, rect, quality, onlyStale, weight, image);
}

void KsViewport::requestTilesLocked(int32_t level, const KsRect& rect, int32_t quality, bool onlyStale,
                                    int32_t weight, KsReadLocker& imageLock)
{
    if (m_suspended.load(std::memory_order_acquire) || !m_raster || level < 0 || level >= m_raster->levelCount())
        return;
    const int32_t lw = m_raster->levelWidth(level);
    const int32_t lh = m_raster->levelHeight(level);
    const KsRect range = m_raster->tileRange(level, KsRect::intersected(rect, KsRect(0, 0, lw, lh)), imageLock);
    const KsRect visible = m_filter.visibleRect();
    for (int32_t row = range.top; row < range.bottom; ++row) {
        for (int32_t column = range.left; column < range.right; ++column) {
            const KsRect tile = m_raster->tileRect(row, column);
            const KsRect extended(tile.left, tile.top, std::min(lw, tile.right) + 1, std::min(lh, tile.bottom) + 1);
            const bool wanted = !onlyStale || (level == m_level && !isTileCurrent(row, column))
                || m_raster->needsComputing(level, row, column, quality);
            if (!wanted)
                continue;
            KsRefPtr<KsViewportWorkRequestBody> request(new KsViewportWorkRequestBody(
                this, m_raster.get(), level, extended, column, row, quality, weight, visible));
            m_submitted.fetch_add(1, std::memory_order_relaxed);
            m_queue->submit(KsWorkRequestBase(request.get()));
        }
    }
}

void KsViewport::refresh()
{
    KsReadLocker view(m_lock);
    if (m_suspended.load(std::memory_order_acquire) || !m_raster)
        return;
    KsReadLocker image(m_raster->imageLock());
    const int32_t levels = m_raster->levelCount();
    if (levels == 0)
        return;
    requestTilesLocked(m_level, visibleLevelRect(), 2, true, 2, image);
    int32_t prefetch = 0;
    for (int32_t level = levels - 1; level >= 0; --level) {
        if (m_raster->levelWidth(level) >= 1920 || m_raster->levelHeight(level) >= 1920) {
            prefetch = level;
            break;
        }
    }
    const auto whole = [&](int32_t level) {
        return KsRect(0, 0, m_raster->levelWidth(level), m_raster->levelHeight(level));
    };
    requestTilesLocked(prefetch, whole(prefetch), 3, true, 1, image);
    requestTilesLocked(0, whole(0), 3, true, 0, image);
}

// --- Finished tiles ------------------------------------------------------------------

// The widget pixels whose level pixels lie in the tile (its rectangle
// without the extra interpolation pixel).
KsRect KsViewport::tileWidgetArea(const KsRect& levelRect) const
{
    const float s = float(m_deviceScale);
    const auto levelOf = [&](int64_t c) { return int64_t(std::floor(float(c) * s / m_levelZoom)); };
    int64_t left = int64_t(std::floor(float(levelRect.left) * m_levelZoom / s));
    while (levelOf(left - 1) >= levelRect.left)
        --left;
    while (levelOf(left) < levelRect.left)
        ++left;
    const int32_t lastPixel = levelRect.right - 2;
    int64_t right = int64_t(std::floor(float(lastPixel + 1) * m_levelZoom / s));
    while (levelOf(right) > lastPixel)
        --right;
    while (levelOf(right + 1) <= lastPixel)
        ++right;
    int64_t top = int64_t(std::floor(float(levelRect.top) * m_levelZoom / s));
    while (levelOf(top - 1) >= levelRect.top)
        --top;
    while (levelOf(top) < levelRect.top)
        ++top;
    const int32_t lastRow = levelRect.bottom - 2;
    int64_t bottom = int64_t(std::floor(float(lastRow + 1) * m_levelZoom / s));
    while (levelOf(bottom) > lastRow)
        --bottom;
    while (levelOf(bottom + 1) <= lastRow)
        ++bottom;
    return KsRect(int32_t(left) - m_origin.x, int32_t(top) - m_origin.y, int32_t(right + 1) - m_origin.x,
                  int32_t(bottom + 1) - m_origin.y);
}

// A tile counts as current only when its paint completed and nothing
// invalidated it meanwhile: an aborted paint never wrote its pixels, so the
// tile stays stale and the next refresh asks for it again.
void KsViewport::tileReady(const KsViewportWorkRequestBody& request)
{
    if (request.cancelled())
        return;
    KsReadLocker view(m_lock);
    if (m_raster.get() != request.raster() || request.level() != m_level
        || !request.rect().intersects(visibleLevelRect()))
        return;
    const KsRect area = tileWidgetArea(request.rect());
    uint64_t wanted = 0;
    int32_t index = -1;
    {
        KsCriticalSectionLocker locker(m_tileLock);
        index = tileIndex(request.row(), request.column());
        if (index >= 0)
            wanted = m_wanted[size_t(index)];
    }
    if (!paintRectLocked(area.toQRect(), request.quality()) || index < 0)
        return;
    KsCriticalSectionLocker locker(m_tileLock);
    if (size_t(index) < m_wanted.size() && m_wanted[size_t(index)] == wanted)
        m_shown[size_t(index)] = wanted;
}

// --- Painting ------------------------------------------------------------------------

void KsViewport::paintRect(const QRect& widgetRect, int32_t quality)
{
    KsReadLocker view(m_lock);
    paintRectLocked(widgetRect, quality);
}

// The current level's extent in widget pixels.
KsRect KsViewport::imageAreaLocked() const
{
    int32_t ew = 0;
    int32_t eh = 0;
    {
        KsReadLocker image(m_raster->imageLock());
        if (m_level < m_raster->levelCount()) {
            ew = extentFor(m_raster->levelWidth(m_level));
            eh = extentFor(m_raster->levelHeight(m_level));
        }
    }
    return KsRect(-m_origin.x, -m_origin.y, ew - m_origin.x, eh - m_origin.y);
}

bool KsViewport::paintRectLocked(const QRect& widgetRect, int32_t quality)
{
    if (!m_backBits)
        return true;
    const int32_t s = m_deviceScale;
    KsRect device(widgetRect);
    device *= s;
    device.constrainTo(KsRect(0, 0, m_backWidth, m_backHeight));
    if (device.isEmpty())
        return true;
    bool completed = true;
    if (!m_raster) {
        fillBackground(device);
    } else {
        KsRect area = KsRect::intersected(imageAreaLocked(), KsRect(device.left / s, device.top / s,
                                                                    (device.right + s - 1) / s,
                                                                    (device.bottom + s - 1) / s));
        completed = area.isEmpty() || renderRect(area, quality);
        KsRect inside = area;
        inside *= s;
        inside.constrainTo(device);
        if (inside.isEmpty()) {
            fillBackground(device);
        } else {
            fillBackground(KsRect(device.left, device.top, device.right, inside.top));
            fillBackground(KsRect(device.left, inside.bottom, device.right, device.bottom));
            fillBackground(KsRect(device.left, inside.top, inside.left, inside.bottom));
            fillBackground(KsRect(inside.right, inside.top, device.right, inside.bottom));
        }
    }
    emit requestUpdate(QRect(device.left / s, device.top / s, (device.right + s - 1) / s - device.left / s,
                             (device.bottom + s - 1) / s - device.top / s));
    return completed;
}

// Asked at each paint, so that a theme change shows at the next one.
void KsViewport::fillBackground(const KsRect& deviceRect)
{
    if (deviceRect.isEmpty())
        return;
    const uint32_t color = KsStyleManager::instance()->viewportBackgroundBrush().color().rgb() | 0xff000000u;
    KsCriticalSectionLocker locker(m_backWrite);
    for (int32_t y = deviceRect.top; y < deviceRect.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_backBits + ptrdiff_t(y) * m_backStride);
        std::fill(row + deviceRect.left, row + deviceRect.right, color);
    }
}

namespace {

// Rows of a cell computed at once: a band of level pixels stays in the
// processor's cache from the raster's copy to its conversion to 8 bits.
constexpr int32_t kBandRows = 16;

// The chunky buffer of the paints on one thread, kept from paint to paint:
// a buffer of pooled-image size is large enough to be given back to the
// system at each release and taken again, page by page, at the next paint.
KsRefPtr<KsChunkyData>& threadChunky()
{
    thread_local KsRefPtr<KsChunkyData> chunky;
    if (!chunky)
        chunky = KsChunkyData::create(KsViewportPixmapPool::kSize, KsViewportPixmapPool::kSize);
    return chunky;
}

} // namespace

// Walks the area in cells of 256 / s widget pixels, column by column of
// cells, each from the top down; stops at the first aborted cell.
bool KsViewport::renderRect(const KsRect& area, int32_t quality)
{
    PooledImage scratch;
    KsRefPtr<KsChunkyData>& chunky = threadChunky();
    const int32_t cellSize = 256 / m_deviceScale;
    const KsRect bounds(0, 0, m_backWidth / m_deviceScale, m_backHeight / m_deviceScale);
    for (int32_t x = area.left; x < area.right; x += cellSize) {
        for (int32_t y = area.top; y < area.bottom; y += cellSize) {
            KsRect cell(x, y, std::min(x + cellSize, area.right), std::min(y + cellSize, area.bottom));
            cell.constrainTo(bounds);
            if (cell.isEmpty())
                continue;
            if (!renderCell(cell, quality, scratch.image(), chunky))
                return false;
        }
    }
    return true;
}

// Band rows: one band for the whole cell where the raster completes the
// cell's edges (a part outside the level, or a level beyond the pyramid),
// so that what it replicates comes from the whole cell as before.
int32_t KsViewport::cellBandRows(const KsRect& levelRect, KsReadLocker& imageLock) const
{
    (void)imageLock;
    const bool inside = m_level < m_raster->levelCount() && levelRect.left >= 0 && levelRect.top >= 0
        && levelRect.right <= m_raster->levelWidth(m_level) && levelRect.bottom <= m_raster->levelHeight(m_level);
    return inside ? std::min(levelRect.height(), kBandRows) : levelRect.height();
}

// At 1:1 each device pixel shows the level pixel at the same offset in
// the cell: the band's rows go straight into the back buffer, as the
// nearest scaling would copy them.
void KsViewport::storeBandDirect(const KsChunkyData& band, int32_t firstRow, const KsRect& cell)
{
    const int32_t s = m_deviceScale;
    const int32_t width = cell.width() * s;
    const int32_t rows = std::min(band.height, cell.height() * s - firstRow);
    KsCriticalSectionLocker locker(m_backWrite);
    for (int32_t i = 0; i < rows; ++i) {
        auto* dst = reinterpret_cast<uint32_t*>(m_backBits + ptrdiff_t(cell.top * s + firstRow + i) * m_backStride)
            + cell.left * s;
        ksPixelsToArgb32(band.pixelAt(i, 0), dst, width);
        for (int32_t x = 0; x < width; ++x)
            dst[x] |= 0xff000000u;
    }
}

// At 1:1 with the cell's tiles resident: their half-float pixels go
// straight into the back buffer as 8-bit words, the words storeBandDirect
// would store, without the float band between.
bool KsViewport::storeCellResident(const KsRect& cell, const KsRect& levelRect, KsCalcStatus& status,
                                   KsReadLocker& imageLock)
{
    const int32_t s = m_deviceScale;
    const KsRect shown(levelRect.left, levelRect.top, levelRect.left + cell.width() * s,
                       levelRect.top + cell.height() * s);
    auto* words = reinterpret_cast<uint32_t*>(m_backBits + ptrdiff_t(cell.top * s) * m_backStride) + cell.left * s;
    KsCriticalSectionLocker locker(m_backWrite);
    return m_raster->copyResidentRgb32(m_level, shown, words, m_backStride / 4, status, imageLock);
}

bool KsViewport::renderCell(const KsRect& cell, int32_t quality, QImage& scratch, KsRefPtr<KsChunkyData>& chunky)
{
    const int32_t s = m_deviceScale;
    const float zl = m_levelZoom;
    const int32_t left = int32_t(float(s * (m_origin.x + cell.left)) / zl);
    const int32_t top = int32_t(float(s * (m_origin.y + cell.top)) / zl);
    const KsRect levelRect(left, top, left + int32_t(std::ceil(float(cell.width() * s) / zl)) + 1,
                           top + int32_t(std::ceil(float(cell.height() * s) / zl)) + 1);
    // A level without a coarser one may need more than a pooled image holds.
    QImage large;
    QImage* target = &scratch;
    KsRefPtr<KsChunkyData> buffer = chunky;
    if (levelRect.width() > scratch.width() || levelRect.height() > scratch.height()) {
        large = QImage(levelRect.width(), levelRect.height(), QImage::Format_RGB32);
        target = &large;
        buffer = KsChunkyData::create(levelRect.width(), levelRect.height());
    }
    const bool direct = zl == 1.0f;
    KsCalcStatus status;
    status.requiredQuality = quality;
    // Registered for as long as the cell is computed and scaled.
    struct Registration
    {
        ActivePaints& list;
        KsCalcStatus* status;
        ~Registration() { list.remove(status); }
    } registration{m_activePaints, &status};
    m_activePaints.add(&status);
    {
        KsReadLocker image(m_raster->imageLock());
        if (direct && storeCellResident(cell, levelRect, status, image)) {
            if (status.quality < 3)
                requestTilesLocked(m_level, levelRect, status.quality > 0 || quality > 0 ? 3 : 2, false, 2, image);
            return true;
        }
        const int32_t bandRows = cellBandRows(levelRect, image);
        for (int32_t y = 0; y < levelRect.height(); y += bandRows) {
            const int32_t rows = std::min(bandRows, levelRect.height() - y);
            // The pooled buffer is shown to the raster at the band's size,
            // so that nothing beyond the band is filled.
            buffer->width = levelRect.width();
            buffer->height = rows;
            KsRectContents contents;
            contents.level = m_level;
            contents.rect = KsRect(levelRect.left, levelRect.top + y, levelRect.right, levelRect.top + y + rows);
            contents.edgeMode = 1;
            m_raster->calcChunkyInto(contents, buffer, status, image);
            if (status.aborted())
                return false;
            if (direct) {
                storeBandDirect(*buffer, y, cell);
                continue;
            }
            for (int32_t i = 0; i < rows; ++i)
                ksPixelsToArgb32(buffer->pixelAt(i, 0), reinterpret_cast<uint32_t*>(target->scanLine(y + i)),
                                 levelRect.width());
        }
    }
    if (!direct) {
        KsViewportScaleJob job;
        job.src = reinterpret_cast<const uint32_t*>(target->constBits());
        job.srcStride = int32_t(target->bytesPerLine() / 4);
        job.srcWidth = levelRect.width();
        job.srcHeight = levelRect.height();
        job.levelX = levelRect.left;
        job.levelY = levelRect.top;
        job.dst = reinterpret_cast<uint32_t*>(m_backBits + ptrdiff_t(cell.top * s) * m_backStride) + cell.left * s;
        job.dstStride = m_backStride / 4;
        job.width = cell.width() * s;
        job.height = cell.height() * s;
        job.deviceX = (m_origin.x + cell.left) * s;
        job.deviceY = (m_origin.y + cell.top) * s;
        job.levelZoom = zl;
        KsCriticalSectionLocker locker(m_backWrite);
        ksViewportScale(job);
    }
    if (status.quality < 3) {
        KsReadLocker image(m_raster->imageLock());
        requestTilesLocked(m_level, levelRect, status.quality > 0 || quality > 0 ? 3 : 2, false, 2, image);
    }
    return true;
}
