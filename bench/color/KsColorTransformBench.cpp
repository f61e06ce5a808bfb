// 24 megapixels of float RGBA through the display transform (sampled
// tables), against Little CMS converting the same pixels with an optimised
// 8-bit transform, and the image writers' 8-bit sRGB output transform. Counters report megapixels per second.

#include "core/KsAlignedArray.h"
#include "color/KsColorTransform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

const int kPixels = 24 * 1000 * 1000;
const int kRow = 6000;

const KsAlignedArray<KsPixel>& sourcePixels()
{
    static KsAlignedArray<KsPixel> pixels = [] {
        KsAlignedArray<KsPixel> p(kPixels);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 256.0f);
        for (int i = 0; i < kPixels; ++i)
            *p.at(i) = KsPixel{value(random), value(random), value(random), 256.0f};
        return p;
    }();
    return pixels;
}

void megapixelsPerSecond(benchmark::State& state)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_DisplayTransformSampled(benchmark::State& state)
{
    const KsAlignedArray<KsPixel>& src = sourcePixels();
    KsAlignedArray<KsPixel> dst(kRow);
    KsColorTransform display;
    display.setHasAlpha(true);
    display.setDataType(KsColorTransform::Float);
    display.setProfile(KsColorProfile::sRGB());
    display.initDisplay(KsColorProfile::nullProfile());
    for (auto _ : state) {
        for (int at = 0; at < kPixels; at += kRow)
            display.transformViaTable(src.at(at), dst.data(), kRow);
        benchmark::DoNotOptimize(dst.data());
    }
    megapixelsPerSecond(state);
}

// Smooth colours with a little noise, as in a photograph, so that
// neighbouring pixels read neighbouring table nodes.
const KsAlignedArray<KsPixel>& smoothPixels()
{
    static KsAlignedArray<KsPixel> pixels = [] {
        KsAlignedArray<KsPixel> p(kPixels);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
        for (int i = 0; i < kPixels; ++i) {
            const float x = float(i % kRow), y = float(i / kRow);
            *p.at(i) = KsPixel{128.0f + 120.0f * std::sin(0.0011f * x + 0.0007f * y) + noise(random),
                               128.0f + 120.0f * std::sin(0.0009f * x - 0.0013f * y + 1.0f) + noise(random),
                               128.0f + 120.0f * std::cos(0.0005f * x + 0.0017f * y) + noise(random), 256.0f};
        }
        return p;
    }();
    return pixels;
}

KsColorTransform srgbOutput(int dataType)
{
    KsColorTransform output;
    output.setPixelFormat(KsColorTransform::RGB);
    output.setDataType(dataType);
    output.setLinear(false);
    output.setHasAlpha(false);
    output.setIntent(0);
    output.setProfile(KsColorProfile::sRGB());
    output.initFromInternal();
    return output;
}

// The image writers' output transform: internal pixels of a smooth image
// to packed 8-bit sRGB, a row at a time.
void BM_OutputTransformSrgb8(benchmark::State& state)
{
    const KsAlignedArray<KsPixel>& src = smoothPixels();
    std::vector<uint8_t> dst(size_t(kRow) * 3);
    const KsColorTransform output = srgbOutput(KsColorTransform::UInt8);
    for (auto _ : state) {
        for (int at = 0; at < kPixels; at += kRow)
            output.transform(src.at(at), static_cast<void*>(dst.data()), kRow);
        benchmark::DoNotOptimize(dst.data());
    }
    megapixelsPerSecond(state);
}

// The same to packed 16-bit sRGB, as the 16-bit TIFF writer converts.
void BM_OutputTransformSrgb16(benchmark::State& state)
{
    const KsAlignedArray<KsPixel>& src = smoothPixels();
    std::vector<uint16_t> dst(size_t(kRow) * 3);
    const KsColorTransform output = srgbOutput(KsColorTransform::UInt16);
    for (auto _ : state) {
        for (int at = 0; at < kPixels; at += kRow)
            output.transform(src.at(at), static_cast<void*>(dst.data()), kRow);
        benchmark::DoNotOptimize(dst.data());
    }
    megapixelsPerSecond(state);
}

// The set-up a writer makes before its first row: the output transform's
// table sampled through Little CMS.
void BM_OutputTransformSrgb8SetUp(benchmark::State& state)
{
    for (auto _ : state) {
        KsColorTransform output = srgbOutput(KsColorTransform::UInt8);
        benchmark::DoNotOptimize(&output);
    }
}

void BM_LittleCms8BitOptimised(benchmark::State& state)
{
    const KsAlignedArray<KsPixel>& src = sourcePixels();
    std::vector<uint8_t> bytes(size_t(kPixels) * 4);
    for (int i = 0; i < kPixels; ++i) {
        const KsPixel& p = *src.at(i);
        for (int k = 0; k < 3; ++k)
            bytes[size_t(4 * i + k)] = uint8_t((&p.r)[k] * 255.0f / 256.0f);
        bytes[size_t(4 * i + 3)] = 255;
    }
    std::vector<uint8_t> out(size_t(kRow) * 4);
    cmsHTRANSFORM t = cmsCreateTransform(KsColorProfile::internalGamma2RGB()->handle(), TYPE_RGBA_8,
                                         KsColorProfile::sRGB()->handle(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (auto _ : state) {
        for (int at = 0; at < kPixels; at += kRow)
            cmsDoTransform(t, bytes.data() + size_t(at) * 4, out.data(), kRow);
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(t);
    megapixelsPerSecond(state);
}

} // namespace

BENCHMARK(BM_DisplayTransformSampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputTransformSrgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputTransformSrgb16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputTransformSrgb8SetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LittleCms8BitOptimised)->Unit(benchmark::kMillisecond);
