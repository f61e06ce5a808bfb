/*
 * Keeps samples as 16-bit half floats in cache tiles and converts them to or from 32-bit floats on
 * each read and write. setDimensions builds a row-major table with one entry per tile position and
 * allocates memory for its planes. Reads and writes walk the requested rectangle with a
 * KsTileIterator, hold one entry at a time through a handle and convert each fragment row by row.
 * copy shares tiles entry by entry when the source is a tile raster with complete tiles, and
 * otherwise falls back to the base class. The table changes size only under the write lock, so
 * walks under the read lock can index it freely.
 */
#include "raster/KsTileRaster.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsPixelConverters.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileHandle.h"
#include "raster/KsTileIterator.h"
#include "raster/KsTileWriteHandle.h"

#include <algorithm>
#include <utility>

namespace {

// Rounds up: 1025 samples in tiles of 1024 give (1025 + 1023) / 1024 = 2. A size of 0 is raised to
// one tile, so a raster with no pixels still has a valid grid.
int32_t tilesFor(int32_t size, int32_t tile)
{
    return std::max<int32_t>(1, (size + tile - 1) / tile);
}

// Needs a count of at least 1, because a count of 0 would give -1.
int32_t clampTo(int32_t v, int32_t count)
{
    return std::min(std::max(v, 0), count - 1);
}

// Holds a raster's copy mutex for a scope; nothing for null.
class CopyHold
{
public:
    explicit CopyHold(KsMutex* mutex) : m_mutex(mutex)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~CopyHold()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    CopyHold(const CopyHold&) = delete;
    CopyHold& operator=(const CopyHold&) = delete;

private:
    KsMutex* m_mutex;
};

} // namespace

uint16_t ksOpaqueAlphaHalf()
{
    // Converted once, on the first call; initialising a local static is thread safe, so parallel
    // reads may call this.
    static const uint16_t code = ksPixelConverters.px_convert32To16Carefully(256.0f);
    return code;
}

KsTileRaster::KsTileRaster(KsReadWriteLock* lock) : KsPixelRaster(lock)
{
    const int32_t bytes = ksTileCache()->tileBytes();
    // A sample takes two bytes: a tile of 524288 bytes gives 524288 / 2 / 256 = 1024 samples per
    // row.
    m_tileWidth = bytes / 2 / m_tileHeight;
    // A width of 0 would later be a divisor in tilesFor, tileAt and tileRange.
    if (m_tileWidth < 1)
        throw KsEx("KsTileRaster: The tile cache has no tile memory");
}

KsTileRaster::~KsTileRaster()
{
    if (!lock) {
        clear();
        return;
    }
    // Waits for readers that still hold the lock before their tiles are released.
    KsWriteLocker locker(lock);
    clear();
}

int32_t KsTileRaster::planes(const KsReadLocker&) const
{
    return m_planes;
}

int32_t KsTileRaster::width(const KsReadLocker&) const
{
    return m_width;
}

int32_t KsTileRaster::height(const KsReadLocker&) const
{
    return m_height;
}

void KsTileRaster::setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker&)
{
    // Unchanged dimensions keep the pixels; any real change drops them all.
    if (planes == m_planes && width == m_width && height == m_height)
        return;
    // Checked before clear, so that a rejected call leaves the raster as it was.
    if (planes < 1 || planes > 16 || width < 0 || height < 0)
        throw KsEx(QStringLiteral("KsTileRaster::setDimensions: Invalid dimensions %1 x %2 with %3 planes")
                       .arg(width)
                       .arg(height)
                       .arg(planes));
    // Entries that survive resizeTable still hold tiles for the old plane count, so all are
    // released first and allocated anew below.
    clear();
    m_planes = planes;
    m_width = width;
    m_height = height;
    m_tilesAcross = tilesFor(width, m_tileWidth);
    m_tilesDown = tilesFor(height, m_tileHeight);
    ksTileCache()->sortScratchBlocks();
    resizeTable();
    for (KsTileEntry& e : m_tiles)
        e.allocate(m_planes);
}

void KsTileRaster::resizeTable()
{
    const size_t count = size_t(m_tilesAcross) * size_t(m_tilesDown);
    while (m_tiles.size() > count)
        m_tiles.pop_back();
    m_tiles.reserve(count);
    const KsTileEntry fresh;
    while (m_tiles.size() < count)
        m_tiles.push_back(fresh);
}

// Keeps the table and the dimensions, so the tile counts still match the table afterwards.
void KsTileRaster::clear()
{
    for (KsTileEntry& e : m_tiles)
        e.release();
}

void KsTileRaster::copy(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock)
{
    // Copying onto itself would also lock the same copy mutex twice below.
    if (&source == this)
        return;
    if (source.planes(sourceLock) != m_planes || source.width(sourceLock) != m_width ||
        source.height(sourceLock) != m_height)
        throw KsEx("KsTileRaster::copy: Incompatible dimensions, write lock required to change");
    // Without these locks two opposite copies, each sharing tile after tile,
    // interleave and leave both rasters with some tiles of either side.
    const auto* tiles = dynamic_cast<const KsTileRaster*>(&source);
    // Both directions lock the raster at the lower address first: copying A to B and B to A at
    // once both start with the same mutex, so neither can hold one while waiting for the other. A
    // source of another kind has no copy mutex, and second stays null.
    KsMutex* first = &m_copyMutex;
    KsMutex* second = nullptr;
    if (tiles) {
        second = &tiles->m_copyMutex;
        if (tiles < this)
            std::swap(first, second);
    }
    CopyHold firstHold(first);
    CopyHold secondHold(second);
    copyLocked(source, sourceLock, lock);
}

void KsTileRaster::copyLocked(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock)
{
    const auto* tiles = dynamic_cast<const KsTileRaster*>(&source);
    if (!tiles || !tiles->tilesAreComplete()) {
        KsPixelRaster::copy(source, sourceLock, lock);
        return;
    }
    // An index means the same tile position on both sides, because copy has checked that the
    // dimensions are equal.
    for (size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i].copyFrom(tiles->m_tiles[i]);
}

std::unique_ptr<KsTileRaster> KsTileRaster::constructImpl(KsReadWriteLock* newLock,
                                                          const KsReadLocker& sourceLock) const
{
    // Declared outside the inner scope so that the write lock is released before the raster is
    // returned, or destroyed if a step throws; its destructor takes that same lock.
    std::unique_ptr<KsTileRaster> raster(new KsTileRaster(newLock));
    {
        KsWriteLocker locker(newLock);
        raster->setDimensions(m_planes, m_width, m_height, locker);
        // The write locker also serves as copy's proof of a read lock on the new raster.
        raster->copy(*this, sourceLock, locker);
    }
    return raster;
}

// Takes the indices unchecked. With tiles 1024 wide and a raster 1500 wide, column 1 spans 1024 to
// 1500.
KsRect KsTileRaster::tileRect(int32_t row, int32_t column) const
{
    const int32_t x0 = column * m_tileWidth, y0 = row * m_tileHeight;
    return KsRect(x0, y0, std::min(x0 + m_tileWidth, m_width), std::min(y0 + m_tileHeight, m_height));
}

KsPoint KsTileRaster::tileAt(const KsPoint& point) const
{
    return KsPoint(clampTo(point.x / m_tileWidth, m_tilesAcross), clampTo(point.y / m_tileHeight, m_tilesDown));
}

// Right and bottom are exclusive, hence the - 1: a right edge of 1024 gives 1023 / 1024 = 0, plus
// 1 is 1, so column 1 stays out. A non-empty rectangle wholly outside the raster still yields the
// nearest edge tile.
KsRect KsTileRaster::tileRange(const KsRect& rect) const
{
    if (rect.isEmpty())
        return KsRect(0, 0, 0, 0);
    return KsRect(clampTo(rect.left / m_tileWidth, m_tilesAcross), clampTo(rect.top / m_tileHeight, m_tilesDown),
                  clampTo((rect.right - 1) / m_tileWidth, m_tilesAcross) + 1,
                  clampTo((rect.bottom - 1) / m_tileHeight, m_tilesDown) + 1);
}

void KsTileRaster::discardTile(int32_t row, int32_t column, bool freeScratch)
{
    // Positions outside the grid are ignored, so callers need not clip.
    if (row < 0 || row >= m_tilesDown || column < 0 || column >= m_tilesAcross)
        return;
    entry(row, column).discard(freeScratch);
}

void KsTileRaster::getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                                 const KsReadLocker& lock) const
{
    // Destination planes beyond the raster's own are left untouched.
    const int planes = std::min(destination->planes, m_planes);
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f)) {
        // Indexed directly because the const entry() returns a const reference, while m_tiles is
        // mutable.
        KsTileEntry& e = m_tiles[size_t(f.tileRow * m_tilesAcross + f.tileColumn)];
        KsTileHandle handle(e);
        for (int p = 0; p < planes; ++p) {
            const uint16_t* tile = e.planeData(p);
            if (!tile)
                continue;
            // Start and end count within the tile, the offsets within the caller's buffer: with
            // yStart 200 and yOffset 0, tile row 203 lands in buffer row 3.
            for (int32_t y = f.yStart; y < f.yEnd; ++y)
                ksPixelConverters.px_convert16To32(tile + y * m_tileWidth + f.xStart,
                                                   destination->row(p, f.yOffset + y - f.yStart) + f.xOffset,
                                                   f.xEnd - f.xStart);
        }
    }
}

void KsTileRaster::getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                                 const KsReadLocker& lock) const
{
    if (m_planes < 3)
        throw KsEx("KsTileRaster::getPixelsImpl: Chunky access needs three or four planes");
    const uint16_t alpha = ksOpaqueAlphaHalf();
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f)) {
        KsTileEntry& e = m_tiles[size_t(f.tileRow * m_tilesAcross + f.tileColumn)];
        KsTileHandle handle(e);
        const uint16_t* p0 = e.planeData(0);
        const uint16_t* p1 = e.planeData(1);
        const uint16_t* p2 = e.planeData(2);
        const uint16_t* p3 = m_planes == 4 ? e.planeData(3) : nullptr;
        // One missing plane skips the whole fragment, since a pixel is converted from all its
        // planes together; the destination keeps what it held there.
        if (!p0 || !p1 || !p2 || (m_planes == 4 && !p3))
            continue;
        const int count = f.xEnd - f.xStart;
        for (int32_t y = f.yStart; y < f.yEnd; ++y) {
            const int32_t at = y * m_tileWidth + f.xStart;
            float* out = reinterpret_cast<float*>(destination->pixelAt(f.yOffset + y - f.yStart, f.xOffset));
            if (m_planes == 4)
                ksPixelConverters.px_convert16x4PlanarTo32x4Chunky(p0 + at, p1 + at, p2 + at, p3 + at, out, count);
            else
                ksPixelConverters.px_convert16x3PlanarTo32x4Chunky(p0 + at, p1 + at, p2 + at, alpha, out, count);
        }
    }
}

void KsTileRaster::putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                                 const KsReadLocker& lock)
{
    const int planes = std::min(source->planes, m_planes);
    // A put that leaves some planes out must keep their samples, so it may
    // never take the whole tile without reading it back.
    const bool allPlanes = planes == m_planes;
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f)) {
        // Plane pointers are fetched only after the write handle exists: the first write into a
        // shared tile gives it memory of its own, so an earlier pointer could still lead to the
        // shared samples.
        KsTileEntry& e = entry(f.tileRow, f.tileColumn);
        KsTileWriteHandle handle(e, f.whole && allPlanes);
        for (int p = 0; p < planes; ++p) {
            uint16_t* tile = e.planeData(p);
            if (!tile)
                continue;
            for (int32_t y = f.yStart; y < f.yEnd; ++y)
                ksPixelConverters.px_convert32To16(source->row(p, f.yOffset + y - f.yStart) + f.xOffset,
                                                   tile + y * m_tileWidth + f.xStart, f.xEnd - f.xStart);
        }
    }
}

void KsTileRaster::putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                                 const KsReadLocker& lock)
{
    // Tested before the walk, so a wrong plane count throws even when the rectangle yields no
    // fragment.
    if (m_planes != 3 && m_planes != 4)
        throw KsEx("KsTileRaster::putTileFragment:  Incompatible plane count for chunky conversion");
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f))
        putTileFragment(f, source);
}

void KsTileRaster::putTileFragment(const KsTileFragment& f, const KsRefPtr<KsChunkyData>& source)
{
    if (m_planes != 3 && m_planes != 4)
        throw KsEx("KsTileRaster::putTileFragment:  Incompatible plane count for chunky conversion");
    KsTileEntry& e = entry(f.tileRow, f.tileColumn);
    // f.whole suffices here, unlike in the planar put, because a chunky write fills every plane of
    // a three- or four-plane raster.
    KsTileWriteHandle handle(e, f.whole);
    uint16_t* p0 = e.planeData(0);
    uint16_t* p1 = e.planeData(1);
    uint16_t* p2 = e.planeData(2);
    uint16_t* p3 = m_planes == 4 ? e.planeData(3) : nullptr;
    if (!p0 || !p1 || !p2 || (m_planes == 4 && !p3))
        return;
    const int count = f.xEnd - f.xStart;
    for (int32_t y = f.yStart; y < f.yEnd; ++y) {
        const int32_t at = y * m_tileWidth + f.xStart;
        const float* in = reinterpret_cast<const float*>(source->pixelAt(f.yOffset + y - f.yStart, f.xOffset));
        // With three planes there is nowhere to store the fourth float of each source pixel, so it
        // is dropped.
        if (m_planes == 4)
            ksPixelConverters.px_convert32x4ChunkyTo16x4Planar(in, p0 + at, p1 + at, p2 + at, p3 + at, count);
        else
            ksPixelConverters.px_convert32x4ChunkyTo16x3Planar(in, p0 + at, p1 + at, p2 + at, count);
    }
}
