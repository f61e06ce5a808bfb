// The block-DCT noise engine on colour photos beside OpenCV's
// fastNlMeansDenoisingColored. Clean references: 448 x 448 centre crops of
// sample JPEGs, linearised (gamma 2.2) to the 0 to 256 scale, reduced 2x by
// box averaging and carried from sRGB's primaries into the internal linear
// RGB, the engine's input space. Noise: Poisson-Gaussian,
// sigma^2 = 0.496 v + 0.5 per channel (8 at level 128), with a noise
// profile holding exactly that sigma. The engine runs as the stage does:
// the 224 x 224 image is one tile grown by 64 with replicated edges,
// pilot = source, colour matrix identity, sharpening 0. OpenCV gets the
// noisy image gamma-coded to 8 bits and its result is linearised again.
// PSNR in the cube-root code 256 cbrt(v / 256) over the whole image,
// reported as PSNR_dB (noisy_dB the input's).
#ifdef SORVANE_HAVE_OPENCV

#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsWhitePoint.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

constexpr int kTile = 224, kGrown = kTile + 128;
const char* const kPhotos[] = {"Panasonic_DMC-LC40.jpg", "Epson_PhotoPC3100Z_EPSN0012.jpg",
                               "Canon_600D_IMG_5910_with_sidecar.jpg"};

double sigmaAt(double v) { return std::sqrt((64.0 - 0.5) / 128.0 * std::max(v, 0.0) + 0.5); }

int edge(int v) { return std::min(std::max(v, 64), 63 + kTile); }

struct Scene
{
    KsPlanarRef clean, noisy;
};

Scene load(int index)
{
    Scene s;
    const cv::Mat img = cv::imread(std::string(SORVANE_SAMPLES_DIR) + "/jpeg/" + kPhotos[index], cv::IMREAD_COLOR);
    if (img.empty() || img.cols < 2 * kTile || img.rows < 2 * kTile)
        return s;
    const KsMatrix toInternal = ksXYZToWorking() * ksAdaptationMatrix(whitePointD65(), whitePointD50()) *
                                ksLinearSRGBToXYZ();
    const int x0 = (img.cols - 2 * kTile) / 2 - 128, y0 = (img.rows - 2 * kTile) / 2 - 128;
    s.clean = KsPlanarData::create(3, kGrown, kGrown);
    s.noisy = KsPlanarData::create(3, kGrown, kGrown);
    for (int y = 0; y < kGrown; ++y)
        for (int x = 0; x < kGrown; ++x) {
            float rgb[3] = {0, 0, 0}, v[3];
            for (int k = 0; k < 3; ++k)
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int c = img.at<cv::Vec3b>(y0 + 2 * edge(y) + dy, x0 + 2 * edge(x) + dx)[2 - k];
                        rgb[k] += float(std::pow(c / 255.0, 2.2) / 4);
                    }
            toInternal.map3(rgb, v);
            for (int k = 0; k < 3; ++k)
                s.clean->row(k, y)[x] = v[k];
        }
    std::mt19937 rng(unsigned(77 + index));
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 64; y < 64 + kTile; ++y)
            for (int x = 64; x < 64 + kTile; ++x) {
                const double v = s.clean->row(k, y)[x];
                s.noisy->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x)
                s.noisy->row(k, y)[x] = s.noisy->row(k, edge(y))[edge(x)];
    return s;
}

double psnr(const KsPlanarRef& clean, const KsPlanarRef& img)
{
    auto code = [](double v) { return 256.0 * std::cbrt(std::max(v, 0.0) / 256.0); };
    double e = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int y = 64; y < 64 + kTile; ++y)
            for (int x = 64; x < 64 + kTile; ++x) {
                const double d = code(img->row(k, y)[x]) - code(clean->row(k, y)[x]);
                e += d * d;
            }
    return 10.0 * std::log10(256.0 * 256.0 / (e / (3.0 * kTile * kTile)));
}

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

void BM_EngineQuality(benchmark::State& state)
{
    const Scene s = load(int(state.range(0)));
    if (!s.clean) {
        state.SkipWithError("sample photo missing");
        return;
    }
    auto prof = profile();
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    KsPlanarRef src = KsPlanarData::create(3, kGrown, kGrown);
    KsCalcStatus status;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(s.noisy, k, src, k);
        KsDCTNoiseEngine e;
        e.setProfile(prof.get());
        e.setTurbo(state.range(1) == 1);
        e.setSharpenStrength(0);
        e.setSmoothing(25);
        e.setResidualStrength(int(state.range(2)));
        e.setChromaStrength(50);
        e.run(src, src, out, status);
    }
    state.counters["PSNR_dB"] = psnr(s.clean, out);
    state.counters["noisy_dB"] = psnr(s.clean, s.noisy);
}
BENCHMARK(BM_EngineQuality)->ArgNames({"photo", "quality", "residual"})->ArgsProduct({{0, 1, 2}, {1, 2}, {0, 65}})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EngineQualityOpenCVNlMeansColored(benchmark::State& state)
{
    const Scene s = load(int(state.range(0)));
    if (!s.clean) {
        state.SkipWithError("sample photo missing");
        return;
    }
    // OpenCV sees the image alone and treats its borders itself.
    cv::Mat in(kTile, kTile, CV_8UC3), res;
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v = std::max(0.0, double(s.noisy->row(k, y + 64)[x + 64])) / 256.0;
                in.at<cv::Vec3b>(y, x)[2 - k] = cv::saturate_cast<uchar>(255.0 * std::pow(v, 1 / 2.2));
            }
    for (auto _ : state)
        cv::fastNlMeansDenoisingColored(in, res, float(state.range(1)), float(state.range(1)), 7, 21);
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            for (int k = 0; k < 3; ++k)
                out->row(k, y + 64)[x + 64] = float(256.0 * std::pow(res.at<cv::Vec3b>(y, x)[2 - k] / 255.0, 2.2));
    state.counters["PSNR_dB"] = psnr(s.clean, out);
    state.counters["noisy_dB"] = psnr(s.clean, s.noisy);
}
BENCHMARK(BM_EngineQualityOpenCVNlMeansColored)->ArgNames({"photo", "h"})->ArgsProduct({{0, 1, 2}, {2, 3, 4, 5, 7, 10, 14, 20}})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

#endif
