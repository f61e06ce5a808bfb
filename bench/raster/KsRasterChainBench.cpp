// A 24-megapixel source through two cheap stages, level 0 prefetched tile
// by tile on the work pool, beside the same two stages applied by one
// plain loop over the image in memory (the limit).

#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWriteLocker.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "raster/KsRasterPrefetchRequestBody.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Alpha passes through both operations unchanged. The same two functions serve the tiled chain and
// the plain loop, so the arithmetic per pixel is equal: red 100 becomes 75, then 83.
inline KsPixel gain(const KsPixel& p) { return KsPixel(p.r * 0.75f, p.g * 0.75f, p.b * 0.75f, p.a); }
inline KsPixel lift(const KsPixel& p) { return KsPixel(p.r + 8.0f, p.g + 4.0f, p.b + 2.0f, p.a); }

// Calculates no pixels itself: Setup writes them with putRect() and then marks level 0 valid.
class StoredSource : public KsRaster
{
public:
    StoredSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(kWidth, kHeight, lock);
    }
};

// A per-pixel stage over its source.
template <KsPixel (*Op)(const KsPixel&)>
class PixelStage : public KsRaster
{
public:
    PixelStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }
    // Asks for the same rectangle at the same level, with no margin, because each output pixel
    // depends on the one input pixel at the same place.
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list, KsReadLocker&) override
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
        // The source fills the destination itself and Op then works in place, so the stage needs
        // no buffer of its own. Rows and columns below count from the corner of rect, not of the
        // image.
        source()->calcChunkyInto(contents, destination, status, lock);
        for (int y = 0; y < rect.height(); ++y) {
            KsPixel* row = destination->pixelAt(y, 0);
            for (int x = 0; x < rect.width(); ++x)
                row[x] = Op(row[x]);
        }
    }
};

KsPixel sourcePixel(int x, int y)
{
    // The pattern repeats every 256 pixels: (300, 10) gives red 44, green 10 and blue 54.
    return KsPixel(float(x & 255), float(y & 255), float((x + y) & 255), 256.0f);
}

struct Setup
{
    KsRefPtr<KsImageCore> image;
    KsRefPtr<StoredSource> source;
    KsRefPtr<KsRaster> first;
    KsRefPtr<KsRaster> second;

    Setup()
    {
        // Static because QCoreApplication keeps a reference to argc and needs argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "bench_raster";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1200) << 20, 524288);
        image = new KsImageCore;
        // Held to the end of the constructor, since building, linking and filling the rasters all
        // take the locker.
        KsWriteLocker locker(image->lock());
        source = new StoredSource(image.get(), locker);
        first = new PixelStage<gain>(image.get(), locker);
        second = new PixelStage<lift>(image.get(), locker);
        // This order gives lift(gain(p)), as in the plain loop.
        first->setSource(source.get(), locker);
        second->setSource(first.get(), locker);
        KsRefPtr<KsChunkyData> band = KsChunkyData::create(kWidth, 256);
        for (int top = 0; top < kHeight; top += 256) {
            // 4000 = 15 x 256 + 160, so the last band fills only 160 rows. The rectangle below is
            // cut to match, which leaves out the old pixels still in the rest of the reused band.
            const int rows = std::min(256, kHeight - top);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < kWidth; ++x)
                    *band->pixelAt(y, x) = sourcePixel(x, top + y);
            KsRectContents contents;
            contents.rect = KsRect(0, top, kWidth, top + rows);
            source->putRect(contents, band, locker);
        }
        source->markLevelZeroValid();
    }
};

// One source for every benchmark of the file.
Setup& sharedSetup()
{
    // Built by the first caller; C++ makes other threads wait meanwhile, which the threaded runs
    // of BM_SourceBlocks rely on.
    static Setup setup;
    return setup;
}

void BM_TiledChainPrefetch(benchmark::State& state)
{
    Setup& setup = sharedSetup();
    KsWorkPool pool;
    pool.setThreadCount(int(state.range(0)), false);
    KsWorkQueue queue("Bench");
    pool.addQueue(&queue);
    KsRaster* top = setup.second.get();
    for (auto _ : state) {
        KsReadLocker locker(setup.image->lock());
        // Aimed at the first stage, not at the source, whose pixels were stored by Setup and have
        // no calculation here to bring them back.
        setup.first->invalidate(locker);
        for (int r = 0; r < top->tilesDown(0); ++r)
            for (int c = 0; c < top->tilesAcross(0); ++c) {
                KsRefPtr<KsRasterPrefetchRequestBody> rq = KsRasterPrefetchRequestBody::create();
                rq->setTile(top, 0, r, c, 3, locker);
                queue.submit(KsWorkRequestBase(rq.get()));
            }
        locker.unlock();
        // Polling can add roughly one sleep of 200 microseconds to each timed iteration.
        while (!queue.isIdle())
            QThread::usleep(200);
    }
    // The queue is declared after the pool and so destroyed first; the pool is stopped here while
    // the queue still exists. With no event loop running, events posted to this thread are then
    // delivered by hand.
    pool.stop();
    QCoreApplication::sendPostedEvents();
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TiledChainPrefetch)->Arg(1)->Arg(KsWorkPool::defaultThreadCount())->Unit(benchmark::kMillisecond)->UseRealTime();

// Source blocks as the noise stage reads them: 384 x 384 around a tile,
// mirrored at the image's edges, from the stored tiles (out of the caches:
// the tiles are visited 13 apart) into fresh planes of three or four
// planes, or into pixels (planes 0); one thread, or one per pool worker
// side by side.
void BM_SourceBlocks(benchmark::State& state)
{
    Setup& setup = sharedSetup();
    const int planes = int(state.range(0));
    const int across = (kWidth + 255) / 256;
    const int tiles = across * ((kHeight + 255) / 256);
    int tile = state.thread_index() * 101;
    // Taken before the loop, so locking is not timed.
    KsReadLocker locker(setup.image->lock());
    for (auto _ : state) {
        // With 24 columns, tile 37 is column 13 of row 1: left 3328, top 256.
        const int left = (tile % across) * 256, top = (tile / across) * 256;
        KsRectContents contents;
        // 256 + 2 x 64 = 384, the size of the blocks below; for tile 0 the rectangle starts at
        // (-64, -64).
        contents.rect = KsRect(left, top, left + 256, top + 256).expanded(64);
        contents.edgeMode = 2;
        KsCalcStatus status;
        if (planes == 0) {
            const KsRefPtr<KsChunkyData> block = KsChunkyData::create(384, 384);
            setup.source->calcChunkyInto(contents, block, status, locker);
            benchmark::DoNotOptimize(block->data);
        } else {
            const KsRefPtr<KsPlanarData> block = KsPlanarData::create(planes, 384, 384);
            setup.source->calcPlanarInto(contents, block, status, locker);
            benchmark::DoNotOptimize(block->data);
        }
        // There are 24 x 16 = 384 tiles, and 13 has no common factor with 384, so the walk meets
        // all of them before one repeats.
        tile = (tile + 13) % tiles;
    }
    state.counters["px/s"] = benchmark::Counter(double(state.iterations()) * 384.0 * 384.0,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SourceBlocks)->ArgName("planes")->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SourceBlocks)
    ->ArgName("planes")
    ->Arg(0)
    ->Arg(3)
    ->Arg(4)
    ->Threads(KsWorkPool::defaultThreadCount())
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_PlainLoopLimit(benchmark::State& state)
{
    // Static, since the library may call this function several times to settle the iteration
    // count; the image is filled once.
    static std::vector<KsPixel> in = [] {
        std::vector<KsPixel> v(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                v[size_t(y) * kWidth + x] = sourcePixel(x, y);
        return v;
    }();
    static std::vector<KsPixel> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = lift(gain(in[i]));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoopLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
