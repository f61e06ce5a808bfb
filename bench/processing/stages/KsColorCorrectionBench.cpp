// Colour-correction tiles of a prefilled 24-megapixel source (6000 x 4000)
// through the stage, on as many threads as the machine offers, beside the
// same engine calls (white balance, highlight roll-off, illuminant pass)
// in a plain loop over the same buffers on as many threads. Colour
// recovery is at 50, so the roll-off runs in both. Reported: megapixels
// per second.

#include "core/KsProcessorInfo.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "params/KsIntParam.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/raw/KsHighlightRollOff.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Fixture owns one pixel buffer, a BufferSource that serves it to the colour-correction stage, and
// the list of tiles. The stage benchmarks go through computeRect, while the plain loop reads the
// buffer directly and makes the engine calls itself. onAllThreads hands out the tiles for both
// multi-threaded benchmarks, so thread start and join cost the same in each. The fixture is shared
// by all three, so the one-thread benchmark, which changes the recovery, has to put it back to 50
// before it returns.
const int kWidth = 6000, kHeight = 4000, kTile = 256;

KsPixel scene(int x, int y)
{
    // v runs from 20 to 199, which keeps all raw values above zero and below the clip level of 200
    // that BenchImage reports.
    const float v = float((x * 7 + y * 13) % 180) + 20.0f;
    return KsPixel(v * 0.6f, v, v * 0.8f, 256.0f);
}

// Answers the stage's questions about a raw image with constants: gains of 2, 1, 1.5 and 1, and
// clip levels of 200. The profile is filled by Fixture, so no file is read.
class BenchImage : public KsImageCore
{
public:
    KsCameraProfile profile;
    bool isRaw() const override { return true; }
    bool asShotColorEstimate(KsReadLocker&, float gains[4]) override
    {
        const float g[4] = {2.0f, 1.0f, 1.5f, 1.0f};
        std::copy(g, g + 4, gains);
        return true;
    }
    const KsCameraProfile& cameraProfile(KsReadLocker&) const override { return profile; }
    KsPixel rawClipLevels(KsReadLocker&) const override { return KsPixel(200, 200, 200, 256); }
};

// The source: level 0 read from one prefilled buffer.
class BufferSource : public KsRaster
{
public:
    BufferSource(KsImageCore* image, KsReadLocker& lock, const KsRefPtr<KsChunkyData>& pixels)
        : KsRaster(image, lock), m_pixels(pixels)
    {
        init(lock);
        // The pixels already lie in m_pixels, so cached tiles would only hold them a second time.
        setUncached(1);
        setDimensions(pixels->width, pixels->height, lock);
    }
    // Ignores the level and reads the buffer at full resolution. Positions outside the image are
    // clamped to the nearest edge, because a tile may be requested with a margin: for rect.left =
    // -2 the first two columns both repeat column 0.
    void calcRectContentsImpl(int32_t, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y) {
            const int sy = std::clamp(rect.top + y, 0, m_pixels->height - 1);
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) =
                    *m_pixels->pixelAt(sy, std::clamp(rect.left + x, 0, m_pixels->width - 1));
        }
    }

private:
    // Shares the fixture's buffer by reference count, so the stage and the plain loop read the
    // same memory.
    KsRefPtr<KsChunkyData> m_pixels;
};

struct Fixture
{
    KsRefPtr<BenchImage> image{new BenchImage};
    KsRefPtr<KsChunkyData> pixels = KsChunkyData::create(kWidth, kHeight);
    KsRefPtr<BufferSource> source;
    KsRefPtr<KsColorCorrectionRaster> stage;
    std::vector<KsRect> tiles;

    Fixture()
    {
        // Static because QCoreApplication keeps references to both for its whole life.
        static int argc = 1;
        static char name[] = "bench_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A cache that already has a tile size is left as it is.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(512) << 20, 524288);
        // Format, make and model are the only fields set before addIllumProfile reads the record.
        KsMetadata raw;
        raw.output.formatKey = QStringLiteral("DNG");
        raw.tiff.Make.set(QStringLiteral("Canon"), 1);
        raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
        image->profile.addIllumProfile(raw);
        image->profile.setEnabled(true);
        // Filled before the source exists, so nothing else can reach the buffer yet and no lock is
        // needed.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                *pixels->pixelAt(y, x) = scene(x, y);
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<BufferSource>(new BufferSource(image.get(), lock, pixels));
        stage = KsRefPtr<KsColorCorrectionRaster>(new KsColorCorrectionRaster(image.get(), lock));
        stage->setSource(source.get(), lock);
        stage->recoveryParam()->setValue(50, nullptr);
        // No event loop runs here, so anything the parameter change has posted is delivered by
        // hand before the first tile is computed.
        QCoreApplication::sendPostedEvents();
        // Gives 24 columns by 16 rows, 384 tiles; the last column is 112 wide and the last row 160
        // high. The row-by-row order matters: the one-thread benchmark takes the first 24 entries
        // as the top band.
        for (int y = 0; y < kHeight; y += kTile)
            for (int x = 0; x < kWidth; x += kTile)
                tiles.push_back(KsRect(x, y, std::min(x + kTile, kWidth), std::min(y + kTile, kHeight)));
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

// The lower limit of 1 leaves a thread to do the work even if the processor count is reported as
// 0.
int threadCount() { return int(std::max(1u, ksProcessorInfo().logicalProcessors)); }

// Each thread takes the next tile until none is left.
template <class Work>
void onAllThreads(int n, const Work& work)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&]() {
            // The atomic increment gives each index to one thread only, and slow tiles do not hold
            // up the others. A thread stops when it draws an index past the end of the list.
            for (size_t i = next++; i < fixture().tiles.size(); i = next++)
                work(fixture().tiles[i]);
        });
    for (std::thread& t : threads)
        t.join();
}

// One rectangle of the stage, as a tile request computes it.
void computeRect(Fixture& f, const KsRect& r)
{
    // Each call takes its own read lock, which threads can hold at the same time.
    KsReadLocker lock(f.image->lock());
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(r.width(), r.height());
    KsCalcStatus status;
    // Calls the calculation itself and not calcRectContents, so every iteration computes the tile
    // anew.
    f.stage->calcRectContentsImpl(0, r, out, status, lock);
    benchmark::DoNotOptimize(out->data);
}

void BM_ColorCorrectionStage(benchmark::State& state)
{
    Fixture& f = fixture();
    const int n = threadCount();
    for (auto _ : state) {
        onAllThreads(n, [&](const KsRect& r) { computeRect(f, r); });
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["threads"] = n;
}

void BM_PlainEngineLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    const int n = threadCount();
    // Read once before the threads start; they only copy it into their engines.
    const KsPixel white = f.stage->rawWhite();
    for (auto _ : state) {
        onAllThreads(n, [&](const KsRect& r) {
            // The threads are new in each pass, so an engine is built once per thread and pass and
            // then reused for that thread's tiles.
            thread_local KsColorEngine engine;
            engine.setCameraProfile(&f.image->profile);
            engine.setWhiteBalance(white);
            float gains[3];
            engine.multipliers(gains);
            KsRefPtr<KsChunkyData> w = KsChunkyData::create(r.width(), r.height());
            for (int y = 0; y < r.height(); ++y)
                engine.applyWhiteBalance(f.pixels->pixelAt(r.top + y, r.left), w->pixelAt(y, 0), r.width());
            const float k = ksClipLevelFactor();
            // Carries the raw clip level of 200 through the same gains as the pixels, so that it
            // can be compared with the white-balanced values in w. Gains of 2, 1 and 1.5 with k =
            // 1 would give (400, 200, 300).
            const KsPixel c(200 * gains[0] * k, 200 * gains[1] * k, 200 * gains[2] * k, 256);
            // Changes w in place, so it has to run after white balance and before convert. The 0.5
            // corresponds to the recovery of 50 set on the stage.
            ksRollOffHighlights(*w, 0.5f, c, 0.25f * c.r + 0.5f * c.g + 0.5f * c.b);
            KsRefPtr<KsChunkyData> out = KsChunkyData::create(r.width(), r.height());
            for (int y = 0; y < r.height(); ++y)
                engine.convert(w->pixelAt(y, 0), out->pixelAt(y, 0), r.width());
            benchmark::DoNotOptimize(out->data);
        });
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["threads"] = n;
}

// The stage's tiles of the top band on one thread, with the recovery at
// the given strength (100: off, so the tile's margin is not read), in
// processor time, which a busy machine disturbs less than the wall clock.
void BM_ColorCorrectionTilesOneThread(benchmark::State& state)
{
    Fixture& f = fixture();
    f.stage->recoveryParam()->setValue(int(state.range(0)), nullptr);
    QCoreApplication::sendPostedEvents();
    // Rounds up: (6000 + 255) / 256 is 24, the number of tiles in the top row.
    const size_t band = size_t((kWidth + kTile - 1) / kTile);
    for (auto _ : state)
        for (size_t i = 0; i < band; ++i)
            computeRect(f, f.tiles[i]);
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kTile / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    // The next benchmarks use the same fixture and expect a recovery of 50.
    f.stage->recoveryParam()->setValue(50, nullptr);
    QCoreApplication::sendPostedEvents();
}
} // namespace

BENCHMARK(BM_ColorCorrectionTilesOneThread)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorCorrectionStage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainEngineLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
