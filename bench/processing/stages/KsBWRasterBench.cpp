// The black-and-white stage keeps no tiles and converts on every request:
// level 0 of a 24-megapixel image, tile by tile on one thread, through the
// stage from a source whose tiles are resident in the tile cache, beside
// the stage's engine run directly on the same rows held as float planes in
// memory (the limit the stage's fetching, set-up and interleaving add to).

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "processing/stages/KsBWRaster.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
// Setup builds one image with a stored source and a KsBWRaster on top, fills the source's level 0
// in bands and lists the stage's tile rectangles. One benchmark requests those rectangles from the
// stage; the other walks the same rectangles row by row over three float planes and calls the
// engine itself. Both take their pixels from sourcePixel and their settings from the stage's
// Settings object, so they do the same conversion. setup() keeps the fixture for the whole
// process, and the filling stays outside the timed loops.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

KsPixel sourcePixel(int x, int y)
{
    // The remainders give whole numbers that depend only on the position, so the float planes can
    // be refilled with identical values. At x = 10, y = 20 the pixel is (88, 148, 37).
    return KsPixel(float((x * 37 + y * 11) % 251), float((x * 5 + y * 29) % 241), float((x * 13 + y * 7) % 233),
                   256.0f);
}

// Has no calculation of its own: Setup writes its pixels with putRect and then marks level 0 as
// valid.
class StoredSource : public KsRaster
{
public:
    StoredSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(kWidth, kHeight, lock);
    }
};

// The caller must hold the settings mutex while these fields are written.
void useSettings(KsBWRaster::Settings& s)
{
    s.baseFilter = 101;
    s.filterMap.record(2).setLightness(30.0f);
    s.filterMap.record(5).setLightness(-20.0f);
    s.shadowColor = KsPixel(40.0f, 60.0f, 120.0f, 256.0f);
    s.highlightColor = KsPixel(220.0f, 180.0f, 90.0f, 256.0f);
}

struct Setup
{
    KsRefPtr<KsImageCore> image;
    KsRefPtr<StoredSource> source;
    KsRefPtr<KsBWRaster> bw;
    std::vector<KsRect> tiles;

    Setup()
    {
        // QCoreApplication keeps references to argc and argv, so both must outlive this
        // constructor.
        static int argc = 1;
        static char name[] = "bench_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // Configured only while the tile size is still 0, so a cache set up earlier in the process
        // is kept.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(400) << 20, 524288);
        image = KsRefPtr<KsImageCore>(new KsImageCore);
        KsWriteLocker locker(image->lock());
        source = KsRefPtr<StoredSource>(new StoredSource(image.get(), locker));
        bw = KsRefPtr<KsBWRaster>(new KsBWRaster(image.get(), locker));
        bw->setSource(source.get(), locker);
        {
            auto* s = static_cast<KsBWRaster::Settings*>(bw->settings());
            KsMutexLocker settingsLocker(s->mutex());
            useSettings(*s);
        }
        KsRefPtr<KsChunkyData> band = KsChunkyData::create(kWidth, 256);
        for (int top = 0; top < kHeight; top += 256) {
            // The last band starts at 3840 and has 160 rows; contents.rect is cut to the same
            // height although the buffer has 256.
            const int rows = std::min(256, kHeight - top);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < kWidth; ++x)
                    *band->pixelAt(y, x) = sourcePixel(x, top + y);
            KsRectContents contents;
            contents.rect = KsRect(0, top, kWidth, top + rows);
            source->putRect(contents, band, locker);
        }
        // Comes after the last putRect, when the whole level has been written.
        source->markLevelZeroValid();
        for (int r = 0; r < bw->tilesDown(0); ++r)
            for (int c = 0; c < bw->tilesAcross(0); ++c) {
                const KsRect t = bw->tileRect(r, c);
                // Clipping keeps border tiles inside the image, so one pass covers exactly the
                // 6000 x 4000 pixels the rate counts. With 256-sample tiles, the last column would
                // run from 5888 to 6144 and is cut at 6000.
                tiles.push_back(KsRect(t.left, t.top, std::min(t.right, kWidth), std::min(t.bottom, kHeight)));
            }
    }
};

Setup& setup()
{
    // Never deleted, so no image or stage is torn down during static destruction.
    static Setup* s = new Setup;
    return *s;
}

void BM_BWStageLevel0(benchmark::State& state)
{
    Setup& s = setup();
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(s.bw->tileWidth(), s.bw->tileHeight());
    for (auto _ : state) {
        // Taken inside the loop, so one lock per pass over the tiles is part of the measured time.
        KsReadLocker locker(s.image->lock());
        for (const KsRect& tile : s.tiles) {
            KsCalcStatus status;
            s.bw->calcRectContents(0, tile, out, status, locker);
        }
        benchmark::DoNotOptimize(out->data);
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BWStageLevel0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BWEngineDirectSameRows(benchmark::State& state)
{
    Setup& s = setup();
    // Static because the library may call this function several times while it settles the
    // iteration count; the planes are filled on the first call only.
    static std::vector<float> planes[3];
    if (planes[0].empty())
        for (int c = 0; c < 3; ++c) {
            planes[c].resize(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const KsPixel p = sourcePixel(x, y);
                    planes[c][size_t(y) * kWidth + x] = c == 0 ? p.r : c == 1 ? p.g : p.b;
                }
        }
    KsBWEngine engine;
    {
        auto* settings = static_cast<KsBWRaster::Settings*>(s.bw->settings());
        KsMutexLocker locker(settings->mutex());
        // The settings are read under their mutex once; the timed loop then uses the engine
        // without a lock.
        KsBWRaster::configureEngine(*settings, engine);
    }
    // A full tile width is enough for the row buffers, since clipping only makes a tile narrower.
    const int n = s.bw->tileWidth();
    const size_t count = static_cast<size_t>(n);
    std::vector<float> grey(count), s0(count), s1(count), s2(count);
    for (auto _ : state) {
        for (const KsRect& tile : s.tiles)
            for (int y = tile.top; y < tile.bottom; ++y) {
                const size_t at = size_t(y) * kWidth + size_t(tile.left);
                const int w = tile.width();
                engine.convertRow(planes[0].data() + at, planes[1].data() + at, planes[2].data() + at, w,
                                  grey.data(), s0.data(), s1.data(), s2.data());
                // toneRow takes only grey as input, so s0 to s2, just filled by convertRow, can
                // serve as its outputs.
                engine.toneRow(grey.data(), w, s0.data(), s1.data(), s2.data());
            }
        benchmark::DoNotOptimize(s0.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BWEngineDirectSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
