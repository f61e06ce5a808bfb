#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "raster/KsPrefetchItem.h"
#include "raster/KsRaster.h"

#include <cstdint>
#include <mutex>
#include <vector>

class KsReadLocker;

// Which tiles of a one-shot prefetch down a raster chain are still to be
// read, so that a source tile gives its memory back once the last tile
// computed from it is done. Only tiles the prefetch itself computes take
// part: a tile that was valid before stays, and so do the first level's
// tiles (the caller reads them afterwards). A released tile is computed
// again if anything asks for it later, so releasing never changes a result.
//
// Each added raster points at the record until detach, and reports every
// tile it computes (consumed), whoever asked for it: stages compute their
// sources' tiles on demand, so a tile's readers may finish before the
// prefetch's own request for the tile runs; that request then finds the
// tile spent and leaves it. A tile that nothing reads goes once its own
// request has made it.
//
// Built on one thread (addLevel, addTile, then countSources); consumed,
// claim, done and detach are safe from any number of threads afterwards.
class KsTileConsumers : public KsRefCountBase
{
public:
    KsTileConsumers() = default;
    ~KsTileConsumers() override;

    // Levels in chain order, the one whose tiles are kept first; returns
    // the level's index. The raster reports its tiles here from now on.
    int addLevel(KsRaster* raster, int32_t level);
    // A tile of the level that the prefetch computes.
    void addTile(int index, int32_t row, int32_t column);
    // Marks the tiles of the other levels that the tile is computed from
    // at the quality as wanted: a level below the first is prefetched only
    // where a tile prefetched above reads it.
    void markSources(int index, int32_t row, int32_t column, int32_t quality, KsReadLocker& lock);
    bool isWanted(int index, int32_t row, int32_t column) const;
    // Records, for every added tile, the added tiles of the other levels
    // that it is computed from at the quality, and counts their readers.
    void countSources(int32_t quality, KsReadLocker& lock);
    // The tile of the level is done (the raster reports only tiles that
    // reached the quality asked for; one that fell short is made again
    // from the same sources): its sources lose a reader, and those left
    // without one are released.
    void consumed(KsRaster* raster, int32_t level, int32_t row, int32_t column, KsReadLocker& lock);
    // The prefetch's own request for a tile is about to make it: false
    // when the tile was released after its last reader already (nothing
    // needs it any more); otherwise the request counts as one more reader
    // until it calls done, so that the tile cannot go while it is made.
    bool claim(const KsRaster* raster, int32_t level, int32_t row, int32_t column);
    void done(const KsRaster* raster, int32_t level, int32_t row, int32_t column, KsReadLocker& lock);
    // The rasters stop reporting here; called when the prefetch ends.
    void detach();

    // Readers still to come for a tile (for tests); -1 when it takes no part.
    int32_t readersLeft(int index, int32_t row, int32_t column);

private:
    static constexpr int32_t kNotTracked = -1;
    static constexpr int32_t kSpent = -2;

    struct SourceRange
    {
        int index = 0;
        KsRect tiles;
    };
    struct Level
    {
        KsRefPtr<KsRaster> raster;
        int32_t level = 0;
        int32_t across = 0;
        int32_t down = 0;
        // Per tile: readers left, kNotTracked for a tile that takes no part,
        // kSpent once it was released.
        std::vector<int32_t> readers;
        // Per tile: the source tiles it reads, as ranges of other levels.
        std::vector<std::vector<SourceRange>> sources;
        // Per tile: read by a tile prefetched above (markSources).
        std::vector<uint8_t> wanted;
    };

    int indexOf(const KsRaster* raster, int32_t level) const;
    // The readers' count of a tile below the first level; null otherwise.
    int32_t* readersOf(const KsRaster* raster, int32_t level, int32_t row, int32_t column);
    void releaseTiles(const std::vector<KsPrefetchItem>& tiles, KsReadLocker& lock);
    void countTile(int index, int32_t row, int32_t column, int32_t quality, KsReadLocker& lock);

    std::vector<Level> m_levels;
    std::mutex m_mutex;
};
