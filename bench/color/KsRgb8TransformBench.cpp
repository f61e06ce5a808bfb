// The 8-bit RGB conversion of browser previews: the rows of a 640 x 426
// image of 32-bit words from Adobe RGB to sRGB, through the pair's tables
// and through Little CMS's own 8-bit transform with the same intent and
// flags (what the previews used before the tables). Counters report
// megapixels per second.

#include "color/KsColorTransform.h"
#include "color/KsRgb8Transform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

namespace {

const int kWidth = 640;
const int kHeight = 426;

std::vector<uint32_t> photoWords()
{
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            words[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t((x * 3 + y) & 255) << 16
                                            | uint32_t((y * 5) & 255) << 8 | uint32_t((x ^ y) & 255);
    return words;
}

void megapixelsPerSecond(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Rgb8TransformTables(benchmark::State& state)
{
    const KsRgb8Transform transform(KsColorProfile::adobeRGB(), KsColorProfile::sRGB());
    const std::vector<uint32_t> source = photoWords();
    std::vector<uint32_t> words = source;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            transform.transformRgb32(source.data() + size_t(y) * kWidth, words.data() + size_t(y) * kWidth, kWidth);
        benchmark::DoNotOptimize(words.data());
    }
    megapixelsPerSecond(state);
}
BENCHMARK(BM_Rgb8TransformTables);

void BM_Rgb8TransformLittleCms(benchmark::State& state)
{
    cmsHTRANSFORM transform = cmsCreateTransform(KsColorProfile::adobeRGB()->handle(), TYPE_BGRA_8,
                                                 KsColorProfile::sRGB()->handle(), TYPE_BGRA_8, ksLcmsIntent(0),
                                                 ksTransformFlags(true));
    const std::vector<uint32_t> source = photoWords();
    std::vector<uint32_t> words = source;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            cmsDoTransform(transform, source.data() + size_t(y) * kWidth, words.data() + size_t(y) * kWidth,
                           cmsUInt32Number(kWidth));
        benchmark::DoNotOptimize(words.data());
    }
    cmsDeleteTransform(transform);
    megapixelsPerSecond(state);
}
BENCHMARK(BM_Rgb8TransformLittleCms);

} // namespace
