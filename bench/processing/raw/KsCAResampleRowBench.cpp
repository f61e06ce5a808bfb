// The chromatic-aberration row resampling on its own: one 256 x 256 plane
// of the top-left tile of a 2048 x 1536 image (radial map of about 2
// pixels at the corners) from a warm source, with the best vector path
// (arg 0) and with the SSE2 one (arg 1). The tile stages' benchmarks
// include the source computation; this one shows the kernel alone.

#include "pixel/KsRowKernels.h"
#include "processing/raw/KsCAResampleRow.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kSource = kSide + 32;

void BM_CAResampleRows(benchmark::State& state)
{
    std::vector<float> plane(size_t(kSource * kSource));
    for (int32_t y = 0; y < kSource; ++y)
        for (int32_t x = 0; x < kSource; ++x)
            plane[size_t(y * kSource + x)] = 128.0f + 100.0f * std::sin(0.37f * float(x)) * std::cos(0.23f * float(y));
    KsCARowSource src;
    src.data = plane.data();
    src.rowStride = kSource;
    src.width = kSource;
    src.height = kSource;
    src.originX = -16.0f;
    src.originY = -16.0f;
    src.c0 = 0.9985f;
    src.c1 = 1.0e-6f;
    src.c2 = -2.0e-10f;
    src.centreX = 1023.5f;
    src.centreY = 767.5f;
    std::vector<float> out(size_t(kSide * kSide));
    const KsKernelPath saved = ksKernelPath();
    ksSetKernelPath(state.range(0) ? KsKernelPath::Sse2 : saved);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y)
            ksCAResampleRow(src, out.data() + kSide * y, y, 0, 0, 0, kSide);
        benchmark::DoNotOptimize(out.data());
    }
    ksSetKernelPath(saved);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.SetLabel(state.range(0) ? "SSE2" : "best path");
}

} // namespace

BENCHMARK(BM_CAResampleRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
