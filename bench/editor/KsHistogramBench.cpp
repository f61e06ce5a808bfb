// Completion of the histogram panel (binning a rendered buffer and drawing
// one mode) against a plain loop that bins the same buffer with std::cbrt
// into eight integer histograms.
#include "editor/KsHistogramBins.h"
#include "pixel/KsChunkyData.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>
#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 683;
constexpr int kBins = 192;

// The buffer is built on the first call and shared by all cases here. The fixed seed gives each of
// them the same pixels, and the static reference keeps the data alive.
const KsChunkyData& photo()
{
    static KsRefPtr<KsChunkyData> data = [] {
        KsRefPtr<KsChunkyData> d = KsChunkyData::create(kWidth, kHeight);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 256.0f);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The second channel follows the first: a base of 50 gives 60, a base of 200 gives
                // 180, so either can be the larger. The third is drawn separately and stays at or
                // below 128.
                const float base = u(rng);
                *d->pixelAt(y, x) = KsPixel(base, std::min(256.0f, base * 0.8f + 20.0f), u(rng) * 0.5f, 256.0f);
            }
        }
        return d;
    }();
    return *data;
}

void BM_HistogramCompletion(benchmark::State& state)
{
    // Fetched ahead of the loop so that generating the pixels is not timed.
    const KsChunkyData& pixels = photo();
    QImage image(200, 90, QImage::Format_ARGB32);
    KsHistogramBins bins;
    for (auto _ : state) {
        float lo = 0.0f, hi = 256.0f;
        KsHistogramBins::dataRange(pixels, lo, hi);
        bins.bin(pixels, kBins, lo, hi);
        // The painter lives for one iteration; it must be gone before the next one opens on the
        // same image, since a paint device takes one painter at a time.
        QPainter painter(&image);
        bins.draw(painter, static_cast<int>(state.range(0)), 200, 90, QColor(60, 60, 60));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_HistogramCompletion)->Arg(KsHistogramBins::ColorStack)->Arg(KsHistogramBins::RgbSum)->Unit(benchmark::kMillisecond);

// The reference: eight integer histograms over the cube-root axis.
void BM_PlainCbrtLoop(benchmark::State& state)
{
    const KsChunkyData& pixels = photo();
    std::array<std::vector<int>, 8> h;
    for (auto _ : state) {
        for (auto& v : h)
            v.assign(kBins, 0);
        auto bin = [](float v) {
            // A value of 32 gives 0.125, whose cube root 0.5 lands in bin 96. Values outside 0 to
            // 256 are clamped first; 256 itself gives 192, which the next line brings back to the
            // last bin, 191.
            const float t = std::cbrt(std::clamp(v / 256.0f, 0.0f, 1.0f));
            return std::min(static_cast<int>(t * kBins), kBins - 1);
        };
        for (int y = 0; y < pixels.height; ++y) {
            const KsPixel* row = pixels.pixelAt(y, 0);
            for (int x = 0; x < pixels.width; ++x) {
                const KsPixel& p = row[x];
                const int r = bin(p.r), g = bin(p.g), b = bin(p.b);
                ++h[0][r];
                ++h[1][g];
                ++h[2][b];
                // This histogram takes all three channels, so it gains three counts per pixel.
                ++h[3][r];
                ++h[3][g];
                ++h[3][b];
                ++h[4][bin(p.luminance())];
                // The comparisons include equality, so a pixel with equal channels counts in all
                // three of the last histograms.
                if (p.r >= std::max(p.g, p.b))
                    ++h[5][r];
                if (p.g >= std::max(p.r, p.b))
                    ++h[6][g];
                if (p.b >= std::max(p.r, p.g))
                    ++h[7][b];
            }
        }
        benchmark::DoNotOptimize(h[0].data());
    }
}
BENCHMARK(BM_PlainCbrtLoop)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The two parts of the completion on their own.
void BM_HistogramRange(benchmark::State& state)
{
    const KsChunkyData& pixels = photo();
    for (auto _ : state) {
        float lo = 0.0f, hi = 0.0f;
        KsHistogramBins::dataRange(pixels, lo, hi);
        // Using the sum keeps both results alive, so the compiler cannot drop the scan.
        benchmark::DoNotOptimize(lo + hi);
    }
}
BENCHMARK(BM_HistogramRange)->Unit(benchmark::kMillisecond);

void BM_HistogramBinning(benchmark::State& state)
{
    const KsChunkyData& pixels = photo();
    KsHistogramBins bins;
    for (auto _ : state) {
        // The range is fixed here, which leaves the cost of dataRange out of this figure.
        bins.bin(pixels, kBins, 0.0f, 256.0f);
        benchmark::DoNotOptimize(bins.red.total());
    }
}
BENCHMARK(BM_HistogramBinning)->Unit(benchmark::kMillisecond);

} // namespace
