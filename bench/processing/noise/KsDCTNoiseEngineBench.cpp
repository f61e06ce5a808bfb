// One tile of the block-DCT noise engine as the stage runs it: 256 x 256
// grown by 64 (384 x 384 buffers), pilot = source, at "NRQuality" 1
// (turbo) and 2, default settings with sharpening.
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

void BM_DCTNoiseEngineTile(benchmark::State& state)
{
    const int size = 384;
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i)
        t.setY(i, float(std::sqrt(0.3 * (i * 4.0) * (i * 4.0) / 256.0 + 25.6)));
    for (int c = 0; c < 3; ++c)
        profile->setLut(c, t);
    profile->setValid(true);
    KsPlanarRef clean = KsPlanarData::create(3, size, size);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 8.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                clean->row(k, y)[x] = 100.0f + 40.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f) + g(rng);
    KsPlanarRef src = KsPlanarData::create(3, size, size), out = KsPlanarData::create(3, size, size);
    KsCalcStatus status;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(clean, k, src, k);
        state.ResumeTiming();
        KsDCTNoiseEngine e;
        e.setProfile(profile.get());
        e.setTurbo(state.range(0) == 1);
        e.run(src, src, out, status);
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_DCTNoiseEngineTile)->ArgName("quality")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
