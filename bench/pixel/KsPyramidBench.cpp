// Decimating a 24-megapixel 16-bit RGB image into its full pyramid, and
// bicubic downsizing of the same image to 1920 pixels wide, beside
// OpenCV's pyrDown and resize on the same data (one thread each).
#include "pixel/KsBicubicFilter.h"
#include "pixel/KsDecimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times two ways of shrinking one shared interleaved 16-bit image: a streaming pyramid and a
// separable resize. The pyramid is fed one row at a time and hands its output rows to an adapter
// that only counts them. The resize plans its weights per output column and row, filters
// horizontally into a float buffer, then vertically into 16-bit samples. The OpenCV benchmarks
// wrap the same pixels without copying them. All rates count source pixels, not output pixels.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kChannels = 3;
constexpr int kOutWidth = 1920;
// Halvings until the smaller side is under 8 pixels.
constexpr int kLevels = 9;

const std::vector<uint16_t>& image()
{
    static const std::vector<uint16_t> pixels = [] {
        std::vector<uint16_t> v(size_t(kWidth) * kHeight * kChannels);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * kChannels; ++x)
                v[size_t(y) * kWidth * kChannels + x] = uint16_t((x * 37 + y * 101 + (x * y) % 977) & 0xFFFF);
        return v;
    }();
    return pixels;
}

class CountingAdapter : public KsDecimator::OutputAdapter
{
public:
    // DoNotOptimize makes the row pointer count as used, and the level number is ignored, so rows
    // and pixels are totals over whatever levels are delivered.
    void putScanline(int, const void* row, int width) override
    {
        rows += 1;
        benchmark::DoNotOptimize(row);
        pixels += width;
    }
    int64_t rows = 0;
    int64_t pixels = 0;
};

void BM_DecimatorPyramid16(benchmark::State& state)
{
    const std::vector<uint16_t>& img = image();
    for (auto _ : state) {
        // The description takes a plain pointer, so this reference keeps the adapter alive. It is
        // declared before chain and therefore outlives it.
        KsRefPtr<CountingAdapter> adapter(new CountingAdapter);
        KsDecimator::Description d;
        d.levelCount = kLevels;
        d.adapter = adapter.get();
        d.width = kWidth;
        d.height = kHeight;
        d.channels = kChannels;
        d.sampleType = 1;
        KsDecimator chain;
        chain.initTop(d);
        // The order matters: initTop first, then the source rows from top to bottom, and finish
        // once the last row is in.
        for (int y = 0; y < kHeight; ++y)
            chain.pushRow(img.data() + size_t(y) * kWidth * kChannels);
        chain.finish();
        benchmark::DoNotOptimize(adapter->pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DecimatorPyramid16)->Unit(benchmark::kMillisecond);

// Separable resampling with the cubic kernel's taps (stretched by the
// scale, so the downsizing is filtered), float sums, 16-bit result.
void bicubicResize(const std::vector<uint16_t>& src, int outWidth, int outHeight, std::vector<uint16_t>& dst)
{
    KsBicubicFilter cubic(-0.5f);
    const float scaleX = float(outWidth) / kWidth;
    const float scaleY = float(outHeight) / kHeight;
    struct Taps { int first; int count; std::vector<float> w; };
    auto plan = [&](int outCount, int inCount, float scale) {
        std::vector<Taps> taps(static_cast<size_t>(outCount));
        for (int o = 0; o < outCount; ++o) {
            // Maps the centre of an output sample to source coordinates. At scale 0.32, output 0
            // gives 0.5 / 0.32 - 0.5 = 1.0625, so p is 1 and the fraction passed to buildTaps is
            // 0.0625.
            const float pos = (float(o) + 0.5f) / scale - 0.5f;
            const int p = int(std::floor(pos));
            Taps& t = taps[size_t(o)];
            t.w.resize(size_t(2 * cubic.tapCount(scale)));
            t.count = cubic.buildTaps(pos - float(p), scale, t.w.data());
            // Places the taps around the gap between p and p + 1. With 4 taps and p = 10, first is
            // 9 and the taps cover 9 to 12.
            t.first = p - t.count / 2 + 1;
            // Edge taps fold onto the nearest sample.
            if (t.first < 0 || t.first + t.count > inCount) {
                std::vector<float> folded(t.w.size(), 0.0f);
                // The window slides inside the image at an unchanged count, and weights that fell
                // outside are added to the edge sample, so their sum is kept. With first -5 and 14
                // taps, the window starts at 0, the first six weights land on sample 0 and the
                // last five slots stay zero. The loops below can then index without bounds checks,
                // provided count is not above inCount.
                const int first = std::max(0, std::min(t.first, inCount - t.count));
                for (int k = 0; k < t.count; ++k)
                    folded[size_t(std::clamp(t.first + k, first, first + t.count - 1) - first)] += t.w[size_t(k)];
                t.w = folded;
                t.first = first;
            }
        }
        return taps;
    };
    const std::vector<Taps> tx = plan(outWidth, kWidth, scaleX);
    const std::vector<Taps> ty = plan(outHeight, kHeight, scaleY);
    // The horizontal pass keeps all 4000 source rows at the output width, about 23 million floats,
    // unrounded so that precision is lost only once, at the end.
    std::vector<float> temp(size_t(outWidth) * kChannels * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const uint16_t* row = src.data() + size_t(y) * kWidth * kChannels;
        float* out = temp.data() + size_t(y) * outWidth * kChannels;
        for (int o = 0; o < outWidth; ++o) {
            const Taps& t = tx[size_t(o)];
            float s[kChannels] = {};
            for (int k = 0; k < t.count; ++k)
                for (int c = 0; c < kChannels; ++c)
                    s[c] += t.w[size_t(k)] * float(row[(t.first + k) * kChannels + c]);
            for (int c = 0; c < kChannels; ++c)
                out[o * kChannels + c] = s[c];
        }
    }
    dst.resize(size_t(outWidth) * outHeight * kChannels);
    const int n = outWidth * kChannels;
    std::vector<float> acc(static_cast<size_t>(n));
    // The vertical pass adds whole weighted rows into acc instead of walking down columns, which
    // keeps memory access sequential. acc must be cleared for each output row.
    for (int o = 0; o < outHeight; ++o) {
        const Taps& t = ty[size_t(o)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < t.count; ++k) {
            const float w = t.w[size_t(k)];
            const float* row = temp.data() + size_t(t.first + k) * n;
            for (int i = 0; i < n; ++i)
                acc[size_t(i)] += w * row[i];
        }
        uint16_t* out = dst.data() + size_t(o) * n;
        // Adding 0.5 before the truncating cast rounds to nearest. The clamp is needed because a
        // cubic kernel's negative lobes can overshoot: a sum of -12 becomes 0 and one of 70000
        // becomes 65535.
        for (int i = 0; i < n; ++i)
            out[i] = uint16_t(std::clamp(acc[size_t(i)] + 0.5f, 0.0f, 65535.0f));
    }
}

void BM_BicubicDownsizeTo1920(benchmark::State& state)
{
    const std::vector<uint16_t>& img = image();
    std::vector<uint16_t> out;
    for (auto _ : state) {
        // The height follows the aspect ratio: 4000 * 1920 / 6000 = 1280. Multiplying first avoids
        // the integer division 1920 / 6000 giving 0.
        bicubicResize(img, kOutWidth, kHeight * kOutWidth / kWidth, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BicubicDownsizeTo1920)->Unit(benchmark::kMillisecond);

#ifdef SORVANE_HAVE_OPENCV
cv::Mat openCvImage()
{
    const std::vector<uint16_t>& img = image();
    // The Mat borrows the static vector's memory and does not free it. The const_cast only
    // satisfies the constructor, so callers must treat the result as read-only.
    return cv::Mat(kHeight, kWidth, CV_16UC3, const_cast<uint16_t*>(img.data()));
}

void BM_OpenCvPyrDown16(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src = openCvImage();
    for (auto _ : state) {
        // Assigning a Mat shares its pixels, so level starts out as the shared image itself.
        // Writing each halving into a fresh next keeps that image untouched.
        cv::Mat level = src;
        // pyrDown rounds odd sizes up, so nine steps take 6000 x 4000 down to 12 x 8.
        for (int i = 0; i < kLevels; ++i) {
            cv::Mat next;
            cv::pyrDown(level, next);
            level = next;
        }
        benchmark::DoNotOptimize(level.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_OpenCvPyrDown16)->Unit(benchmark::kMillisecond);

void BM_OpenCvResizeCubicTo1920(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src = openCvImage();
    for (auto _ : state) {
        cv::Mat out;
        // OpenCV's INTER_CUBIC uses 4 x 4 source samples per output pixel at any scale, while
        // bicubicResize widens its kernel when shrinking. The two timings therefore cover
        // different amounts of filtering.
        cv::resize(src, out, cv::Size(kOutWidth, kHeight * kOutWidth / kWidth), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_OpenCvResizeCubicTo1920)->Unit(benchmark::kMillisecond);
#endif

} // namespace
