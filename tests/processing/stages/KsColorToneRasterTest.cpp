/*
 * Checks what the tone stage renders and how it shares its analysis between threads. A tile
 * request first makes sure that the levels and anchors are current, which may run an analysis on a
 * reduced level of the source, and then passes the source pixels through the optional local
 * operator, the colour engine and the tone curve. The rendering tests rebuild that chain by hand
 * and compare pixels. The concurrency tests slow or block the source to force particular
 * interleavings, and use the analysis run count to tell whether work was shared or repeated.
 */
#include "ToneStageFixture.h"

#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "pixel/KsBufferOps.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/stages/KsSmartLighting.h"
#include "processing/stages/KsToneCurveEngine.h"

#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

using namespace tonetest;
using Settings = KsColorToneRaster::Settings;

namespace {

// Ignores level and position, since the level size checks need a source but not its content.
KsPixel flat(int, int, int)
{
    return KsPixel(60.0f, 50.0f, 40.0f, 256.0f);
}

TEST(KsColorToneRasterAnalysis, LevelSizesAnchorsAndCurveInputs)
{
    ensureApp();
    {
        KsRefPtr<ToneImage> image(new ToneImage(true));
        KsWriteLocker lock(image->lock());
        KsRefPtr<PatternSource> big(new PatternSource(image.get(), lock, 4000, 3000, flat));
        const int level = KsColorToneRaster::analysisLevel(*big);
        // The large image is analysed at a quarter of each side, while 400 x 300 is already small
        // enough to be used at full size.
        EXPECT_EQ(big->levelWidth(level), 1000);
        EXPECT_EQ(big->levelHeight(level), 750);
        KsRefPtr<PatternSource> small(new PatternSource(image.get(), lock, 400, 300, flat));
        EXPECT_EQ(KsColorToneRaster::analysisLevel(*small), 0);
    }
    const struct
    {
        // Negative offsets scale the dark level down, so -0.5 turns 4 into 2 and -1 reaches 0;
        // beyond that the result goes below zero. Large positive offsets stop one below white, at
        // 255.
        float offset, dark, white, black;
    } blacks[] = {{-1.0f, 5.0f, 256.0f, 0.0f}, {-1.5f, 5.0f, 256.0f, -0.5f}, {0.5f, 2.0f, 256.0f, 8.35f},
                  {-0.5f, 4.0f, 256.0f, 2.0f}, {30.0f, 2.0f, 256.0f, 255.0f}};
    for (const auto& c : blacks)
        EXPECT_NEAR(KsColorToneRaster::blackLevel(c.offset, c.dark, c.white), c.black, 1e-4f) << c.offset;

    EXPECT_FLOAT_EQ(KsColorToneRaster::curveGamma(50), 1.0f);
    EXPECT_FLOAT_EQ(KsColorToneRaster::curveGamma(-50), 0.5f);
    // Positive illumination adds contrast, 0.2 at strength 50, while negative illumination adds
    // none. The same 0.2 sits on top of the 5.0 that a setting of 3.0 gives.
    EXPECT_FLOAT_EQ(KsColorToneRaster::curveContrast(1.45f, 50), 1.65f);
    EXPECT_FLOAT_EQ(KsColorToneRaster::curveContrast(1.45f, -50), 1.45f);
    EXPECT_FLOAT_EQ(KsColorToneRaster::curveContrast(3.0f, 0), 5.0f);
    EXPECT_FLOAT_EQ(KsColorToneRaster::curveContrast(3.0f, 50), 5.2f);

    // The margin grows in steps with the image size, so a tile test has to ask for it rather than
    // assume one value.
    EXPECT_EQ(KsSmartLighting::tileMargin(600, 400), 8);
    EXPECT_EQ(KsSmartLighting::tileMargin(3000, 2000), 32);
    EXPECT_EQ(KsSmartLighting::tileMargin(3200, 2000), 64);
}

// What the stage must equal: the local operator, the colour engine and the
// tone curve applied by hand to the same source buffer.
KsRefPtr<KsChunkyData> byHand(ToneStage& stage, const KsRect& rect, bool local)
{
    const Settings& s = stage.settings();
    const KsColorToneRaster::Levels l = stage.tone->levels();
    // The local operator looks at neighbouring pixels, so its input is wider than the tile by this
    // margin on each side. Without the operator the input is exactly the tile.
    const int m = local ? KsSmartLighting::tileMargin(stage.tone->levelWidth(0), stage.tone->levelHeight(0)) : 0;
    KsRectContents contents;
    contents.rect = KsRect(rect.left - m, rect.top - m, rect.right + m, rect.bottom + m);
    contents.edgeMode = 2;
    KsCalcStatus status;
    KsReadLocker lock(stage.image->lock());
    KsRefPtr<KsPlanarData> input = stage.source->calcPlanar(contents, status, lock);
    const int w = rect.width(), h = rect.height();
    KsRefPtr<KsPlanarData> work = KsPlanarData::create(4, w, h);
    if (local) {
        KsSmartLighting op;
        op.init();
        // Only positive illumination drives the local operator, at twice its value: 20 becomes 40
        // and -10 becomes 0. The curve's gamma below takes the signed value.
        op.setLevel(2 * std::max(0, s.IllumStrength));
        op.setDetail(s.LocalContrast);
        // The lower bound keeps the logarithm finite when the dark level is 0.
        op.setLogRange(std::log(std::max(1e-4f, 1.25f * l.dark)), std::log(l.highlight));
        op.setLogKnee(std::log(l.upper));
        op.setLogMean(std::log(l.mean));
        // Shoulder and toe are split by sign: the positive part goes to the local operator, and
        // the negative part lowers the curve's own values further down.
        op.setShoulder(std::max(0.0f, s.ContrastShoulder));
        op.setToe(std::max(0.0f, s.ContrastToe));
        op.render(input, KsRect(m, m, m + w, m + h), 0, work);
    } else {
        ksCopyPlanarRect(input, KsRect(0, 0, w, h), work, KsRect(0, 0, w, h));
    }
    KsColorEngine color;
    color.setStyle(s.ColorStyle);
    color.setColorMap(s.ColorCMap);
    color.setIntensity(s.ColorIntensity);
    KsToneCurveEngine curve;
    // The anchors come from the stage, so they must already be up to date when this function is
    // called.
    curve.setBlack(stage.tone->blackAnchor());
    curve.setWhite(stage.tone->whiteAnchor());
    curve.setMode(s.ToneCurveMode);
    curve.setBrightness(KsColorToneRaster::curveGamma(s.IllumStrength));
    curve.setContrast(KsColorToneRaster::curveContrast(s.GlobalContrast, s.IllumStrength));
    // A toe of -0.3 gives 0.7 * 0.65 = 0.455, while 0.2 is capped at 0.65 because the local
    // operator has already handled it.
    curve.setToe(std::min(0.65f, (1.0f + s.ContrastToe) * 0.65f));
    curve.setShoulder(std::min(1.0f, 1.0f + s.ContrastShoulder));
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(w, h);
    // One block holds twelve rows of the tile's width: three for the colour engine's output, three
    // for the curve's output and six of scratch.
    std::vector<float> rows(size_t(w) * 12);
    float* a[3] = {&rows[0], &rows[size_t(w)], &rows[2 * size_t(w)]};
    float* b[3] = {&rows[3 * size_t(w)], &rows[4 * size_t(w)], &rows[5 * size_t(w)]};
    float* scratch[6];
    for (int i = 0; i < 6; ++i)
        scratch[i] = &rows[(6 + size_t(i)) * size_t(w)];
    for (int y = 0; y < h; ++y) {
        const float* in[3] = {work->row(0, y), work->row(1, y), work->row(2, y)};
        color.enhance(in, a, scratch, w);
        const float* mid[3] = {a[0], a[1], a[2]};
        curve.apply(mid, b, scratch, w);
        // Alpha bypasses both engines and is taken straight from the working plane.
        for (int x = 0; x < w; ++x)
            *out->pixelAt(y, x) = KsPixel(b[0][x], b[1][x], b[2][x], work->row(3, y)[x]);
    }
    return out;
}

// Returns the largest difference in any channel, alpha included. It walks the size of the first
// buffer, so the second must be at least as large.
float maxDifference(const KsChunkyData& a, const KsChunkyData& b)
{
    float d = 0.0f;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const KsPixel& p = *a.pixelAt(y, x);
            const KsPixel& q = *b.pixelAt(y, x);
            d = std::max({d, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b), std::fabs(p.a - q.a)});
        }
    return d;
}

TEST(KsColorToneRasterRendering, TileEqualsTheEnginesAppliedDirectly)
{
    for (bool local : {false, true}) {
        ToneStage stage(true, 300, 200);
        stage.edit([&](Settings& s) {
            s.ExposureMode = -1;
            s.WhiteOffset = 0.3f;
            s.BlackOffset = 0.2f;
            s.GlobalContrast = 2.4f;
            s.ColorStyle = 2;
            // Negative illumination, no local contrast and a negative toe leave the local operator
            // nothing to do, so the first pass covers the path without it.
            s.IllumStrength = local ? 20 : -10;
            s.LocalContrast = local ? 15 : 0;
            s.ContrastToe = local ? 0.2f : -0.3f;
        });
        stage.tone->requestAnchors();
        const KsRect rect(64, 32, 192, 160);
        KsRefPtr<KsChunkyData> tile = stage.tile(0, rect);
        // Runs after the tile on purpose: rendering the tile brings up to date the levels and
        // anchors that this reads from the stage.
        KsRefPtr<KsChunkyData> expected = byHand(stage, rect, local);
        EXPECT_LT(maxDifference(*tile, *expected), 1e-4f) << "local " << local;
        EXPECT_GT(stage.tone->analysisRunCount(), 0);
    }
}

TEST(KsColorToneRasterRendering, ColourOnlyTileRunsNoAnalysis)
{
    ToneStage stage(true, 128, 128, scenePixel, false, true);
    stage.edit([](Settings& s) { s.ColorIntensity = 90; });
    const KsRect rect(0, 0, 128, 128);
    KsRefPtr<KsChunkyData> tile = stage.tile(0, rect);
    // A change of colour alone needs no levels, so the tile must not pay for an analysis.
    EXPECT_EQ(stage.tone->analysisRunCount(), 0);
    KsColorEngine color;
    color.setStyle(0);
    color.setColorMap(stage.settings().ColorCMap);
    color.setIntensity(90);
    float maxDiff = 0.0f;
    for (int y = 0; y < 128; ++y) {
        float in[3][128], out[3][128], scratch[3][128];
        for (int x = 0; x < 128; ++x) {
            // The engine is fed the pattern itself, so a match also shows that no tone curve
            // touched the tile.
            const KsPixel p = scenePixel(0, x, y);
            in[0][x] = p.r;
            in[1][x] = p.g;
            in[2][x] = p.b;
        }
        const float* i3[3] = {in[0], in[1], in[2]};
        float* o3[3] = {out[0], out[1], out[2]};
        float* s3[3] = {scratch[0], scratch[1], scratch[2]};
        color.enhance(i3, o3, s3, 128);
        for (int x = 0; x < 128; ++x) {
            const KsPixel& t = *tile->pixelAt(y, x);
            maxDiff = std::max({maxDiff, std::fabs(t.r - out[0][x]), std::fabs(t.g - out[1][x]),
                                std::fabs(t.b - out[2][x])});
        }
    }
    EXPECT_LT(maxDiff, 1e-4f);
}

TEST(KsColorToneRasterRendering, AbortStopsAfterTheCurrentRow)
{
    ToneStage stage(true, 64, 64);
    // The first tile gets the analysis out of the way, so that the abort armed next hits the
    // rendering and not the analysis.
    stage.tile(0, KsRect(0, 0, 64, 64));
    stage.source->abortAfter = true;
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> tile = stage.tile(0, KsRect(0, 0, 64, 64), status);
    // Pixels that were never written still read -7. Row 0 is finished despite the abort, and the
    // rows from 1 on are left alone.
    EXPECT_NE(tile->pixelAt(0, 10)->r, -7.0f);
    EXPECT_EQ(tile->pixelAt(1, 10)->r, -7.0f);
    EXPECT_EQ(tile->pixelAt(63, 63)->r, -7.0f);
}

TEST(KsColorToneRasterRendering, NoSourceLeavesTheTile)
{
    ensureApp();
    KsRefPtr<ToneImage> image(new ToneImage(true));
    KsWriteLocker lock(image->lock());
    KsRefPtr<KsColorToneRaster> tone(new KsColorToneRaster(image.get(), lock));
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(8, 8);
    // A recognisable fill: without a source the buffer must come back unchanged, and nothing may
    // be queued for prefetch or analysed.
    out->fill(KsPixel(1, 2, 3, 4));
    KsCalcStatus status;
    tone->calcRectContents(0, KsRect(0, 0, 8, 8), out, status, lock);
    EXPECT_EQ(out->pixelAt(3, 3)->g, 2.0f);
    KsPrefetchList list;
    tone->requestSourceTiles(0, KsRect(0, 0, 8, 8), 3, list, lock);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(tone->analysisRunCount(), 0);
}

// The analysis hands its values to the controls through a queued push; a
// slider moved after that push was queued keeps its value and reaches the
// settings.
TEST(KsColorToneRasterConcurrency, AChangeMadeAfterAPushWasQueuedIsKept)
{
    ToneStage stage(true, 256, 256);
    auto* white = static_cast<KsFloatParam*>(stage.tone->toneSection()->findParam(QStringLiteral("White")));
    ASSERT_TRUE(white);
    const float chosen = white->value() + 0.5f;
    // Only queued here, so it runs after the slider has moved; it must not put the older setting
    // back into the control.
    QMetaObject::invokeMethod(stage.tone.get(), "pushSettingsToParams", Qt::QueuedConnection);
    white->setValue(chosen, nullptr);
    // No event loop runs in this test, so queued calls are delivered only at these points.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FLOAT_EQ(white->value(), chosen);
    EXPECT_FLOAT_EQ(stage.settings().WhiteOffset, -chosen);
}

TEST(KsColorToneRasterConcurrency, OneAnalysisForManyTilesAndParamsChangeOnTheGuiThread)
{
    ToneStage stage(true, 1024, 768);
    // Stretches the analysis so that the eight tile threads overlap with it.
    stage.source->delayMs = 2;
    std::mutex threadsMutex;
    std::set<QThread*> threads;
    int changes = 0;
    QList<KsParamSpec*> params;
    stage.tone->toneSection()->collectParams(params);
    for (KsParamSpec* p : params)
        QObject::connect(p, &KsParamSpec::paramChanged, p,
                         [&](KsParamSpec*, void*) {
                             std::lock_guard<std::mutex> g(threadsMutex);
                             threads.insert(QThread::currentThread());
                             ++changes;
                         },
                         Qt::DirectConnection);
    // A value the controls do not show yet: the analysis's push shows it.
    stage.edit([](Settings& s) { s.LocalContrast = 7; });
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&stage, i] {
            stage.tile(0, KsRect((i % 4) * 256, (i / 4) * 256, (i % 4) * 256 + 256, (i / 4) * 256 + 256));
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(stage.tone->analysisRunCount(), 1);
    {
        std::lock_guard<std::mutex> g(threadsMutex);
        // This thread was blocked in the joins and delivered no events, so a change counted by now
        // could only have come from a worker.
        EXPECT_EQ(changes, 0) << "no parameter changes on the pool threads";
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(threads, std::set<QThread*>{QThread::currentThread()});

    // A request that arrives while the analysis runs causes exactly one more.
    stage.tone->requestAnalysis();
    stage.source->delayMs = 20;
    // Waiting for the call count to move past this value proves that the first thread is inside
    // the source before the next request is made.
    const int before = stage.source->calls.load();
    std::thread first([&stage] { stage.tile(0, KsRect(0, 0, 256, 256)); });
    while (stage.source->calls.load() == before)
        std::this_thread::yield();
    stage.tone->requestAnalysis();
    first.join();
    // One run from the tiles above, one for the request before the thread started and one for the
    // request made during that run. The tile that follows finds the result current and adds none.
    EXPECT_EQ(stage.tone->analysisRunCount(), 3);
    stage.tile(0, KsRect(256, 0, 512, 256));
    EXPECT_EQ(stage.tone->analysisRunCount(), 3);
}

// A tile that comes while another thread analyses makes its source's tiles
// meanwhile, and comes out as it does alone.
// The analysis's source tiles are made side by side, not one after
// another on the thread that holds the analysis.
TEST(KsColorToneRasterConcurrency, TheAnalysisMakesItsSourceTilesOnSeveralThreads)
{
    ToneStage stage(true, 1024, 768, scenePixel, true, true, true);
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool together = false, gaveUp = false;
    stage.source->gate = [&](int32_t level) {
        // Reads at full size belong to the tile itself; only those at a reduced level count as the
        // analysis's work.
        if (level == 0)
            return;
        std::unique_lock<std::mutex> guard(mutex);
        ++inside;
        together = together || inside >= 2;
        changed.notify_all();
        // Each call waits for a second one to be inside at the same time. If the calls came one
        // after another, the first would time out and set the flag, so that the rest do not wait
        // five seconds each.
        if (!gaveUp && !changed.wait_for(guard, std::chrono::seconds(5), [&] { return together; }))
            gaveUp = true;
        --inside;
    };
    const KsRefPtr<KsChunkyData> out = stage.tile(0, KsRect(0, 0, 256, 256));
    EXPECT_TRUE(together);
    EXPECT_EQ(stage.tone->analysisRunCount(), 1);

    // The same tile on an undisturbed stage. Making the source tiles in parallel must not change
    // the result, checked on a grid of 16 x 20 pixels.
    ToneStage alone(true, 1024, 768, scenePixel, true, true, true);
    const KsRefPtr<KsChunkyData> expected = alone.tile(0, KsRect(0, 0, 256, 256));
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13)
            EXPECT_EQ(expected->pixelAt(y, x)->g, out->pixelAt(y, x)->g);
}

TEST(KsColorToneRasterConcurrency, ATileMakesItsSourceWhileAnotherThreadAnalyses)
{
    ToneStage stage(true, 1024, 768, scenePixel, true, true, true);
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool analysing = false;
    int levelZero = 0;
    stage.source->gate = [&](int32_t level) {
        std::unique_lock<std::mutex> guard(mutex);
        if (level == 0) {
            ++levelZero;
            changed.notify_all();
            return;
        }
        // Holds the analysis inside the source until the test opens the gate, while reads at full
        // size are counted and pass straight through.
        analysing = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    };
    const KsRect second(256, 256, 512, 512);
    KsRefPtr<KsChunkyData> out;
    std::thread first([&stage] { stage.tile(0, KsRect(0, 0, 256, 256)); });
    std::thread other;
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The second tile starts only once the analysis is known to be blocked. Waiting releases
        // the mutex, so the gate can still be entered from the other threads.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return analysing; }));
        other = std::thread([&stage, &out, second] { out = stage.tile(0, second); });
        // The tile and its context: the 3 x 3 source tiles around it.
        const bool made = changed.wait_for(guard, std::chrono::seconds(10), [&] { return levelZero >= 9; });
        EXPECT_TRUE(made);
        // Opened even if the expectation failed, because both threads must finish before they can
        // be joined.
        open = true;
        changed.notify_all();
    }
    first.join();
    other.join();
    EXPECT_EQ(stage.tone->analysisRunCount(), 1);

    ToneStage alone(true, 1024, 768, scenePixel, true, true, true);
    // Renders the first tile first, so the second again uses levels from an analysis that the
    // first one started.
    alone.tile(0, KsRect(0, 0, 256, 256));
    const KsRefPtr<KsChunkyData> expected = alone.tile(0, second);
    for (int y = 0; y < second.height(); y += 17)
        for (int x = 0; x < second.width(); x += 13) {
            EXPECT_EQ(expected->pixelAt(y, x)->r, out->pixelAt(y, x)->r);
            EXPECT_EQ(expected->pixelAt(y, x)->b, out->pixelAt(y, x)->b);
        }
}

} // namespace

namespace {

TEST(KsColorToneRasterAnalysis, SourceAndProfileChangesRequestAnAnalysis)
{
    ToneStage stage(true, 128, 128);
    stage.tile(0, KsRect(0, 0, 128, 128));
    // Rendering clears the pending flag, so the flag seen after each change below must come from
    // that change.
    ASSERT_FALSE(stage.tone->analysisPending());
    {
        KsReadLocker lock(stage.image->lock());
        stage.source->invalidate(lock);
    }
    EXPECT_TRUE(stage.tone->analysisPending());
    stage.tile(0, KsRect(0, 0, 128, 128));
    // The invalidated source costs exactly one further run, made by the next tile and not by the
    // invalidation itself.
    EXPECT_EQ(stage.tone->analysisRunCount(), 2);
    {
        KsReadLocker lock(stage.image->lock());
        stage.tone->cameraProfileChanged(lock);
    }
    EXPECT_TRUE(stage.tone->analysisPending());
    KsPrefetchList list;
    {
        KsReadLocker lock(stage.image->lock());
        stage.tone->requestSourceTiles(0, KsRect(0, 0, 64, 64), 3, list, lock);
    }
    ASSERT_EQ(list.size(), 1u);
    // The 64 x 64 request grows by 64 pixels on each side and is not cut at the image edge, so it
    // starts at -64 and ends at 64 + 64 = 128.
    EXPECT_EQ(list.front().rect, KsRect(-64, -64, 128, 128));
}

} // namespace
