#include "core/KsMessageLog.h"
#include "core/KsPool.h"
#include "core/TestWait.h"
#include "platform/KsOsRawIo.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileFile.h"
#include "raster/TileTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// Many threads write, evict, read back, discard and replace tiles through
// a small cache. SORVANE_TILE_STRESS_MB sets the bytes of distinct tiles
// (1024 for the full run); the default keeps the run short enough for the
// sanitizer builds.

namespace {

const int32_t kTile = 524288;
const int64_t kMiB = 1024 * 1024;

int stressMegabytes()
{
    const char* text = std::getenv("SORVANE_TILE_STRESS_MB");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 48;
}

// What a tile is known to hold: one version, zeros, or (after a discard)
// either its last version or zeros.
struct Tile
{
    std::mutex mutex;
    KsTileCacheHdr* header = nullptr;
    uint32_t version = 0;
    bool maybeZero = true;
    bool mustBeZero = true;
};

struct Outcome
{
    std::atomic<int> wrong{0};
    std::atomic<int> failures{0};
    std::atomic<int> pins{0};
};

bool readsRight(const Tile& tile, uint32_t index)
{
    const KsTileCacheHdr* h = tile.header;
    if (tile.mustBeZero)
        return tileIsZero(h, kTile);
    if (tileHolds(h, index, tile.version, kTile))
        return true;
    return tile.maybeZero && tileIsZero(h, kTile);
}

class Stress
{
public:
    Stress(KsTileCache& cache, int tileCount)
        : m_cache(cache)
        , m_tiles(size_t(tileCount))
    {
        for (Tile& tile : m_tiles)
            tile.header = m_cache.newHeader();
    }

    void write(uint32_t index)
    {
        Tile& tile = m_tiles[index];
        m_cache.pinTile(tile.header, true);
        ++m_outcome.pins;
        fillTile(tile.header, index, tile.version + 1, kTile);
        ++tile.version;
        tile.mustBeZero = tile.maybeZero = false;
        m_cache.unpinDirty(tile.header);
    }

    void read(uint32_t index)
    {
        Tile& tile = m_tiles[index];
        m_cache.pinTile(tile.header, false);
        ++m_outcome.pins;
        if (!readsRight(tile, index))
            ++m_outcome.wrong;
        m_cache.unpinTile(tile.header);
    }

    // Two tiles pinned at once, in index order of their locks.
    void readPair(uint32_t a, uint32_t b)
    {
        KsTileCacheHdr* both[] = {m_tiles[a].header, m_tiles[b].header};
        m_cache.pinTiles(both, 2, false);
        ++m_outcome.pins;
        if (!readsRight(m_tiles[a], a) || !readsRight(m_tiles[b], b))
            ++m_outcome.wrong;
        m_cache.unpinTiles(both, 2);
    }

    void discard(uint32_t index, bool freeScratch)
    {
        Tile& tile = m_tiles[index];
        m_cache.discardTile(tile.header, freeScratch);
        tile.maybeZero = true;
    }

    void replace(uint32_t index)
    {
        Tile& tile = m_tiles[index];
        m_cache.releaseHeader(tile.header);
        tile.header = m_cache.newHeader();
        tile.mustBeZero = tile.maybeZero = true;
    }

    // One random operation; a KsEx from the cache counts as a reported
    // failure and must leave the tile as it was.
    void randomStep(std::mt19937& random)
    {
        const uint32_t count = uint32_t(m_tiles.size());
        uint32_t a = random() % count;
        uint32_t b = random() % count;
        const int op = int(random() % 16);
        try {
            if (op < 6) {
                std::lock_guard<std::mutex> locker(m_tiles[a].mutex);
                write(a);
            } else if (op < 12) {
                std::lock_guard<std::mutex> locker(m_tiles[a].mutex);
                read(a);
            } else if (op < 14 && a != b) {
                if (a > b)
                    std::swap(a, b);
                std::lock_guard<std::mutex> first(m_tiles[a].mutex);
                std::lock_guard<std::mutex> second(m_tiles[b].mutex);
                readPair(a, b);
            } else if (op == 14) {
                std::lock_guard<std::mutex> locker(m_tiles[a].mutex);
                discard(a, random() % 2 == 0);
            } else {
                std::lock_guard<std::mutex> locker(m_tiles[a].mutex);
                replace(a);
            }
        } catch (const KsEx&) {
            ++m_outcome.failures;
        }
    }

    void run(int threads, int stepsPerThread)
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([this, t, threads, stepsPerThread] {
                std::mt19937 random(uint32_t(1234 + t));
                // Every tile written once, the threads taking turns.
                for (uint32_t i = uint32_t(t); i < m_tiles.size(); i += uint32_t(threads)) {
                    try {
                        std::lock_guard<std::mutex> locker(m_tiles[i].mutex);
                        write(i);
                    } catch (const KsEx&) {
                        ++m_outcome.failures;
                    }
                }
                for (int s = 0; s < stepsPerThread; ++s)
                    randomStep(random);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    // Every tile read back, then every header released.
    void finish()
    {
        for (uint32_t i = 0; i < m_tiles.size(); ++i) {
            try {
                read(i);
            } catch (const KsEx&) {
                ++m_outcome.failures;
            }
        }
        for (Tile& tile : m_tiles)
            m_cache.releaseHeader(tile.header);
    }

    Outcome& outcome() { return m_outcome; }

private:
    KsTileCache& m_cache;
    std::vector<Tile> m_tiles;
    Outcome m_outcome;
};

// Faults of the scratch file: every 7th call moves only half its bytes
// (the transfer must go on), every 37th moves nothing and every 29th
// fails, until switched off.
std::atomic<bool> g_faults{false};
std::atomic<uint32_t> g_calls{0};

int64_t faultyTransfers(bool, int64_t, size_t length)
{
    if (!g_faults.load())
        return int64_t(length);
    const uint32_t n = ++g_calls;
    if (n % 29 == 0)
        return -EIO;
    if (n % 37 == 0)
        return 0;
    if (n % 7 == 0 && length >= 8192)
        return int64_t(length / 2 / 4096 * 4096);
    return int64_t(length);
}

class KsTileCacheStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cache.reset(new KsTileCache);
        cache->setMemory(32 * kMiB, kTile);
        file = new KsTileFile;
        file->open(dir.filePath("sorvane_scratch"), kTile);
        cache->setFile(file);
    }

    void TearDown() override { KsOsRawIo::setTransferHook(nullptr); }

    // Nothing pinned is left and no block or scratch block is lost, once
    // the writer has let go of the headers it was writing.
    void expectNothingLost()
    {
        EXPECT_TRUE(waitUntil([&] { return cache->headersIssued() == 0; }, 60000));
        EXPECT_EQ(cache->blockCount(), cache->freeBlockCount());
        const KsTileFileStats stats = file->stats();
        EXPECT_EQ(stats.fileSize, stats.freeBytes);
        EXPECT_EQ(ksTileHeaderPool().createdCount() - createdBefore, ksTileHeaderPool().freeCount() - freeBefore);
    }

    int createdBefore = ksTileHeaderPool().createdCount();
    int freeBefore = ksTileHeaderPool().freeCount();

    QTemporaryDir dir;
    std::unique_ptr<KsTileCache> cache;
    KsTileFile* file = nullptr;
};

} // namespace

TEST_F(KsTileCacheStress, EightThreadsThroughASmallBudgetReadBackBitExact)
{
    const int tiles = int(stressMegabytes() * kMiB / kTile);
    Stress stress(*cache, tiles);
    stress.run(8, tiles / 4);
    stress.finish();
    EXPECT_EQ(0, stress.outcome().wrong.load());
    EXPECT_EQ(0, stress.outcome().failures.load());
    EXPECT_GT(file->fileSize(), 32 * kMiB);
    expectNothingLost();
}

TEST_F(KsTileCacheStress, AFaultyScratchFileNeverCorruptsOrLosesTiles)
{
    KsMessageLog::clear();
    KsOsRawIo::setTransferHook(faultyTransfers);
    g_calls = 0;
    g_faults = true;
    const int tiles = int(std::min(stressMegabytes(), 96) * kMiB / kTile);
    Stress stress(*cache, tiles);
    stress.run(4, tiles / 2);
    g_faults = false;
    stress.finish();
    EXPECT_EQ(0, stress.outcome().wrong.load());
    EXPECT_GT(stress.outcome().pins.load(), tiles);
    EXPECT_GT(g_calls.load(), 37u) << "the faults were not reached";
    RecordProperty("reported_failures", stress.outcome().failures.load());
    const QString log = KsMessageLog::instance()->text();
    EXPECT_TRUE(log.contains("Failed to write scratch file block: ") || stress.outcome().failures.load() > 0)
        << g_calls.load() << " " << log.size() << " " << log.left(300).toStdString();
    expectNothingLost();
}
