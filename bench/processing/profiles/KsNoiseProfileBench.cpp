// Building a noise profile from three 24-megapixel planes, and for
// reference one box-mean pass of radius 10 over the same three planes.

#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsNoiseBins.h"
#include "processing/profiles/KsNoiseProfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A smooth gradient of levels with sensor-like noise on it.
const KsRefPtr<KsPlanarData>& planes()
{
    static const KsRefPtr<KsPlanarData> p = [] {
        KsRefPtr<KsPlanarData> d = KsPlanarData::create(3, kWidth, kHeight);
        std::mt19937 random(5);
        std::normal_distribution<float> unit(0.0f, 1.0f);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < kHeight; ++y) {
                float* row = d->row(c, y);
                for (int x = 0; x < kWidth; ++x) {
                    const float level = 2.0f + 200.0f * float(x) / kWidth * (0.5f + 0.5f * float(y) / kHeight);
                    row[x] = level + std::sqrt(0.04f * level + 0.04f) * unit(random);
                }
            }
        return d;
    }();
    return p;
}

void BM_BuildFromPlanes(benchmark::State& state)
{
    const KsRefPtr<KsPlanarData>& p = planes();
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.buildFromPlanes(p));
}
BENCHMARK(BM_BuildFromPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plane of one measurement tile (768 pixels and the blocks' margins)
// on one thread: the smoothing, the box filters and the blocks' kurtosis.
void BM_MeasureTilePlane(benchmark::State& state)
{
    const KsRefPtr<KsPlanarData>& p = planes();
    const KsRect extent(1000, 1000, 1000 + 790, 1000 + 790);
    for (auto _ : state) {
        KsNoiseBins bins;
        KsNoiseProfile::measurePlane(*p, 1, extent, KsPoint(0, 0), 256.0f, 5, bins);
        benchmark::DoNotOptimize(bins.binCount());
    }
}
BENCHMARK(BM_MeasureTilePlane)->Unit(benchmark::kMillisecond);

void BM_BoxMeanPassReference(benchmark::State& state)
{
    const KsRefPtr<KsPlanarData>& p = planes();
    KsRefPtr<KsPlanarData> out = KsPlanarData::createSinglePlane(kWidth, kHeight);
    for (auto _ : state)
        for (int c = 0; c < 3; ++c) {
            const KsRefPtr<KsPlanarData> plane = KsPlanarData::planeView(p, c);
            ksBoxMean(plane, out, 10);
            benchmark::DoNotOptimize(out->data);
        }
}
BENCHMARK(BM_BoxMeanPassReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
