// One tile of the block-DCT noise engine as the stage runs it: 256 x 256
// grown by 64 (384 x 384 buffers), pilot = source, at "NRQuality" 1
// (turbo) and 2, default settings with sharpening; beside it OpenCV's
// fastNlMeansDenoisingColored (h 8, windows 7 and 21, one thread) on the
// same tile coded to 8 bits, and the defringe of the tile grown by 4.
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/noise/KsDefringe.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

constexpr int kSize = 384;

KsPlanarRef noisyTile()
{
    KsPlanarRef clean = KsPlanarData::create(3, kSize, kSize);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 8.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                clean->row(k, y)[x] = 100.0f + 40.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f) + g(rng);
    return clean;
}

void BM_DCTNoiseEngineTile(benchmark::State& state)
{
    const int size = kSize;
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i)
        t.setY(i, float(std::sqrt(0.3 * (i * 4.0) * (i * 4.0) / 256.0 + 25.6)));
    for (int c = 0; c < 3; ++c)
        profile->setLut(c, t);
    profile->setValid(true);
    const KsPlanarRef clean = noisyTile();
    KsPlanarRef src = KsPlanarData::create(3, size, size), out = KsPlanarData::create(3, size, size);
    KsCalcStatus status;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(clean, k, src, k);
        state.ResumeTiming();
        KsDCTNoiseEngine e;
        e.setProfile(profile.get());
        e.setTurbo(state.range(0) == 1);
        e.run(src, src, out, status);
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_DCTNoiseEngineTile)->ArgName("quality")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef SORVANE_HAVE_OPENCV
void BM_DCTNoiseEngineTileOpenCVNlMeansColored(benchmark::State& state)
{
    const KsPlanarRef tile = noisyTile();
    cv::Mat in(kSize, kSize, CV_8UC3), res;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v = std::max(0.0, double(tile->row(k, y)[x])) / 256.0;
                in.at<cv::Vec3b>(y, x)[2 - k] = cv::saturate_cast<uchar>(255.0 * std::pow(v, 1 / 2.2));
            }
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::fastNlMeansDenoisingColored(in, res, 8.0f, 8.0f, 7, 21);
        benchmark::DoNotOptimize(res.data);
    }
    cv::setNumThreads(threads);
}
BENCHMARK(BM_DCTNoiseEngineTileOpenCVNlMeansColored)->Unit(benchmark::kMillisecond);
#endif

// The defringe of one tile's rectangle grown by 4, at strength 50
// (threshold 8.5), on squares of 32 with a purple fringe on their edges.
void BM_DefringeTile(benchmark::State& state)
{
    KsPlanarRef image = KsPlanarData::create(3, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool bright = ((x / 32) + (y / 32)) % 2 == 1;
            const bool fringe = x % 32 == 0 || y % 32 == 0;
            const float v = bright ? 180.0f : 20.0f;
            image->row(0, y)[x] = fringe ? 200.0f : v;
            image->row(1, y)[x] = v;
            image->row(2, y)[x] = fringe ? 220.0f : v;
        }
    KsPlanarRef work = KsPlanarData::create(3, kSize, kSize);
    KsDefringeParams params;
    params.setThreshold(8.5f);
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(image, k, work, k);
        state.ResumeTiming();
        ksDefringe(params, work, KsRect(60, 60, 324, 324));
        benchmark::DoNotOptimize(work->data);
    }
}
BENCHMARK(BM_DefringeTile)->Unit(benchmark::kMillisecond);

} // namespace
