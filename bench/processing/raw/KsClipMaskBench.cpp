// Clip masks and clip-region repair on a synthetic 26-megapixel image
// (6240 x 4160): a smooth sky whose blue, and in its brightest corner also
// green, lies above the clip level, with a little texture so that the
// border samples are not all alike.
//
// BM_BuildClipMask is the four-lane mask build; BM_ScalarClipMask the plain
// loop of three comparisons per pixel and the same table, as the reference
// of the same run. BM_FindClipRegions and BM_RepairPasses report the region
// search and the three repair passes (the repairs include the search and
// the measuring of each pass).

#include "numerics/KsMatrix.h"
#include "processing/raw/KsClipRegion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kW = 6240;
constexpr int kH = 4160;
const KsPixel kLevels(240.0f, 240.0f, 240.0f, 256.0f);

void fillSky(KsChunkyData& image)
{
    const int w = image.width, h = image.height;
    for (int y = 0; y < h; ++y) {
        KsPixel* row = ksChunkyRow(image, y);
        for (int x = 0; x < w; ++x) {
            const float t = 120.0f + 260.0f * float(x + (h - 1 - y)) / float(w + h - 2);
            const float ripple = 1.0f + 0.02f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
            const float v = t * ripple;
            row[x] = KsPixel(std::min(0.55f * v, 250.0f), std::min(0.8f * v, 250.0f), std::min(v, 250.0f), 256.0f);
        }
    }
}

KsRefPtr<KsChunkyData> sky()
{
    static KsRefPtr<KsChunkyData> image;
    if (!image) {
        image = KsChunkyData::create(kW, kH);
        fillSky(*image);
    }
    return image;
}

// The full image, or (argument 1) a 512 x 512 crop that stays in the
// cache, where the comparison itself rather than memory sets the pace.
KsRefPtr<KsChunkyData> maskInput(int64_t small)
{
    if (!small)
        return sky();
    static KsRefPtr<KsChunkyData> image;
    if (!image) {
        image = KsChunkyData::create(512, 512);
        fillSky(*image);
    }
    return image;
}

void BM_BuildClipMask(benchmark::State& state)
{
    KsRefPtr<KsChunkyData> image = maskInput(state.range(0));
    KsClipMaskRef mask = ksCreateClipMask(image->width, image->height);
    for (auto _ : state)
        benchmark::DoNotOptimize(ksBuildClipMask(mask, image, kLevels));
    state.SetItemsProcessed(state.iterations() * int64_t(image->width) * image->height);
}
BENCHMARK(BM_BuildClipMask)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

void BM_ScalarClipMask(benchmark::State& state)
{
    KsRefPtr<KsChunkyData> image = maskInput(state.range(0));
    const int w = image->width, h = image->height;
    KsClipMaskRef mask = ksCreateClipMask(w, h);
    for (auto _ : state) {
        unsigned any = 0;
        for (int y = 0; y < h; ++y) {
            const KsPixel* p = ksChunkyRow(*image, y);
            uint8_t* m = mask->row(y);
            for (int x = 0; x < w; ++x) {
                const unsigned s = (kLevels.r < p[x].r ? 1u : 0u) | (kLevels.g < p[x].g ? 2u : 0u) |
                                   (kLevels.b < p[x].b ? 4u : 0u);
                m[x] = KsClipByte::kTable[s];
                any |= s;
            }
        }
        benchmark::DoNotOptimize(any);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_ScalarClipMask)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

void BM_FindClipRegions(benchmark::State& state)
{
    KsRefPtr<KsChunkyData> image = sky();
    KsClipMaskRef mask;
    ksBuildClipMask(mask, image, kLevels);
    int64_t samples = 0, regions = 0;
    for (auto _ : state) {
        const QVector<KsClipRegion> r = ksFindClipRegions(mask, image, 1, 3);
        regions = r.size();
        samples = 0;
        for (const KsClipRegion& g : r)
            samples += g.samples.size();
    }
    state.counters["regions"] = double(regions);
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_FindClipRegions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepairPasses(benchmark::State& state)
{
    const KsMatrix identity = KsMatrix::identity(3, 3);
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image->data, sky()->data, sizeof(KsPixel) * size_t(image->rowStride) * kH);
        KsClipMaskRef mask;
        ksBuildClipMask(mask, image, kLevels);
        state.ResumeTiming();
        QVector<KsClipRegion> kept;
        for (KsClipRegion& r : ksFindClipRegions(mask, image, 1, 3)) {
            if (r.runs.size() > 2 || r.area() > 4)
                kept.append(r);
            else
                r.fillFromSamples();
        }
        ksMeasureClipSamples(kept, identity);
        ksRepairSingleChannelRegions(kept);
        QVector<KsClipRegion> pairs = ksFindClipRegions(mask, image, 2, 2);
        ksMeasureClipSamples(pairs, identity);
        ksRepairSampledRegions(pairs);
        QVector<KsClipRegion> rest = ksFindClipRegions(mask, image, 2, 3);
        ksMeasureClipSamples(rest, identity);
        ksRepairMultiChannelRegions(rest);
    }
}
BENCHMARK(BM_RepairPasses)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
