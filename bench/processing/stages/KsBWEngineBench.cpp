// The black-and-white engine on 24 megapixels in rows of 256 samples, one
// thread: convertRow and toneRow against a plain loop that evaluates the
// filter response times the colour-map factor (through KsPixel::toLCH) for
// every pixel, which is what the table replaces.

#include "processing/stages/KsBWEngine.h"
#include "processing/stages/KsBWFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Both benchmarks prepare a KsBWEngine with configure, fill a Planes object with random input and
// pass a per-row lambda to overAllRows, which fixes the pixel count and reports the rate. Only the
// lambda differs, so the two rates compare directly. Planes holds 4096 rows of 256 samples, and
// the row index wraps so that 24 million pixels come from that smaller buffer.
constexpr int kRow = 256;
constexpr int64_t kPixels = 24 * 1000 * 1000;
// Rows cycled through one megapixel of data.
constexpr int kRows = 4096;

struct Planes
{
    std::vector<float> data[3];
    explicit Planes(bool random)
    {
        // The fixed seed gives both benchmarks the same input samples.
        std::mt19937 generator(79);
        std::uniform_real_distribution<float> value(0.0f, 256.0f);
        for (auto& plane : data) {
            plane.resize(size_t(kRows) * kRow);
            for (float& v : plane)
                v = random ? value(generator) : 0.0f;
        }
    }
    float* row(int plane, int r) { return data[plane].data() + size_t(r) * kRow; }
};

template <typename Row>
void overAllRows(benchmark::State& state, Row row)
{
    for (auto _ : state) {
        // 24,000,000 / 256 is exactly 93,750 rows per iteration; r returns to 0 after row 4095, so
        // the buffer is read almost 23 times.
        for (int64_t done = 0, r = 0; done < kPixels; done += kRow, r = (r + 1) % kRows)
            row(int(r));
        // Makes the compiler treat the stored rows as read, so the output writes cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void configure(KsBWEngine& engine)
{
    const KsBWFilter f = ksBWFilterById(101);
    engine.setFilterMode(f.mode);
    engine.setFilterWeights(f.w0, f.w1, f.w2);
    KsColorMap map;
    ksInitBWColorMap(map);
    map.record(2).setLightness(30.0f);
    map.record(5).setLightness(-20.0f);
    engine.setColorMap(map);
    engine.setHighlightColor(KsPixel(220, 180, 90, 256));
    engine.setShadowColor(KsPixel(40, 60, 120, 256));
    engine.setSplitPoint(64.0f);
    engine.setSplitWidth(0.5f);
}

void BM_BWEngineConvertAndTone(benchmark::State& state)
{
    KsBWEngine engine;
    configure(engine);
    Planes in(true), out(false);
    std::vector<float> grey(kRow), s0(kRow), s1(kRow), s2(kRow);
    overAllRows(state, [&](int r) {
        engine.convertRow(in.row(0, r), in.row(1, r), in.row(2, r), kRow, grey.data(), s0.data(), s1.data(),
                          s2.data());
        engine.toneRow(grey.data(), kRow, out.row(0, r), out.row(1, r), out.row(2, r));
    });
}
BENCHMARK(BM_BWEngineConvertAndTone)->Unit(benchmark::kMillisecond);

void BM_PerPixelFilterTimesFactor(benchmark::State& state)
{
    KsBWEngine engine;
    configure(engine);
    engine.rebuildTable(); // the key widths
    Planes in(true), out(false);
    overAllRows(state, [&](int r) {
        const float* c[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        // Only plane 0 is written: this loop stops at grey and has no counterpart to toneRow.
        float* o = out.row(0, r);
        for (int i = 0; i < kRow; ++i) {
            // The floor keeps the divisions defined for a black pixel. For (64, 128, 64) s is 256
            // and the shares are 0.25, 0.5 and 0.25.
            const float s = std::max(1e-6f, c[0][i] + c[1][i] + c[2][i]);
            const KsPixelLCH lch = KsPixel(c[0][i], c[1][i], c[2][i], 256.0f).toLCH();
            o[i] = s * engine.filterResponse(c[0][i] / s, c[1][i] / s, c[2][i] / s)
                   * engine.colorMapFactor(lch.L, lch.C, lch.H);
        }
    });
}
BENCHMARK(BM_PerPixelFilterTimesFactor)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
