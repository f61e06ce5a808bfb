#include "RasterTestStages.h"

#include "core/TestWait.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWriteLocker.h"
#include "raster/KsTileConsumers.h"
#include "raster/KsTilePrefetchRequestBody.h"

#include <gtest/gtest.h>

namespace {

struct RasterTestEnvironmentChecks
{
    static bool allValid(KsRaster* raster)
    {
        for (int r = 0; r < raster->tilesDown(0); ++r)
            for (int c = 0; c < raster->tilesAcross(0); ++c)
                if (!raster->isTileValid(0, r, c, 3))
                    return false;
        return true;
    }
};

// source -> shift -> mix, with a pool, and a record of readers over the
// level-0 tiles of the whole chain, the mix (kept) first.
struct TrackedChain
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<TestSource> source;
    KsRefPtr<ShiftStage> shift;
    KsRefPtr<MixStage> mix;
    KsRefPtr<KsTileConsumers> consumers{new KsTileConsumers};
    KsWorkPool pool;
    KsWorkQueue queue{"TileConsumersTest"};

    TrackedChain(int w, int h, int dx, int threads = 4)
    {
        KsWriteLocker locker(image->lock());
        source = new TestSource(image.get(), locker, w, h);
        shift = new ShiftStage(image.get(), locker, dx);
        mix = new MixStage(image.get(), locker);
        shift->setSource(source.get(), locker);
        mix->setSource(shift.get(), locker);
        pool.setThreadCount(threads, false);
        pool.addQueue(&queue);
    }
    ~TrackedChain()
    {
        queue.cancelAll(true);
        queue.waitForIdle();
        pool.stop();
        consumers->detach();
        processEvents();
    }
    KsRaster* raster(int index) const
    {
        return index == 0 ? static_cast<KsRaster*>(mix.get())
                          : index == 1 ? static_cast<KsRaster*>(shift.get()) : source.get();
    }

    // Tracks every tile of the three rasters and submits one request per
    // tile, the mix's first, as a render's prefetch does.
    void prefetchAll()
    {
        {
            KsReadLocker locker(image->lock());
            for (int i = 0; i < 3; ++i) {
                const int index = consumers->addLevel(raster(i), 0);
                for (int r = 0; r < raster(i)->tilesDown(0); ++r)
                    for (int c = 0; c < raster(i)->tilesAcross(0); ++c)
                        consumers->addTile(index, r, c);
            }
            consumers->countSources(3, locker);
            for (int i = 0; i < 3; ++i) {
                for (int r = 0; r < raster(i)->tilesDown(0); ++r) {
                    for (int c = 0; c < raster(i)->tilesAcross(0); ++c) {
                        KsRefPtr<KsTilePrefetchRequestBody> rq(new KsTilePrefetchRequestBody);
                        rq->setTile(raster(i), 0, r, c, 3, locker);
                        rq->setConsumers(consumers.get());
                        queue.submit(KsWorkRequestBase(rq.get()));
                    }
                }
            }
        }
        ASSERT_TRUE(waitUntil([this] {
            queue.waitForIdle();
            return queue.isIdle();
        }));
    }

    KsRefPtr<KsChunkyData> read(KsRaster* raster, const KsRect& rect, int requiredQuality, int& quality)
    {
        KsReadLocker locker(image->lock());
        KsRectContents contents;
        contents.level = 0;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsCalcStatus status;
        status.requiredQuality = requiredQuality;
        KsRefPtr<KsChunkyData> result = raster->calcChunky(contents, status, locker);
        quality = status.quality;
        return result;
    }
};

// Every tile below the top is made once and goes once its readers are
// done, with one thread or several.
TEST(KsTileConsumers, SourceTilesGoOnceTheirLastReaderIsDoneAndComeBackOnDemand)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        TrackedChain chain(1100, 700, 37, threads);
        const DirectChain direct{chain.source.get(), chain.shift.get()};
        const int32_t freeBefore = ksTileCache()->freeBlockCount();
        chain.prefetchAll();

        int released = 0;
        for (int i = 1; i < 3; ++i) {
            KsRaster* raster = chain.raster(i);
            for (int r = 0; r < raster->tilesDown(0); ++r) {
                for (int c = 0; c < raster->tilesAcross(0); ++c) {
                    EXPECT_EQ(-2, chain.consumers->readersLeft(i, r, c)) << i << ": " << r << ", " << c;
                    released += !raster->isTileValid(0, r, c, 3);
                }
            }
        }
        EXPECT_TRUE(RasterTestEnvironmentChecks::allValid(chain.mix.get()));
        // Readers of a tile being made wait for it: every source tile is
        // made once and goes once, on any number of threads.
        EXPECT_EQ(2 * 15, released);
        EXPECT_EQ(15, chain.source->calls.load());
        // Only the mix's 15 tiles hold blocks.
        EXPECT_EQ(15, freeBefore - ksTileCache()->freeBlockCount());

        const KsRect whole(0, 0, 1100, 700);
        int quality = -1;
        const KsRefPtr<KsChunkyData> top = chain.read(chain.mix.get(), whole, 0, quality);
        EXPECT_EQ(3, quality);
        EXPECT_EQ(0, mismatches(top, whole, [&](int x, int y) { return direct.mixed(x, y, 0); }));

        // A released tile shows as missing to a quick reader and is made
        // again for a reader that needs it.
        if (!chain.shift->isTileValid(0, 0, 0, 3)) {
            chain.read(chain.shift.get(), KsRect(0, 0, 256, 256), 0, quality);
            EXPECT_EQ(0, quality);
        }
        chain.consumers->detach();
        const int callsBefore = chain.source->calls.load();
        const KsRefPtr<KsChunkyData> shifted = chain.read(chain.shift.get(), whole, 3, quality);
        EXPECT_EQ(3, quality);
        EXPECT_GT(chain.source->calls.load(), callsBefore);
        EXPECT_EQ(0, mismatches(shifted, whole, [&](int x, int y) { return direct.shifted(x, y, 0); }));
    }
}

TEST(KsTileConsumers, TilesValidBeforeAndAfterDetachStay)
{
    TrackedChain chain(600, 400, 0);
    int quality = -1;
    // The shift's first tile was there before: it takes no part and stays,
    // and so do the source tiles it was made from.
    chain.read(chain.shift.get(), KsRect(0, 0, 256, 256), 3, quality);
    {
        KsReadLocker locker(chain.image->lock());
        const int top = chain.consumers->addLevel(chain.mix.get(), 0);
        const int middle = chain.consumers->addLevel(chain.shift.get(), 0);
        for (int c = 0; c < 3; ++c) {
            chain.consumers->addTile(top, 0, c);
            if (c > 0)
                chain.consumers->addTile(middle, 0, c);
        }
        chain.consumers->countSources(3, locker);
    }
    EXPECT_EQ(-1, chain.consumers->readersLeft(1, 0, 0));
    // The mix reads one pixel around each tile: all three of its tiles read
    // the shift's middle one.
    EXPECT_EQ(3, chain.consumers->readersLeft(1, 0, 1));
    chain.consumers->detach();
    chain.read(chain.mix.get(), KsRect(0, 0, 600, 256), 3, quality);
    EXPECT_EQ(3, quality);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(chain.shift->isTileValid(0, 0, c, 3)) << c;
}

} // namespace
