// Smart lighting: render of one 384 x 384 tile (256 + 2 x 64) on one
// thread, against OpenCV's bilateral filter (d 15, sigma colour 0.3, sigma
// space 8, float) of the same tile's log luminance, the classic base-layer
// filter of local tone mapping; and a 24-megapixel image rendered in tiles
// of 256 on all cores (filling each source tile included).

#include "core/KsProcessorInfo.h"
#include "processing/stages/KsSmartLighting.h"

#include <benchmark/benchmark.h>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

constexpr int kTile = 256;
// Margin of the single-tile benchmarks only; the 24-megapixel one asks
// KsSmartLighting::tileMargin() for the margin of its image size.
constexpr int kMargin = 64;

float scene(int x, int y, int c)
{
    // The background swings between 5 and 35, while blocks of 128 x 96 pixels, one in three along
    // each axis, jump to 180: at y = 0, x = 0 and x = 384 lie in a bright block and x = 128 does
    // not. Channel 2 is 1.2 times channel 0, so the peak is 216.
    const float base = 20.0f + 15.0f * std::sin(0.013f * float(x)) * std::cos(0.021f * float(y));
    const bool window = (x / 128 + y / 96) % 3 == 0;
    return (window ? 180.0f : base) * (1.0f + 0.1f * float(c));
}

// The tile at (x0, y0) with its margin, the image's edges replicated.
void fillTile(Plane& t, int x0, int y0, int width, int height)
{
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < t->height; ++y) {
            float* row = t->row(c, y);
            // Clamped once per row: with y0 = -64, rows 0 to 64 of the tile all take image row 0.
            // Plane 3 is a constant 1.
            const int sy = std::clamp(y0 + y, 0, height - 1);
            for (int x = 0; x < t->width; ++x)
                row[x] = c == 3 ? 1.0f : scene(std::clamp(x0 + x, 0, width - 1), sy, c);
        }
}

KsSmartLighting lighting()
{
    KsSmartLighting s;
    s.init();
    s.setLevel(60);
    s.setDetail(25);
    s.setToe(0.2f);
    s.setShoulder(0.3f);
    // Range, knee and mean go in as natural logarithms; the knee is the brightness of the scene's
    // windows in channel 0.
    s.setLogRange(std::log(0.5f), std::log(250.0f));
    s.setLogKnee(std::log(180.0f));
    s.setLogMean(std::log(40.0f));
    return s;
}

void BM_SmartLightingTile384(benchmark::State& state)
{
    const int side = kTile + 2 * kMargin;
    Plane src = KsPlanarData::create(4, side, side);
    fillTile(src, 0, 0, side, side);
    Plane dst = KsPlanarData::create(4, kTile, kTile);
    for (auto _ : state) {
        // Built anew in every iteration, so its set-up is timed as well and the object carries no
        // state from one render to the next.
        KsSmartLighting s = lighting();
        s.render(src, KsRect(kMargin, kMargin, kMargin + kTile, kMargin + kTile), 0, dst);
        benchmark::DoNotOptimize(dst->data);
    }
}
BENCHMARK(BM_SmartLightingTile384)->Unit(benchmark::kMillisecond);

#ifdef SORVANE_HAVE_OPENCV
void BM_OpenCvBilateralTile384(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int side = kTile + 2 * kMargin;
    cv::Mat logLum(side, side, CV_32F);
    // The largest channel stands for luminance; the added 1e-6 would keep the logarithm finite at
    // zero.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            logLum.at<float>(y, x) = std::log(std::max({scene(x, y, 0), scene(x, y, 1), scene(x, y, 2)}) + 1e-6f);
    cv::Mat out;
    for (auto _ : state) {
        cv::bilateralFilter(logLum, out, 15, 0.3, 8);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvBilateralTile384)->Unit(benchmark::kMillisecond);
#endif

void BM_SmartLighting24MPAllCores(benchmark::State& state)
{
    const int width = 6000, height = 4000;
    const int margin = KsSmartLighting::tileMargin(width, height);
    // Rounded up to whole tiles: 6255 / 256 = 24 columns and 4255 / 256 = 16 rows, 384 tiles. The
    // last column runs to x = 6144, past the image, where fillTile() repeats the edge.
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    const unsigned threads = std::max(1u, ksProcessorInfo().logicalProcessors);
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                Plane src = KsPlanarData::create(4, kTile + 2 * margin, kTile + 2 * margin);
                Plane dst = KsPlanarData::create(4, kTile, kTile);
                // The shared counter hands each index to one thread, and a thread ends at its
                // first index past the last tile. Each thread has its own planes.
                for (int i = next++; i < columns * rows; i = next++) {
                    const int tx = (i % columns) * kTile, ty = (i / columns) * kTile;
                    fillTile(src, tx - margin, ty - margin, width, height);
                    KsSmartLighting s = lighting();
                    s.render(src, KsRect(margin, margin, margin + kTile, margin + kTile), 0, dst);
                    benchmark::DoNotOptimize(dst->data);
                }
            });
        for (std::thread& t : pool)
            t.join();
    }
    state.counters["MP/s"] = benchmark::Counter(double(width) * height * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}
// Wall time, because the work runs on the pool's threads while this one waits in join().
BENCHMARK(BM_SmartLighting24MPAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
