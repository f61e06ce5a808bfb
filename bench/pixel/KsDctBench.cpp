// The 8 x 8 block DCT over a 24-megapixel plane, forward and inverse,
// against FFTW's REDFT10 / REDFT01 on the same blocks when FFTW is
// installed (libfftw3-dev). FFTW's transforms are unnormalised; scaling
// does not change the timing.

#include "pixel/KsDct.h"

#include <benchmark/benchmark.h>

#ifdef SORVANE_HAVE_FFTW
#include <fftw3.h>
#endif

#include <random>
#include <vector>

namespace {

// Times a block transform over one shared plane of random samples and reports the rate in pixels.
// The plane is built once on first use, and each benchmark reads its input half and writes its
// output half. The library's transforms go through a template that calls them once per block,
// while the FFTW pair goes through a plan that handles a whole stripe per call. Both walk the
// plane in steps of 8 rows, so the two sides must keep the same block layout to stay comparable.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Plane
{
    std::vector<float> in, out;
    Plane() : in(size_t(kWidth) * kHeight), out(size_t(kWidth) * kHeight)
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 256.0f);
        for (float& v : in)
            v = u(rng);
    }
};

Plane& plane()
{
    static Plane p;
    return p;
}

template <void (*Block)(const float*, int, float*, int)>
void blocks(benchmark::State& state)
{
    Plane& p = plane();
    for (auto _ : state) {
        // Both sides divide evenly by 8, giving 750 x 500 blocks with no partial ones. A size that
        // is not a multiple of 8 would make the last blocks run past the plane.
        for (int y = 0; y < kHeight; y += 8)
            for (int x = 0; x < kWidth; x += 8)
                Block(p.in.data() + size_t(y) * kWidth + x, kWidth, p.out.data() + size_t(y) * kWidth + x, kWidth);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_KsDct8x8Plane(benchmark::State& state) { blocks<ksDct8x8>(state); }
void BM_KsIdct8x8Plane(benchmark::State& state) { blocks<ksIdct8x8>(state); }
BENCHMARK(BM_KsDct8x8Plane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsIdct8x8Plane)->Unit(benchmark::kMillisecond);

#ifdef SORVANE_HAVE_FFTW
// One plan transforms every 8 x 8 block of an 8-row stripe.
void fftwBlocks(benchmark::State& state, fftwf_r2r_kind kind)
{
    Plane& p = plane();
    const int n[2] = {8, 8};
    const int embed[2] = {8, kWidth};
    const fftwf_r2r_kind kinds[2] = {kind, kind};
    // The batch is 750 transforms whose starts lie 8 samples apart, and embed gives the
    // 6000-sample step between rows. FFTW_UNALIGNED lets the one plan run on each stripe's
    // pointers whatever their alignment.
    fftwf_plan plan = fftwf_plan_many_r2r(2, n, kWidth / 8, p.in.data(), embed, 1, 8, p.out.data(), embed, 1, 8,
                                          kinds, FFTW_MEASURE | FFTW_UNALIGNED);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y += 8)
            fftwf_execute_r2r(plan, p.in.data() + size_t(y) * kWidth, p.out.data() + size_t(y) * kWidth);
        benchmark::DoNotOptimize(p.out.data());
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_FftwRedft10Plane(benchmark::State& state) { fftwBlocks(state, FFTW_REDFT10); }
void BM_FftwRedft01Plane(benchmark::State& state) { fftwBlocks(state, FFTW_REDFT01); }
BENCHMARK(BM_FftwRedft10Plane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftwRedft01Plane)->Unit(benchmark::kMillisecond);
#endif

} // namespace
