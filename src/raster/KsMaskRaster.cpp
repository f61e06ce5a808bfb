/*
 * Stores mask samples as 16-bit tiles, with a float per tile in m_values that either holds the
 * value of a uniform tile or the marker for one with samples. Reads choose between a fill and a
 * conversion by that float. Planar writes go through putFragment, which expands a uniform tile
 * when it must and collapses a tile that has become uniform. The float and the tile's plane
 * therefore have to change together.
 */
#include "raster/KsMaskRaster.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsPixelConverters.h"
#include "raster/KsTileHandle.h"
#include "raster/KsTileIterator.h"
#include "raster/KsTileWriteHandle.h"

#include <algorithm>

KsMaskRaster::KsMaskRaster(KsReadWriteLock* lock) : KsTileRaster(lock) {}

KsMaskRaster::~KsMaskRaster() = default;

// The round trip through 16 bits rounds the value to what a sample can hold, so later comparisons
// with samples read back can match exactly.
float KsMaskRaster::asStored(float value)
{
    return ksPixelConverters.px_convert16To32Carefully(ksPixelConverters.px_convert32To16Carefully(value));
}

void KsMaskRaster::setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock)
{
    if (planes != 1)
        throw KsEx("KsMaskRaster::setDimensions: Only single-plane data supported");
    if (planes == KsTileRaster::planes(lock) && width == KsTileRaster::width(lock) &&
        height == KsTileRaster::height(lock) && !m_values.empty())
        return;
    KsTileRaster::setDimensions(1, width, height, lock);
    // The base call comes first because it settles the tile grid this size is taken from. Tiles
    // start as marked, and one without plane memory reads as 0.
    m_values.assign(size_t(tilesAcross()) * size_t(tilesDown()), kSamplesMarker);
}

void KsMaskRaster::copyLocked(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock)
{
    // The mask case must be told apart first, since a mask is also a KsTileRaster: marking its
    // uniform tiles as holding samples would lose their values.
    const auto* mask = dynamic_cast<const KsMaskRaster*>(&source);
    if (!mask) {
        KsTileRaster::copyLocked(source, sourceLock, lock);
        // A plain tile raster's headers were shared as they are: every tile
        // holds samples now. Other sources came through putPixelsImpl,
        // which kept the values.
        if (dynamic_cast<const KsTileRaster*>(&source))
            std::fill(m_values.begin(), m_values.end(), kSamplesMarker);
        return;
    }
    // The dimensions were checked; the tile raster moves the samples, and
    // the values then match the copied tiles one by one.
    KsTileRaster::copyLocked(source, sourceLock, lock);
    m_values = mask->m_values;
}

bool KsMaskRaster::tileValue(int32_t row, int32_t column, float& out) const
{
    // Values lie row by row: with 5 tiles across, row 2, column 3 is index 13. Row and column are
    // not checked.
    const float v = m_values[size_t(row * tilesAcross() + column)];
    if (v == kSamplesMarker)
        return false;
    out = v;
    return true;
}

void KsMaskRaster::setTileValue(int32_t row, int32_t column, float value)
{
    // The marker cannot be a value: the tile would count as holding samples just as its plane is
    // released.
    if (value == kSamplesMarker)
        throw KsEx("KsMaskRaster::setTileValue: The value marks a tile with samples");
    valueCell(row, column) = asStored(value);
    entry(row, column).releasePlane(0);
}

void KsMaskRaster::getPixelsImpl(const KsPixelRequest&, KsRefPtr<KsChunkyData>&, const KsReadLocker&) const
{
    throw KsEx("KsMaskRaster: Chunky access not supported");
}

void KsMaskRaster::putPixelsImpl(const KsPixelRequest&, const KsRefPtr<KsChunkyData>&, const KsReadLocker&)
{
    throw KsEx("KsMaskRaster: Chunky access not supported");
}

void KsMaskRaster::getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                                 const KsReadLocker& lock) const
{
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f)) {
        KsTileEntry& e = const_cast<KsMaskRaster*>(this)->entry(f.tileRow, f.tileColumn);
        KsTileHandle handle(e);
        const float v = m_values[size_t(f.tileRow * tilesAcross() + f.tileColumn)];
        const uint16_t* tile = e.planeData(0);
        // The fragment's area in destination coordinates: xOffset 10 with xStart 4 and xEnd 20
        // covers columns 10 to 26, the end excluded.
        const KsRect part(f.xOffset, f.yOffset, f.xOffset + f.xEnd - f.xStart, f.yOffset + f.yEnd - f.yStart);
        if (v != kSamplesMarker || !tile) {
            ksFillPlaneRect(destination, 0, part, v != kSamplesMarker ? v : 0.0f);
            continue;
        }
        for (int32_t y = f.yStart; y < f.yEnd; ++y)
            ksPixelConverters.px_convert16To32(tile + y * tileWidth() + f.xStart,
                                               destination->row(0, f.yOffset + y - f.yStart) + f.xOffset,
                                               f.xEnd - f.xStart);
    }
}

void KsMaskRaster::putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                                 const KsReadLocker& lock)
{
    KsTileIterator walk(request.rect, *this, lock);
    KsTileFragment f;
    while (walk.next(f))
        putFragment(f, source);
}

// Fills the full tile with its old uniform value, so that samples a partial write does not touch
// keep it.
void KsMaskRaster::expandTile(KsTileEntry& e, float value)
{
    e.renewPlane(0);
    KsTileWriteHandle handle(e, true);
    uint16_t* tile = e.planeData(0);
    if (tile)
        std::fill(tile, tile + size_t(tileWidth()) * size_t(tileHeight()),
                  ksPixelConverters.px_convert32To16Carefully(value));
}

void KsMaskRaster::putFragment(const KsTileFragment& f, const KsRefPtr<KsPlanarData>& source)
{
    // A reference into m_values, so the assignments below change the tile's recorded state.
    float& value = valueCell(f.tileRow, f.tileColumn);
    KsTileEntry& e = entry(f.tileRow, f.tileColumn);
    const KsRect part(f.xOffset, f.yOffset, f.xOffset + f.xEnd - f.xStart, f.yOffset + f.yEnd - f.yStart);
    if (value != kSamplesMarker) {
        float constant = 0.0f;
        // Take a tile at 0.5. A whole write of constant 0.8 only replaces the float, and a partial
        // write of 0.5 changes nothing. A partial write of 0.8 expands the tile and goes on to
        // store samples.
        if (f.whole && ksConstantPlaneValue(source, 0, part, constant)) {
            value = asStored(constant);
            return;
        }
        if (!f.whole && ksIsConstantPlaneRect(source, 0, part, value))
            return;
        // expandTile needs the old value, so the marker is set only after it.
        expandTile(e, value);
        value = kSamplesMarker;
    }
    {
        KsTileWriteHandle handle(e, f.whole);
        uint16_t* tile = e.planeData(0);
        if (!tile)
            return;
        for (int32_t y = f.yStart; y < f.yEnd; ++y)
            ksPixelConverters.px_convert32To16(source->row(0, f.yOffset + y - f.yStart) + f.xOffset,
                                               tile + y * tileWidth() + f.xStart, f.xEnd - f.xStart);
        KsRect own = tileRect(f.tileRow, f.tileColumn);
        // Moves the tile's rect to tile-local coordinates, as the buffer starts at the tile's own
        // corner.
        own.translate(-f.tileColumn * tileWidth(), -f.tileRow * tileHeight());
        int16_t code = 0;
        // The signed view only serves the equality test; the cast back restores the sample, as
        // 40000 is seen as -25536 and returns to 40000.
        if (ksConstantInt16Value(reinterpret_cast<const int16_t*>(tile), tileWidth(), own, code))
            value = ksPixelConverters.px_convert16To32Carefully(uint16_t(code));
    }
    // The plane is released only after the write handle's scope has closed.
    if (value != kSamplesMarker)
        e.releasePlane(0);
}
