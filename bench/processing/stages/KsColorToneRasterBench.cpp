// The tone stage: one 256 x 256 level-0 tile with local operations on
// (illumination, detail, shadow lift), computed through the stage, against
// the three engines (local operator, colour enhancement, tone curve) run
// directly on the same source buffer with the same values in the same run;
// the stage's share is fetching its source tile with the margin, its
// settings copy and its pooled engines. And the automatic-exposure analysis
// of a 24-megapixel source (6000 x 4000, analysed at 750 x 500).

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "params/KsParamSet.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsSmartLighting.h"
#include "processing/stages/KsToneCurveEngine.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Each benchmark builds its own Stage: a synthetic source, the tone stage on top of it and fixed
// settings. The direct benchmark first lets the stage compute the tile, then copies its settings,
// levels and anchors into engines of its own. There the data runs from the source tile with its
// margin through the local operator into work, row by row through colour enhancement into a and
// the tone curve into b, and is then interleaved into out. The analysis benchmark uses the same
// Stage with a larger source.
constexpr int kTile = 256;

class BenchImage : public KsImageCore
{
public:
    bool isRaw() const override { return true; }
};

// A cached source of a smooth scene with bright windows.
class SceneSource : public KsRaster
{
public:
    SceneSource(KsImageCore* image, KsReadLocker& lock, int w, int h) : KsRaster(image, lock)
    {
        paramSets().append(new KsParamSet);
        init(lock);
        setDimensions(w, h, lock);
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        (void)status;
        (void)lock;
        // One sample at a level spans 2^level full-size pixels. At level 3, where 6000 x 4000
        // becomes 750 x 500, x = 10 is evaluated at 80, so the scene keeps its shape at all
        // levels.
        const float s = float(1 << level);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                const float fx = float(rect.left + x) * s, fy = float(rect.top + y) * s;
                // Divides the image into cells of 128 x 96 and lights those whose column plus row
                // is a multiple of 3; at (384, 0) the sum is 3, so v is 180. Elsewhere v stays
                // between 5 and 35.
                const bool window = (int(fx) / 128 + int(fy) / 96) % 3 == 0;
                const float v = window ? 180.0f : 20.0f + 15.0f * std::sin(0.013f * fx) * std::cos(0.021f * fy);
                *destination->pixelAt(y, x) = KsPixel(v * 1.1f, v, v * 0.8f, 256.0f);
            }
    }
};

void ensureApp()
{
    // Static because QCoreApplication refers to them after this function has returned.
    static int argc = 1;
    static char name[] = "bench_processing_stages";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(512) << 20, 524288);
}

struct Stage
{
    KsRefPtr<BenchImage> image{new BenchImage};
    KsRefPtr<SceneSource> source;
    KsRefPtr<KsColorToneRaster> tone;

    Stage(int w, int h)
    {
        ensureApp();
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<SceneSource>(new SceneSource(image.get(), lock, w, h));
        tone = KsRefPtr<KsColorToneRaster>(new KsColorToneRaster(image.get(), lock));
        tone->colorSection()->setEnabled(true, nullptr);
        tone->setSource(source.get(), lock);
        auto& s = *static_cast<KsColorToneRaster::Settings*>(tone->settings());
        // Held to the end of the constructor, so the settings are complete before another holder
        // of the mutex can read them.
        KsMutexLocker locker(s.mutex());
        s.ExposureMode = -1;
        s.IllumStrength = 30;
        s.LocalContrast = 20;
        s.ContrastToe = 0.2f;
    }
    // Drops the tone stage before the source it reads from, then delivers queued events so that
    // none are left for the next Stage. The image is released last, as the first member declared.
    ~Stage()
    {
        tone = KsRefPtr<KsColorToneRaster>();
        source = KsRefPtr<SceneSource>();
        QCoreApplication::sendPostedEvents();
    }
};

const KsRect kRect(1024, 1024, 1024 + kTile, 1024 + kTile);

void BM_ToneStageTile(benchmark::State& state)
{
    Stage stage(3000, 2000);
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile, kTile);
    KsCalcStatus status;
    {
        // An untimed request first, so that one-time work is not counted in the loop.
        KsReadLocker lock(stage.image->lock());
        stage.tone->calcRectContents(0, kRect, out, status, lock);
    }
    for (auto _ : state) {
        KsReadLocker lock(stage.image->lock());
        stage.tone->calcRectContents(0, kRect, out, status, lock);
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_ToneStageTile)->Unit(benchmark::kMillisecond);

// The same tile by hand: the source tile with its margin fetched once, then
// the three engines on it with the stage's values.
void BM_ToneEnginesDirect(benchmark::State& state)
{
    Stage stage(3000, 2000);
    KsRefPtr<KsChunkyData> warm = KsChunkyData::create(kTile, kTile);
    KsCalcStatus status;
    KsReadLocker lock(stage.image->lock());
    // The stage runs once before levels() and the anchors are read, so the engines below get the
    // values the stage itself works with.
    stage.tone->calcRectContents(0, kRect, warm, status, lock);
    const auto& s = *static_cast<KsColorToneRaster::Settings*>(stage.tone->settings());
    const KsColorToneRaster::Levels l = stage.tone->levels();
    const int m = KsSmartLighting::tileMargin(3000, 2000);
    KsRectContents contents;
    // Grows the tile by the margin on each side. With m = 16 the input would be 288 x 288 and the
    // tile would lie at 16 to 272 within it, which is the rectangle passed to render.
    contents.rect = KsRect(kRect.left - m, kRect.top - m, kRect.right + m, kRect.bottom + m);
    contents.edgeMode = 2;
    KsRefPtr<KsPlanarData> input = stage.source->calcPlanar(contents, status, lock);
    // Three colour planes and a fourth for alpha, which is copied to the output unchanged.
    KsRefPtr<KsPlanarData> work = KsPlanarData::create(4, kTile, kTile);
    KsSmartLighting op;
    op.init();
    op.setLevel(2 * s.IllumStrength);
    op.setDetail(s.LocalContrast);
    // The floor keeps the logarithm finite when l.dark is 0.
    op.setLogRange(std::log(std::max(1e-4f, 1.25f * l.dark)), std::log(l.highlight));
    op.setLogKnee(std::log(l.upper));
    op.setLogMean(std::log(l.mean));
    op.setToe(s.ContrastToe);
    KsColorEngine color;
    color.setStyle(s.ColorStyle);
    color.setColorMap(s.ColorCMap);
    color.setIntensity(s.ColorIntensity);
    KsToneCurveEngine curve;
    curve.setBlack(stage.tone->blackAnchor());
    curve.setWhite(stage.tone->whiteAnchor());
    curve.setBrightness(KsColorToneRaster::curveGamma(s.IllumStrength));
    curve.setContrast(KsColorToneRaster::curveContrast(s.GlobalContrast, s.IllumStrength));
    // With ContrastToe at 0.2 the product is 0.78 and is cut to 0.65; the limit takes effect for
    // any value above 0.
    curve.setToe(std::min(0.65f, (1.0f + s.ContrastToe) * 0.65f));
    // One block for twelve rows, allocated outside the timed loop: three for a, three for b and
    // six for scratch.
    std::vector<float> rows(size_t(kTile) * 12);
    float* a[3] = {&rows[0], &rows[kTile], &rows[2 * kTile]};
    float* b[3] = {&rows[3 * kTile], &rows[4 * kTile], &rows[5 * kTile]};
    float* scratch[6];
    for (int i = 0; i < 6; ++i)
        scratch[i] = &rows[size_t(6 + i) * kTile];
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile, kTile);
    for (auto _ : state) {
        // Each iteration renders with a fresh copy, so state left by one render cannot carry over
        // to the next.
        KsSmartLighting tileOp = op;
        tileOp.render(input, KsRect(m, m, m + kTile, m + kTile), 0, work);
        for (int y = 0; y < kTile; ++y) {
            const float* in[3] = {work->row(0, y), work->row(1, y), work->row(2, y)};
            color.enhance(in, a, scratch, kTile);
            const float* mid[3] = {a[0], a[1], a[2]};
            // scratch can be used again here because the results of enhance lie in a.
            curve.apply(mid, b, scratch, kTile);
            KsPixel* o = out->pixelAt(y, 0);
            const float* alpha = work->row(3, y);
            for (int x = 0; x < kTile; ++x)
                o[x] = KsPixel(b[0][x], b[1][x], b[2][x], alpha[x]);
        }
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_ToneEnginesDirect)->Unit(benchmark::kMillisecond);

// The analysis of a 24-megapixel source: its 750 x 500 level computed and
// measured, the anchors updated.
void BM_ToneAnalysis24MP(benchmark::State& state)
{
    Stage stage(6000, 4000);
    for (auto _ : state) {
        // Asks for a new analysis in each iteration, so that ensureAnalysis does not rely on the
        // previous result.
        stage.tone->requestAnalysis();
        KsReadLocker lock(stage.image->lock());
        stage.tone->ensureAnalysis(lock);
    }
}
BENCHMARK(BM_ToneAnalysis24MP)->Unit(benchmark::kMillisecond);

} // namespace
