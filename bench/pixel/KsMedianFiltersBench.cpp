// The 3 x 3 median at the end of the noise engine's chroma filtering: the
// output tile grown by one (258 x 258) of a 384 x 384 block, from one
// buffer into another and in place, on one thread.
#include "numerics/KsRect.h"
#include "pixel/KsMedianFilters.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

// Times the median on planes 1 and 2 of a three-plane block, through views that cover only its
// central region. The views are built once over the source and target blocks, so filtering through
// them writes into the target's own samples. The argument selects between filtering from source to
// target and refilling the target, untimed, before filtering it in place.
constexpr int kBlock = 384;
constexpr int kRegion = 258;

KsPlanarRef makeChroma()
{
    KsPlanarRef p = KsPlanarData::create(3, kBlock, kBlock);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> d(-20.0f, 20.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x)
                p->row(k, y)[x] = d(rng);
    return p;
}

KsPlanarRef regionView(const KsPlanarRef& block)
{
    // The margin is (384 - 258) / 2 = 63 samples, so the view spans 63 up to but not including 321
    // on both axes.
    const int at = (kBlock - kRegion) / 2;
    return KsPlanarRef(new KsPlanarData(block.get(), KsRect(at, at, at + kRegion, at + kRegion)));
}

void BM_Median3x3Region(benchmark::State& state)
{
    static const KsPlanarRef source = makeChroma();
    KsPlanarRef target = KsPlanarData::create(3, kBlock, kBlock);
    const KsPlanarRef from = regionView(source);
    KsPlanarRef to = regionView(target);
    const bool inPlace = state.range(0) != 0;
    for (auto _ : state) {
        if (inPlace) {
            // The in-place filter overwrites its input, so the target is refilled before each
            // pass. Otherwise later iterations would time the median of already filtered samples.
            // The copy stays off the clock.
            state.PauseTiming();
            for (int k = 1; k < 3; ++k)
                for (int y = 0; y < kBlock; ++y)
                    std::copy(source->row(k, y), source->row(k, y) + kBlock, target->row(k, y));
            state.ResumeTiming();
            ksMedian3x3InPlace(to, 1);
            ksMedian3x3InPlace(to, 2);
        } else {
            ksMedian3x3Planes(from, 1, to, 1);
            ksMedian3x3Planes(from, 2, to, 2);
        }
        benchmark::DoNotOptimize(target->data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2) * kRegion * kRegion);
}
BENCHMARK(BM_Median3x3Region)->ArgName("inPlace")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
