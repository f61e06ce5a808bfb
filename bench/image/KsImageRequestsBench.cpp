// A 24-megapixel image (an 8-bit packed raster under two pass-through
// stages): level 0 prefetched through the render queue on all pool
// threads, beside the same tiles computed by a plain loop of computeTile
// on as many threads (the reference); a second prefetch of the unchanged
// image; and the 1920-pixel Adobe RGB preview QImage.

#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "image/manager/KsRenderQueue.h"
#include "image/requests/KsImagePrefetchRequestBody.h"
#include "image/requests/KsImageToQImageRequestBody.h"
#include "color/KsColorProfile.h"
#include "processing/stages/KsPackedRaster.h"
#include "raster/KsLayer.h"
#include "raster/KsPassThrough.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A stage that does no processing of its own, so what is timed is the cost of tiles, locks and
// queue. init() is called from this constructor because virtual calls made during the base
// constructor would not reach the overrides below.
class PassStage : public KsRaster
{
public:
    PassStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list, KsReadLocker&) override
    {
        ksPassThroughSourceTiles(this, level, rect, list);
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        ksPassThroughCalc(this, level, rect, destination, status, lock);
    }
};

// Shared by all the benchmarks here, so tiles cached by one are still there for the next. Each
// benchmark therefore calls invalidate() itself before it measures.
struct Setup
{
    KsImageRef image;
    KsRefPtr<KsPackedRaster> packed;
    KsRefPtr<KsRaster> first;
    KsRefPtr<KsRaster> second;

    Setup()
    {
        static int argc = 1;
        static char name[] = "bench_image";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1400) << 20, 524288);
        image = new KsImage;
        // Held to the end of the constructor, so the image is complete before another thread can
        // lock it.
        KsWriteLocker locker(image->lock());
        packed = new KsPackedRaster(image.get(), locker);
        packed->setPixelFormat(3, false, 1, 0);
        packed->setAutoProfile(KsColorProfile::sRGB(), locker);
        packed->setDimensions(kWidth, kHeight, locker);
        // The scanlines go in between beginPyramid and endPyramid, from top to bottom, after
        // format and dimensions are set.
        packed->beginPyramid(locker);
        std::vector<uint8_t> row(size_t(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The casts wrap at 256, which gives repeating ramps: x = 300, y = 10 stores 44,
                // 10, 54.
                row[size_t(x) * 3] = uint8_t(x);
                row[size_t(x) * 3 + 1] = uint8_t(y);
                row[size_t(x) * 3 + 2] = uint8_t(x + y);
            }
            packed->putScanline(row.data(), kWidth, locker);
        }
        packed->endPyramid();
        image->setBaseRaster(packed.get(), locker);
        // PassStage asks for a read locker and accepts the write locker in its place, so the one
        // lock covers the whole construction.
        first = new PassStage(image.get(), locker);
        second = new PassStage(image.get(), locker);
        // The order of the positions makes second the top stage, fed by first, which in turn is
        // fed by the packed raster.
        image->activeLayer()->insertRaster(1, first.get(), locker);
        image->activeLayer()->insertRaster(2, second.get(), locker);
    }

    // Called on the lower stage only; the benchmarks rely on the tiles of second going stale with
    // it.
    void invalidate()
    {
        KsReadLocker locker(image->lock());
        first->invalidate(locker);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

struct PoolQueue
{
    KsWorkPool pool;
    KsRenderQueue queue{"ImagePrefetcher"};
    PoolQueue()
    {
        pool.setThreadCount(KsWorkPool::defaultThreadCount(), false);
        pool.addQueue(&queue);
    }
    // The pool is stopped before the members go: queue is declared last and so destroyed first,
    // while the pool still has it registered.
    ~PoolQueue()
    {
        pool.stop();
        QCoreApplication::sendPostedEvents();
    }
    void run(KsImageRequestBody* body)
    {
        // The caller's request object must stay alive during run(), which goes on using the bare
        // body pointer after submitting it.
        queue.submit(KsWorkRequestBase(body));
        // Any other end state throws, so a cancelled or failed request is never counted as a fast
        // one.
        if (body->waitForFinished(-1) != KsImageRequestBody::Finished)
            throw std::runtime_error("request did not finish");
        // The body can be finished before the queue is, so this wait keeps leftovers of one
        // request out of the next iteration.
        queue.waitForIdle();
    }
};

// Call it after the loop, because it multiplies by the iterations itself. Ten iterations of 24 MP
// in 2 s give 120 MP/s.
void setRate(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_PrefetchThroughRenderQueue(benchmark::State& state)
{
    Setup& s = setup();
    PoolQueue pq;
    for (auto _ : state) {
        // Dropping the tiles is kept out of the time, but without it every iteration after the
        // first would find them cached.
        state.PauseTiming();
        s.invalidate();
        state.ResumeTiming();
        KsImagePrefetchRequest rq;
        rq->setImage(s.image);
        rq->setSize(kWidth);
        pq.run(rq.body());
    }
    setRate(state);
}
// The tiles are computed on pool threads, so the calling thread's CPU time would leave out most of
// the work.
BENCHMARK(BM_PrefetchThroughRenderQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the top stage's level-0 tiles (and through them the
// stage below) computed by std::threads taking tile indices in turn.
void BM_PlainComputeTileLoop(benchmark::State& state)
{
    Setup& s = setup();
    KsRaster* top = s.second.get();
    const int across = top->tilesAcross(0);
    const int total = across * top->tilesDown(0);
    const int threads = KsWorkPool::defaultThreadCount();
    for (auto _ : state) {
        state.PauseTiming();
        s.invalidate();
        state.ResumeTiming();
        // The atomic counter hands each index to exactly one thread. Indices run row by row: with
        // 12 tiles across, i = 30 is row 2, column 6. A thread stops at its first index that is
        // not below total.
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // Each worker takes its own read lock and keeps it until no tiles are left.
                KsReadLocker locker(s.image->lock());
                for (int i = next++; i < total; i = next++) {
                    KsCalcStatus status;
                    top->computeTile(0, i / across, i % across, status, locker);
                }
            });
        // The workers use next and the other locals by reference, so all must be joined before the
        // iteration ends. Starting and joining them is part of the time.
        for (std::thread& w : workers)
            w.join();
    }
    setRate(state);
}
BENCHMARK(BM_PlainComputeTileLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondPrefetchOfUnchangedImage(benchmark::State& state)
{
    Setup& s = setup();
    PoolQueue pq;
    // One prefetch before the loop, not timed, brings the tiles up to date, so the timed requests
    // should find nothing to do.
    s.invalidate();
    KsImagePrefetchRequest warm;
    warm->setImage(s.image);
    warm->setSize(kWidth);
    pq.run(warm.body());
    for (auto _ : state) {
        KsImagePrefetchRequest rq;
        rq->setImage(s.image);
        rq->setSize(kWidth);
        pq.run(rq.body());
        // Guards the premise of the benchmark: if tiles were dropped from the cache in between,
        // the result is marked as an error.
        if (rq->tileTotal() != 0)
            state.SkipWithError("the second prefetch had tiles to compute");
    }
}
BENCHMARK(BM_SecondPrefetchOfUnchangedImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Preview1920QImage(benchmark::State& state)
{
    Setup& s = setup();
    PoolQueue pq;
    for (auto _ : state) {
        state.PauseTiming();
        s.invalidate();
        state.ResumeTiming();
        KsImageToQImageRequest rq;
        rq->setImage(s.image);
        rq->setSize(1920);
        rq->setProfile(KsColorProfile::adobeRGB());
        rq->setApplyOrientation(false);
        pq.run(rq.body());
        // constBits() reads the pixels without detaching; bits() could add a deep copy to the
        // time.
        benchmark::DoNotOptimize(rq->qImage().constBits());
    }
}
BENCHMARK(BM_Preview1920QImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
