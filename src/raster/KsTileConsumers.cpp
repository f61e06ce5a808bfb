/*
 * Counts, for each source tile of a one-shot prefetch, how many tiles still have to be computed
 * from it, and releases it when that count runs out. Set-up stores a row-major array of counts per
 * level, and countSources then links each added tile to the source ranges it reads. Afterwards
 * consumed walks those ranges and takes one reader off each tile, while claim and done hold a
 * temporary reader around the prefetch's own request. The mutex covers the counts in these later
 * calls, but not in the building calls, which therefore have to be over first.
 */
#include "raster/KsTileConsumers.h"

#include "raster/KsPrefetchItem.h"

KsTileConsumers::~KsTileConsumers() = default;

int KsTileConsumers::addLevel(KsRaster* raster, int32_t level)
{
    Level entry;
    entry.raster = raster;
    entry.level = level;
    entry.across = raster->tilesAcross(level);
    entry.down = raster->tilesDown(level);
    const size_t count = size_t(entry.across) * size_t(entry.down);
    // Tiles start outside the bookkeeping; addTile moves the ones the prefetch computes from
    // kNotTracked to 0 readers.
    entry.readers.assign(count, kNotTracked);
    entry.sources.resize(count);
    entry.wanted.assign(count, 0);
    m_levels.push_back(std::move(entry));
    raster->setTileConsumers(this);
    return int(m_levels.size()) - 1;
}

void KsTileConsumers::addTile(int index, int32_t row, int32_t column)
{
    Level& entry = m_levels[size_t(index)];
    // Row-major index: with 5 tiles across, row 2 and column 3 give 2 * 5 + 3 = 13.
    entry.readers[size_t(row) * size_t(entry.across) + size_t(column)] = 0;
}

// Marks add up over calls and are never cleared here, so a source tile stays wanted once one tile
// above reads it.
void KsTileConsumers::markSources(int index, int32_t row, int32_t column, int32_t quality, KsReadLocker& lock)
{
    const Level& entry = m_levels[size_t(index)];
    KsPrefetchList items;
    entry.raster->collectSourceTiles(entry.level, entry.raster->tileRect(row, column), quality, items, lock);
    for (const KsPrefetchItem& item : items) {
        const int source = item.raster ? indexOf(item.raster.get(), item.level) : -1;
        // Skips sources without a raster or outside the added levels (-1), the first level (0),
        // whose tiles are kept anyway, and the tile's own level.
        if (source <= 0 || source == index)
            continue;
        Level& from = m_levels[size_t(source)];
        // The item's rectangle becomes a range of tile indices whose bottom and right are
        // exclusive, so an empty range marks nothing.
        const KsRect tiles = from.raster->tileRange(from.level, item.rect, lock);
        for (int32_t r = tiles.top; r < tiles.bottom; ++r)
            for (int32_t c = tiles.left; c < tiles.right; ++c)
                from.wanted[size_t(r) * size_t(from.across) + size_t(c)] = 1;
    }
}

bool KsTileConsumers::isWanted(int index, int32_t row, int32_t column) const
{
    const Level& entry = m_levels[size_t(index)];
    return entry.wanted[size_t(row) * size_t(entry.across) + size_t(column)] != 0;
}

int KsTileConsumers::indexOf(const KsRaster* raster, int32_t level) const
{
    // One raster may be added at several levels, so both the raster and the level have to match.
    for (size_t i = 0; i < m_levels.size(); ++i) {
        if (m_levels[i].raster.get() == raster && m_levels[i].level == level)
            return int(i);
    }
    return -1;
}

// Needs every addTile call to have been made: a source tile added later would miss the readers
// counted here, as countTile leaves untracked tiles alone.
void KsTileConsumers::countSources(int32_t quality, KsReadLocker& lock)
{
    for (size_t i = 0; i < m_levels.size(); ++i) {
        const Level& entry = m_levels[i];
        for (int32_t row = 0; row < entry.down; ++row) {
            for (int32_t column = 0; column < entry.across; ++column) {
                // The test is >= 0 and not == 0 because a tile may already have gained readers
                // from a level handled before it.
                if (entry.readers[size_t(row) * size_t(entry.across) + size_t(column)] >= 0)
                    countTile(int(i), row, column, quality, lock);
            }
        }
    }
    // Only after all counts are complete is each raster told which of its tiles are planned, as
    // points with the column as x and the row as y.
    for (const Level& entry : m_levels) {
        std::vector<KsPoint> tiles;
        for (int32_t row = 0; row < entry.down; ++row)
            for (int32_t column = 0; column < entry.across; ++column)
                if (entry.readers[size_t(row) * size_t(entry.across) + size_t(column)] >= 0)
                    tiles.push_back(KsPoint(column, row));
        if (!tiles.empty())
            entry.raster->tilesPlanned(entry.level, tiles, lock);
    }
}

// The source ranges of one tile, each source tile taking part getting one
// more reader; the first level's tiles are never released, so they are not
// counted.
void KsTileConsumers::countTile(int index, int32_t row, int32_t column, int32_t quality, KsReadLocker& lock)
{
    Level& entry = m_levels[size_t(index)];
    KsPrefetchList items;
    entry.raster->collectSourceTiles(entry.level, entry.raster->tileRect(row, column), quality, items, lock);
    std::vector<SourceRange>& ranges = entry.sources[size_t(row) * size_t(entry.across) + size_t(column)];
    for (const KsPrefetchItem& item : items) {
        const int source = item.raster ? indexOf(item.raster.get(), item.level) : -1;
        if (source <= 0 || source == index)
            continue;
        Level& from = m_levels[size_t(source)];
        const KsRect tiles = from.raster->tileRange(from.level, item.rect, lock);
        // The whole range is kept, even where it covers untracked tiles; consumed passes over
        // those by their negative count. Two items covering the same tile add two readers and two
        // ranges, so the count still comes out even.
        ranges.push_back(SourceRange{source, tiles});
        for (int32_t r = tiles.top; r < tiles.bottom; ++r) {
            for (int32_t c = tiles.left; c < tiles.right; ++c) {
                int32_t& readers = from.readers[size_t(r) * size_t(from.across) + size_t(c)];
                // Raising an untracked tile from -1 would give 0 and make it look like one the
                // prefetch computes.
                if (readers >= 0)
                    ++readers;
            }
        }
    }
}

// The caller holds m_mutex for as long as it uses the pointer. Null for the first level makes
// claim agree to such a tile without counting it, and makes done ignore it.
int32_t* KsTileConsumers::readersOf(const KsRaster* raster, int32_t level, int32_t row, int32_t column)
{
    const int index = indexOf(raster, level);
    if (index <= 0)
        return nullptr;
    Level& entry = m_levels[size_t(index)];
    if (row < 0 || row >= entry.down || column < 0 || column >= entry.across)
        return nullptr;
    return &entry.readers[size_t(row) * size_t(entry.across) + size_t(column)];
}

// Each tile is given as its raster, level and a one-tile range of indices.
void KsTileConsumers::releaseTiles(const std::vector<KsPrefetchItem>& tiles, KsReadLocker& lock)
{
    // Both callers get here after their guard's scope has ended, so the rasters' release code runs
    // without m_mutex held.
    for (const KsPrefetchItem& tile : tiles)
        tile.raster->releaseTile(tile.level, tile.rect.top, tile.rect.left, lock);
}

void KsTileConsumers::consumed(KsRaster* raster, int32_t level, int32_t row, int32_t column, KsReadLocker& lock)
{
    std::vector<KsPrefetchItem> released;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const int index = indexOf(raster, level);
        // Index 0 goes on: first-level tiles are never released, but they do read sources and have
        // to give those readers back.
        if (index < 0)
            return;
        Level& entry = m_levels[size_t(index)];
        if (row < 0 || row >= entry.down || column < 0 || column >= entry.across)
            return;
        std::vector<SourceRange>& ranges = entry.sources[size_t(row) * size_t(entry.across) + size_t(column)];
        for (const SourceRange& range : ranges) {
            Level& from = m_levels[size_t(range.index)];
            for (int32_t r = range.tiles.top; r < range.tiles.bottom; ++r) {
                for (int32_t c = range.tiles.left; c < range.tiles.right; ++c) {
                    int32_t& readers = from.readers[size_t(r) * size_t(from.across) + size_t(c)];
                    // Only a positive count is lowered, so untracked and spent tiles are left
                    // alone. With two readers, the first report makes it 1, and the second makes
                    // it 0, which turns into kSpent at once, so the tile is released a single
                    // time.
                    if (readers > 0 && --readers == 0) {
                        readers = kSpent;
                        released.push_back(KsPrefetchItem{from.raster, from.level, KsRect(c, r, c + 1, r + 1)});
                    }
                }
            }
        }
        // A tile reported twice takes nothing from its sources again.
        ranges.clear();
    }
    releaseTiles(released, lock);
}

bool KsTileConsumers::claim(const KsRaster* raster, int32_t level, int32_t row, int32_t column)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    int32_t* readers = readersOf(raster, level, row, column);
    // Tiles without a count may always be made; done returns early for them in the same way.
    if (!readers || *readers == kNotTracked)
        return true;
    if (*readers == kSpent)
        return false;
    // A tile nobody reads goes from 0 to 1 here and is released by done. With 3 readers it becomes
    // 4, done brings it back to 3, and the last consumed report releases it.
    ++*readers;
    return true;
}

void KsTileConsumers::done(const KsRaster* raster, int32_t level, int32_t row, int32_t column, KsReadLocker& lock)
{
    std::vector<KsPrefetchItem> released;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        int32_t* readers = readersOf(raster, level, row, column);
        // Covers the tiles that claim let through without counting, so each done may simply follow
        // a claim that returned true.
        if (!readers || *readers <= 0)
            return;
        if (--*readers > 0)
            return;
        *readers = kSpent;
        // indexOf cannot fail here, since readersOf has just found the same raster and level under
        // the same lock.
        released.push_back(
            KsPrefetchItem{m_levels[size_t(indexOf(raster, level))].raster, level, KsRect(column, row, column + 1, row + 1)});
    }
    releaseTiles(released, lock);
}

// Only the rasters' links to this record are cut. The levels, their counts and their raster
// references last until the record itself is destroyed.
void KsTileConsumers::detach()
{
    for (Level& entry : m_levels)
        entry.raster->clearTileConsumers(this);
}

// Returns the stored value as it is, so a released tile gives kSpent (-2). Index, row and column
// have to be in range.
int32_t KsTileConsumers::readersLeft(int index, int32_t row, int32_t column)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const Level& entry = m_levels[size_t(index)];
    return entry.readers[size_t(row) * size_t(entry.across) + size_t(column)];
}
