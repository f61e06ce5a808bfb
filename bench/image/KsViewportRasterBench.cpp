// All of a 24-megapixel level 0 computed through the viewport raster from a
// resident source: tile by tile as a prefetch request computes them, and
// through the tile cache (computed, stored and copied out); beside the
// display transform alone over the same pixels in memory (the limit), in
// row order and in the raster's tile order. One thread each.

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/viewport/KsViewportRaster.h"
#include "pixel/KsScratchRows.h"
#include "color/KsColorManager.h"
#include "color/KsColorTransform.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Times the viewport raster over a whole 6000 x 4000 level 0 and compares it with the bare display
// transform. All four benchmarks share one Setup: its pattern sits in a plain buffer, is copied
// from there in bands into a source raster, and a viewport raster is attached to that source. The
// raster benchmarks set the orientation under a write lock and then work under a read lock, so
// each leaves its orientation on the shared raster for the next. The transform benchmarks read the
// plain buffer and touch no raster. Each reports megapixels per second.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Mostly opaque, with a translucent band so that the checkerboard works too.
KsPixel sourcePixel(int x, int y)
{
    // Rows 0 to 63 give 0 and are half opaque (128 of 256), rows 64 to 511 are opaque, and row 512
    // starts the next translucent band.
    const float alpha = (y / 64) % 8 == 0 ? 128.0f : 256.0f;
    return KsPixel(float(x & 255), float(y & 255), float((x + y) & 255), alpha);
}

// Overrides no computation, so its level 0 has to be filled with putRect before anything reads it.
class StoredSource : public KsRaster
{
public:
    StoredSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(kWidth, kHeight, lock);
    }
};

// Members are destroyed in reverse order, so the image, declared first, is released after the
// rasters made on it.
struct Setup
{
    KsRefPtr<KsImageCore> image;
    KsRefPtr<StoredSource> source;
    KsRefPtr<KsViewportRaster> viewport;
    KsRefPtr<KsChunkyData> pixels;

    Setup()
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as the
        // application; hence the statics.
        static int argc = 1;
        static char name[] = "bench_image";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A tile size of 0 is taken as not yet configured; settings made by an earlier benchmark
        // are kept. This has to come before the rasters below are made.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1200) << 20, 524288);
        pixels = KsChunkyData::create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                *pixels->pixelAt(y, x) = sourcePixel(x, y);
        image = new KsImageCore;
        KsWriteLocker locker(image->lock());
        source = new StoredSource(image.get(), locker);
        KsRefPtr<KsChunkyData> band = KsChunkyData::create(kWidth, 256);
        // 4000 rows make 15 full bands and a last one at row 3840 with 160 rows. The rectangle is
        // cut to those rows, so what the previous band left in the other 96 lies outside it.
        for (int top = 0; top < kHeight; top += 256) {
            const int rows = std::min(256, kHeight - top);
            for (int y = 0; y < rows; ++y)
                std::copy(pixels->pixelAt(top + y, 0), pixels->pixelAt(top + y, kWidth), band->pixelAt(y, 0));
            KsRectContents contents;
            contents.rect = KsRect(0, top, kWidth, top + rows);
            source->putRect(contents, band, locker);
        }
        // Called only once the last band is in, because it speaks for the whole level.
        source->markLevelZeroValid();
        viewport = new KsViewportRaster(image.get(), locker);
        viewport->setSource(source.get(), locker);
    }
};

// Built by the first benchmark that calls it, before its timing loop, so the filling is not
// measured.
Setup& setup()
{
    static Setup s;
    return s;
}

void setRate(benchmark::State& state)
{
    // One iteration is 24 megapixels; 10 iterations in half a second show as 480.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Argument: the orientation code.
void BM_ViewportRasterLevel0(benchmark::State& state)
{
    Setup& s = setup();
    {
        // The inner block ends the write lock before the loop takes its read lock.
        KsWriteLocker locker(s.image->lock());
        s.viewport->setOrientation(int32_t(state.range(0)), locker);
    }
    KsRectContents contents;
    // Asked for after the orientation is set, so the rectangle and the output follow the raster's
    // current width and height.
    contents.rect = KsRect(0, 0, s.viewport->levelWidth(0), s.viewport->levelHeight(0));
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(contents.rect.width(), contents.rect.height());
    for (auto _ : state) {
        KsReadLocker locker(s.image->lock());
        // Without this, later iterations could be served from tiles already computed and would
        // time only the copy.
        s.viewport->invalidate(locker);
        KsCalcStatus status;
        s.viewport->calcChunkyInto(contents, out, status, locker);
        benchmark::DoNotOptimize(out->data);
    }
    // This thread runs no event loop, so events posted to it during the iterations are delivered
    // here, outside the timing.
    QCoreApplication::sendPostedEvents();
    setRate(state);
}
BENCHMARK(BM_ViewportRasterLevel0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raster's own computation of every tile of level 0 (what a prefetch
// request runs), without storing the tiles. Argument: the orientation code.
void BM_ViewportRasterTiles(benchmark::State& state)
{
    Setup& s = setup();
    {
        KsWriteLocker locker(s.image->lock());
        s.viewport->setOrientation(int32_t(state.range(0)), locker);
    }
    KsRaster* v = s.viewport.get();
    KsRefPtr<KsChunkyData> tile = KsChunkyData::create(v->tileWidth(), v->tileHeight());
    for (auto _ : state) {
        KsReadLocker locker(s.image->lock());
        KsCalcStatus status;
        // Calling the computation directly goes past the stored tiles, so nothing needs
        // invalidating between iterations. One tile buffer is overwritten for every position.
        for (int r = 0; r < v->tilesDown(0); ++r)
            for (int c = 0; c < v->tilesAcross(0); ++c)
                v->calcRectContentsImpl(0, v->tileRect(r, c), tile, status, locker);
        benchmark::DoNotOptimize(tile->data);
    }
    setRate(state);
}
BENCHMARK(BM_ViewportRasterTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayTransformAlone(benchmark::State& state)
{
    Setup& s = setup();
    // Four scratch values per pixel. Every source row is written to this same row, so the output
    // adds little memory traffic.
    KsScratchRows scratch(1, 4 * kWidth);
    KsPixel* row = reinterpret_cast<KsPixel*>(scratch.row(0));
    for (auto _ : state) {
        const KsColorTransform transform = KsColorManager::instance()->displayTransform();
        for (int y = 0; y < kHeight; ++y)
            transform.transformViaTable(s.pixels->pixelAt(y, 0), row, kWidth);
        benchmark::DoNotOptimize(row);
    }
    setRate(state);
}
BENCHMARK(BM_DisplayTransformAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same in the order the raster works in: 256 x 256 tiles, row by row.
void BM_DisplayTransformAloneTileOrder(benchmark::State& state)
{
    Setup& s = setup();
    KsScratchRows scratch(1, 4 * 256);
    KsPixel* row = reinterpret_cast<KsPixel*>(scratch.row(0));
    for (auto _ : state) {
        const KsColorTransform transform = KsColorManager::instance()->displayTransform();
        // The last tile column starts at 5888 and is 112 pixels wide; the last tile row starts at
        // 3840 and has 160 rows.
        for (int top = 0; top < kHeight; top += 256)
            for (int left = 0; left < kWidth; left += 256)
                for (int y = top; y < std::min(kHeight, top + 256); ++y)
                    transform.transformViaTable(s.pixels->pixelAt(y, left), row, std::min(256, kWidth - left));
        benchmark::DoNotOptimize(row);
    }
    setRate(state);
}
BENCHMARK(BM_DisplayTransformAloneTileOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

