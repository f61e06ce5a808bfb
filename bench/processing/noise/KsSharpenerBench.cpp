// The deconvolution sharpener on the luminance of one block of the noise
// engine (384 x 384, in place, level 0), at the default radius (a
// three-tap blur), at radius 1.5 (nine taps) and at radius 3 on level 0
// (the recursive Gaussian), on one thread; the default radius also on the
// four-lane path.
#include "pixel/KsRowKernels.h"
#include "processing/noise/KsSharpener.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

constexpr int kSize = 384;

KsPlanarRef makeLuminance()
{
    KsPlanarRef p = KsPlanarData::createSinglePlane(kSize, kSize);
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> d(20.0f, 200.0f);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

void BM_SharpenBlock(benchmark::State& state)
{
    static const KsPlanarRef source = makeLuminance();
    KsPlanarRef work = KsPlanarData::createSinglePlane(kSize, kSize);
    KsSharpener s;
    s.setRadius(float(state.range(0)) / 10.0f);
    const KsKernelPath saved = ksKernelPath();
    if (state.range(1))
        ksSetKernelPath(KsKernelPath::Sse2);
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < kSize; ++y)
            std::copy(source->row(0, y), source->row(0, y) + kSize, work->row(0, y));
        state.ResumeTiming();
        s.sharpen(work, 0, work);
        benchmark::DoNotOptimize(work->data);
    }
    ksSetKernelPath(saved);
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}
BENCHMARK(BM_SharpenBlock)
    ->ArgNames({"radius10", "sse2"})
    ->Args({6, 0})
    ->Args({15, 0})
    ->Args({30, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
