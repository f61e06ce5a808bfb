// The noise engine's per-tile preparation on one 384 x 384 tile (256 grown
// by 64): the chroma noise maps over the rows the first chroma pass reads
// (planes 1 and 2 of a camera-like working space, a 65-entry table), and
// the pilot's Gaussian blur at sigma 4, one plane.
#include "numerics/KsLUT.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsRecursiveGaussian.h"
#include "processing/noise/KsNoiseMaps.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int kSize = 384;

KsLUT noiseTable()
{
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i)
        t.setY(i, float(std::sqrt(0.3 * (i * 4.0) * (i * 4.0) / 256.0 + 25.6)));
    return t;
}

// Smooth levels across the table and a little beyond, a few below zero.
KsPlanarRef levelTile(int planes)
{
    KsPlanarRef p = KsPlanarData::create(planes, kSize, kSize);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 2.0f);
    for (int k = 0; k < planes; ++k)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                p->row(k, y)[x] = 110.0f + 120.0f * std::sin(x * 0.013f + k) * std::cos(y * 0.011f) + g(rng);
    return p;
}

void BM_ChromaNoiseMapsTile(benchmark::State& state)
{
    const KsLUT t = noiseTable();
    const KsLUT* tables[3] = {&t, &t, &t};
    const float correlations[3] = {0.0f, 0.0f, 0.0f};
    const float m[9] = {0.30f, 0.59f, 0.11f, -0.17f, -0.33f, 0.50f, 0.50f, -0.42f, -0.08f};
    KsNoiseWorkingSpace space(KsNoiseWorkingSpace::kInternalLuminance);
    space.setMatrix(KsMatrix(m, 3, 3));
    const KsPlanarRef blurred = levelTile(3);
    KsPlanarRef maps = KsPlanarData::create(3, kSize, kSize);
    for (auto _ : state) {
        computeNoiseMaps(space, blurred, tables, correlations, maps, 1, 3, kSize - 3);
        benchmark::DoNotOptimize(maps->data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * (kSize - 6));
}
BENCHMARK(BM_ChromaNoiseMapsTile)->Unit(benchmark::kMicrosecond);

void BM_PilotBlurTile(benchmark::State& state)
{
    const KsPlanarRef src = levelTile(1);
    KsPlanarRef dst = KsPlanarData::createSinglePlane(kSize, kSize);
    for (auto _ : state) {
        ksGaussianBlurPlane(src, dst, 4.0f);
        benchmark::DoNotOptimize(dst->data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}
BENCHMARK(BM_PilotBlurTile)->Unit(benchmark::kMicrosecond);

} // namespace
