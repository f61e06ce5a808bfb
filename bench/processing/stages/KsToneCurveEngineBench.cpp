// The tone-curve engine on 24 megapixels of rows, per mode, against Little
// CMS applying the same 128-point curve through a float linearisation
// device link (TYPE_RGB_FLT).
#include "processing/stages/KsToneCurveEngine.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

namespace {

const int kWidth = 6000;
const int kRows = 256;             // rows in memory, reused
const int kPasses = 16;            // 16 x 256 x 6000 = 24.6 megapixels
// 24,576,000 fits an int; the item counts below multiply it by the 64-bit iteration count.
const int kPixels = kWidth * kRows * kPasses;

// Whole numbers from 0 to 299, so some inputs lie above the white point of 250 that shape() sets.
float sample(int x, int y, int c) { return static_cast<float>((x * 13 + y * 7 + c * 31) % 300); }

void shape(KsToneCurveEngine& engine, int mode)
{
    engine.setMode(mode);
    engine.setBrightness(0.8f);
    engine.setContrast(1.3f);
    engine.setToe(0.4f);
    engine.setShoulder(0.8f);
    engine.setBlack(1.0f);
    engine.setWhite(250.0f);
    // Last, so that the curve is built from all the values set above.
    engine.buildCurve();
}

void BM_ToneCurveEngine(benchmark::State& state)
{
    KsToneCurveEngine engine;
    shape(engine, static_cast<int>(state.range(0)));
    // Planar by row: each row holds three runs of kWidth floats, one per channel, so row 2,
    // channel 1 starts at (2 x 3 + 1) x 6000 = 42000. scratch gives apply() six work rows of the
    // same width.
    std::vector<float> in(static_cast<size_t>(3) * kWidth * kRows), out(in.size()), scratch(6 * kWidth);
    for (int y = 0; y < kRows; ++y)
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < kWidth; ++x)
                in[(static_cast<size_t>(y) * 3 + c) * kWidth + x] = sample(x, y, c);
    float* rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = scratch.data() + static_cast<size_t>(i) * kWidth;
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int y = 0; y < kRows; ++y) {
                const size_t base = static_cast<size_t>(y) * 3 * kWidth;
                const float* src[3] = {&in[base], &in[base + kWidth], &in[base + 2 * kWidth]};
                // Output goes to its own buffer, so each pass works on the same input.
                float* dst[3] = {&out[base], &out[base + kWidth], &out[base + 2 * kWidth]};
                engine.apply(src, dst, rows, kWidth);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    // Given per iteration; the library multiplies it by the iterations and divides by the time.
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kPixels) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
// The argument is the mode handed to setMode().
BENCHMARK(BM_ToneCurveEngine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LittleCmsCurve(benchmark::State& state)
{
    KsToneCurveEngine engine;
    shape(engine, KsToneCurveEngine::PerChannel);
    // The engine's curve as a function of the normalised value, sampled at
    // the same 128 points.
    float table[128];
    for (int i = 0; i < 128; ++i) {
        // x = 0 maps to the black point 1 and x = 1 to the white point 250. All three channels get
        // the same value, so channel 0 of the result is enough to give the curve. With a width of
        // 1, each scratch row needs one float.
        const float x = static_cast<float>(i) / 127.0f;
        const float t[3] = {x * 249.0f + 1.0f, x * 249.0f + 1.0f, x * 249.0f + 1.0f};
        float o[3], s[6][1];
        const float* src[3] = {&t[0], &t[1], &t[2]};
        float* dst[3] = {&o[0], &o[1], &o[2]};
        float* rows[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
        engine.apply(src, dst, rows, 1);
        table[i] = o[0] / 256.0f;
    }
    cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, 128, table);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE link = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
    // A device link holds the whole conversion, so no output profile is given.
    cmsHTRANSFORM transform = cmsCreateTransform(link, TYPE_RGB_FLT, nullptr, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
    // Interleaved here, as TYPE_RGB_FLT asks, and divided by 256; samples from 257 to 299 are cut
    // to 1.
    std::vector<float> in(static_cast<size_t>(3) * kWidth * kRows), out(in.size());
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                in[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = std::fmin(sample(x, y, c) / 256.0f, 1.0f);
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass)
            for (int y = 0; y < kRows; ++y)
                cmsDoTransform(transform, &in[static_cast<size_t>(y) * kWidth * 3],
                               &out[static_cast<size_t>(y) * kWidth * 3], kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kPixels) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    cmsDeleteTransform(transform);
    cmsCloseProfile(link);
    cmsFreeToneCurve(curve);
}
BENCHMARK(BM_LittleCmsCurve)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
