// Edge-aware upsampling to 24 megapixels (6000 x 4000 under its guide, the
// tone analysis's settings) on one thread, against the plain double loop
// of the formula that the tests use as their reference.

#include "pixel/KsPlanarData.h"
#include "processing/raw/EdgeAwareReference.h"
#include "processing/raw/KsEdgeAwareUpsampler.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

// Both sides are even because the benchmarks build the coarse plane at half of each, 3000 x 2000.
// setRate takes its megapixels from them too.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Values run from 0.5 to 2.5. The half-size plane doubles scale and so carries the same pattern as
// the guide: x = 100 there and x = 200 in the guide both give sin(2).
Plane makePlane(int w, int h, float scale)
{
    Plane b = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y) {
        float* row = b->row(0, y);
        for (int x = 0; x < w; ++x)
            row[x] = 1.5f + std::sin(0.01f * scale * float(x)) * std::cos(0.013f * scale * float(y));
    }
    return b;
}

void setRate(benchmark::State& state)
{
    // Each iteration counts as 24 megapixels, and kIsRate divides the sum by the elapsed time.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_EdgeAwareUpsample24MP(benchmark::State& state)
{
    const Plane guide = makePlane(kWidth, kHeight, 1.0f);
    const Plane half = makePlane(kWidth / 2, kHeight / 2, 2.0f);
    Plane out = KsPlanarData::createSinglePlane(kWidth, kHeight);
    KsEdgeAwareUpsampler up;
    // The scalar benchmark passes the same 0.3 and 0.1 to edgeAwareReference. Change them
    // together, or the two rates no longer describe the same work.
    up.setRangeScale(0.3f);
    up.setGuideWeight(0.1f);
    for (auto _ : state) {
        up.upsample(guide, half, out);
        benchmark::DoNotOptimize(out->data);
    }
    setRate(state);
}
BENCHMARK(BM_EdgeAwareUpsample24MP)->Unit(benchmark::kMillisecond);

void BM_EdgeAwareScalarLoop24MP(benchmark::State& state)
{
    const Plane guide = makePlane(kWidth, kHeight, 1.0f);
    const Plane half = makePlane(kWidth / 2, kHeight / 2, 2.0f);
    for (auto _ : state) {
        auto ref = edgeAwareReference(*guide, *half, 0.3, 1.0, 0.1);
        benchmark::DoNotOptimize(ref.data());
    }
    setRate(state);
}
BENCHMARK(BM_EdgeAwareScalarLoop24MP)->Unit(benchmark::kMillisecond);

} // namespace
