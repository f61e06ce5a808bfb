// Throughput of the main row kernels on one core, against memcpy of the
// same bytes (read + written). Rows of 64 Ki samples stay in the caches;
// pass --benchmark_filter to pick a kernel.

#include "pixel/KsPixelConverters.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace {

constexpr int kCount = 1 << 16;

void setBytes(benchmark::State& state, size_t bytesPerIteration)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
}

struct Rows
{
    std::vector<float> a = std::vector<float>(kCount + 64, 1.5f);
    std::vector<float> b = std::vector<float>(kCount + 16, 2.5f);
    std::vector<uint16_t> h = std::vector<uint16_t>(kCount + 16, 0x3C00);
};

void BM_Memcpy(benchmark::State& state, size_t bytes)
{
    std::vector<char> src(bytes), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    setBytes(state, 2 * bytes);
}

template <class F>
void runKernel(benchmark::State& state, size_t bytes, F f)
{
    ksSetKernelPath(KsKernelPath(state.range(0)));
    Rows r;
    for (auto _ : state) {
        f(r);
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
    ksSetKernelPath(ksBestKernelPath());
}

void BM_CopyWords(benchmark::State& s)
{
    runKernel(s, 8 * kCount, [](Rows& r) {
        ksCopyWords(reinterpret_cast<const uint32_t*>(r.a.data()), reinterpret_cast<uint32_t*>(r.b.data()), kCount);
    });
}
void BM_ScaleOffset(benchmark::State& s)
{
    runKernel(s, 8 * kCount, [](Rows& r) { ksScaleOffsetFloats(r.a.data(), 0.5f, 1.0f, r.b.data(), kCount); });
}
void BM_MultiplyAdd(benchmark::State& s)
{
    runKernel(s, 12 * kCount, [](Rows& r) { ksMultiplyAddFloats(r.a.data(), r.a.data() + 1, r.b.data(), kCount); });
}
void BM_FloatToHalf(benchmark::State& s)
{
    runKernel(s, 6 * kCount, [](Rows& r) { ksPixelConverters.px_convert32To16(r.a.data(), r.h.data(), kCount); });
}
void BM_HalfToFloat(benchmark::State& s)
{
    runKernel(s, 6 * kCount, [](Rows& r) { ksPixelConverters.px_convert16To32(r.h.data(), r.a.data(), kCount); });
}
void BM_PackTo16(benchmark::State& s)
{
    runKernel(s, 6 * kCount, [](Rows& r) { ksPackFloatsTo16(r.a.data(), r.h.data(), kCount, 1.0f / 256.0f); });
}
// A tile's half-float pixels to four float planes (the planar read of a
// cached tile): decoded into a row of pixels and split, or in one pass.
void quarters(Rows& r, float* planes[4])
{
    for (int k = 0; k < 4; ++k)
        planes[k] = r.a.data() + size_t(k) * size_t(kCount / 4 + 12);
}
void BM_HalfPixelsToPlanesTwoSteps(benchmark::State& s)
{
    runKernel(s, 6 * kCount, [](Rows& r) {
        float* p[4];
        quarters(r, p);
        auto* row = reinterpret_cast<KsPixel*>(r.b.data());
        ksPixelConverters.px_convert16To32(r.h.data(), &row->r, kCount);
        ksPixelsToPlanes4(row, p[0], p[1], p[2], p[3], kCount / 4);
    });
}
void BM_HalfPixelsToPlanes(benchmark::State& s)
{
    runKernel(s, 6 * kCount, [](Rows& r) {
        float* p[4];
        quarters(r, p);
        ksHalfPixelsToPlanes(r.h.data(), p, 4, kCount / 4);
    });
}

// The same from 64 MiB of tile samples read in turn, so that the source
// comes from memory as a cached tile's does; the planes stay in the caches.
void runFromMemory(benchmark::State& state, bool fused)
{
    ksSetKernelPath(KsKernelPath(state.range(0)));
    constexpr size_t kSource = size_t(32) << 20;
    std::vector<uint16_t> source(kSource, 0x3C00);
    Rows r;
    size_t at = 0;
    for (auto _ : state) {
        float* p[4];
        quarters(r, p);
        const uint16_t* h = source.data() + at;
        if (fused) {
            ksHalfPixelsToPlanes(h, p, 4, kCount / 4);
        } else {
            auto* row = reinterpret_cast<KsPixel*>(r.b.data());
            ksPixelConverters.px_convert16To32(h, &row->r, kCount);
            ksPixelsToPlanes4(row, p[0], p[1], p[2], p[3], kCount / 4);
        }
        at = (at + kCount) % kSource;
        benchmark::ClobberMemory();
    }
    setBytes(state, 6 * kCount);
    ksSetKernelPath(ksBestKernelPath());
}
void BM_HalfPixelsToPlanesTwoStepsFromMemory(benchmark::State& s) { runFromMemory(s, false); }
void BM_HalfPixelsToPlanesFromMemory(benchmark::State& s) { runFromMemory(s, true); }

// A computed tile's rows (256 pixels of four floats, in the caches) stored
// into 512 KiB tiles taken in turn from 64 MiB, as the tile cache's blocks
// are: through the row encoder slot, or with the tile writer's streaming
// stores and its fence at the end of the tile.
void runTileStore(benchmark::State& state, bool streaming)
{
    ksSetKernelPath(KsKernelPath(state.range(0)));
    constexpr size_t kRowSamples = 256 * 4;
    constexpr size_t kTileSamples = 256 * kRowSamples;
    constexpr size_t kTiles = 128;
    std::vector<uint16_t> tiles(kTileSamples * kTiles, 0);
    std::vector<float> rows(16 * kRowSamples);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = 0.5f + float(i % 1000) * 0.25f;
    size_t at = 0;
    for (auto _ : state) {
        uint16_t* tile = tiles.data() + at * kTileSamples;
        for (size_t y = 0; y < 256; ++y) {
            const float* from = rows.data() + (y % 16) * kRowSamples;
            if (streaming)
                ksFloatsToHalfPixels(from, tile + y * kRowSamples, 256, true);
            else
                ksPixelConverters.px_convert32To16(from, tile + y * kRowSamples, int(kRowSamples));
        }
        if (streaming)
            _mm_sfence();
        at = (at + 1) % kTiles;
        benchmark::ClobberMemory();
    }
    setBytes(state, 6 * kTileSamples);
    ksSetKernelPath(ksBestKernelPath());
}
void BM_TileStoreIntoMemory(benchmark::State& s) { runTileStore(s, false); }
void BM_TileStoreStreamingIntoMemory(benchmark::State& s) { runTileStore(s, true); }

void paths(benchmark::internal::Benchmark* b)
{
    b->ArgName("path")->Arg(int(KsKernelPath::Scalar))->Arg(int(KsKernelPath::Sse2));
    if (ksBestKernelPath() == KsKernelPath::Avx2)
        b->Arg(int(KsKernelPath::Avx2));
}

} // namespace

BENCHMARK_CAPTURE(BM_Memcpy, floats_to_floats, 4 * size_t(kCount));
BENCHMARK_CAPTURE(BM_Memcpy, floats_to_halves, 3 * size_t(kCount));
BENCHMARK(BM_CopyWords)->Apply(paths);
BENCHMARK(BM_ScaleOffset)->Apply(paths);
BENCHMARK(BM_MultiplyAdd)->Apply(paths);
BENCHMARK(BM_FloatToHalf)->Apply(paths);
BENCHMARK(BM_HalfToFloat)->Apply(paths);
BENCHMARK(BM_PackTo16)->Apply(paths);
BENCHMARK(BM_HalfPixelsToPlanesTwoSteps)->Apply(paths);
BENCHMARK(BM_HalfPixelsToPlanes)->Apply(paths);
BENCHMARK(BM_HalfPixelsToPlanesTwoStepsFromMemory)->Apply(paths);
BENCHMARK(BM_HalfPixelsToPlanesFromMemory)->Apply(paths);
BENCHMARK(BM_TileStoreIntoMemory)->Apply(paths);
BENCHMARK(BM_TileStoreStreamingIntoMemory)->Apply(paths);
