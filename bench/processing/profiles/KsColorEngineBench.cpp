// Colour enhancement over 24 megapixels in rows of 256 samples: the
// engine's table lookup against the per-pixel LCH computation that the
// table replaces (conversion to LCH, the hue shift of the key colours, the
// lightness, chroma and hue adjustment and the conversion back; the
// adjustment triple is fixed here, so the reference is if anything
// cheaper than the full computation). Also the rebuild of the 61 x 61
// table.

#include "processing/profiles/KsColorEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kRow = 256;
constexpr int64_t kPixels = 24 * 1000 * 1000;
// Rows cycled through one megapixel of data.
constexpr int kRows = 4096;

struct Planes
{
    std::vector<float> data[3];
    explicit Planes(bool random)
    {
        std::mt19937 generator(48);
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
        for (int64_t done = 0, r = 0; done < kPixels; done += kRow, r = (r + 1) % kRows)
            row(int(r));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_ColorEngineEnhance(benchmark::State& state)
{
    KsColorEngine engine;
    engine.setStyle(2);
    engine.setIntensity(70);
    Planes in(true), out(false);
    float scratch[3][kRow];
    float* scratchRows[3] = {scratch[0], scratch[1], scratch[2]};
    overAllRows(state, [&](int r) {
        const float* source[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        float* target[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
        engine.enhance(source, target, scratchRows, kRow);
    });
}
BENCHMARK(BM_ColorEngineEnhance)->Unit(benchmark::kMillisecond);

void BM_PerPixelLCHAdjustment(benchmark::State& state)
{
    KsColorEngine engine;
    engine.setStyle(2);
    engine.setIntensity(70);
    engine.rebuildTable();
    const float adjustment[3] = {1.04f, 6.0f, 0.0f};
    Planes in(true), out(false);
    overAllRows(state, [&](int r) {
        const float* c[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        float* o[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
        for (int i = 0; i < kRow; ++i) {
            const KsPixelLCH lch = engine.shiftHue(KsPixel(c[0][i], c[1][i], c[2][i], 256.0f).toLCH());
            const KsPixel p = KsColorEngine::applyAdjustment(lch, adjustment).toPixel();
            o[0][i] = p.r;
            o[1][i] = p.g;
            o[2][i] = p.b;
        }
    });
}
BENCHMARK(BM_PerPixelLCHAdjustment)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ColorEngineRebuildTable(benchmark::State& state)
{
    KsColorEngine engine;
    engine.setStyle(1);
    int intensity = 0;
    for (auto _ : state) {
        engine.setIntensity(intensity = (intensity + 1) % 101);
        engine.rebuildTable();
        benchmark::DoNotOptimize(engine.table().node(30, 30));
    }
    state.SetItemsProcessed(state.iterations() * KsColorEngine::kTableSize * KsColorEngine::kTableSize);
}
BENCHMARK(BM_ColorEngineRebuildTable)->Unit(benchmark::kMicrosecond);
} // namespace
