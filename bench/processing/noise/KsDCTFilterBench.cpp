// The block-DCT filters over 288 x 288 samples (one fine pass of a grown
// tile), step 1, beside a plain per-block walk that takes the full 2-D
// transform of every block; and the chroma filter's four-wide pass beside
// its one-pixel pass over 384 x 384 planes.
#include "pixel/KsDct.h"
#include "processing/noise/KsChromaFilter.h"
#include "processing/noise/KsDCTFilter16x16.h"
#include "processing/noise/KsDCTFilter4x4.h"
#include "processing/noise/KsDCTFilter8x8.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 288;

KsPlanarRef randomPlane(int w, int h, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

std::unique_ptr<KsDCTFilter> makeFilter(int n)
{
    if (n == 4)
        return std::make_unique<KsDCTFilter4x4>();
    if (n == 8)
        return std::make_unique<KsDCTFilter8x8>();
    return std::make_unique<KsDCTFilter16x16>();
}

void BM_DCTFilter(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool pilot = state.range(1) != 0;
    KsPlanarRef src = randomPlane(kSize, kSize, 0.0f, 256.0f, 1);
    KsPlanarRef pil = randomPlane(kSize, kSize, 0.0f, 256.0f, 2);
    KsPlanarRef noise = KsPlanarData::createSinglePlane(kSize, kSize);
    noise->fill(64.0f);
    KsPlanarRef acc = KsPlanarData::createSinglePlane(kSize, kSize);
    KsPlanarRef wt = KsPlanarData::createSinglePlane(kSize, kSize);
    auto f = makeFilter(n);
    const KsRect rect(0, 0, kSize, kSize);
    for (auto _ : state) {
        acc->fill(0.0f);
        wt->fill(1e-10f);
        if (pilot)
            f->filterWithPilot(src, pil, rect, noise, acc, wt);
        else
            f->filter(src, rect, noise, acc, wt);
        benchmark::DoNotOptimize(acc->data);
    }
}
BENCHMARK(BM_DCTFilter)->ArgNames({"n", "pilot"})->Args({4, 0})->Args({8, 0})->Args({16, 0})->Args({4, 1})
    ->Args({8, 1})->Args({16, 1})->Unit(benchmark::kMillisecond);

// The same work without the shared column transforms: every block is read,
// transformed in 2-D, shrunk, inverted and added on its own.
void BM_DCTFilterPerBlock16(benchmark::State& state)
{
    const int n = 16;
    KsPlanarRef src = randomPlane(kSize, kSize, 0.0f, 256.0f, 1);
    KsPlanarRef noise = KsPlanarData::createSinglePlane(kSize, kSize);
    noise->fill(64.0f);
    KsPlanarRef acc = KsPlanarData::createSinglePlane(kSize, kSize);
    KsPlanarRef wt = KsPlanarData::createSinglePlane(kSize, kSize);
    KsDCTFilter16x16 f;
    alignas(32) float c[n * n], b[n * n];
    for (auto _ : state) {
        acc->fill(0.0f);
        wt->fill(1e-10f);
        for (int y = 0; y < kSize - n; ++y)
            for (int x = 0; x < kSize - n; ++x) {
                ksDct16x16(src->row(0, y) + x, src->rowStride, c, n);
                ksShrinkCoefficients(c, c, f.thresholdWeights(), noise->row(0, y)[x], 0, n * n);
                const float h = 1.0f / ksSignificantCount(c, n * n);
                ksIdct16x16(c, n, b, n);
                for (int j = 0; j < n; ++j) {
                    float* a = acc->row(0, y + j) + x;
                    float* w = wt->row(0, y + j) + x;
                    for (int i = 0; i < n; ++i) {
                        a[i] += h * b[j * n + i];
                        w[i] += h;
                    }
                }
            }
        benchmark::DoNotOptimize(acc->data);
    }
}
BENCHMARK(BM_DCTFilterPerBlock16)->Unit(benchmark::kMillisecond);

// Three planes of size x size samples from 1 to 100, the same every run
// for a seed.
KsPlanarRef randomPlanes(int size, unsigned seed)
{
    KsPlanarRef src = KsPlanarData::create(3, size, size);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(1.0f, 100.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                src->row(k, y)[x] = d(rng);
    return src;
}

void BM_ChromaFilter(benchmark::State& state)
{
    const int size = 384;
    const bool vector = state.range(0) != 0;
    KsPlanarRef src = randomPlanes(size, 3);
    KsPlanarRef n1 = randomPlane(size, size, 10.0f, 40.0f, 4), n2 = randomPlane(size, size, 10.0f, 40.0f, 5);
    KsPlanarRef o1 = KsPlanarData::createSinglePlane(size, size), o2 = KsPlanarData::createSinglePlane(size, size);
    KsChromaFilter f;
    f.setCorrelation(0.3f);
    for (auto _ : state) {
        if (vector)
            f.filterPass(src, n1, n2, o1, o2);
        else
            f.filterPassScalar(src, n1, n2, o1, o2);
        benchmark::DoNotOptimize(o1->data);
    }
}
BENCHMARK(BM_ChromaFilter)->ArgName("fourWide")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One pass as the noise engine runs it (no plane-fit steps, a guide) over
// the inside of 384 x 384 planes that it reads in place, at the spacings
// of its five passes; the engine's passes out of its scratch planes have a
// zero guide instead.
void runChromaEnginePass(benchmark::State& state, bool zeroGuide)
{
    const int size = 384, spacing = int(state.range(0));
    KsPlanarRef src = randomPlanes(size, 3);
    KsPlanarRef noise = randomPlanes(size, 4), out = KsPlanarData::create(3, size, size);
    KsPlanarRef n1 = KsPlanarData::planeView(noise, 1), n2 = KsPlanarData::planeView(noise, 2);
    KsPlanarRef o1 = KsPlanarData::planeView(out, 1), o2 = KsPlanarData::planeView(out, 2);
    KsChromaFilter f;
    f.setIterations(0);
    f.setCorrelation(-0.35f);
    f.setLuminanceScale(0.5f);
    f.setSpacing(1, spacing);
    f.setZeroGuide(zeroGuide);
    const KsRect region(32, 32, size - 32, size - 32);
    for (auto _ : state) {
        f.filterPass(src, n1, n2, o1, o2, region);
        benchmark::DoNotOptimize(o1->data);
    }
}

void BM_ChromaFilterEnginePass(benchmark::State& state) { runChromaEnginePass(state, false); }
BENCHMARK(BM_ChromaFilterEnginePass)->ArgName("spacing")->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)
    ->Unit(benchmark::kMillisecond);

void BM_ChromaFilterEnginePassZeroGuide(benchmark::State& state) { runChromaEnginePass(state, true); }
BENCHMARK(BM_ChromaFilterEnginePassZeroGuide)->ArgName("spacing")->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
