// One 256 x 256 level-0 tile of a prefilled noisy 1024 x 1024 source
// through the noise stage, beside the stage's engine run directly on the
// same grown block (taken once and copied afresh for each run, outside
// the timing), for each engine:
// 0 multi-scale, 1 block-DCT turbo, 2 block-DCT full. The stage's cost over
// the engine is the source block, the pilot and the copy out, which the
// same tile without a noise profile measures alone (margin 32 for
// quality 0, 64 for the others).

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "params/KsParamSet.h"
#include "pixel/KsBufferOps.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/noise/KsMultiScaleNoiseEngine.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/NoiseStageFixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
const int kSize = 1024;
// Far enough inside the source that the largest grown block, 320 to 704 with a margin of 64, needs
// no pixel from outside it.
const KsRect kTile(384, 384, 640, 640);

// Level 0 read from one prefilled buffer.
class BufferSource : public KsRaster
{
public:
    // Also accepts a write locker, as both callers pass one. The raster takes its size from the
    // buffer, so the buffer must already have its final dimensions.
    BufferSource(KsImageCore* image, KsReadLocker& lock, const KsRefPtr<KsChunkyData>& pixels)
        : KsRaster(image, lock), m_pixels(pixels)
    {
        init(lock);
        setUncached(1);
        setDimensions(pixels->width, pixels->height, lock);
    }
    // Coordinates outside the buffer repeat the nearest edge pixel: a rectangle that starts at x =
    // -5 reads column 0 for its first six columns. The level is ignored, so the result is right
    // for level 0 only, and the destination must be at least as large as rect.
    void calcRectContentsImpl(int32_t, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y) {
            const int sy = std::clamp(rect.top + y, 0, m_pixels->height - 1);
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = *m_pixels->pixelAt(sy, std::clamp(rect.left + x, 0, m_pixels->width - 1));
        }
    }

private:
    // A counted reference, which keeps the pixels alive as long as the raster.
    KsRefPtr<KsChunkyData> m_pixels;
};

// Shared by the stage and engine benchmarks, which therefore see the same settings, profile and
// pixels. The third benchmark borrows only the pixels. Since configure() changes the one stage in
// place, each benchmark has to call it before its loop.
struct Fixture
{
    KsRefPtr<noisetest::NoiseImage> image{new noisetest::NoiseImage};
    KsRefPtr<KsChunkyData> pixels = KsChunkyData::create(kSize, kSize);
    KsRefPtr<BufferSource> source;
    KsRefPtr<KsNoiseRaster> stage;

    Fixture()
    {
        tonetest::ensureApp();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                *pixels->pixelAt(y, x) = noisetest::noisyPixel(0, x, y);
        // The pixels are complete before the source raster is built on them; the lock then covers
        // both rasters and the link between them.
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<BufferSource>(new BufferSource(image.get(), lock, pixels));
        stage = KsRefPtr<KsNoiseRaster>(new KsNoiseRaster(image.get(), lock));
        stage->setSource(source.get(), lock);
    }

    // Sets the engine choice, then renders one tile outside the timing, so that the work done once
    // for the profile does not fall into the first measured iteration.
    void configure(int32_t quality)
    {
        auto* s = static_cast<KsNoiseRaster::Settings*>(stage->settings());
        {
            // Released at the end of this block, before tile() runs the stage on the new settings.
            KsMutexLocker locker(s->mutex());
            s->mode = 1;
            s->quality = quality;
            s->lumEnabled = true;
        }
        // The first full tile builds the automatic profile.
        tile();
        // No event loop runs in this program, so whatever the tile has posted is delivered here by
        // hand; otherwise it would still be pending when the measurement starts.
        QCoreApplication::sendPostedEvents();
    }

    // Calls the Impl method directly, so nothing that calcRectContents() may add around it is
    // measured. The output buffer is allocated on each call and counts towards the time.
    KsRefPtr<KsChunkyData> tile()
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile.width(), kTile.height());
        KsCalcStatus status;
        stage->calcRectContentsImpl(0, kTile, out, status, lock);
        return out;
    }

    // Gives the engine the block the stage would take: 320 x 320 from (352, 352) for quality 0 and
    // 384 x 384 from (320, 320) for the others.
    KsRefPtr<KsPlanarData> grownBlock(int32_t quality)
    {
        KsReadLocker lock(image->lock());
        KsRectContents contents;
        contents.kind = KsRectContents::Planar;
        contents.rect = kTile.expanded(KsNoiseRaster::engineMargin(quality));
        // The mode differs by engine, but the block lies wholly inside the source, so no edge
        // pixels are made up here.
        contents.edgeMode = quality == 0 ? 1 : 2;
        KsCalcStatus status;
        return source->calcPlanar(contents, status, lock);
    }
};

Fixture& fixture()
{
    // Never deleted, so its rasters are not torn down during static destruction.
    static Fixture* f = new Fixture;
    return *f;
}

void BM_NoiseStageTile(benchmark::State& state)
{
    Fixture& f = fixture();
    f.configure(int32_t(state.range(0)));
    for (auto _ : state) {
        KsRefPtr<KsChunkyData> out = f.tile();
        benchmark::DoNotOptimize(out->data);
    }
}

// The stage's own share of a tile: the same tile without a noise profile
// takes the grown source block and copies the tile out, and runs no engine.
void BM_NoiseStageWithoutEngine(benchmark::State& state)
{
    // A separate image, because clearing autoValid on the fixture's image would take the profile
    // away from the other two benchmarks. The lambda runs once, before the stage below is built on
    // the image.
    static KsRefPtr<noisetest::NoiseImage> image = [] {
        KsRefPtr<noisetest::NoiseImage> i(new noisetest::NoiseImage);
        i->autoValid = false;
        return i;
    }();
    static KsRefPtr<BufferSource> source;
    static KsRefPtr<KsNoiseRaster> stage;
    // The rasters are built on the first run and reused for the next argument. They read the
    // fixture's pixels, so the input matches the other benchmarks.
    if (!stage) {
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<BufferSource>(new BufferSource(image.get(), lock, fixture().pixels));
        stage = KsRefPtr<KsNoiseRaster>(new KsNoiseRaster(image.get(), lock));
        stage->setSource(source.get(), lock);
    }
    {
        // Written on each run, outside the block above, because the quality changes with the
        // argument while the stage stays.
        auto* s = static_cast<KsNoiseRaster::Settings*>(stage->settings());
        KsMutexLocker locker(s->mutex());
        s->mode = 1;
        s->quality = int32_t(state.range(0));
    }
    // The body of Fixture::tile() again, on this benchmark's own image and stage.
    for (auto _ : state) {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile.width(), kTile.height());
        KsCalcStatus status;
        stage->calcRectContentsImpl(0, kTile, out, status, lock);
        benchmark::DoNotOptimize(out->data);
    }
}

void BM_NoiseEngineDirect(benchmark::State& state)
{
    Fixture& f = fixture();
    const int32_t quality = int32_t(state.range(0));
    // Must come before profileInUse() below: the tile rendered in configure() is what builds the
    // profile.
    f.configure(quality);
    const auto* s = static_cast<const KsNoiseRaster::Settings*>(f.stage->settings());
    const KsRefPtr<KsPlanarData> original = f.grownBlock(quality);
    // original stays untouched as the master copy; block is the working buffer that is refilled
    // from it before each run.
    KsRefPtr<KsPlanarData> block = KsPlanarData::create(original->planes, original->width, original->height);
    KsRefPtr<KsPlanarData> out = KsPlanarData::create(3, block->width, block->height);
    const KsRefPtr<KsNoiseProfile> profile = f.stage->profileInUse();
    // Parameter set 1 switches sharpening: when it is off, the strength in the settings is ignored
    // and the engine gets 0.
    const int32_t sharpen = f.stage->paramSet(1)->isEnabled() ? s->sharpenStrength : 0;
    KsCalcStatus status;
    for (auto _ : state) {
        // The engines may work in their source buffer: each run starts
        // from the block as the source gave it, as a tile does.
        state.PauseTiming();
        ksCopyPlanar(original, block);
        state.ResumeTiming();
        if (quality == 0) {
            // The engine is built and set up inside the timing, so its construction is part of the
            // result.
            KsMultiScaleNoiseEngine engine;
            engine.setProfile(profile.get());
            engine.setColorMatrices(f.stage->camToWork(), f.stage->workToCam());
            engine.setLumEnabled(true);
            engine.setSmoothing(s->lumSmoothing);
            // Four thirds of the luminance smoothing: 30 gives 40.
            engine.setDetailSmoothing(4 * s->lumSmoothing / 3);
            engine.setResidualStrength(s->lumResidStrength);
            engine.setChromaStrength(s->chromaStrength);
            // The two chroma values add up to 100: a strength of 70 goes with a complement of 30.
            engine.setChromaComplement(100 - s->chromaStrength);
            engine.setSharpenStrength(sharpen);
            engine.setSharpenRadius(s->sharpenRadius);
            engine.setSharpenMasking(s->sharpenMasking);
            // The position of the block's corner, not the tile's: 384 - 32 = 352. The 32 has to
            // agree with engineMargin(0), which sized the block.
            engine.setTilePosition(0, kTile.left - 32, kTile.top - 32);
            engine.run(block, block, out, status);
        } else {
            KsDCTNoiseEngine engine;
            engine.setProfile(profile.get());
            engine.setColorMatrix(f.stage->camToWork());
            engine.setLumEnabled(true);
            engine.setSmoothing(s->lumSmoothing);
            engine.setResidualStrength(s->lumResidStrength);
            engine.setChromaStrength(s->chromaStrength);
            engine.setSharpenStrength(sharpen);
            engine.setSharpenRadius(s->sharpenRadius);
            engine.setSharpenMasking(s->sharpenMasking);
            // Only quality 1 turns turbo on; quality 2 comes through the same branch with 0.
            engine.setTurbo(quality == 1 ? 1 : 0);
            engine.setPilotPass(1);
            engine.run(block, block, out, status);
        }
        benchmark::DoNotOptimize(out->data);
    }
}
} // namespace

BENCHMARK(BM_NoiseStageTile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Quality 2 is left out, as it has the same margin as quality 1 and no engine runs here.
BENCHMARK(BM_NoiseStageWithoutEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NoiseEngineDirect)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
