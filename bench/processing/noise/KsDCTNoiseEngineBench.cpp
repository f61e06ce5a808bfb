// One tile of the block-DCT noise engine as the stage runs it: 256 x 256
// grown by 64 (384 x 384 buffers), pilot = source, at "NRQuality" 1
// (turbo) and 2, default settings with sharpening; beside it OpenCV's
// fastNlMeansDenoisingColored (h 8, windows 7 and 21, one thread) on the
// same tile coded to 8 bits, and the defringe of the tile grown by 4.
// Last, the megapixels per second of a 24-megapixel image (6000 x 4000) in
// tiles of 256, one work request per tile on all threads of a work pool.
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsRowKernels.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/noise/KsDefringe.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <utility>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

constexpr int kSize = 384;

KsRefPtr<KsNoiseProfile> tileProfile()
{
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i)
        t.setY(i, float(std::sqrt(0.3 * (i * 4.0) * (i * 4.0) / 256.0 + 25.6)));
    for (int c = 0; c < 3; ++c)
        profile->setLut(c, t);
    profile->setValid(true);
    return profile;
}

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
    const KsRefPtr<KsNoiseProfile> profile = tileProfile();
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

// The tile as the stage runs it with its default settings: the luminance
// filter off (sharpening only), the chroma passes over what the tile needs,
// and a pilot of its own.
void BM_DCTNoiseEngineTileDefaults(benchmark::State& state)
{
    const KsRefPtr<KsNoiseProfile> profile = tileProfile();
    const KsPlanarRef clean = noisyTile();
    KsPlanarRef src = KsPlanarData::create(3, kSize, kSize), pilot = KsPlanarData::create(3, kSize, kSize);
    KsPlanarRef out = KsPlanarData::create(3, kSize, kSize);
    KsCalcStatus status;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k) {
            ksCopyPlane(clean, k, src, k);
            ksCopyPlane(clean, k, pilot, k);
        }
        state.ResumeTiming();
        KsDCTNoiseEngine e;
        e.setProfile(profile.get());
        e.setLumEnabled(false);
        e.setOutputRect(KsRect(64, 64, kSize - 64, kSize - 64));
        e.run(src, pilot, out, status);
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_DCTNoiseEngineTileDefaults)->Unit(benchmark::kMillisecond);

// The engine's chroma passes alone, as run calls them on one tile: the
// working planes and noise maps of a 384 x 384 buffer, five passes at
// spacings 2 to 32 over what the tile (64, 64, 320, 320) needs, and the
// median; on the AVX2 kernels (avx2 1) and the four-wide ones (0).
void BM_DCTNoiseEngineChroma(benchmark::State& state)
{
    ksSetKernelPath(state.range(0) != 0 ? KsKernelPath::Avx2 : KsKernelPath::Sse2);
    const KsPlanarRef clean = noisyTile();
    KsPlanarRef working = KsPlanarData::create(3, kSize, kSize);
    KsPlanarRef noise = KsPlanarData::create(3, kSize, kSize);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(20.0f, 80.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                noise->row(k, y)[x] = d(rng);
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(clean, k, working, k);
        state.ResumeTiming();
        KsDCTNoiseEngine e;
        e.setOutputRect(KsRect(64, 64, kSize - 64, kSize - 64));
        e.filterChroma(working, noise);
        benchmark::DoNotOptimize(working->data);
    }
    ksSetKernelPath(ksBestKernelPath());
}
BENCHMARK(BM_DCTNoiseEngineChroma)->ArgName("avx2")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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

// One tile of the image: its grown source is a copy of a noisy template
// of the tile's size (the image's content does not change the engine's
// work), run through the engine into a buffer of its own.
class TileRequest : public KsWorkRequestBody
{
public:
    TileRequest(uint32_t id, const KsPlanarRef& source, const KsNoiseProfile* profile, int quality,
                std::atomic<int>* done)
        : m_id(id), m_source(source), m_profile(profile), m_quality(quality), m_done(done)
    {
    }
    bool equals(const KsWorkRequestBody& other) const override
    {
        return static_cast<const TileRequest&>(other).m_id == m_id;
    }
    uint32_t hash() const override { return m_id; }
    bool execute() override
    {
        KsPlanarRef src = KsPlanarData::create(3, m_source->width, m_source->height);
        KsPlanarRef out = KsPlanarData::create(3, m_source->width, m_source->height);
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(m_source, k, src, k);
        KsDCTNoiseEngine e;
        e.setProfile(m_profile);
        e.setTurbo(m_quality == 1);
        KsCalcStatus status;
        e.run(src, src, out, status);
        benchmark::DoNotOptimize(out->data);
        m_done->fetch_add(1, std::memory_order_release);
        return true;
    }

private:
    const uint32_t m_id;
    const KsPlanarRef m_source;
    const KsNoiseProfile* m_profile;
    const int m_quality;
    std::atomic<int>* m_done;
};

KsPlanarRef noisyTileOfSize(int w, int h)
{
    KsPlanarRef p = KsPlanarData::create(3, w, h);
    std::mt19937 rng(unsigned(w * 7 + h));
    std::normal_distribution<float> g(0.0f, 8.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->row(k, y)[x] = 100.0f + 40.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f) + g(rng);
    return p;
}

void BM_DCTNoiseEngine24MPixelWorkPool(benchmark::State& state)
{
    const int width = 6000, height = 4000, tile = 256;
    const KsRefPtr<KsNoiseProfile> profile = tileProfile();
    std::map<std::pair<int, int>, KsPlanarRef> templates;
    std::vector<KsPlanarRef> tiles;
    for (int y = 0; y < height; y += tile)
        for (int x = 0; x < width; x += tile) {
            const int w = std::min(tile, width - x) + 128, h = std::min(tile, height - y) + 128;
            KsPlanarRef& t = templates[{w, h}];
            if (!t)
                t = noisyTileOfSize(w, h);
            tiles.push_back(t);
        }
    KsWorkPool pool;
    const int threads = KsWorkPool::defaultThreadCount();
    pool.setThreadCount(threads, false);
    KsWorkQueue queue(QStringLiteral("Noise tiles"));
    pool.addQueue(&queue);
    std::atomic<int> done{0};
    uint32_t id = 0;
    for (auto _ : state) {
        done = 0;
        for (const KsPlanarRef& t : tiles)
            queue.submit(KsWorkRequestBase(new TileRequest(++id, t, profile.get(), int(state.range(0)), &done)));
        while (done.load(std::memory_order_acquire) < int(tiles.size()))
            std::this_thread::yield();
        queue.waitForIdle();
    }
    state.counters["MPixel_per_s"] =
        benchmark::Counter(double(width) * height * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    queue.cancelAll(true);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}
BENCHMARK(BM_DCTNoiseEngine24MPixelWorkPool)->ArgName("quality")->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
