#pragma once

#include "core/KsMutex.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"
#include "pixel/KsPixelRaster.h"
#include "raster/KsTileEntry.h"

#include <cstdint>
#include <memory>
#include <vector>

struct KsTileFragment;

// A pixel raster whose samples live in the tile cache as half floats: one
// cache tile of 256 rows of 1024 samples per plane and tile position, so
// that rasters larger than memory spill to the scratch file. Chunky access
// converts between the separate planes and interleaved pixels on the fly.
// Copying one tile raster into another of the same dimensions shares the
// tiles; the first write into either side gives that side its own copy.
// Copies that involve the same raster run one after the other, so that two
// copies in opposite directions leave both rasters whole copies of one
// side instead of a mix of tiles from both.
//
// The lock given at construction guards the dimensions: callers hold it
// for reading around reads and writes and for writing around
// setDimensions; the locker arguments are proof and are not examined.
class KsTileRaster : public KsPixelRaster
{
public:
    static constexpr int32_t kTileHeight = 256;

    explicit KsTileRaster(KsReadWriteLock* lock);
    ~KsTileRaster() override;
    KsTileRaster(const KsTileRaster&) = delete;
    KsTileRaster& operator=(const KsTileRaster&) = delete;

    int32_t planes(const KsReadLocker& lock) const override;
    int32_t width(const KsReadLocker& lock) const override;
    int32_t height(const KsReadLocker& lock) const override;
    void setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock) override;
    void copy(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock) override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                       const KsReadLocker& lock) const override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                       const KsReadLocker& lock) const override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                       const KsReadLocker& lock) override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                       const KsReadLocker& lock) override;

    // A new tile raster of the same planes and size on the given lock that
    // shares this raster's tiles (copy-on-write), for owners that need
    // their own copy of a raster.
    std::unique_ptr<KsTileRaster> constructImpl(KsReadWriteLock* lock, const KsReadLocker& sourceLock) const;

    int32_t tileWidth() const { return m_tileWidth; }
    int32_t tileHeight() const { return m_tileHeight; }
    int32_t tilesAcross() const { return m_tilesAcross; }
    int32_t tilesDown() const { return m_tilesDown; }
    // The tile's pixel rectangle, cut at the raster's width and height.
    KsRect tileRect(int32_t row, int32_t column) const;
    // (column, row) of the tile holding the point, clamped into the grid.
    KsPoint tileAt(const KsPoint& point) const;
    // Columns and rows touched (right and bottom exclusive); empty for an
    // empty rectangle.
    KsRect tileRange(const KsRect& rect) const;
    void discardTile(int32_t row, int32_t column, bool freeScratch);
    void clear();

    KsTileEntry& entry(int32_t row, int32_t column) { return m_tiles[size_t(row * m_tilesAcross + column)]; }
    const KsTileEntry& entry(int32_t row, int32_t column) const
    {
        return m_tiles[size_t(row * m_tilesAcross + column)];
    }

protected:
    // Whether every tile holds a header per plane, so that a copy may share
    // the headers as they are; a mask keeps uniform tiles without one.
    virtual bool tilesAreComplete() const { return true; }
    // The copy itself, called by copy with the copy locks of both rasters
    // held and the dimensions checked.
    virtual void copyLocked(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock);
    void putTileFragment(const KsTileFragment& f, const KsRefPtr<KsChunkyData>& source);

private:
    void resizeTable();

    int32_t m_planes = 1;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = kTileHeight;
    int32_t m_tilesAcross = 0;
    int32_t m_tilesDown = 0;
    // mutable: sharing tiles into a copy marks the source's entries shared.
    mutable std::vector<KsTileEntry> m_tiles;
    // Serialises the copies into and out of this raster; taken before any
    // entry lock, and for two rasters in address order.
    mutable KsMutex m_copyMutex;
};

// Half-float code of 256.0, the opaque alpha of three-plane chunky reads.
uint16_t ksOpaqueAlphaHalf();
