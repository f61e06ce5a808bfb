// Denoising quality on a real photo: a grey 384 x 384 crop of a sample
// JPEG, reduced 2x by box averaging (which also averages away its JPEG and
// sensor noise) as the clean reference, plus white Gaussian noise of
// sigma 8 on the 0 to 256 scale. The block-DCT filters run as a two-pass
// luminance filter: a 16 x 16 spectral-subtraction pass against the noise
// variance, then an 8 x 8 Wiener pass piloted by the first result. Beside
// them, in the same run, OpenCV's non-local means (fastNlMeansDenoising, at
// its best h) and its DCT denoiser (xphoto::dctDenoising) on the same
// noisy image coded to 8 bits. The PSNR against the clean crop is reported
// as the counter PSNR_dB (the noisy input's in noisy_dB).
#ifdef SORVANE_HAVE_OPENCV

#include "processing/noise/KsDCTFilter16x16.h"
#include "processing/noise/KsDCTFilter8x8.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 384;
constexpr float kSigma = 8.0f;
constexpr int kPad = 24;

const char* const kPhotos[] = {"Epson_PhotoPC3100Z_EPSN0012.jpg", "Panasonic_DMC-LC40.jpg",
                               "Canon_600D_IMG_5910_with_sidecar.jpg"};

struct Scene
{
    cv::Mat clean;  // CV_32F, 0 to 256
    cv::Mat noisy;  // CV_32F
    bool ok = false;
};

Scene loadScene(int index)
{
    Scene s;
    const std::string path = std::string(SORVANE_SAMPLES_DIR) + "/jpeg/" + kPhotos[index];
    cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty() || grey.cols < 2 * kSize || grey.rows < 2 * kSize)
        return s;
    const cv::Rect crop((grey.cols - 2 * kSize) / 2, (grey.rows - 2 * kSize) / 2, 2 * kSize, 2 * kSize);
    cv::Mat f;
    grey(crop).convertTo(f, CV_32F, 256.0 / 255.0);
    cv::resize(f, s.clean, cv::Size(kSize, kSize), 0, 0, cv::INTER_AREA);
    s.noisy = s.clean.clone();
    std::mt19937 rng(unsigned(1234 + index));
    std::normal_distribution<float> g(0.0f, kSigma);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            s.noisy.at<float>(y, x) += g(rng);
    s.ok = true;
    return s;
}

double psnr(const cv::Mat& clean, const cv::Mat& img)
{
    double e = 0.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double d = double(img.at<float>(y, x)) - clean.at<float>(y, x);
            e += d * d;
        }
    return 10.0 * std::log10(256.0 * 256.0 / (e / (double(kSize) * kSize)));
}

KsPlanarRef padded(const cv::Mat& m)
{
    cv::Mat big;
    cv::copyMakeBorder(m, big, kPad, kPad, kPad, kPad, cv::BORDER_REPLICATE);
    KsPlanarRef p = KsPlanarData::createSinglePlane(big.cols, big.rows);
    for (int y = 0; y < big.rows; ++y)
        for (int x = 0; x < big.cols; ++x)
            p->row(0, y)[x] = big.at<float>(y, x);
    return p;
}

// One pass over the padded plane; returns accumulator / weights.
KsPlanarRef runPass(const KsDCTFilter& f, const KsPlanarRef& src, const KsPlanarRef* pilot, const KsPlanarRef& noise)
{
    const int w = src->width, h = src->height;
    KsPlanarRef acc = KsPlanarData::createSinglePlane(w, h), wt = KsPlanarData::createSinglePlane(w, h);
    acc->fill(0.0f);
    wt->fill(1e-10f);
    if (pilot)
        f.filterWithPilot(src, *pilot, KsRect(0, 0, w, h), noise, acc, wt);
    else
        f.filter(src, KsRect(0, 0, w, h), noise, acc, wt);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            acc->row(0, y)[x] /= wt->row(0, y)[x];
    return acc;
}

cv::Mat unpadded(const KsPlanarRef& p)
{
    cv::Mat m(kSize, kSize, CV_32F);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            m.at<float>(y, x) = p->row(0, y + kPad)[x + kPad];
    return m;
}

cv::Mat to8(const cv::Mat& f)
{
    cv::Mat m;
    f.convertTo(m, CV_8U, 255.0 / 256.0);
    return m;
}

cv::Mat from8(const cv::Mat& m)
{
    cv::Mat f;
    m.convertTo(f, CV_32F, 256.0 / 255.0);
    return f;
}

void report(benchmark::State& state, const Scene& s, const cv::Mat& out)
{
    state.counters["PSNR_dB"] = psnr(s.clean, out);
    state.counters["noisy_dB"] = psnr(s.clean, s.noisy);
}

void BM_QualityBlockDCT(benchmark::State& state)
{
    const Scene s = loadScene(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("sample photo missing");
        return;
    }
    const float scale = float(state.range(1)) * 0.25f;
    KsPlanarRef src = padded(s.noisy);
    KsPlanarRef noise = KsPlanarData::createSinglePlane(src->width, src->height);
    noise->fill(kSigma * kSigma);
    cv::Mat out;
    for (auto _ : state) {
        KsDCTFilter16x16 coarse;
        coarse.setShrinkMode(0);
        coarse.setThresholdScale(scale);
        coarse.setStep(2);
        KsPlanarRef first = runPass(coarse, src, nullptr, noise);
        KsDCTFilter8x8 fine;
        fine.setShrinkMode(1);
        fine.setThresholdScale(1.0f);
        KsPlanarRef second = runPass(fine, src, &first, noise);
        out = unpadded(second);
    }
    report(state, s, out);
}
BENCHMARK(BM_QualityBlockDCT)->ArgNames({"photo", "scale4"})->ArgsProduct({{0, 1, 2}, {8, 12, 16}})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QualityOpenCVNlMeans(benchmark::State& state)
{
    const Scene s = loadScene(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("sample photo missing");
        return;
    }
    const cv::Mat in = to8(s.noisy);
    cv::Mat out;
    for (auto _ : state)
        cv::fastNlMeansDenoising(in, out, float(state.range(1)), 7, 21);
    report(state, s, from8(out));
}
BENCHMARK(BM_QualityOpenCVNlMeans)->ArgNames({"photo", "h"})->ArgsProduct({{0, 1, 2}, {6, 8, 10, 12}})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QualityOpenCVDct(benchmark::State& state)
{
    const Scene s = loadScene(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("sample photo missing");
        return;
    }
    cv::Mat in, out;
    cv::cvtColor(to8(s.noisy), in, cv::COLOR_GRAY2BGR);
    for (auto _ : state)
        cv::xphoto::dctDenoising(in, out, double(kSigma) * 255.0 / 256.0, int(state.range(1)));
    cv::Mat grey;
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    report(state, s, from8(grey));
}
BENCHMARK(BM_QualityOpenCVDct)->ArgNames({"photo", "psize"})->ArgsProduct({{0, 1, 2}, {8, 16}})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

#endif
