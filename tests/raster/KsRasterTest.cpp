/*
 * Tests KsRaster and the classes around it by building small raster graphs and comparing pixels,
 * generations and call counts with expected values. Many tests use Chain, in which a request to
 * the last stage pulls tiles through the stages before it, while invalidation of the source
 * travels the other way. Graphs are built under the image's write lock; tiles are then computed
 * under a read lock. Declaration order matters: a raster must not be destroyed inside a read hold,
 * so rasters are declared before the KsReadLocker. Some work is deferred to the event loop, so
 * processEvents runs before its effect is checked.
 */
#include "OwnerTestImages.h"
#include "RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsBufferOps.h"
#include "raster/KsRasterAdapter.h"
#include "raster/KsRasterPrefetchRequestBody.h"
#include "raster/KsTileCache.h"
#include "raster/TileLockPool.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>
#include <thread>

namespace {

// The variable exists only so that its initialiser runs before main and registers the environment
// in time for RUN_ALL_TESTS. GoogleTest owns the object from then on, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// A raster of a given size whose content is one colour.
class PlainRaster : public KsRaster
{
public:
    // The tests pass a KsWriteLocker here, which binds to KsReadLocker&, so one constructor serves
    // under either kind of hold.
    PlainRaster(KsImageCore* image, KsReadLocker& lock, int w, int h) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(w, h, lock);
    }
    void calcRectContentsImpl(int32_t, const KsRect&, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        destination->fill(KsPixel(10.0f, 20.0f, 30.0f, 256.0f));
    }
};

// Records the calls that invalidation makes, in order.
class LoggingRaster : public KsRaster
{
public:
    // The log is borrowed, not owned: the QStringList has to outlive the raster, which the test
    // below ensures by declaring it before the rasters.
    LoggingRaster(KsImageCore* image, KsReadLocker& lock, QString name, QStringList* log)
        : KsRaster(image, lock), m_name(std::move(name)), m_log(log)
    {
        // Called in the body, when m_name and m_log are already set: a virtual call made from here
        // reaches the overrides below, and they append to the log.
        init(lock);
    }
    void invalidate(KsReadLocker& lock) override
    {
        // The entry is written before the base class runs, and the base class goes on to the
        // dependants. The log therefore lists a raster ahead of the rasters that depend on it.
        m_log->append(m_name + ".invalidate");
        KsRaster::invalidate(lock);
    }
    void sourceRegionsInvalidated(KsRaster*, const QList<KsRect>&, KsReadLocker&) override
    {
        // Does not forward to KsRaster. An invalidate entry that follows this one in the log
        // therefore comes from a separate call, not from the handling of the regions.
        m_log->append(m_name + ".sourceRegions");
    }
    void updateDimensions(KsReadLocker& lock) override
    {
        m_log->append(m_name + ".updateDimensions");
        KsRaster::updateDimensions(lock);
    }

private:
    QString m_name;
    QStringList* m_log;
};

// A three-stage graph: source feeds shift, shift feeds mix. Members are destroyed in reverse
// order, so mix goes first and the image last. A test that also takes a read lock declares the
// Chain before the locker, so that the hold has ended by the time the stages are destroyed.
struct Chain
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<TestSource> source;
    KsRefPtr<ShiftStage> shift;
    KsRefPtr<MixStage> mix;

    // The write hold covers both construction and linking and ends with the constructor, so a test
    // can take its own read lock straight afterwards.
    Chain(int w, int h, int dx)
    {
        KsWriteLocker locker(image->lock());
        source = new TestSource(image.get(), locker, w, h);
        shift = new ShiftStage(image.get(), locker, dx);
        mix = new MixStage(image.get(), locker);
        shift->setSource(source.get(), locker);
        mix->setSource(shift.get(), locker);
    }
    // Returns raw pointers to two stages, so the result is usable only while this Chain lives. The
    // tests use it to work out expected pixels without going through the tiles.
    DirectChain direct() const { return DirectChain{source.get(), shift.get()}; }
};

// Levels halve, dropping fractions, until one fits in a single 256 x 256 tile; tile counts round
// up. For 1000 x 600 that is 4 x 3 tiles, then 500 x 300 with 2 x 2, then 250 x 150 with one,
// which ends the pyramid. In the largest case 375 halves to 187. An empty raster still has one
// level with one tile.
TEST(KsRasterPyramid, LevelsTilesAndScales)
{
    struct Case
    {
        int w, h;
        std::vector<std::array<int, 4>> levels; // width, height, across, down
    };
    const Case cases[] = {
        {0, 0, {{0, 0, 1, 1}}},
        {256, 256, {{256, 256, 1, 1}}},
        {257, 256, {{257, 256, 2, 1}, {128, 128, 1, 1}}},
        {1000, 600, {{1000, 600, 4, 3}, {500, 300, 2, 2}, {250, 150, 1, 1}}},
        {6000, 4000, {{6000, 4000, 24, 16}, {3000, 2000, 12, 8}, {1500, 1000, 6, 4}, {750, 500, 3, 2},
                      {375, 250, 2, 1}, {187, 125, 1, 1}}},
    };
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsWriteLocker locker(image->lock());
    for (const Case& c : cases) {
        KsRefPtr<PlainRaster> r(new PlainRaster(image.get(), locker, c.w, c.h));
        ASSERT_EQ(int(c.levels.size()), r->levelCount()) << c.w << " x " << c.h;
        for (int i = 0; i < r->levelCount(); ++i) {
            EXPECT_EQ(c.levels[i][0], r->levelWidth(i));
            EXPECT_EQ(c.levels[i][1], r->levelHeight(i));
            EXPECT_EQ(c.levels[i][2], r->tilesAcross(i));
            EXPECT_EQ(c.levels[i][3], r->tilesDown(i));
            EXPECT_FLOAT_EQ(1.0f / float(1 << i), r->levelScale(i));
            EXPECT_FLOAT_EQ(float(1 << i), r->levelInverseScale(i));
            const KsRaster::TileSlot slot = r->tileSlot(i, 0, 0);
            // A new slot starts one generation behind the wanted one, so it counts as not computed
            // without needing a separate flag.
            EXPECT_EQ(slot.wantedGeneration() - 1, slot.doneGeneration());
            EXPECT_EQ(2, slot.quality);
        }
    }
}

// Setting the size a raster already has must leave its generation alone, since a new generation
// would discard computed tiles. updateDimensions advances it by exactly one even though the size
// stays 300 x 200.
TEST(KsRasterPyramid, SameSizeChangesNothingButUpdateDimensionsInvalidates)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsWriteLocker locker(image->lock());
    KsRefPtr<PlainRaster> r(new PlainRaster(image.get(), locker, 300, 200));
    const uint64_t before = r->generation();
    r->setDimensions(300, 200, locker);
    EXPECT_EQ(before, r->generation());
    r->updateDimensions(locker);
    EXPECT_EQ(before + 1, r->generation());
}

TEST(KsRasterTileLocks, SlotMutexIndex)
{
    // Row, column and expected index. A column step is worth 17 and a row step 1, so row 5, column
    // 3 gives 5 + 3 * 17 = 56.
    const int cases[][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 17}, {0, 2, 34}, {5, 3, 56}, {3, 5, 88}};
    for (const auto& c : cases)
        EXPECT_EQ(c[2], TileLockPool::indexOf(c[0], c[1])) << c[0] << ", " << c[1];
    // The mutex is chosen by row and column alone. Tiles at the same position in different
    // rasters, or on different levels, therefore share one, which the busy-slot tests below rely
    // on.
    EXPECT_EQ(&ksTileSlotMutex(0, 1), &TileLockPool::instance().mutex(17));
}

TEST(KsRasterGraph, InvalidationRunsDepthFirstThroughDependants)
{
    QStringList log;
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsWriteLocker locker(image->lock());
    KsRefPtr<LoggingRaster> a(new LoggingRaster(image.get(), locker, "a", &log));
    KsRefPtr<LoggingRaster> b(new LoggingRaster(image.get(), locker, "b", &log));
    KsRefPtr<LoggingRaster> c(new LoggingRaster(image.get(), locker, "c", &log));
    KsRefPtr<LoggingRaster> d(new LoggingRaster(image.get(), locker, "d", &log));
    b->setSource(a.get(), locker);
    c->setSource(a.get(), locker);
    d->setSource(b.get(), locker);
    // Linking the rasters invalidates too, so the log is emptied to leave only what the next call
    // causes.
    log.clear();
    // Here b and c depend on a, and d depends on b. The branch through b is finished, down to d,
    // before c is told. Each dependant first hears of the changed regions and is then invalidated.
    a->invalidate(locker);
    EXPECT_EQ(QStringList({"a.invalidate", "b.sourceRegions", "b.invalidate", "d.sourceRegions", "d.invalidate",
                           "c.sourceRegions", "c.invalidate"}),
              log);

    log.clear();
    // Setting the source a raster already has is a no-op and adds no second link: a still counts
    // two dependants, b and c, at the end. Clearing d's source invalidates d alone and removes it
    // from b.
    b->setSource(a.get(), locker);
    EXPECT_TRUE(log.isEmpty());
    d->setSource(nullptr, locker);
    EXPECT_EQ(QStringList({"d.invalidate"}), log);
    EXPECT_EQ(0, b->dependantCount());
    EXPECT_EQ(2, a->dependantCount());
}

// Invalidation advances the generation once; the tiles computed before it
// lose their content and their validity, on every level of the chain.
TEST(KsRasterGraph, InvalidationForgetsEveryComputedTileOfTheChain)
{
    Chain chain(1000, 600, 0);
    KsReadLocker locker(chain.image->lock());
    // Level, row and column. The choice covers the first and last tiles of the 4 x 3 grid on level
    // 0, the last tile of the 2 x 2 grid on level 1 and the only tile of level 2.
    const int computed[][3] = {{0, 0, 0}, {0, 2, 3}, {1, 1, 1}, {2, 0, 0}};
    KsCalcStatus status;
    for (const auto& t : computed)
        chain.mix->ensureTile(t[0], t[1], t[2], status, locker);
    KsTileCache* cache = ksTileCache();
    // Repeating the cycle shows that a forgotten tile can be computed, become valid and be
    // forgotten again. The ensureTile calls at the end of a round set up the next one.
    for (int round = 0; round < 3; ++round) {
        for (const auto& t : computed) {
            ASSERT_FALSE(chain.mix->needsComputing(t[0], t[1], t[2], 3)) << round;
        }
        // No scratch file here: what the chain computed stays dirty until
        // it is forgotten.
        EXPECT_GT(cache->statistics().dirty, 0) << round;
        chain.source->invalidate(locker);
        // The count belongs to the cache as a whole, not to this chain, so a dirty tile still held
        // for another raster would also make this fail.
        EXPECT_EQ(0, cache->statistics().dirty) << round;
        for (KsRaster* r : {static_cast<KsRaster*>(chain.source.get()), static_cast<KsRaster*>(chain.mix.get())}) {
            for (int level = 0; level < r->levelCount(); ++level) {
                for (int row = 0; row < r->tilesDown(level); ++row) {
                    for (int column = 0; column < r->tilesAcross(level); ++column) {
                        const KsRaster::TileSlot slot = r->tileSlot(level, row, column);
                        EXPECT_EQ(slot.wantedGeneration() - 1, slot.doneGeneration());
                        // The slots the loop did not compute are checked as well: they must follow
                        // the raster's current generation rather than keep an older wanted one.
                        EXPECT_EQ(r->generation(), slot.wantedGeneration());
                    }
                }
            }
        }
        for (const auto& t : computed)
            chain.mix->ensureTile(t[0], t[1], t[2], status, locker);
    }

}

TEST(KsRasterGraph, InvalidationForgetsTilesWrittenDirectly)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    // Declared outside the write hold and before the read locker, so it outlives both and is not
    // destroyed while the read lock is held.
    KsRefPtr<PlainRaster> filled;
    {
        KsWriteLocker locker(image->lock());
        filled = new PlainRaster(image.get(), locker, 300, 200);
    }
    KsReadLocker locker(image->lock());
    KsTileCache* cache = ksTileCache();
    // Writes into the pinned tile without any computation. The order counts: the tile is pinned
    // for writing, filled, unpinned as dirty so that the cache knows of the new content, and only
    // then marked valid.
    std::fill_n(static_cast<uint16_t*>(filled->pinTile(0, 0, 1, true)), 4, uint16_t(0x3c00));
    filled->unpinTileDirty(0, 0, 1);
    filled->markLevelZeroValid();
    ASSERT_FALSE(filled->needsComputing(0, 0, 1, 3));
    ASSERT_GT(cache->statistics().dirty, 0);
    filled->invalidate(locker);
    EXPECT_TRUE(filled->needsComputing(0, 0, 1, 3));
    EXPECT_EQ(0, cache->statistics().dirty);
}

// The checks that decide what to queue run under the work queue's lock
// during expansion: they answer while another thread holds the slot's
// mutex (here for as long as a tile store or read would).
TEST(KsRasterGraph, ValidityChecksDoNotWaitForTheSlotMutex)
{
    Chain chain(600, 400, 0);
    KsReadLocker locker(chain.image->lock());
    KsCalcStatus status;
    chain.mix->ensureTile(0, 0, 1, status, locker);
    // Position (0, 1) is the position of the tile just computed, and the same mutex also serves
    // that position in shift and on level 1. All four questions below therefore concern slots
    // whose mutex is taken.
    KsMutex& slotMutex = ksTileSlotMutex(0, 1);
    slotMutex.lock();
    std::future<std::array<bool, 4>> answers = std::async(std::launch::async, [&] {
        return std::array<bool, 4>{chain.mix->needsComputing(0, 0, 1, 3), chain.mix->isTileValid(0, 0, 1, 3),
                                   chain.shift->needsComputing(0, 0, 1, 3),
                                   chain.mix->needsComputing(1, 0, 1, 3)};
    });
    // The result is kept and the mutex released before anything is asserted. A future from
    // std::async waits for its thread when destroyed, so leaving the test with the mutex still
    // locked would hang if the checks did block.
    const bool answered = answers.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    slotMutex.unlock();
    ASSERT_TRUE(answered);
    // The level-0 tile and its sources are computed; level 1's is not.
    EXPECT_EQ((std::array<bool, 4>{false, true, false, true}), answers.get());
}

// Invalidation runs on the GUI thread and does not wait for a slot whose
// mutex a reader holds: the slot is invalid at once, and its content goes
// on the raster's thread once the mutex is free.
TEST(KsRasterGraph, InvalidationDoesNotWaitForABusySlot)
{
    Chain chain(600, 400, 0);
    KsCalcStatus status;
    KsMutex& slotMutex = ksTileSlotMutex(0, 1);
    KsTileCache* cache = ksTileCache();
    {
        KsReadLocker locker(chain.image->lock());
        chain.mix->ensureTile(0, 0, 0, status, locker);
        chain.mix->ensureTile(0, 0, 1, status, locker);
        slotMutex.lock();
        std::future<void> done = std::async(std::launch::async, [&] { chain.source->invalidate(locker); });
        const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // On a timeout the mutex has to be released before the assertion leaves the block, as the
        // future's destructor waits for the invalidation to finish. On success it stays locked for
        // the checks that follow.
        if (!returned)
            slotMutex.unlock();
        ASSERT_TRUE(returned);
        EXPECT_TRUE(chain.mix->needsComputing(0, 0, 0, 3));
        EXPECT_TRUE(chain.mix->needsComputing(0, 0, 1, 3));
        // Only the busy slots' tiles are still held.
        EXPECT_GT(cache->statistics().dirty, 0);
    }
    // Running the event loop while the mutex is still held must neither block nor drop the busy
    // content, so the dirty count stays above zero until the unlock.
    processEvents();
    EXPECT_GT(cache->statistics().dirty, 0);
    slotMutex.unlock();
    // The content goes at some later turn of the event loop, so this polls: up to 500 turns with a
    // 2 ms sleep, about a second, ending early once nothing is dirty.
    for (int i = 0; i < 500 && cache->statistics().dirty > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        processEvents();
    }
    EXPECT_EQ(0, cache->statistics().dirty);
    for (KsRaster* r : {static_cast<KsRaster*>(chain.source.get()), static_cast<KsRaster*>(chain.mix.get())}) {
        const KsRaster::TileSlot slot = r->tileSlot(0, 0, 1);
        EXPECT_EQ(slot.wantedGeneration() - 1, slot.doneGeneration());
    }
}

// A tile that one thread is computing is not computed again by a second
// reader next to it: the second waits and takes the stored tile. When the
// first computation fails, the waiting reader computes the tile itself.
TEST(KsRasterGraph, ConcurrentReadersOfOneTileComputeItOnce)
{
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails);
        // Built anew for each round, so the source's call count and tile states start fresh and
        // the counts checked below belong to one round.
        Chain chain(600, 400, 0);
        std::atomic<int> entered{0};
        // Only the first computation to get here is slowed, and in the second round made to fail.
        // The 150 ms leave the other reader time to arrive while the tile is in progress; a later
        // computation passes straight through.
        chain.source->gate = [&] {
            if (entered.fetch_add(1) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                if (firstFails)
                    throw KsEx("TestSource: first computation failed");
            }
        };
        // Each reader takes its own read hold and turns a KsEx into false, so the main thread can
        // compare plain results instead of catching exceptions from the futures.
        const auto readTile = [&] {
            KsReadLocker locker(chain.image->lock());
            KsCalcStatus status;
            try {
                chain.source->ensureTile(0, 0, 1, status, locker);
            } catch (const KsEx&) {
                return false;
            }
            return true;
        };
        std::future<bool> first = std::async(std::launch::async, readTile);
        // The second reader starts only once the first is inside the computation. Otherwise either
        // thread could be the one that is delayed or fails, and the expectations on first and
        // second would not be fixed.
        while (entered.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::future<bool> second = std::async(std::launch::async, readTile);
        EXPECT_EQ(!firstFails, first.get());
        EXPECT_TRUE(second.get());
        // One call when the stored tile is shared; two when the first attempt throws and the
        // waiting reader repeats it.
        EXPECT_EQ(firstFails ? 2 : 1, chain.source->calls.load());
        EXPECT_TRUE(chain.source->isTileValid(0, 0, 1, 3));
    }
}

TEST(KsRasterParams, OwnAndBlockedChangesAreIgnored)
{
    Chain chain(300, 200, 4);
    KsIntParam* param = chain.shift->dxParam;
    // The second argument names who makes the change. A stage that set the parameter itself must
    // not react to it, so dx stays 4 although the parameter was given 5.
    param->setValue(5, chain.shift.get());
    // The event loop runs before the counts are read, so a zero means that the change was ignored
    // and not merely that it was still queued.
    processEvents();
    EXPECT_EQ(0, chain.shift->paramChanges);
    EXPECT_EQ(4, chain.shift->dx());

    param->setValue(6, nullptr);
    processEvents();
    EXPECT_EQ(1, chain.shift->paramChanges);
    EXPECT_EQ(6, chain.shift->dx());

    // Blocking comes before the change, which then has no effect: the count stays at 1 and dx at
    // 6, even with nullptr as the sender.
    chain.shift->blockParamChanges();
    param->setValue(7, nullptr);
    processEvents();
    EXPECT_EQ(1, chain.shift->paramChanges);
    EXPECT_EQ(6, chain.shift->dx());
}

// Saves the record with dx 9, then sets 2. The first swap brings back 9 and keeps 2 in its place,
// so the second swap returns to 2, which is how undo and redo can share one saved record. The
// parameter has to follow the settings. Reset gives 0, taken from neither of the two records.
TEST(KsRasterSettings, SwapTwiceRestoresAndResetUsesFreshRecord)
{
    Chain chain(300, 200, 9);
    KsWriteLocker locker(chain.image->lock());
    chain.shift->saveBeforeSettings(-1);
    ShiftSettings other;
    other.dx = 2;
    chain.shift->setSettings(other, -1, locker);
    EXPECT_EQ(2, chain.shift->dxParam->value());
    chain.shift->swapBeforeSettings(-1, locker);
    EXPECT_EQ(9, chain.shift->dx());
    EXPECT_EQ(9, chain.shift->dxParam->value());
    chain.shift->swapBeforeSettings(-1, locker);
    EXPECT_EQ(2, chain.shift->dx());
    chain.shift->resetSettings(locker);
    EXPECT_EQ(0, chain.shift->dx());
}

TEST(KsRasterCalc, GreyBeyondTheRectangleEvenWhenAborted)
{
    Chain chain(1000, 600, 0);
    KsReadLocker locker(chain.image->lock());
    KsRectContents contents;
    contents.rect = KsRect(10, 10, 20, 20);
    // The buffer, 16 wide and 12 high, is larger than the 10 x 10 rectangle, so it has six spare
    // columns on the right and two spare rows below.
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(16, 12);
    buffer->fill(KsPixel(1.0f, 1.0f, 1.0f, 1.0f));
    KsCalcStatus status;
    status.abort = true;
    chain.mix->calcChunkyInto(contents, buffer, status, locker);
    // With abort set, the area of the rectangle keeps the earlier fill, here at its last pixel.
    // The spare area is still greyed. Note that pixelAt takes the row first, while KsPoint holds x
    // first.
    EXPECT_EQ(1.0f, buffer->pixelAt(9, 9)->r);
    for (const KsPoint& p : {KsPoint(10, 0), KsPoint(15, 11), KsPoint(0, 10)}) {
        const KsPixel px = *buffer->pixelAt(p.y, p.x);
        EXPECT_EQ(64.0f, px.r);
        EXPECT_EQ(256.0f, px.a);
    }
}

TEST(KsRasterCalc, EdgeModesOutsideTheLevel)
{
    Chain chain(1000, 600, 0);
    KsReadLocker locker(chain.image->lock());
    // Straddles the bottom right corner of the 1000 x 600 level: only the first 10 columns and 10
    // rows lie inside, so the replicating and filling modes both have to supply the rest.
    const KsRect rect(990, 590, 1010, 610);
    KsRectContents contents;
    contents.rect = rect;
    contents.edgeMode = 1;
    KsCalcStatus status;
    const KsRefPtr<KsChunkyData> replicated = chain.source->calcChunky(contents, status, locker);
    EXPECT_EQ(0, mismatches(replicated, rect, [&](int x, int y) { return chain.source->direct(x, y, 0); }));

    // Wholly outside: nothing to replicate from, so the filler grey.
    contents.rect = KsRect(1100, 0, 1110, 10);
    const KsRefPtr<KsChunkyData> outside = chain.source->calcChunky(contents, status, locker);
    EXPECT_EQ(0, mismatches(outside, contents.rect, [](int, int) { return KsPixel(64, 64, 64, 256); }));

    contents.rect = rect;
    contents.edgeMode = 0;
    contents.fill = KsPixel(1.0f, 2.0f, 3.0f, 4.0f);
    const KsRefPtr<KsChunkyData> filled = chain.source->calcChunky(contents, status, locker);
    EXPECT_EQ(0, mismatches(filled, rect, [&](int x, int y) {
                  // The fill replaces a pixel when either coordinate is outside, so (995, 605) is
                  // filled even though its column exists.
                  return x < 1000 && y < 600 ? chain.source->direct(x, y, 0) : KsPixel(1.0f, 2.0f, 3.0f, 4.0f);
              }));
}

TEST(KsRasterCalc, QuickModeShowsCheckerboardAndComputesNothing)
{
    Chain chain(600, 400, 0);
    KsReadLocker locker(chain.image->lock());
    KsRectContents contents;
    contents.rect = KsRect(4, 4, 40, 40);
    KsCalcStatus status;
    // A required quality of 0 accepts whatever is at hand. Nothing has been computed yet, so the
    // placeholder pattern comes back, the reported quality is 0 and the source is not called.
    status.requiredQuality = 0;
    const KsRefPtr<KsChunkyData> quick = chain.mix->calcChunky(contents, status, locker);
    EXPECT_EQ(0, status.quality);
    EXPECT_EQ(0, chain.source->calls.load());
    EXPECT_EQ(0, mismatches(quick, contents.rect, [](int x, int y) {
                  // The squares are 8 pixels wide and counted from the level's origin, not from
                  // the buffer's. Pixel (4, 4) is in square (0, 0) and white; (8, 4) is in square
                  // (1, 0) and grey. The first square is therefore cut to 4 pixels in this buffer.
                  return (x / 8) % 2 == (y / 8) % 2 ? KsPixel(255, 255, 255, 255) : KsPixel(127, 127, 127, 255);
              }));
}

TEST(KsRasterCalc, LevelsBeyondThePyramidAreBoxMeans)
{
    Chain chain(1000, 600, 6);
    KsReadLocker locker(chain.image->lock());
    ASSERT_EQ(3, chain.mix->levelCount());
    const DirectChain direct = chain.direct();
    for (int level : {3, 4}) {
        // The number of last-level pixels per side that make one output pixel. The last level is
        // 2, at 250 x 150, so level 3 averages 2 x 2 blocks into 125 x 75 and level 4 averages 4 x
        // 4 blocks into 62 x 37, dropping the remainder.
        const int k = 1 << (level - 2);
        const KsRect rect(0, 0, 250 / k, 150 / k);
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> got = chain.mix->calcChunky(contents, status, locker);
        EXPECT_EQ(0, mismatches(got, rect, [&](int x, int y) {
                      KsPixel sum(0, 0, 0, 0);
                      for (int j = 0; j < k; ++j)
                          for (int i = 0; i < k; ++i) {
                              const KsPixel p = direct.mixed(x * k + i, y * k + j, 2);
                              sum = KsPixel(sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a);
                          }
                      // 1/4 and 1/16 are exact as floats, so scaling the sum introduces no
                      // rounding of its own.
                      const float s = 1.0f / float(k * k);
                      return KsPixel(sum.r * s, sum.g * s, sum.b * s, sum.a * s);
                  }))
            << "level " << level;
    }
}

// A destination of fewer planes gets the first planes of the four-plane
// result, bit for bit: inside the level, across its edges in every edge
// mode, at a smaller level and beyond the pyramid, with odd widths and
// offsets, and large enough for the streaming copy.
TEST(KsRasterCalc, FewerPlanesAreTheFirstPlanesOfFour)
{
    Chain chain(1000, 600, 5);
    KsReadLocker locker(chain.image->lock());
    struct Case
    {
        int level;
        KsRect rect;
        int edgeMode;
    };
    const Case cases[] = {
        {0, KsRect(3, 5, 36, 22), 1},          // one partial tile, odd width
        {0, KsRect(-64, -64, 320, 320), 2},    // the noise stage's block at the corner, mirrored
        {0, KsRect(201, 101, 718, 590), 1},    // several tiles, odd offsets, streamed
        {0, KsRect(700, 400, 1093, 677), 0},   // past the right and bottom edges, filled
        {0, KsRect(960, 580, 1040, 620), 1},   // past the edges, replicated
        {1, KsRect(-7, 13, 249, 300), 2},      // a smaller level
        {3, KsRect(0, 0, 61, 37), 1},          // beyond the pyramid
        {0, KsRect(1100, 700, 1131, 720), 1},  // wholly outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " rect " << c.rect.left << "," << c.rect.top
                                        << " mode " << c.edgeMode);
        KsRectContents contents;
        contents.level = c.level;
        contents.rect = c.rect;
        contents.edgeMode = c.edgeMode;
        contents.fill = KsPixel(1.0f, 2.0f, 3.0f, 4.0f);
        KsCalcStatus status;
        // The four-plane result is the reference, made once per case. The results with three
        // planes and one are computed separately and must also report the same quality.
        const KsRefPtr<KsPlanarData> four = chain.mix->calcPlanar(contents, status, locker);
        for (int planes : {3, 1}) {
            const KsRefPtr<KsPlanarData> fewer = KsPlanarData::create(planes, c.rect.width(), c.rect.height());
            KsCalcStatus fewerStatus;
            chain.mix->calcPlanarInto(contents, fewer, fewerStatus, locker);
            EXPECT_EQ(status.quality, fewerStatus.quality);
            int bad = 0;
            // Rows are compared as bytes over the rectangle's width only, so bad counts differing
            // rows and a difference in the last bit is enough to fail.
            for (int k = 0; k < planes; ++k)
                for (int y = 0; y < c.rect.height(); ++y)
                    bad += std::memcmp(fewer->row(k, y), four->row(k, y), size_t(c.rect.width()) * sizeof(float))
                        != 0;
            EXPECT_EQ(0, bad) << planes << " planes";
        }
    }
}

// A stage whose result is planes: put through putPlanarResult, its tiles
// hold the codes of the pixels that ksPlanarRectToChunky makes of the
// planes, with three planes (opaque alpha) and four, in inner and edge
// tiles alike. Inside makeTile the planes go straight into the tile and
// the tile buffer stays untouched; any other caller gets the pixels.
TEST(KsRasterCalc, PlanarResultsStoreTheCodesOfTheirPixels)
{
    // Computes the same planes in two ways, chosen by handOver: converted to pixels at once, or
    // given to putPlanarResult. Two instances that differ only in this flag must yield identical
    // tiles.
    class PlanesStage : public KsRaster
    {
    public:
        PlanesStage(KsImageCore* image, KsReadLocker& lock, int planes, bool handOver)
            : KsRaster(image, lock), m_planes(planes), m_handOver(handOver)
        {
            init(lock);
        }
        void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                  KsCalcStatus& status, KsReadLocker& lock) override
        {
            // A margin of three pixels around the rectangle, as the
            // stages' blocks have, and values that half floats round.
            KsRectContents contents;
            contents.level = level;
            contents.rect = rect.expanded(3);
            contents.edgeMode = 1;
            const KsRefPtr<KsPlanarData> in = source()->calcPlanar(contents, status, lock);
            const KsRefPtr<KsPlanarData> planes = KsPlanarData::create(m_planes, in->width, in->height);
            // Plane k reads source plane k % 3, so a fourth plane is made from the first but
            // scaled by 0.70 instead of 0.37. The term in x varies the values along a row.
            for (int k = 0; k < m_planes; ++k)
                for (int y = 0; y < in->height; ++y)
                    for (int x = 0; x < in->width; ++x)
                        planes->row(k, y)[x] = in->row(k % 3, y)[x] * (0.37f + 0.11f * float(k)) + 1e-3f * float(x);
            // Picks the requested rectangle out of the enlarged block: its top left corner sits 3
            // pixels in, past the margin.
            const KsRect inside(3, 3, 3 + rect.width(), 3 + rect.height());
            if (!m_handOver) {
                ksPlanarRectToChunky(planes, inside, destination);
                return;
            }
            // A marker value. If the first pixel still holds -1 after putPlanarResult, the planes
            // did not go through this buffer, and the call is counted as handed over.
            destination->fill(KsPixel(-1.0f, -1.0f, -1.0f, -1.0f));
            putPlanarResult(planes, inside, destination);
            if (destination->pixelAt(0, 0)->r == -1.0f)
                handedOver.fetch_add(1);
        }
        std::atomic<int> handedOver{0};

    private:
        int m_planes;
        bool m_handOver;
    };
    Chain chain(600, 300, 2);
    for (int planes : {3, 4}) {
        SCOPED_TRACE(testing::Message() << planes << " planes");
        KsRefPtr<PlanesStage> converted, handed;
        {
            KsWriteLocker locker(chain.image->lock());
            converted = new PlanesStage(chain.image.get(), locker, planes, false);
            handed = new PlanesStage(chain.image.get(), locker, planes, true);
            converted->setSource(chain.mix.get(), locker);
            handed->setSource(chain.mix.get(), locker);
        }
        KsReadLocker locker(chain.image->lock());
        int tiles = 0;
        for (int row = 0; row < handed->tilesDown(0); ++row)
            for (int column = 0; column < handed->tilesAcross(0); ++column, ++tiles) {
                KsCalcStatus status;
                converted->ensureTile(0, row, column, status, locker);
                handed->ensureTile(0, row, column, status, locker);
            }
        // At 600 x 300 the level has 3 x 2 tiles, so six computations must have taken the direct
        // route, edge tiles included.
        EXPECT_EQ(tiles, handed->handedOver.load());
        KsRectContents contents;
        contents.rect = KsRect(0, 0, 600, 300);
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> want = converted->calcChunky(contents, status, locker);
        const KsRefPtr<KsChunkyData> got = handed->calcChunky(contents, status, locker);
        int bad = 0;
        for (int y = 0; y < 300; ++y)
            bad += std::memcmp(want->pixelAt(y, 0), got->pixelAt(y, 0), 600 * sizeof(KsPixel)) != 0;
        EXPECT_EQ(0, bad);

        // Outside makeTile the planes are converted into the buffer.
        KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(40, 30);
        KsRefPtr<KsChunkyData> expected = KsChunkyData::create(40, 30);
        handed->calcRectContents(0, KsRect(10, 20, 50, 50), buffer, status, locker);
        converted->calcRectContents(0, KsRect(10, 20, 50, 50), expected, status, locker);
        // The count has not moved, so this direct call wrote pixels into the buffer instead of
        // handing planes to a tile.
        EXPECT_EQ(tiles, handed->handedOver.load());
        for (int y = 0; y < 30; ++y)
            bad += std::memcmp(expected->pixelAt(y, 0), buffer->pixelAt(y, 0), 40 * sizeof(KsPixel)) != 0;
        EXPECT_EQ(0, bad);
    }
}

TEST(KsRasterCalc, SourceItemsBeyondThePyramidMoveToItsLastLevel)
{
    // Asks for a fixed rectangle on level 5 of its source, whatever it is asked itself, to
    // exercise the correction that collectSourceTiles applies. It inherits the constructors of
    // KsRaster, so init is left to the test, which calls it before linking the source.
    class AskingStage : public KsRaster
    {
    public:
        using KsRaster::KsRaster;
        void requestSourceTiles(int32_t, const KsRect&, int32_t, KsPrefetchList& list, KsReadLocker&) override
        {
            list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source()), 5, KsRect(1, 2, 3, 4)});
        }
    };
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsWriteLocker locker(image->lock());
    KsRefPtr<PlainRaster> source(new PlainRaster(image.get(), locker, 1500, 1500));
    ASSERT_EQ(4, source->levelCount());
    KsRefPtr<AskingStage> stage(new AskingStage(image.get(), locker));
    stage->init(locker);
    stage->setSource(source.get(), locker);
    KsPrefetchList list;
    stage->collectSourceTiles(0, KsRect(0, 0, 10, 10), 3, list, locker);
    ASSERT_EQ(1u, list.size());
    // A 1500 x 1500 source has levels 0 to 3 (1500, 750, 375, 187). Moving from level 5 to level 3
    // multiplies coordinates by 4, so (1, 2, 3, 4) becomes (4, 8, 12, 16) and covers the same
    // area.
    EXPECT_EQ(3, list[0].level);
    EXPECT_EQ(KsRect(4, 8, 12, 16), list[0].rect);
}

TEST(KsRasterCalc, FailedComputationStoresNothingAndReachesTheCaller)
{
    Chain chain(300, 200, 0);
    KsReadLocker locker(chain.image->lock());
    chain.source->failing = true;
    KsCalcStatus status;
    // The exception starts in the source and passes through the stages to the caller. Neither the
    // source's tile nor mix's may be marked valid on the way, or later reads would take content
    // that was not computed.
    EXPECT_THROW(chain.mix->computeTile(0, 0, 0, status, locker), KsEx);
    EXPECT_TRUE(chain.mix->needsComputing(0, 0, 0, 3));
    EXPECT_TRUE(chain.source->needsComputing(0, 0, 0, 3));
    chain.source->failing = false;
    // The retry also shows that the failure did not leave the tile marked as in progress, which
    // would keep this call waiting.
    chain.mix->computeTile(0, 0, 0, status, locker);
    EXPECT_FALSE(chain.mix->needsComputing(0, 0, 0, 3));
}

// Holds the source's computations until opened; counts those that came.
struct SourceGate
{
    // Guards open and arrived. The test locks it as well when it waits for the first arrival.
    std::mutex mutex;
    // Signals both arrivals and the opening. Test and computations wait on it for different
    // conditions, hence notify_all and a predicate on each wait.
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;

    // True for the first computation.
    bool pass()
    {
        std::unique_lock<std::mutex> guard(mutex);
        const bool first = ++arrived == 1;
        changed.notify_all();
        // The predicate makes the gate stay open: a computation that arrives after release, such
        // as the retry after a failure, does not block.
        changed.wait(guard, [this] { return open; });
        return first;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

// A tile that one thread is computing is waited for by the others that
// want it, not computed again; when the computation fails, the next one
// makes the tile itself.
TEST(KsRasterCalc, ATileInProgressIsWaitedForNotComputedTwice)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "first computation fails" : "first computation succeeds");
        Chain chain(300, 200, 0);
        SourceGate gate;
        chain.source->gate = [&gate, failing] {
            if (gate.pass() && failing)
                throw KsEx("TestSource: the first computation failed");
        };
        KsReadLocker locker(chain.image->lock());
        const auto compute = [&] {
            KsCalcStatus status;
            chain.source->computeTile(0, 0, 0, status, locker);
        };
        std::future<void> first = std::async(std::launch::async, compute);
        {
            // The other threads start only after the first is known to be inside the gate, so that
            // thread is certain to be the one computing, and failing when asked to.
            std::unique_lock<std::mutex> guard(gate.mutex);
            ASSERT_TRUE(gate.changed.wait_for(guard, std::chrono::seconds(5), [&] { return gate.arrived == 1; }));
        }
        std::vector<std::future<void>> others;
        for (int i = 0; i < 3; ++i)
            others.push_back(std::async(std::launch::async, compute));
        // Long enough for the others to reach the tile; none may start
        // computing it meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(1, chain.source->calls.load());
        gate.release();
        if (failing)
            EXPECT_THROW(first.get(), KsEx);
        else
            first.get();
        for (std::future<void>& other : others)
            ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(5)));
        // On failure just one of the three waiting threads repeats the computation and the other
        // two take its tile, so the total is two, not four.
        EXPECT_EQ(failing ? 2 : 1, chain.source->calls.load());
        EXPECT_FALSE(chain.source->needsComputing(0, 0, 0, 3));
        KsRectContents contents;
        contents.level = 0;
        contents.rect = KsRect(5, 7, 6, 8);
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> read = chain.source->calcChunky(contents, status, locker);
        EXPECT_EQ(chain.source->direct(5, 7, 0).r, read->pixelAt(0, 0)->r);
        // The read above found the stored tile, so the count is unchanged.
        EXPECT_EQ(failing ? 2 : 1, chain.source->calls.load());
    }
}

TEST(KsRasterPrefetch, IdentityHashAndExpansion)
{
    Chain chain(600, 400, 0);
    KsReadLocker locker(chain.image->lock());
    const auto make = [&](KsRaster* r, int quality) {
        KsRefPtr<KsRasterPrefetchRequestBody> rq = KsRasterPrefetchRequestBody::create();
        // The tile is level 0, row 1, column 2; requests differ here only by raster or quality.
        // Both belong to a request's identity, while two requests with equal fields must be equal
        // and have the same hash.
        rq->setTile(r, 0, 1, 2, quality, locker);
        return rq;
    };
    const auto q1 = make(chain.mix.get(), 1);
    const auto q3 = make(chain.mix.get(), 3);
    const auto q3b = make(chain.mix.get(), 3);
    EXPECT_EQ(10, q3->kind());
    EXPECT_FALSE(q1->equals(*q3));
    EXPECT_TRUE(q3->equals(*q3b));
    EXPECT_EQ(q3->hash(), q3b->hash());
    EXPECT_FALSE(q3->equals(*make(chain.shift.get(), 3)));
    // The key combines row and column and negates them: -(1 * 65536 + 2).
    EXPECT_EQ(-2 - 65536, q3->thirdKey());
    EXPECT_EQ(chain.mix->tileRect(1, 2), q3->tileRect());

    KsWorkRequestList prerequisites;
    q3->expand(prerequisites);
    // The mix tile (1, 2) and its margin reach shift tiles of rows 0..1
    // and columns 1..2 of the 3 x 2 grid.
    EXPECT_EQ(4u, prerequisites.size());
    KsCalcStatus status;
    // Computing the mix tile leaves nothing to prepare for it, so the same request now expands to
    // no prerequisites. The list is cleared first so that the earlier four do not count.
    chain.mix->computeTile(0, 1, 2, status, locker);
    prerequisites.clear();
    q3->expand(prerequisites);
    EXPECT_TRUE(prerequisites.empty());
}

TEST(KsRasterUncached, ComputesDirectlyAndRecordsWholeTiles)
{
    // Passes its source through unchanged and keeps no tiles of its own. Level and rectangle go on
    // as they are, without a margin, and the source writes straight into the caller's buffer.
    class PassThrough : public KsRaster
    {
    public:
        PassThrough(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
        {
            setUncached(1);
            init(lock);
        }
        void requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list,
                                KsReadLocker&) override
        {
            list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source()), level, rect});
        }
        void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                  KsCalcStatus& status, KsReadLocker& lock) override
        {
            KsRectContents contents;
            contents.level = level;
            contents.rect = rect;
            contents.edgeMode = 1;
            source()->calcChunkyInto(contents, destination, status, lock);
        }
    };
    Chain chain(300, 200, 0);
    KsRefPtr<PassThrough> top;
    {
        KsWriteLocker locker(chain.image->lock());
        top = new PassThrough(chain.image.get(), locker);
        top->setSource(chain.mix.get(), locker);
    }
    KsReadLocker locker(chain.image->lock());
    // An uncached raster has no cache entry behind its slots; validity is recorded all the same,
    // as the checks below show.
    EXPECT_EQ(nullptr, top->tileEntry(0, 0, 0).header);
    const KsRect rect(0, 0, 300, 200);
    KsRectContents contents;
    contents.rect = rect;
    KsCalcStatus status;
    const KsRefPtr<KsPlanarData> planar = top->calcPlanar(contents, status, locker);
    const DirectChain direct = chain.direct();
    EXPECT_EQ(direct.mixed(299, 0, 0).r, planar->row(0, 0)[299]);
    // Plane 3 is alpha. row takes the plane and then the line, while mixed takes x first.
    EXPECT_EQ(direct.mixed(5, 199, 0).a, planar->row(3, 199)[5]);
    EXPECT_TRUE(top->isTileValid(0, 0, 1, 3)); // whole: reaches the level's last column
    EXPECT_TRUE(top->isTileValid(0, 0, 0, 3));

    KsCalcStatus tileStatus;
    // Only top is invalidated. Its source keeps its tiles, as invalidation runs towards dependants
    // and not back to the source.
    top->invalidate(locker);
    top->ensureTile(0, 0, 1, tileStatus, locker);
    EXPECT_TRUE(top->isTileValid(0, 0, 1, 3));
    EXPECT_FALSE(chain.mix->needsComputing(0, 0, 1, 3));
}

TEST(KsRasterAccess, AdapterReadsTheChainAndWritesTiles)
{
    Chain chain(300, 200, 5);
    KsRasterAdapter adapter(chain.mix.get());
    KsReadLocker locker(chain.image->lock());
    EXPECT_EQ(4, adapter.planes(locker));
    EXPECT_EQ(300, adapter.width(locker));
    // Reaches past the right edge and above the top, so replication is tested on two sides in one
    // read.
    const KsRect rect(290, -4, 310, 6);
    const KsRefPtr<KsChunkyData> read =
        adapter.getChunky(KsPixelRequest(rect, KsPixelRequest::edgeReplicate, KsPixel()), locker);
    const DirectChain direct = chain.direct();
    EXPECT_EQ(0, mismatches(read, rect, [&](int x, int y) { return direct.mixed(x, y, 0); }));

    KsRefPtr<KsChunkyData> block = KsChunkyData::create(10, 10);
    block->fill(KsPixel(1.0f, 2.0f, 3.0f, 4.0f));
    // The block crosses the tile boundary at x = 256: six of its columns belong to the first tile
    // and four to the second.
    adapter.putPixels(KsPixelRequest(KsRect(250, 190, 260, 200), KsPixelRequest::edgeLeave, KsPixel()), block,
                      locker);
    chain.mix->markLevelZeroValid();
    KsRectContents contents;
    contents.rect = KsRect(250, 190, 260, 200);
    KsCalcStatus status;
    // Quality 0 forbids computing, so the pixels can only be the stored ones. The reported quality
    // of 3 shows that the tiles marked valid count as finished.
    status.requiredQuality = 0;
    const KsRefPtr<KsChunkyData> back = chain.mix->calcChunky(contents, status, locker);
    EXPECT_EQ(3, status.quality);
    EXPECT_EQ(0, mismatches(back, contents.rect, [](int, int) { return KsPixel(1.0f, 2.0f, 3.0f, 4.0f); }));
}

TEST(KsRasterLifetime, LastReferenceFromAnotherThreadIsDroppedOnTheOwnersThread)
{
    // Records the thread its destructor runs on. The pointer refers to a local of the test, which
    // is declared before the raster reference and so outlives it.
    class WatchedRaster : public PlainRaster
    {
    public:
        WatchedRaster(KsImageCore* image, KsReadLocker& lock, QThread** diedOn)
            : PlainRaster(image, lock, 10, 10), m_diedOn(diedOn)
        {
        }
        ~WatchedRaster() override { *m_diedOn = QThread::currentThread(); }

    private:
        QThread** m_diedOn;
    };
    KsRefPtr<KsImageCore> image(new KsImageCore);
    QThread* diedOn = nullptr;
    KsRefPtr<KsRaster> raster;
    {
        KsWriteLocker locker(image->lock());
        raster = new WatchedRaster(image.get(), locker, &diedOn);
    }
    std::thread worker([&] {
        // A pool thread holding the image's read lock lets go of the last
        // reference: the destructor, which takes the write lock, must not
        // run here.
        KsReadLocker locker(image->lock());
        raster.reset();
    });
    worker.join();
    // Still null after the join: the worker gave up the last reference, but the object waits for
    // the owner's event loop. The join also orders the worker's actions before this read.
    EXPECT_EQ(nullptr, diedOn);
    processEvents();
    EXPECT_EQ(QThread::currentThread(), diedOn);
}

} // namespace

// Asking a raster for its image as a class the image is not gives a clear
// KsEx; the right class, or the image's own, comes back as it is.
TEST(KsRasterOwner, ImageOfAnotherClassIsRefused)
{
    KsRefPtr<KsImageCore> plain(new KsImageCore);
    KsRefPtr<OwnerTestImage> owner(new OwnerTestImage);
    {
        KsWriteLocker lock(plain->lock());
        KsRefPtr<KsRaster> r(new PlainRaster(plain.get(), lock, 8, 8));
        EXPECT_EQ(plain.get(), r->image<KsImageCore>());
        try {
            r->image<OwnerTestImage>();
            ADD_FAILURE() << "a plain image was taken for an OwnerTestImage";
        } catch (const KsEx& e) {
            // PlainRaster declares no class name of its own, so the message reports KsRaster for
            // it.
            EXPECT_EQ(QStringLiteral("KsRaster belongs to an image of class KsImageCore, not OwnerTestImage"),
                      e.message());
        }
        // r was declared after the locker and is destroyed first, so the explicit unlock ends the
        // hold before the raster's destructor runs.
        lock.unlock();
    }
    {
        KsWriteLocker lock(owner->lock());
        KsRefPtr<KsRaster> r(new PlainRaster(owner.get(), lock, 8, 8));
        EXPECT_EQ(owner.get(), r->image<OwnerTestImage>());
        lock.unlock();
    }
    processEvents();
}
