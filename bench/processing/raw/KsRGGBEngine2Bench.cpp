// Speed of the second Bayer engine: megapixels per second on one thread
// for 512 x 512 tiles (read with their source margin, as the demosaic
// stage does) in each mode, and a 24-megapixel raw (6000 x 4000, made by
// mirroring a reduced sample photo) in 512 x 512 tiles on all cores in
// modes 1 and 3, beside LibRaw's AHD (dcraw_emu -q 3 -c 0, the whole process:
// reading the DNG, interpolating and writing its TIFF) on a DNG of the
// same mosaic.

#include "core/KsProcessorInfo.h"
#include "DemosaicBenchUtil.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace demosaicbench;

namespace
{

// The linear sample photo mirrored out to w x h.
Plane scene(int w, int h)
{
    static const Plane photo = linearOf(reduce(loadPhoto(QStringLiteral(SORVANE_SAMPLES_DIR "/jpeg/Nikon_E995_DSCN1325.jpg"))));
    Plane out = KsPlanarData::create(3, w, h);
    auto mirror = [](int i, int n) {
        const int period = 2 * n;
        i %= period;
        return i < n ? i : period - 1 - i;
    };
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y) {
            const float* s = photo->row(p, mirror(y, photo->height));
            float* d = out->row(p, y);
            for (int x = 0; x < w; ++x)
                d[x] = s[mirror(x, photo->width)];
        }
    return out;
}

const Plane& raw24()
{
    static const Plane raw = mosaicOf(scene(6000, 4000), bayerPhase(0));
    return raw;
}

void BM_Engine2Tile512(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const KsRawInfo info = bayerPhase(0);
    const Plane raw = mosaicOf(scene(512 + 32, 512 + 32), info);
    for (auto _ : state) {
        KsRGGBEngine2 engine;
        engine.init(info);
        engine.setMatrix(srgbToXYZ());
        engine.setMode(mode);
        benchmark::DoNotOptimize(engine.demosaic(raw));
    }
    state.counters["MP/s"] = benchmark::Counter(512.0 * 512.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Engine2Tile512)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The demosaic stage's own tile: 256 x 256 with the 16-sample margin, in
// the default mode; the engine's blocks come back from the freed-block
// cache, so the figure is the arithmetic more than the page faults.
void BM_Engine2Tile256(benchmark::State& state)
{
    const KsRawInfo info = bayerPhase(0);
    const Plane raw = mosaicOf(scene(256 + 32, 256 + 32), info);
    for (auto _ : state) {
        KsRGGBEngine2 engine;
        engine.init(info);
        engine.setMatrix(srgbToXYZ());
        engine.setMode(1);
        benchmark::DoNotOptimize(engine.demosaic(raw));
    }
    state.counters["MP/s"] = benchmark::Counter(256.0 * 256.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Engine2Tile256)->Unit(benchmark::kMillisecond);

void BM_Engine2Raw24MPAllCores(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const Plane& raw = raw24();
    const int threads = int(std::max(1u, ksProcessorInfo().logicalProcessors));
    for (auto _ : state)
        benchmark::DoNotOptimize(demosaicTiled(raw, bayerPhase(0), mode, 512, threads));
    state.counters["threads"] = threads;
    state.counters["MP/s"] = benchmark::Counter(24.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Engine2Raw24MPAllCores)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcrawEmuAHD24MP(benchmark::State& state)
{
    if (!haveDcrawEmu()) {
        state.SkipWithError("dcraw_emu not installed");
        return;
    }
    QTemporaryDir dir;
    const QString dng = dir.filePath(QStringLiteral("mosaic24.dng"));
    if (!writeDng(dng, raw24(), bayerPhase(0))) {
        state.SkipWithError("cannot write the DNG");
        return;
    }
    for (auto _ : state)
        if (!runDcrawAhd(dng))
            state.SkipWithError("dcraw_emu failed");
    state.counters["MP/s"] = benchmark::Counter(24.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DcrawEmuAHD24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
