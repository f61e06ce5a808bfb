// The recursive Gaussian blur of a 24-megapixel float plane at sigma 3, 8
// and 30 (random samples, and zeros with one spike, whose decaying tails
// would crawl through denormal arithmetic), and the 3 x 3 and 5 x 5
// medians of the same plane, beside OpenCV's GaussianBlur and medianBlur
// on one thread.
#include "pixel/KsMedianFilters.h"
#include "pixel/KsRecursiveGaussian.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times blurs and medians that read a shared source plane and write a destination allocated before
// the timed loop. The sources are function statics, built on first use and then only read, so
// every run of a benchmark sees the same samples. When OpenCV is available, its filters run on a
// cv::Mat copy of the random plane. Each benchmark counts one item per source pixel, which makes
// the rates comparable across filters.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

KsPlanarRef makeRandomPlane()
{
    KsPlanarRef p = KsPlanarData::createSinglePlane(kWidth, kHeight);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> d(0.0f, 256.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

const KsPlanarRef& randomPlane()
{
    static const KsPlanarRef plane = makeRandomPlane();
    return plane;
}

const KsPlanarRef& spikePlane()
{
    static const KsPlanarRef plane = [] {
        KsPlanarRef p = KsPlanarData::createSinglePlane(kWidth, kHeight);
        p->fill(0.0f);
        // A single sample of 10000 at column 3000, row 2000 leaves long runs of zeros on all sides
        // for the blur's response to die away in.
        p->row(0, kHeight / 2)[kWidth / 2] = 1e4f;
        return p;
    }();
    return plane;
}

void BM_GaussianBlurPlane(benchmark::State& state)
{
    const KsPlanarRef& src = state.range(1) ? spikePlane() : randomPlane();
    KsPlanarRef dst = KsPlanarData::createSinglePlane(kWidth, kHeight);
    const float sigma = float(state.range(0));
    for (auto _ : state) {
        ksGaussianBlurPlane(src, dst, sigma);
        benchmark::DoNotOptimize(dst->data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
// UseRealTime bases the iteration count and the rates on wall-clock time. The default CPU time
// covers only the main thread and would miss work done on others.
BENCHMARK(BM_GaussianBlurPlane)
    ->ArgNames({"sigma", "spike"})
    ->Args({3, 0})
    ->Args({8, 0})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The filter is a template argument, so one body serves both medians, and each registration below
// needs its own Name to be told apart in the results.
template <void (*Filter)(const KsPlanarRef&, KsPlanarRef&)>
void BM_Median(benchmark::State& state)
{
    const KsPlanarRef& src = randomPlane();
    KsPlanarRef dst = KsPlanarData::createSinglePlane(kWidth, kHeight);
    for (auto _ : state) {
        Filter(src, dst);
        benchmark::DoNotOptimize(dst->data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK_TEMPLATE(BM_Median, ksMedian3x3)->Name("BM_Median3x3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Median, ksMedian5x5)->Name("BM_Median5x5")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef SORVANE_HAVE_OPENCV
cv::Mat openCvPlane()
{
    const KsPlanarRef& p = randomPlane();
    cv::Mat m(kHeight, kWidth, CV_32F);
    // Copying row by row through row() and ptr() makes no assumption that the two images have the
    // same spacing between rows.
    for (int y = 0; y < kHeight; ++y)
        std::copy(p->row(0, y), p->row(0, y) + kWidth, m.ptr<float>(y));
    return m;
}

void BM_OpenCvGaussianBlur(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src = openCvPlane();
    cv::Mat dst;
    const double sigma = double(state.range(0));
    for (auto _ : state) {
        // An empty Size makes OpenCV derive the kernel size from sigma, so its kernel grows from
        // sigma 3 to sigma 30.
        cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_OpenCvGaussianBlur)->ArgName("sigma")->Arg(3)->Arg(8)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvMedianBlur(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src = openCvPlane();
    cv::Mat dst;
    const int size = int(state.range(0));
    for (auto _ : state) {
        cv::medianBlur(src, dst, size);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
// For float images medianBlur accepts only apertures 3 and 5, so no larger size can be added here.
BENCHMARK(BM_OpenCvMedianBlur)->ArgName("ksize")->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
