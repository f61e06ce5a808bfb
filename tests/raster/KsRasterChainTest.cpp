/*
 * Runs a three-stage raster chain, source to shift to mix, on a worker pool and compares the
 * stored tiles with the same samples computed directly. Tests first prefetch the tiles under a
 * rectangle, which also computes what the earlier stages must supply, and then read back in a mode
 * that accepts whatever is stored. Around that path they check what happens when a source is
 * invalidated in mid-computation, when a stage's parameter changes and when a computation throws.
 * Pool threads and the test thread share the image's lock, under which both work with read holds.
 */
#include "RasterTestStages.h"

#include "core/TestWait.h"
#include "core/KsEx.h"
#include "core/KsRandom.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWriteLocker.h"
#include "raster/KsRasterPrefetchRequestBody.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct PoolChain
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<TestSource> source;
    KsRefPtr<ShiftStage> shift;
    KsRefPtr<MixStage> mix;
    KsWorkPool pool;
    KsWorkQueue queue{"RasterTest"};

    PoolChain(int w, int h, int dx)
    {
        KsWriteLocker locker(image->lock());
        source = new TestSource(image.get(), locker, w, h);
        shift = new ShiftStage(image.get(), locker, dx);
        mix = new MixStage(image.get(), locker);
        shift->setSource(source.get(), locker);
        mix->setSource(shift.get(), locker);
        pool.setThreadCount(4, false);
        pool.addQueue(&queue);
    }
    // Work is cancelled and waited for before the pool stops, while the stages still exist. The
    // last step handles events that the workers left for this thread, also before any member is
    // destroyed.
    ~PoolChain()
    {
        queue.cancelAll(true);
        queue.waitForIdle();
        pool.stop();
        processEvents();
    }
    DirectChain direct() const { return DirectChain{source.get(), shift.get()}; }

    // One request per tile of the rectangle at the level, on the pool.
    void prefetch(KsRaster* raster, int level, const KsRect& rect)
    {
        {
            // The read hold covers only the submitting and ends with this block, before the wait
            // for the pool begins.
            KsReadLocker locker(image->lock());
            // The range is half open in rows and columns, and is counted in tiles of the given
            // level.
            const KsRect range = raster->tileRange(level, rect, locker);
            for (int r = range.top; r < range.bottom; ++r) {
                for (int c = range.left; c < range.right; ++c) {
                    KsRefPtr<KsRasterPrefetchRequestBody> rq = KsRasterPrefetchRequestBody::create();
                    rq->setTile(raster, level, r, c, 3, locker);
                    queue.submit(KsWorkRequestBase(rq.get()));
                }
            }
        }
        // waitForIdle also clears out requests cancelled by a failure,
        // which isIdle alone would go on counting as waiting.
        ASSERT_TRUE(waitUntil([this] {
            // If the wait fails, ASSERT_TRUE returns from this helper only, and the calling test
            // goes on.
            queue.waitForIdle();
            return queue.isIdle();
        }));
    }
};

// Quick mode shows only what the pool has stored.
KsRefPtr<KsChunkyData> readStored(PoolChain& chain, int level, const KsRect& rect, int& quality)
{
    KsReadLocker locker(chain.image->lock());
    KsRectContents contents;
    contents.level = level;
    contents.rect = rect;
    contents.edgeMode = 1;
    KsCalcStatus status;
    // Requiring quality 0 accepts any stored state, so the quality handed back tells how good the
    // stored tiles were. Callers start theirs at -1 and expect 3.
    status.requiredQuality = 0;
    KsRefPtr<KsChunkyData> result = chain.mix->calcChunky(contents, status, locker);
    quality = status.quality;
    return result;
}

TEST(KsRasterChain, AnyRectangleAtAnyLevelThroughThePoolEqualsTheDirectChain)
{
    PoolChain chain(1100, 700, 37);
    const DirectChain direct = chain.direct();
    // The fixed seed gives the same rectangles on every run, so a failure can be repeated.
    KsRandom random(1234);
    for (int level = 0; level < chain.mix->levelCount(); ++level) {
        const int w = chain.mix->levelWidth(level);
        const int h = chain.mix->levelHeight(level);
        for (int i = 0; i < 4; ++i) {
            // Each rectangle meets the level; some reach beyond its edges.
            const int left = int(random.next() % uint32_t(w + 20)) - 20;
            const int top = int(random.next() % uint32_t(h + 20)) - 20;
            // At level 0, 1100 wide, left runs from -20 to 1099 and the width from 1 to 300, so
            // right can reach 1399.
            const KsRect rect(left, top, left + 1 + int(random.next() % 300), top + 1 + int(random.next() % 300));
            chain.prefetch(chain.mix.get(), level, rect);
            int quality = -1;
            const KsRefPtr<KsChunkyData> got = readStored(chain, level, rect, quality);
            EXPECT_EQ(3, quality) << "level " << level;
            EXPECT_EQ(0, mismatches(got, rect, [&](int x, int y) { return direct.mixed(x, y, level); }))
                << "level " << level << " rect " << rect.left << ", " << rect.top << ", " << rect.right << ", "
                << rect.bottom;
        }
    }
}

TEST(KsRasterChain, InvalidatingTheSourceDuringAComputationStoresNothingStale)
{
    PoolChain chain(600, 400, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    // Parks the computing thread inside the source. Both signals are flags under the mutex, so
    // neither side can miss a notification, and release stays true so that later passes through
    // the gate do not block.
    chain.source->gate = [&] {
        std::unique_lock<std::mutex> locker(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(locker, [&] { return release; });
    };
    std::thread worker([&] {
        // The worker keeps this read hold while it is parked. The test thread must therefore not
        // ask for a write hold before release is set, or each would wait for the other.
        KsReadLocker locker(chain.image->lock());
        KsCalcStatus status;
        chain.mix->computeTile(0, 0, 0, status, locker);
    });
    {
        std::unique_lock<std::mutex> locker(mutex);
        changed.wait(locker, [&] { return inside; });
    }
    {
        // A parameter change arrives under a read hold, as it does in the
        // program, while the computation runs.
        KsReadLocker locker(chain.image->lock());
        // The bias changes before the invalidation, so a tile computed for the new generation
        // cannot pick up the old bias. The worker is parked meanwhile and sees the new value once
        // it gets the mutex back.
        chain.source->bias = 100;
        chain.source->invalidate(locker);
    }
    {
        std::lock_guard<std::mutex> locker(mutex);
        release = true;
    }
    changed.notify_all();
    worker.join();
    // Cleared only after the join, since the worker may still be running the function until then.
    chain.source->gate = nullptr;

    // The two stage tiles whose computation straddled the invalidation
    // were dropped; source tiles computed after it are valid and new.
    for (KsRaster* r : {static_cast<KsRaster*>(chain.shift.get()), static_cast<KsRaster*>(chain.mix.get())}) {
        const KsRaster::TileSlot slot = r->tileSlot(0, 0, 0);
        // The done generation is one short of the wanted one, so the late result does not make the
        // tile count as current.
        EXPECT_EQ(slot.wantedGeneration() - 1, slot.doneGeneration());
    }
    chain.prefetch(chain.mix.get(), 0, KsRect(0, 0, 600, 400));
    int quality = -1;
    const KsRect rect(0, 0, 300, 300);
    const KsRefPtr<KsChunkyData> got = readStored(chain, 0, rect, quality);
    EXPECT_EQ(3, quality);
    const DirectChain direct = chain.direct();
    EXPECT_EQ(0, mismatches(got, rect, [&](int x, int y) { return direct.mixed(x, y, 0); }));
}

TEST(KsRasterChain, ParameterChangeInvalidatesTheStageAndItsDependantsOnly)
{
    PoolChain chain(600, 400, 8);
    chain.prefetch(chain.mix.get(), 0, KsRect(0, 0, 600, 400));
    chain.prefetch(chain.mix.get(), 1, KsRect(0, 0, 300, 200));
    const auto allValid = [&](KsRaster* r) {
        for (int level = 0; level < 2; ++level)
            for (int row = 0; row < r->tilesDown(level); ++row)
                for (int column = 0; column < r->tilesAcross(level); ++column)
                    if (!r->isTileValid(level, row, column, 3))
                        return false;
        return true;
    };
    // Asks for quality 0 at every level, so a tile still valid at even the lowest quality fails
    // the check.
    const auto noneValid = [&](KsRaster* r) {
        for (int level = 0; level < r->levelCount(); ++level)
            for (int row = 0; row < r->tilesDown(level); ++row)
                for (int column = 0; column < r->tilesAcross(level); ++column)
                    if (r->isTileValid(level, row, column, 0))
                        return false;
        return true;
    };
    ASSERT_TRUE(allValid(chain.source.get()));
    ASSERT_TRUE(allValid(chain.mix.get()));
    // Taken once the source's tiles are all valid, so that any later increase means a source tile
    // was computed again.
    const int sourceCalls = chain.source->calls.load();

    chain.shift->dxParam->setValue(-21, nullptr);
    // Events are processed before validity is checked, so that anything the parameter change put
    // in the event queue has been done by then.
    processEvents();
    EXPECT_TRUE(allValid(chain.source.get()));
    EXPECT_TRUE(noneValid(chain.shift.get()));
    EXPECT_TRUE(noneValid(chain.mix.get()));

    chain.prefetch(chain.mix.get(), 0, KsRect(0, 0, 600, 400));
    // The shift stage has to rebuild its tiles from the source tiles already stored, without a
    // single new source computation.
    EXPECT_EQ(sourceCalls, chain.source->calls.load());
    int quality = -1;
    const KsRect rect(0, 0, 600, 400);
    const KsRefPtr<KsChunkyData> got = readStored(chain, 0, rect, quality);
    const DirectChain direct = chain.direct();
    EXPECT_EQ(0, mismatches(got, rect, [&](int x, int y) { return direct.mixed(x, y, 0); }));
}

TEST(KsRasterChain, FailedTileReachesTheQueueAndIsNotStored)
{
    PoolChain chain(300, 200, 0);
    std::atomic<int> exceptions{0};
    std::mutex messageMutex;
    std::string message;
    // A direct connection runs the function on the thread that emits the signal, which can be a
    // pool thread; hence the mutex around the message and the atomic counters.
    QObject::connect(&chain.queue, &KsWorkQueue::exceptionRaised, &chain.queue,
                     [&](QString msg) {
                         std::lock_guard<std::mutex> locker(messageMutex);
                         message = msg.toStdString();
                         // Counted after the message is stored, so a count of 1 or more means
                         // there is a message to read.
                         ++exceptions;
                     },
                     Qt::DirectConnection);
    std::atomic<int> completed{0};
    QObject::connect(&chain.queue, &KsWorkQueue::requestCompleted, &chain.queue,
                     [&](KsWorkRequestBase) { ++completed; }, Qt::DirectConnection);
    chain.source->failing = true;
    chain.prefetch(chain.mix.get(), 0, KsRect(0, 0, 10, 10));
    // The number of reports is left open; at least one must arrive.
    EXPECT_GE(exceptions.load(), 1);
    {
        std::lock_guard<std::mutex> locker(messageMutex);
        EXPECT_EQ("TestSource: computation failed", message);
    }
    EXPECT_EQ(0, completed.load());
    // The failure must leave both the requested tile and the source tile beneath it marked as
    // still to be computed, so that a later request tries again.
    EXPECT_TRUE(chain.mix->needsComputing(0, 0, 0, 3));
    EXPECT_TRUE(chain.source->needsComputing(0, 0, 0, 3));
}

} // namespace
