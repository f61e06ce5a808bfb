// One-dimensional tables over 24 million samples in rows of 6000: the
// block evaluation, linear and spline, and the form extrapolated above the
// top. Counters report millions of samples per second.

#include "numerics/KsLUT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Measures table evaluation on two scales: all 24 million samples, where memory traffic counts,
// and a few short rows repeated from the cache. Each benchmark builds its table with table() and
// passes a small callable to overAllRows() or overCachedRows(), which supply input, work and
// output rows and set the rate. The samples are made once and shared.
constexpr int kRow = 6000;
constexpr int kRows = 4000;

// Rows of slowly varying values with a little noise, a tenth of them
// beyond the table's top.
const std::vector<float>& samples()
{
    static const std::vector<float> values = [] {
        std::vector<float> v(size_t(kRow) * kRows);
        // The fixed seed gives each run of the program the same samples.
        std::mt19937 random(4);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        // Values span about -0.06 to 1.16, past both ends of the table's 0 to 1. A row covers 7.8
        // radians, a little over one period, and each row starts 0.01 radian further on.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.55f + 0.6f * std::sin(0.0013f * float(i % kRow) + 0.01f * float(i / kRow)) + noise(random);
        return v;
    }();
    return values;
}

KsLUT table(bool spline)
{
    KsLUT t;
    t.init(0.0f, 1.0f, 256);
    // A smooth curve that is steep near 0 and reaches 1.1 at x = 1.
    for (int i = 0; i < t.size(); ++i)
        t.setY(i, std::sqrt(t.x(i)) + 0.1f * t.x(i) * t.x(i));
    t.setSpline(spline);
    // One evaluation before the table is handed out, so that any preparation it leaves to first
    // use falls outside the timing.
    const float warm = 0.5f;
    float out;
    t.apply(&warm, &out, 1);
    return t;
}

// The callable is a template parameter, so it can be inlined and adds no indirect call per row. It
// gets a work row as well, which only the extrapolated form uses.
template <typename Row>
void overAllRows(benchmark::State& state, Row row)
{
    const std::vector<float>& in = samples();
    // One output row is reused for all 4000, so the memory traffic is mainly the 96 MB of input.
    std::vector<float> out(kRow), work(kRow);
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            row(in.data() + size_t(r) * kRow, work.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(double(kRow) * kRows * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_LUTApplyLinear(benchmark::State& state)
{
    const KsLUT t = table(false);
    overAllRows(state, [&](const float* in, float*, float* out) { t.apply(in, out, kRow); });
}

void BM_LUTApplySpline(benchmark::State& state)
{
    const KsLUT t = table(true);
    overAllRows(state, [&](const float* in, float*, float* out) { t.apply(in, out, kRow); });
}

void BM_LUTApplyExtrapolatedAbove(benchmark::State& state)
{
    const KsLUT t = table(false);
    overAllRows(state, [&](const float* in, float* work, float* out) { t.applyExtrapolatedAbove(in, work, out, kRow); });
}

// The same on rows of 384 that stay in the first-level cache, as a tile's
// rows do: the evaluation alone, without the memory traffic.
template <typename Row>
void overCachedRows(benchmark::State& state, Row row)
{
    // Eight rows of 384 floats are 12 KiB of input, plus 3 KiB for the output and work rows. One
    // iteration evaluates 8000 x 384 = 3072000 samples.
    constexpr int kCachedRow = 384, kCachedRows = 8, kPasses = 8000;
    const std::vector<float>& in = samples();
    std::vector<float> out(kCachedRow), work(kCachedRow);
    for (auto _ : state) {
        // Takes the start of the first eight full rows in turn: pass 9 reads row 1, at offset
        // 6000. These samples lie between about 0.54 and 0.89, inside the table's range.
        for (int r = 0; r < kPasses; ++r)
            row(in.data() + size_t(r % kCachedRows) * kRow, work.data(), out.data(), kCachedRow);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Msamples/s"] = benchmark::Counter(double(kCachedRow) * kPasses * double(state.iterations()) / 1e6,
                                                      benchmark::Counter::kIsRate);
}

void BM_LUTApplyLinearCached(benchmark::State& state)
{
    const KsLUT t = table(false);
    overCachedRows(state, [&](const float* in, float*, float* out, int n) { t.apply(in, out, n); });
}

void BM_LUTApplySplineCached(benchmark::State& state)
{
    const KsLUT t = table(true);
    overCachedRows(state, [&](const float* in, float*, float* out, int n) { t.apply(in, out, n); });
}

void BM_LUTApplyExtrapolatedAboveCached(benchmark::State& state)
{
    const KsLUT t = table(false);
    overCachedRows(state,
                   [&](const float* in, float* work, float* out, int n) { t.applyExtrapolatedAbove(in, work, out, n); });
}

} // namespace

BENCHMARK(BM_LUTApplyLinearCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LUTApplySplineCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LUTApplyExtrapolatedAboveCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LUTApplyLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LUTApplySpline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LUTApplyExtrapolatedAbove)->Unit(benchmark::kMillisecond);
