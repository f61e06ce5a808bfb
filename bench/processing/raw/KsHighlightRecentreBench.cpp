// The whole-image highlight recovery's first step: red and blue moved onto
// the green positions of a raw rendering the size of a 24-megapixel
// mosaic's planes (3000 x 2000), four pixels at a time against one at a
// time.
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsHighlightRecovery.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Per row the red, green and blue runs: ramps with a few samples at the clip.
KsRefPtr<KsChunkyData> rendering(int w, int h)
{
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y) {
        float* row = &image->pixelAt(y, 0)->r;
        for (int x = 0; x < 3 * w; ++x)
            row[x] = (x * 7 + y * 13) % 997 == 0 ? 250.0f : float((x * 37 + y * 11) % 19000) / 100.0f;
    }
    return image;
}

void BM_RecentreRedBlue(benchmark::State& state)
{
    const int w = 3000, h = 2000;
    const KsRefPtr<KsChunkyData> source = rendering(w, h);
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(w, h);
    KsHighlightRecovery s;
    s.setClipLevels(200, 200, 200);
    const KsRawInfo info = ksBayerRawInfo();
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < h; ++y)
            std::copy(&source->pixelAt(y, 0)->r, &source->pixelAt(y, 0)->r + 3 * w, &image->pixelAt(y, 0)->r);
        state.ResumeTiming();
        if (state.range(0))
            s.recentreRedBlue(*image, info);
        else
            s.recentreRedBlueScalar(*image, info);
        benchmark::DoNotOptimize(image->data);
    }
}
BENCHMARK(BM_RecentreRedBlue)->Arg(0)->Arg(1)->ArgName("four_wide")->Unit(benchmark::kMillisecond);

} // namespace
