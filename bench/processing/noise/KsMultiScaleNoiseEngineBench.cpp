// The multi-scale noise engine ("NRQuality" 0) on one tile of 256 grown by
// 32 (320 x 320), one thread, beside OpenCV's fastNlMeansDenoisingColored
// (h 8, windows 7 and 21, one thread) on the same tile; the four patch
// passes on their own; and the engine's denoising quality on sample photos
// beside OpenCV's non-local means over a range of h. Clean references:
// 640 x 640 crops of sample JPEGs, linearised (gamma 2.2) to the 0 to 256
// scale and reduced 2x by box averaging; Poisson-Gaussian noise, sigma^2 =
// 0.496 v + 0.5 per channel, with a noise profile holding that sigma. PSNR
// in the cube-root code 256 cbrt(v / 256) over the tile.

#include "numerics/KsLUT.h"
#include "processing/noise/KsMultiScaleNoiseEngine.h"
#include "processing/noise/KsPatchFilter.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>
#endif

#include <cmath>
#include <random>
#include <string>

namespace {

// The three are tied: kGrown = kTile + 2 * kMargin (256 + 64 = 320). Buffers are kGrown wide,
// while psnr scores rows and columns 32 to 287 only, so change them together.
constexpr int kGrown = 320, kTile = 256, kMargin = 32;

// The slope puts sigma at 8 for level 128: 63.5 / 128 * 128 + 0.5 = 64, whose root is 8. Negative
// levels count as 0, which keeps the root real and gives about 0.71.
double sigmaAt(double v) { return std::sqrt((64.0 - 0.5) / 128.0 * std::max(v, 0.0) + 0.5); }

// The table is indexed by a square-root code, not by the level: knot i stands for code 4i and
// holds sigma at level (4i)^2 / 256. Knot 32 is code 128, level 64, sigma sqrt(32.25), about 5.68.
// The factor 4 is 256 / 64 intervals, so it must follow any change to the 65 knots.
KsRefPtr<KsNoiseProfile> profile()
{
    KsRefPtr<KsNoiseProfile> p(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i)
        t.setY(i, float(sigmaAt((i * 4.0) * (i * 4.0) / 256.0)));
    for (int c = 0; c < 3; ++c)
        p->setLut(c, t);
    p->setValid(true);
    return p;
}

// A synthetic noisy tile for the timing cases.
KsPlanarRef syntheticTile()
{
    KsPlanarRef p = KsPlanarData::create(3, kGrown, kGrown);
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x) {
                // Levels before noise stay within 40 to 140 in plane 0 and 80 to 180 in plane 2,
                // well inside the profile's 0 to 256 range.
                const double v = 90 + 20 * k + 50 * std::sin(x * 0.05) * std::cos(y * 0.04);
                p->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    return p;
}

// The planes and the profile are made once, outside the timing; the engine is built anew in each
// iteration, so its construction and setup are part of the measured time. The source also serves
// as its own pilot.
void BM_MultiScaleNoiseEngineTile(benchmark::State& state)
{
    const KsPlanarRef src = syntheticTile();
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    auto prof = profile();
    KsCalcStatus status;
    for (auto _ : state) {
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        e.setTilePosition(0, 0, 0);
        e.run(src, src, out, status);
        benchmark::DoNotOptimize(out->row(0, kGrown / 2)[kGrown / 2]);
    }
}
BENCHMARK(BM_MultiScaleNoiseEngineTile)->Unit(benchmark::kMillisecond);

// Takes no profile and no pilot, so its time beside the full run shows what sharpening costs
// alone.
void BM_MultiScaleSharpenOnlyTile(benchmark::State& state)
{
    const KsPlanarRef src = syntheticTile();
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    KsCalcStatus status;
    for (auto _ : state) {
        KsMultiScaleNoiseEngine e;
        e.sharpenOnly(src, out, status);
        benchmark::DoNotOptimize(out->row(0, kGrown / 2)[kGrown / 2]);
    }
}
BENCHMARK(BM_MultiScaleSharpenOnlyTile)->Unit(benchmark::kMillisecond);

// The engine's patch passes at level 0 on planes of their sizes: A and B
// on the quarter level, C on the half, D on the full level.
void BM_PatchFilterPass(benchmark::State& state)
{
    const int pass = int(state.range(0));
    // Gives 80 for passes 0 and 1, 160 for pass 2 and 320 for pass 3. This choice and the rows of
    // the table below are both keyed by the pass number and must stay in step.
    const int size = pass <= 1 ? kGrown / 4 : pass == 2 ? kGrown / 2 : kGrown;
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 2.0f);
    KsPlanarRef guide = KsPlanarData::createSinglePlane(size, size);
    KsPlanarRef noise = KsPlanarData::createSinglePlane(size, size);
    KsPlanarRef out = KsPlanarData::createSinglePlane(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            guide->row(0, y)[x] = 50.0f + 20.0f * std::sin(x * 0.1f) + g(rng);
            noise->row(0, y)[x] = 2.0f;
        }
    // An inset of 0 filters the whole plane. Pass 2 covers 4 to 156 of 160, and pass 3 covers 31
    // to 289 of 320, which is the tile plus one pixel on every side.
    const struct
    {
        int search, step, patch, inset;
    } passes[] = {{18, 2, 5, 0}, {11, 1, 5, 0}, {15, 2, 5, 4}, {18, 2, 7, kMargin - 1}};
    const auto& p = passes[pass];
    KsPatchFilter f;
    f.setFlatness(1.5f);
    f.configure(p.search, p.search, p.step, p.step, 5);
    f.setPatchSize(p.patch, p.patch);
    const KsRect rect(p.inset, p.inset, size - p.inset, size - p.inset);
    for (auto _ : state) {
        f.filter(guide, guide, rect, noise, out);
        benchmark::DoNotOptimize(out->row(0, size / 2)[size / 2]);
    }
}
// The range is the index into the four-row table, so a new row needs a wider range and a size
// above.
BENCHMARK(BM_PatchFilterPass)->ArgName("pass")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

#ifdef SORVANE_HAVE_OPENCV

// Codes linear levels with gamma 1/2.2 in OpenCV's blue-green-red order, hence the index 2 - k.
// Level 64 becomes 255 * 0.25^(1/2.2) = 135.8, stored as 136. Noise can push a sample below 0, and
// the clamp comes before pow because a negative base with a fractional exponent gives NaN; levels
// above 256 saturate at 255.
cv::Mat toEightBit(const KsPlanarRef& p)
{
    cv::Mat in(p->height, p->width, CV_8UC3);
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v = std::max(0.0, double(p->row(k, y)[x])) / 256.0;
                in.at<cv::Vec3b>(y, x)[2 - k] = cv::saturate_cast<uchar>(255.0 * std::pow(v, 1 / 2.2));
            }
    return in;
}

void BM_OpenCVNlMeansColoredTile(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat in = toEightBit(syntheticTile());
    cv::Mat res;
    for (auto _ : state)
        cv::fastNlMeansDenoisingColored(in, res, 8.0f, 8.0f, 7, 21);
}
BENCHMARK(BM_OpenCVNlMeansColoredTile)->Unit(benchmark::kMillisecond);

// The benchmarks' "photo" argument is an index into this list, so reordering it changes which
// photo a reported number belongs to.
const char* const kPhotos[] = {"Panasonic_DMC-LC40.jpg", "Epson_PhotoPC3100Z_EPSN0012.jpg",
                               "Canon_600D_IMG_5910_with_sidecar.jpg"};

struct Scene
{
    KsPlanarRef clean, noisy;
};

// Returns a scene with null planes when the photo can't be read or is under 640 pixels on a side;
// callers test clean before use. The size check also keeps the crop origin from going negative and
// the 2 x 2 reads inside the image.
Scene load(int index)
{
    Scene s;
    const cv::Mat img = cv::imread(std::string(SORVANE_SAMPLES_DIR) + "/jpeg/" + kPhotos[index], cv::IMREAD_COLOR);
    if (img.empty() || img.cols < 2 * kGrown || img.rows < 2 * kGrown)
        return s;
    const int x0 = (img.cols - 2 * kGrown) / 2, y0 = (img.rows - 2 * kGrown) / 2;
    s.clean = KsPlanarData::create(3, kGrown, kGrown);
    s.noisy = KsPlanarData::create(3, kGrown, kGrown);
    std::mt19937 rng(77u);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x) {
                // Averages after linearising, since the mean of gamma codes is a different level:
                // two pixels at 0 and two at 255 give 128 here, but averaging the codes first
                // would give about 56.
                double sum = 0.0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int c = img.at<cv::Vec3b>(y0 + 2 * y + dy, x0 + 2 * x + dx)[2 - k];
                        sum += 256.0 * std::pow(c / 255.0, 2.2);
                    }
                s.clean->row(k, y)[x] = float(sum / 4);
            }
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x) {
                // Sigma follows the clean level, and the result isn't clipped, so dark samples may
                // turn negative. The margin holds real photo content with its own noise, not
                // replicated edges.
                const double v = s.clean->row(k, y)[x];
                s.noisy->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    return s;
}

// The cube-root code weighs errors in the shadows more: a step from level 0 to 1 counts as about
// 40, from 128 to 129 as about 0.5. Negative levels count as 0. The mean runs over all three
// planes of the inner tile; identical images give infinity.
double psnr(const KsPlanarRef& clean, const KsPlanarRef& img)
{
    auto code = [](double v) { return 256.0 * std::cbrt(std::max(v, 0.0) / 256.0); };
    double e = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int y = kMargin; y < kMargin + kTile; ++y)
            for (int x = kMargin; x < kMargin + kTile; ++x) {
                const double d = code(img->row(k, y)[x]) - code(clean->row(k, y)[x]);
                e += d * d;
            }
    return 10.0 * std::log10(256.0 * 256.0 / (e / (3.0 * kTile * kTile)));
}

void BM_MultiScaleQuality(benchmark::State& state)
{
    const Scene s = load(int(state.range(0)));
    if (!s.clean) {
        state.SkipWithError("sample photo missing");
        return;
    }
    auto prof = profile();
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    KsCalcStatus status;
    for (auto _ : state) {
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        // Sharpening would move the output away from the clean reference and count as error.
        e.setSharpenStrength(0);
        e.setSmoothing(25);
        e.setDetailSmoothing(33);
        e.setResidualStrength(int(state.range(1)));
        e.setTilePosition(0, 0, 0);
        e.run(s.noisy, s.noisy, out, status);
    }
    state.counters["PSNR_dB"] = psnr(s.clean, out);
    // The input's own score is the baseline: the gain is PSNR_dB minus this.
    state.counters["noisy_dB"] = psnr(s.clean, s.noisy);
}
BENCHMARK(BM_MultiScaleQuality)->ArgNames({"photo", "residual"})->ArgsProduct({{0, 1, 2}, {0, 65}})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MultiScaleQualityOpenCVNlMeansColored(benchmark::State& state)
{
    const Scene s = load(int(state.range(0)));
    if (!s.clean) {
        state.SkipWithError("sample photo missing");
        return;
    }
    const cv::Mat in = toEightBit(s.noisy);
    cv::Mat res;
    for (auto _ : state)
        cv::fastNlMeansDenoisingColored(in, res, float(state.range(1)), float(state.range(1)), 7, 21);
    // Undoes toEightBit with the same channel swap, so code 136 returns as about 64.2. The loss
    // from 8-bit rounding is therefore part of OpenCV's score.
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    for (int y = 0; y < kGrown; ++y)
        for (int x = 0; x < kGrown; ++x)
            for (int k = 0; k < 3; ++k)
                out->row(k, y)[x] = float(256.0 * std::pow(res.at<cv::Vec3b>(y, x)[2 - k] / 255.0, 2.2));
    state.counters["PSNR_dB"] = psnr(s.clean, out);
    state.counters["noisy_dB"] = psnr(s.clean, s.noisy);
}
// Fifteen runs, five strengths for each photo, so the engine can be held against OpenCV's best h
// for that photo.
BENCHMARK(BM_MultiScaleQualityOpenCVNlMeansColored)->ArgNames({"photo", "h"})
    ->ArgsProduct({{0, 1, 2}, {5, 8, 10, 14, 20}})->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

} // namespace
