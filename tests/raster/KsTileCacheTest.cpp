/*
 * Drives the tile cache one step at a time, with its background writer stopped, so that pins,
 * evictions, discards, spills and failed transfers happen in a known order. A test pins headers to
 * fill or read their blocks, and the last unpin puts a tile in the clean or dirty queue.
 * writeBackStep, called by the test or by a thread it starts, carries dirty tiles to the scratch
 * file, after which their blocks can serve other tiles. ScriptedTileFile sits in that path to hold
 * or fail a transfer, and the fixture gives leftover headers back before their cache goes away.
 */
#include "core/KsMessageLog.h"
#include "core/TestWait.h"
#include "io/KsAsyncRecord.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileFile.h"
#include "raster/TileTestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int32_t kTile = 524288;
const int64_t kMiB = 1024 * 1024;

// A scratch file that records its writes and can hold them at a gate or
// fail them, and fail reads or allocations.
class ScriptedTileFile : public KsTileFile
{
public:
    // Notes the write and wakes a waiting test before it stops at the gate, so the test can act
    // while the write is in flight. The mutex is given up during the wait and again before the
    // base class writes, so release() can get in.
    KsAsyncRecord* writeBlockAsync(int32_t block, const void* buffer) override
    {
        {
            std::unique_lock<std::mutex> locker(mutex);
            writes.push_back(block);
            ++started;
            changed.notify_all();
            changed.wait(locker, [this] { return !holdWrites; });
            // Counts from zero over the life of the file: 5 lets five writes start and throws on
            // the sixth, which is by then in writes and started.
            if (failWriteAt >= 0 && int(writes.size()) - 1 == failWriteAt)
                throw KsEx("Couldn't write to scratch file: disk on fire");
        }
        return KsTileFile::writeBlockAsync(block, buffer);
    }

    void readBlock(int32_t block, void* buffer) override
    {
        if (failReads)
            throw KsEx("Couldn't read from scratch file: File I/O failed: Input/output error");
        KsTileFile::readBlock(block, buffer);
    }

    int32_t allocBlock() override
    {
        if (failAllocs)
            throw KsEx("Couldn't increase size of scratch file: No space left on device");
        return KsTileFile::allocBlock();
    }

    void release()
    {
        std::lock_guard<std::mutex> locker(mutex);
        holdWrites = false;
        changed.notify_all();
    }

    // Guards writes, started and holdWrites while a writer thread runs. The gate and the waiting
    // tests share one condition variable, hence notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    // Keeps growing for the file's life, while a test may set started back to 0 to wait for the
    // next write.
    std::vector<int32_t> writes;
    int started = 0;
    bool holdWrites = false;
    int failWriteAt = -1;
    // Atomic because readBlock looks at it without taking the mutex, as allocBlock does with the
    // flag below.
    std::atomic<bool> failReads{false};
    std::atomic<bool> failAllocs{false};
};

class KsTileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs before the fixture's members are destroyed, so the cache is still there to take its
    // headers back.
    void TearDown() override { releaseAll(); }

    KsTileCacheHdr* fresh()
    {
        KsTileCacheHdr* header = cache->newHeader();
        issued.push_back(header);
        return header;
    }

    // Gives back whatever a test left, so that the header pool stays whole.
    void releaseAll()
    {
        for (KsTileCacheHdr* header : issued) {
            // A header that fails doesn't keep the rest from being released.
            try {
                // releaseHeader refuses a pinned tile, and a test that stopped early may have left
                // several pins on one.
                while (header->pins > 0)
                    cache->unpinTile(header);
                cache->releaseHeader(header);
            } catch (const KsEx&) {
            }
        }
        issued.clear();
    }

    // A cache whose writer stays stopped, so that the tests run its passes.
    void makeCache(int64_t budget, int32_t tileBytes, bool withFile = true)
    {
        // The headers go back through the cache that issued them, before reset destroys it.
        if (cache)
            releaseAll();
        cache.reset(new KsTileCache);
        cache->setMemory(budget, tileBytes);
        bytes = tileBytes;
        // Without a file the member keeps its old value, so a test that asks for none must not use
        // it.
        if (withFile) {
            file = new ScriptedTileFile;
            file->open(dir.filePath("sorvane_scratch"), uint32_t(tileBytes));
            cache->setFile(file, false);
        }
    }

    // Pins with no fill, since fillTile gets the full tile size to write, and unpinDirty queues
    // the tile for the writer. The version tells two contents of the same tile apart.
    KsTileCacheHdr* written(uint32_t tile, uint32_t version = 1)
    {
        KsTileCacheHdr* header = fresh();
        cache->pinTile(header, true);
        fillTile(header, tile, version, bytes);
        cache->unpinDirty(header);
        return header;
    }

    // Reads through a pin, so an evicted tile is brought back first, which may evict another. The
    // call is therefore part of the sequence under test.
    bool holds(KsTileCacheHdr* header, uint32_t tile, uint32_t version = 1)
    {
        cache->pinTile(header, false);
        const bool ok = tileHolds(header, tile, version, bytes);
        cache->unpinTile(header);
        return ok;
    }

    bool isZero(KsTileCacheHdr* header)
    {
        cache->pinTile(header, false);
        const bool ok = tileIsZero(header, bytes);
        cache->unpinTile(header);
        return ok;
    }

    // Writer passes until nothing is dirty or memory is plentiful.
    void writeAll()
    {
        // A failed pass also returns 0 and leaves its tiles dirty, so the number of passes is
        // limited. A return of 1 means that the pass found nothing to do.
        for (int i = 0; i < 1000 && cache->dirtyCount() > 0; ++i) {
            if (cache->writeBackStep() == 1)
                break;
        }
    }

    // Declared first and so destroyed last, after the cache whose scratch file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<KsTileCache> cache;
    std::vector<KsTileCacheHdr*> issued;
    ScriptedTileFile* file = nullptr;
    int32_t bytes = 0;
};

} // namespace

TEST_F(KsTileCacheTest, AnEmptyHeaderPinsAsZerosOrAsTheBlockStandsWithNoFill)
{
    makeCache(32 * kMiB, kTile);
    KsTileCacheHdr* first = fresh();
    cache->pinTile(first, true);
    // A pattern that isn't zero shows whether the next pin cleared the block.
    std::memset(first->block->data(), 0xab, size_t(kTile));
    cache->unpinTile(first);
    cache->releaseHeader(first);

    // The released block is handed out next.
    KsTileCacheHdr* zeroed = fresh();
    cache->pinTile(zeroed, false);
    EXPECT_TRUE(tileIsZero(zeroed, kTile));
    std::memset(zeroed->block->data(), 0xcd, size_t(kTile));
    cache->unpinTile(zeroed);
    cache->releaseHeader(zeroed);

    KsTileCacheHdr* raw = fresh();
    cache->pinTile(raw, true);
    // The 0xcd from the zeroed tile is still there, so this is the same block and no fill took
    // place. The cast keeps the byte at 205, as a signed char would compare as negative.
    EXPECT_EQ(0xcd, static_cast<unsigned char*>(raw->block->data())[kTile - 1]);
    cache->unpinTile(raw);
    cache->releaseHeader(raw);
    // 32 MiB in tiles of 512 KiB make 64 blocks, and the three tiles used one after another gave
    // theirs back.
    EXPECT_EQ(64, cache->freeBlockCount());
    EXPECT_EQ(0, cache->headersIssued());
}

// The queue counts show when a tile becomes available: pins nest, and just the last unpin queues
// it. It returns to the dirty queue although unpinTile was used, because its content is still
// unsaved.
TEST_F(KsTileCacheTest, PinsKeepTilesOutOfTheQueuesUntilTheLastUnpin)
{
    makeCache(32 * kMiB, kTile);
    KsTileCacheHdr* header = written(1);
    EXPECT_EQ(1, cache->dirtyCount());
    cache->pinTile(header, false);
    EXPECT_EQ(0, cache->dirtyCount());
    cache->pinTile(header, false);
    cache->unpinTile(header);
    EXPECT_EQ(nullptr, header->queue);
    cache->unpinTile(header);
    EXPECT_EQ(1, cache->dirtyCount());
    EXPECT_EQ(QStringLiteral("KsTileCache::unpinTiles: Tile is not pinned"), failureOf([&] { cache->unpinTile(header); }));
    cache->pinTile(header, false);
    EXPECT_EQ(QStringLiteral("KsTileCache::releaseHeader: Tile is still pinned"), failureOf([&] { cache->releaseHeader(header); }));
    cache->unpinTile(header);
    cache->releaseHeader(header);
}

TEST_F(KsTileCacheTest, EvictedTilesComeBackFromScratchOrAsZeros)
{
    makeCache(32 * kMiB, 8 * int32_t(kMiB), false);
    EXPECT_TRUE(cache->scratchFolder().isEmpty()) << "no scratch file yet";
    // Four blocks of 8 MiB.
    makeCache(32 * kMiB, 8 * int32_t(kMiB));
    // The scratch file's own folder inside the one it was given.
    EXPECT_TRUE(cache->scratchFolder().startsWith(QFileInfo(dir.path()).absoluteFilePath() + QLatin1Char('/')));
    std::vector<KsTileCacheHdr*> tiles;
    for (uint32_t t = 0; t < 4; ++t)
        tiles.push_back(written(t));
    // Dirty tiles can't give up their blocks, and with no writer running the test has to make them
    // clean itself.
    writeAll();
    EXPECT_EQ(4, cache->cleanCount());
    for (KsTileCacheHdr* h : tiles)
        EXPECT_TRUE(h->flags & KsTileCacheHdr::OnDisk);

    // With fewer than six clean tiles the oldest goes first.
    KsTileCacheHdr* plain = fresh();
    cache->pinTile(plain, false);
    EXPECT_EQ(nullptr, tiles[0]->block);
    cache->unpinTile(plain);
    // Each read evicts the oldest clean tile, which is the next one to be read: tile 0 takes the
    // block of 1, 1 that of 2, 2 that of 3, and 3 that of the plain tile. So each of the four
    // comes from scratch.
    for (uint32_t t = 0; t < 4; ++t)
        EXPECT_TRUE(holds(tiles[t], t)) << t;
    // The never-written tile was evicted meanwhile and comes back as zeros.
    EXPECT_TRUE(isZero(plain));
    for (KsTileCacheHdr* h : tiles)
        cache->releaseHeader(h);
    cache->releaseHeader(plain);
    EXPECT_EQ(128, file->freeCount());
}

TEST_F(KsTileCacheTest, DiscardingForgetsContentsAndCanGiveTheScratchBlockBack)
{
    makeCache(32 * kMiB, 8 * int32_t(kMiB));
    KsTileCacheHdr* dirty = written(7);
    // The tile turns clean without a write and keeps its block, since its content no longer needs
    // saving.
    cache->discardTile(dirty, true);
    EXPECT_EQ(0, cache->dirtyCount());
    EXPECT_EQ(1, cache->cleanCount());

    KsTileCacheHdr* onDisk = written(8);
    writeAll();
    const int32_t scratch = onDisk->scratchBlock;
    // -1 stands for no scratch block, so the check after the discard would prove nothing if the
    // tile had never got one.
    ASSERT_GE(scratch, 0);
    cache->discardTile(onDisk, true);
    EXPECT_EQ(-1, onDisk->scratchBlock);
    EXPECT_EQ(128, file->freeCount());
    // Still resident: the bytes stay until the tile is evicted.
    EXPECT_TRUE(holds(onDisk, 8));
    std::vector<KsTileCacheHdr*> others;
    // Four pins held together need the four blocks there are, so the discarded tiles lose theirs.
    for (int i = 0; i < 4; ++i) {
        others.push_back(fresh());
        cache->pinTile(others.back(), true);
    }
    cache->unpinTiles(others.data(), 4);
    EXPECT_EQ(nullptr, onDisk->block);
    // With neither a block nor a scratch copy, the tile reads like one never written.
    EXPECT_TRUE(isZero(onDisk));
}

TEST_F(KsTileCacheTest, TheWriterIsWokenOnceTheDirtyCountReachesItsThreshold)
{
    makeCache(32 * kMiB, kTile);
    std::vector<KsTileCacheHdr*> tiles;
    // With 64 blocks the threshold is 16 dirty tiles: 15 leave the flag down and the next one
    // raises it.
    for (uint32_t t = 0; t < 15; ++t)
        tiles.push_back(written(t));
    EXPECT_FALSE(cache->writerFlag());
    tiles.push_back(written(15));
    EXPECT_TRUE(cache->writerFlag());
}

TEST_F(KsTileCacheTest, OnePassWritesTheOldestBatchInAscendingBlockOrder)
{
    makeCache(64 * kMiB, kTile);
    std::vector<KsTileCacheHdr*> tiles;
    for (uint32_t t = 0; t < 40; ++t)
        tiles.push_back(written(t));
    EXPECT_TRUE(cache->writerFlag());
    // One pass takes 32 of the 40 tiles, the oldest first, and returns 0 because it had work. The
    // 8 left are too few to keep the flag up.
    EXPECT_EQ(0, cache->writeBackStep());
    std::vector<int32_t> expected;
    for (int32_t b = 0; b < 32; ++b)
        expected.push_back(b);
    // Compares order as well as content: the tiles got scratch blocks 0 to 31 and were written in
    // that order.
    EXPECT_EQ(expected, file->writes);
    for (uint32_t t = 0; t < 40; ++t)
        EXPECT_EQ(t < 32, bool(tiles[t]->flags & KsTileCacheHdr::OnDisk)) << t;
    EXPECT_EQ(8, cache->dirtyCount());
    EXPECT_FALSE(cache->writerFlag());
    EXPECT_GT(cache->writeSpeed(), 0.0f);
}

TEST_F(KsTileCacheTest, TheReserveFollowsTheMeasuredSpeedInMegabytesPerSecond)
{
    // Speeds are in bytes per second and reserves in MiB: 3e8 is 300 MB/s and needs 32, while
    // 100.0f is close to nothing and gets the largest reserve. NaN, the result of 0 divided by 0,
    // must end there too.
    const struct {
        float speed;
        int reserve;
    } cases[] = {{1e8f, 128}, {3e8f, 32}, {1.5e8f, 64}, {6e7f, 128}, {100.0f, 192}, {std::numeric_limits<float>::quiet_NaN(), 192}};
    for (const auto& c : cases)
        EXPECT_EQ(c.reserve, KsTileCache::reserveMiB(c.speed)) << c.speed;
    // 256 blocks: 90 % is 230, below the 256-tile reserve of 100 MB/s.
    EXPECT_EQ(230, KsTileCache::writeTarget(256, 256));
    // 90 % of 64 is 57.6, rounded to 58. In the next case 230 would be allowed, but the reserve of
    // 64 tiles is smaller and wins.
    EXPECT_EQ(58, KsTileCache::writeTarget(64, 256));
    EXPECT_EQ(64, KsTileCache::writeTarget(256, 64));
    // A cache of two blocks still writes one tile a pass; a batch of zero would leave its dirty
    // tiles unsaved.
    EXPECT_EQ(1, KsTileCache::batchSize(2));
}

TEST_F(KsTileCacheTest, WriteFailureTextNamesTheFileAndTheBlocks)
{
    // Block numbers turn into byte offsets: with tiles of 524288 bytes, block 1 starts at 524288.
    EXPECT_EQ(QStringLiteral("File size = 67108864; Free bytes = 0; Tile size = 524288; Addrs = 0 524288"),
              KsTileCache::writeFailureDetail(67108864, 0, 524288, {0, 1}));
}

TEST_F(KsTileCacheTest, BudgetsFromTheSettingsAreClampedToTheMachine)
{
    const uint64_t physical = 16 * 1024 * uint64_t(kMiB);
    // A negative budget becomes 0, one of 2 GiB passes, and 2^50 bytes stops at 12 GiB, three
    // quarters of the 16 GiB given. With a physical size of 0, a request for 4 GiB is cut to 1
    // GiB.
    EXPECT_EQ(0, KsTileCache::clampBudget(-1 * kMiB, physical));
    EXPECT_EQ(2048 * kMiB, KsTileCache::clampBudget(2048 * kMiB, physical));
    EXPECT_EQ(12 * 1024 * kMiB, KsTileCache::clampBudget(int64_t(1) << 50, physical));
    EXPECT_EQ(1024 * kMiB, KsTileCache::clampBudget(4096 * kMiB, 0));
    // Hides the fixture's cache, which stays null here because makeCache isn't called.
    KsTileCache cache;
    for (int32_t tile : {0, -4096, 1000, 64 * int32_t(kMiB)})
        EXPECT_FALSE(failureOf([&] { cache.setMemory(32 * kMiB, tile); }).isEmpty()) << tile;
}

TEST_F(KsTileCacheTest, TilesReleasedDiscardedOrChangedWhileBeingWrittenEndRight)
{
    makeCache(32 * kMiB, 8 * int32_t(kMiB));
    // Written in the order in which they are held later, since each pass takes the oldest dirty
    // tile.
    KsTileCacheHdr* released = written(1);
    KsTileCacheHdr* discarded = written(2);
    KsTileCacheHdr* changed = written(3);
    ASSERT_EQ(1, KsTileCache::batchSize(cache->blockCount()));

    // One tile per pass: hold each write at the gate and act meanwhile.
    auto whileWriting = [&](KsTileCacheHdr* header, const std::function<void()>& action) {
        {
            std::lock_guard<std::mutex> locker(file->mutex);
            file->holdWrites = true;
            // Set back before the thread starts; a count left from the pass before would end the
            // wait below at once.
            file->started = 0;
        }
        std::thread writer([&] { cache->writeBackStep(); });
        {
            std::unique_lock<std::mutex> locker(file->mutex);
            file->changed.wait(locker, [&] { return file->started > 0; });
        }
        EXPECT_TRUE(header->flags & KsTileCacheHdr::BeingWritten);
        action();
        // The gate has to open before the join, as the writer thread is stopped at it.
        file->release();
        writer.join();
    };

    // Hides the fixture's list of the same name within this test; fresh() still adds to that list.
    const int issued = cache->headersIssued();
    whileWriting(released, [&] {
        // The release is put off while the write is in flight: the header counts as issued until
        // the pass ends, and then its scratch block is free again too.
        cache->releaseHeader(released);
        EXPECT_EQ(issued, cache->headersIssued());
    });
    EXPECT_EQ(issued - 1, cache->headersIssued());
    EXPECT_EQ(128, file->freeCount());

    whileWriting(discarded, [&] { cache->discardTile(discarded, true); });
    // The discard wins over the write that ends after it, so the bytes written aren't taken as the
    // tile's content.
    EXPECT_FALSE(discarded->flags & KsTileCacheHdr::OnDisk);
    EXPECT_EQ(-1, discarded->scratchBlock);

    whileWriting(changed, [&] {
        cache->pinTile(changed, false);
        fillTile(changed, 3, 2, bytes);
        cache->unpinDirty(changed);
    });
    // Both flags at once: version 1 has reached the scratch file and version 2 is in memory alone,
    // so the tile must be written again before it can be evicted.
    EXPECT_TRUE(changed->flags & KsTileCacheHdr::OnDisk);
    EXPECT_TRUE(changed->flags & KsTileCacheHdr::Dirty);
    EXPECT_EQ(1, cache->dirtyCount());
    writeAll();

    // Evict everything: the discarded tile comes back as zeros, not as the
    // bytes its write carried; the changed one in its new version.
    std::vector<KsTileCacheHdr*> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(fresh());
        cache->pinTile(others.back(), true);
    }
    cache->unpinTiles(others.data(), 4);
    EXPECT_TRUE(isZero(discarded));
    EXPECT_TRUE(holds(changed, 3, 2));
}

TEST_F(KsTileCacheTest, AFailedWaveWaitsForItsStartedWritesAndKeepsTheTilesDirty)
{
    makeCache(64 * kMiB, kTile);
    std::vector<KsTileCacheHdr*> tiles;
    for (uint32_t t = 0; t < 40; ++t)
        tiles.push_back(written(t));
    KsMessageLog::clear();
    file->failWriteAt = 5;
    // Returns 0 as a successful pass with work does, so the result alone doesn't tell a failure.
    EXPECT_EQ(0, cache->writeBackStep());
    EXPECT_EQ(6, file->started);
    // All records came back: the five started writes were completed.
    EXPECT_EQ(40, cache->dirtyCount());
    for (KsTileCacheHdr* h : tiles) {
        EXPECT_TRUE(h->flags & KsTileCacheHdr::Dirty);
        EXPECT_FALSE(h->flags & (KsTileCacheHdr::OnDisk | KsTileCacheHdr::BeingWritten));
        EXPECT_EQ(0, h->pins);
    }
    const QString log = KsMessageLog::instance()->text();
    // The log may hold the apostrophe as an HTML entity, so either form will do. The size is that
    // of 128 tiles of 524288 bytes.
    EXPECT_TRUE(log.contains("Failed to write scratch file block: Couldn&#39;t write to scratch file: disk on fire [File size = 67108864; ")
                || log.contains("Failed to write scratch file block: Couldn't write to scratch file: disk on fire [File size = 67108864; "))
        << log.toStdString();

    // The next pass writes them.
    file->failWriteAt = -1;
    EXPECT_EQ(0, cache->writeBackStep());
    EXPECT_EQ(8, cache->dirtyCount());
    // 128 blocks hold the 40 tiles without eviction, so this compares the bytes in memory, which
    // the failure must not have touched.
    for (uint32_t t = 0; t < 40; ++t)
        EXPECT_TRUE(holds(tiles[t], t)) << t;
}

TEST_F(KsTileCacheTest, AFullDiskLogsOnePerPassAndKeepsTheTilesDirty)
{
    makeCache(64 * kMiB, kTile);
    for (uint32_t t = 0; t < 40; ++t)
        written(t);
    KsMessageLog::clear();
    file->failAllocs = true;
    cache->writeBackStep();
    cache->writeBackStep();
    // Two passes over 40 dirty tiles give two messages, not one for each tile.
    EXPECT_EQ(2, KsMessageLog::instance()->text().count("Failed to allocate scratch file block: Couldn"));
    EXPECT_EQ(40, cache->dirtyCount());
    // The scratch block is allocated before the write, so nothing reached writeBlockAsync.
    EXPECT_TRUE(file->writes.empty());
}

TEST_F(KsTileCacheTest, AFailedScratchReadGivesItsBlockBackAndLeavesNothingPinned)
{
    makeCache(32 * kMiB, 8 * int32_t(kMiB));
    std::vector<KsTileCacheHdr*> tiles;
    for (uint32_t t = 0; t < 4; ++t)
        tiles.push_back(written(t));
    writeAll();
    // The fifth tile needs a block and takes that of tile 0, the oldest clean one.
    tiles.push_back(written(4));
    writeAll();
    ASSERT_EQ(nullptr, tiles[0]->block);

    file->failReads = true;
    // One tile is in memory and the other needs the failing read; the call must leave neither of
    // them pinned.
    KsTileCacheHdr* both[] = {tiles[4], tiles[0]};
    EXPECT_EQ(QStringLiteral("Couldn't read from scratch file: File I/O failed: Input/output error"),
              failureOf([&] { cache->pinTiles(both, 2, false); }));
    EXPECT_EQ(0, tiles[0]->pins);
    EXPECT_EQ(0, tiles[4]->pins);
    EXPECT_EQ(nullptr, tiles[0]->block);
    // Each of the four blocks is still accounted for; one taken for the failed read and not
    // returned would make this 3.
    EXPECT_EQ(4, cache->freeBlockCount() + cache->cleanCount() + cache->dirtyCount());

    file->failReads = false;
    EXPECT_TRUE(holds(tiles[0], 0));
    for (KsTileCacheHdr* h : tiles)
        cache->releaseHeader(h);
    EXPECT_EQ(4, cache->freeBlockCount());
}

TEST_F(KsTileCacheTest, PinsThatCannotGetMemoryFailInsteadOfWaitingForEver)
{
    makeCache(0, kTile);
    KsTileCacheHdr* header = fresh();
    EXPECT_EQ(QStringLiteral("KsTileCache::pinTiles: 1 tiles requested at once, but the cache has only 0 memory blocks"),
              failureOf([&] { cache->pinTile(header, false); }));
    cache->releaseHeader(header);

    // Two blocks of 16 MiB.
    makeCache(32 * kMiB, 16 * int32_t(kMiB));
    KsTileCacheHdr* three[] = {fresh(), fresh(), fresh()};
    // Three tiles can't ever be pinned together in two blocks, so the call fails and takes neither
    // block.
    EXPECT_FALSE(failureOf([&] { cache->pinTiles(three, 3, false); }).isEmpty());
    EXPECT_EQ(2, cache->freeBlockCount());

    // Both blocks dirty and no writer that could clean them.
    cache->pinTiles(three, 2, true);
    // A dirty block becomes free only after a write, and the writer is stopped, so a waiting pin
    // would hang.
    cache->unpinDirtyTiles(three, 2);
    EXPECT_TRUE(failureOf([&] { cache->pinTile(three[2], false); }).startsWith("KsTileCache::pinTiles: No memory block can become free"));
    EXPECT_EQ(0, three[2]->pins);
}

TEST_F(KsTileCacheTest, APinWaitsOnlyWhileAnotherPinHoldsTheMemory)
{
    makeCache(32 * kMiB, 16 * int32_t(kMiB));
    KsTileCacheHdr* held[] = {fresh(), fresh()};
    KsTileCacheHdr* waiting = fresh();
    cache->pinTiles(held, 2, false);
    std::atomic<bool> pinned{false};
    std::thread other([&] {
        cache->pinTile(waiting, false);
        pinned = true;
    });
    // Gives the other thread time to reach the pin. Too short a pause can't make the next check
    // fail, it merely makes it prove less.
    settle();
    EXPECT_FALSE(pinned.load());
    // The tiles weren't marked dirty, so this unpin makes their blocks available without a write
    // and the waiting pin can go on.
    cache->unpinTiles(held, 2);
    other.join();
    EXPECT_TRUE(pinned.load());
    cache->unpinTile(waiting);
}

TEST_F(KsTileCacheTest, TwoThreadsFillingOneHeaderUseOneBlock)
{
    makeCache(32 * kMiB, 8 * int32_t(kMiB));
    KsTileCacheHdr* header = written(9);
    writeAll();
    // The first three fillers use the free blocks and the fourth takes the header's, the oldest
    // clean one.
    for (int i = 0; i < 4; ++i) {
        KsTileCacheHdr* filler = fresh();
        cache->pinTile(filler, true);
        cache->unpinTile(filler);
    }
    ASSERT_EQ(nullptr, header->block);
    std::vector<std::thread> readers;
    std::atomic<int> good{0};
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            cache->pinTile(header, false);
            good += tileHolds(header, 9, 1, bytes) ? 1 : 0;
            cache->unpinTile(header);
        });
    }
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(2, good.load());
    // Both readers may find the tile without a block; if each had kept one for it, the sum would
    // be less than 4.
    EXPECT_EQ(4, cache->freeBlockCount() + cache->cleanCount() + cache->dirtyCount());
}

TEST_F(KsTileCacheTest, ASpilledTileLeavesMemoryAndComesBackByteForByte)
{
    // Plenty of memory: the writer would write nothing of its own accord.
    makeCache(64 * kMiB, kTile);
    KsTileCacheHdr* spilled = written(7);
    KsTileCacheHdr* pinned = written(8);
    KsTileCacheHdr* kept = written(9);
    // 125, as three of the 128 blocks are in use.
    const int32_t freeBefore = cache->freeBlockCount();
    cache->spillTile(spilled);
    cache->pinTile(pinned, false);
    cache->spillTile(pinned);
    // The request only queues the tile: nothing is written yet, and a pinned
    // tile is queued once its pin goes.
    EXPECT_TRUE(file->writes.empty());
    EXPECT_TRUE(cache->isResident(spilled));
    EXPECT_EQ(1, cache->spillCount());
    cache->unpinTile(pinned);
    EXPECT_EQ(2, cache->spillCount());

    // Spill requests are served even though few tiles are dirty. Both tiles then leave memory,
    // while the third, dirty but not asked for, stays.
    EXPECT_EQ(0, cache->writeBackStep());
    EXPECT_EQ(2u, file->writes.size());
    EXPECT_EQ(0, cache->spillCount());
    EXPECT_FALSE(cache->isResident(spilled));
    EXPECT_FALSE(cache->isResident(pinned));
    EXPECT_TRUE(cache->isResident(kept));
    EXPECT_EQ(freeBefore + 2, cache->freeBlockCount());
    // Nothing else to do: the next pass idles.
    EXPECT_EQ(1, cache->writeBackStep());

    EXPECT_TRUE(holds(spilled, 7));
    EXPECT_TRUE(holds(pinned, 8));
    // Read back, a tile stays like any other, and spilling it again gives
    // its block up at once, its scratch copy being current.
    EXPECT_TRUE(cache->isResident(spilled));
    cache->spillTile(spilled);
    EXPECT_FALSE(cache->isResident(spilled));
    // Still two writes in all, so the second spill wrote nothing.
    EXPECT_EQ(2u, file->writes.size());
    EXPECT_TRUE(holds(spilled, 7));
    EXPECT_TRUE(holds(kept, 9));
}

TEST_F(KsTileCacheTest, ASpillThatCannotBeWrittenKeepsTheTileInMemory)
{
    for (const char* failure : {"write", "allocation", "no scratch file"}) {
        const bool noFile = std::strcmp(failure, "no scratch file") == 0;
        // A new cache and file for each case that has one, so the writes count from zero and
        // failWriteAt 0 means the first.
        makeCache(64 * kMiB, kTile, !noFile);
        KsTileCacheHdr* header = written(5);
        // In the last case the member still points to the file of the cache before, so it isn't
        // used.
        if (!noFile) {
            file->failWriteAt = std::strcmp(failure, "write") == 0 ? 0 : -1;
            file->failAllocs = std::strcmp(failure, "allocation") == 0;
        }
        KsMessageLog::clear();
        cache->spillTile(header);
        cache->writeBackStep();
        EXPECT_TRUE(cache->isResident(header)) << failure;
        // The request is dropped rather than kept for the next pass.
        EXPECT_EQ(0, cache->spillCount()) << failure;
        EXPECT_FALSE(header->flags & KsTileCacheHdr::OnDisk) << failure;
        if (!noFile) {
            // Still dirty: the writer saves it later if memory runs short.
            EXPECT_EQ(1, cache->dirtyCount()) << failure;
            file->failWriteAt = -1;
            file->failAllocs = false;
        }
        EXPECT_TRUE(holds(header, 5)) << failure;
    }
}

TEST_F(KsTileCacheTest, NoThreadWaitsForASpillInFlight)
{
    makeCache(64 * kMiB, kTile);
    KsTileCacheHdr* spilled = written(3);
    KsTileCacheHdr* other = written(4);
    {
        std::lock_guard<std::mutex> locker(file->mutex);
        file->holdWrites = true;
    }
    // Queued before the thread starts, as the pass must find it or the wait below would never end.
    cache->spillTile(spilled);
    std::thread writer([&] { cache->writeBackStep(); });
    {
        std::unique_lock<std::mutex> locker(file->mutex);
        file->changed.wait(locker, [&] { return file->started > 0; });
    }
    // The write is held at the gate: readers of the tile and of others, new
    // tiles and further spill requests all go on meanwhile.
    EXPECT_TRUE(holds(spilled, 3));
    EXPECT_TRUE(holds(other, 4));
    KsTileCacheHdr* late = written(6);
    cache->spillTile(late);
    // The running pass has already taken the first tile off the queue, so only the late one is
    // counted, and it stays until the next pass.
    EXPECT_EQ(1, cache->spillCount());
    file->release();
    writer.join();
    EXPECT_FALSE(cache->isResident(spilled));
    EXPECT_EQ(0, cache->writeBackStep());
    EXPECT_FALSE(cache->isResident(late));
    EXPECT_TRUE(holds(spilled, 3));
    EXPECT_TRUE(holds(late, 6));
}

// The memory said to come next is exactly the blocks the next pins take,
// in ranges of adjacent blocks, whatever blocks came free before; asking
// for more than the free blocks gives all of them.
TEST_F(KsTileCacheTest, TheNextFreeMemoryIsWhatTheNextPinsTake)
{
    makeCache(64 * kMiB, kTile);
    const int32_t blocks = cache->blockCount();
    int32_t askedWith = 0;
    // The callback gets the tile size and answers with the number of tiles wanted. Asking takes
    // nothing, as the pins further down still find the blocks free.
    auto next = [&](int32_t count) {
        return cache->nextFreeMemory([&](int32_t tileBytes) {
            askedWith = tileBytes;
            return count;
        });
    };
    // 138 blocks asked for with 128 free: the ranges add up to 64 MiB.
    const auto whole = next(blocks + 10);
    EXPECT_EQ(kTile, askedWith);
    size_t total = 0;
    for (const auto& range : whole)
        total += range.second;
    EXPECT_EQ(size_t(blocks) * size_t(kTile), total);
    EXPECT_EQ(2u, whole.size()) << "one range for each region's blocks";
    EXPECT_TRUE(next(0).empty());
    EXPECT_TRUE(next(-3).empty());

    // Blocks given back in another order go on top of the free list.
    std::vector<KsTileCacheHdr*> first{fresh(), fresh(), fresh()};
    for (KsTileCacheHdr* header : first)
        cache->pinTile(header, true);
    // The middle tile keeps its pin, so its block must not turn up in the ranges below.
    cache->unpinTile(first[0]);
    cache->unpinTile(first[2]);
    for (KsTileCacheHdr* header : {first[0], first[2]}) {
        cache->releaseHeader(header);
        issued.erase(std::find(issued.begin(), issued.end(), header));
    }
    // Asked before the pins below, which use up what the answer describes.
    const auto ranges = next(4);
    std::vector<KsTileCacheHdr*> taken{fresh(), fresh(), fresh(), fresh()};
    cache->pinTiles(taken.data(), int(taken.size()), true);
    size_t covered = 0;
    for (KsTileCacheHdr* header : taken) {
        const char* data = static_cast<const char*>(header->block->data());
        bool inside = false;
        for (const auto& range : ranges)
            inside = inside || (data >= static_cast<const char*>(range.first) &&
                                data + kTile <= static_cast<const char*>(range.first) + range.second);
        EXPECT_TRUE(inside);
    }
    for (const auto& range : ranges)
        covered += range.second;
    // Each tile lies inside a range and the ranges cover just four tiles, 2 MiB, so the answer
    // named no more memory than was taken.
    EXPECT_EQ(4u * size_t(kTile), covered);
}
