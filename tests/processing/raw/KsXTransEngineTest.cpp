#include "processing/raw/KsXTransEngine.h"

#include "LateralCATestUtil.h"
#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsXTransPattern.h"
#include "numerics/KsVector.h"
#include "processing/color/KsCameraMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using catest::Plane;
using catest::PlanesRaster;

Plane mosaicPlane(int w, int h, const std::function<float(int, int)>& value)
{
    Plane p = KsPlanarData::create(1, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = value(x, y);
    return p;
}

// A mosaic of a smooth coloured scene under the given phases, the scene
// moved `shift` columns to the right and `shiftDown` rows down.
Plane sceneMosaic(int w, int h, int columnPhase, int rowPhase, int shift = 0, int shiftDown = 0)
{
    return mosaicPlane(w, h, [=](int x, int y0) {
        const int sx = x - shift, y = y0 - shiftDown;
        const float c[3] = {60.0f + 30.0f * std::sin(0.11f * sx + 0.05f * y), 80.0f + 20.0f * std::cos(0.07f * y),
                            50.0f + 25.0f * std::sin(0.05f * (sx + y))};
        return c[KsXTransPattern::colorOf(x, y0, columnPhase, rowPhase)];
    });
}

// A source raster over one plane that can fail on the block containing a point.
class FailingRaster : public PlanesRaster
{
public:
    using PlanesRaster::PlanesRaster;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& d,
                       const KsReadLocker& lock) const override
    {
        if (failAt.x >= 0 && request.rect.contains(failAt))
            throw KsEx("FailingRaster: read failed");
        PlanesRaster::getPixelsImpl(request, d, lock);
    }
    using PlanesRaster::getPixelsImpl;
    KsPoint failAt = KsPoint(-1, -1);
};

class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        this->max = max;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { message = msg; }
    void showProgress(int val, const QString&) override
    {
        values.push_back(val);
        if (cancelOnProgress)
            setCancelled(true);
    }
    void end() override { ended = true; }

    int max = -1;
    QString message;
    std::vector<int> values;
    bool cancelOnProgress = false;
    bool ended = false;
};

struct Demosaiced {
    KsRefPtr<KsReadWriteLock> lock{new KsReadWriteLock};
    Plane out;
    bool result = false;
};

Demosaiced demosaic(const Plane& mosaic, int columnPhase, int rowPhase, int workers = 0, KsStatus* status = nullptr,
                    float clipLevel = 256.0f, const KsMatrix* cameraMatrix = nullptr)
{
    Demosaiced run;
    FailingRaster source(run.lock.get(), mosaic);
    run.out = KsPlanarData::create(3, mosaic->width, mosaic->height);
    run.out->fill(-1.0f);
    PlanesRaster destination(run.lock.get(), run.out);
    KsXTransEngine engine;
    engine.setCfaPhase(columnPhase, rowPhase);
    engine.setWorkerCount(workers);
    engine.setClipLevels(clipLevel, clipLevel, clipLevel);
    if (cameraMatrix)
        engine.setCameraMatrix(*cameraMatrix, 1.0f, 1.0f, 1.0f);
    run.result = engine.run(source, destination, status);
    return run;
}

float maxDifference(const Plane& a, const Plane& b, int margin, int shift = 0, int shiftDown = 0)
{
    float d = 0.0f;
    for (int p = 0; p < 3; ++p)
        for (int y = margin; y < a->height - margin; ++y)
            for (int x = margin; x < a->width - margin; ++x)
                d = std::max(d, std::fabs(a->row(p, y)[x] - b->row(p, y + shiftDown)[x + shift]));
    return d;
}

TEST(KsXTransEngine, FlatMosaicDemosaicsToItsValueAtEverySize)
{
    const int sizes[][2] = {{100, 80}, {256, 256}, {257, 513}};
    for (const auto& s : sizes) {
        const Demosaiced run = demosaic(mosaicPlane(s[0], s[1], [](int, int) { return 100.0f; }), 1, 4, 2);
        EXPECT_TRUE(run.result);
        float worst = 0.0f;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < s[1]; ++y)
                for (int x = 0; x < s[0]; ++x)
                    worst = std::max(worst, std::fabs(run.out->row(p, y)[x] - 100.0f));
        EXPECT_LT(worst, 0.1f) << s[0] << " x " << s[1];
    }
}

TEST(KsXTransEngine, PhasesModuloSixAndColumnShift)
{
    const Demosaiced base = demosaic(sceneMosaic(230, 140, 2, 3), 2, 3, 2);
    const Demosaiced moved = demosaic(sceneMosaic(230, 140, 2, 3), 8, -3, 2);
    EXPECT_EQ(maxDifference(base.out, moved.out, 0), 0.0f);

    // The same scene one column to the right under a column phase one larger.
    const Demosaiced shifted = demosaic(sceneMosaic(230, 140, 3, 3, 1), 3, 3, 2);
    EXPECT_EQ(maxDifference(base.out, shifted.out, 20, 1), 0.0f);
}

// The scene moved with the pattern gives the same result moved, exactly,
// across block joins too (blocks start at 256 in both directions).
TEST(KsXTransEngine, ResultMovesWithSceneAndPhasesAcrossBlocks)
{
    const Demosaiced base = demosaic(sceneMosaic(300, 290, 1, 2), 1, 2, 2);
    const int shifts[][2] = {{0, 1}, {1, 0}, {2, 3}, {5, 4}, {0, 6}};
    for (const auto& s : shifts) {
        const Demosaiced moved = demosaic(sceneMosaic(300, 290, 1 + s[0], 2 + s[1], s[0], s[1]), 1 + s[0], 2 + s[1], 2);
        EXPECT_EQ(maxDifference(base.out, moved.out, 24, s[0], s[1]), 0.0f) << s[0] << ", " << s[1];
    }
}

// The pattern repeats moved three columns and three rows, so phases moved
// by three in both directions name the same mosaic: the result must not
// change either.
TEST(KsXTransEngine, PatternSymmetryLeavesResultUnchanged)
{
    const Plane mosaic = sceneMosaic(150, 120, 0, 1);
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r)
            ASSERT_EQ(KsXTransPattern::colorOf(c, r, 0, 1), KsXTransPattern::colorOf(c, r, 3, 4));
    const Demosaiced base = demosaic(mosaic, 0, 1, 1);
    const Demosaiced moved = demosaic(mosaic, 3, 4, 1);
    EXPECT_EQ(maxDifference(base.out, moved.out, 0), 0.0f);
}

TEST(KsXTransEngine, SceneIsReconstructedClosely)
{
    const Demosaiced run = demosaic(sceneMosaic(200, 120, 0, 0), 0, 0, 2);
    Plane truth = KsPlanarData::create(3, 200, 120);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x) {
                const float c[3] = {60.0f + 30.0f * std::sin(0.11f * x + 0.05f * y),
                                    80.0f + 20.0f * std::cos(0.07f * y), 50.0f + 25.0f * std::sin(0.05f * (x + y))};
                truth->row(p, y)[x] = c[p];
            }
    }
    EXPECT_LT(maxDifference(run.out, truth, 8), 5.0f);
}

// Plane p of stripes of an orange and a dark colour at position v across
// them: 6 samples each with a soft edge, so that under one phase every edge
// lies on the same pattern row (or column).
float stripe(int p, int y)
{
    const float light[3] = {183.0f, 33.0f, 2.0f}, dark[3] = {5.0f, 5.0f, 5.0f};
    auto at = [&](int v) { return ((v + 12) / 6) % 2 ? light[p] : dark[p]; };
    return 0.25f * at(y - 1) + 0.5f * at(y) + 0.25f * at(y + 1);
}

// Root mean square error of the demosaiced stripes inside a margin of 16.
float stripesError(int columnPhase, int rowPhase, bool across)
{
    const int w = 120, h = 96;
    const Plane mosaic = mosaicPlane(w, h, [&](int x, int y) {
        return stripe(KsXTransPattern::colorOf(x, y, columnPhase, rowPhase), across ? x : y);
    });
    const Demosaiced run = demosaic(mosaic, columnPhase, rowPhase, 2);
    double se = 0.0;
    long n = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 16; y < h - 16; ++y)
            for (int x = 16; x < w - 16; ++x) {
                se += std::pow(double(run.out->row(p, y)[x]) - stripe(p, across ? x : y), 2.0);
                ++n;
            }
    return float(std::sqrt(se / double(n)));
}

// Long straight colour edges are interpolated along the edge: the
// direction along the stripes must win on whichever pattern row or column
// the edges lie. (When the chroma change across a direction weighed as much
// as a quarter of its cost, the direction blurring across the edges won
// and the error rose to 1.6 - 2.3 depending on the phase.)
TEST(KsXTransEngine, StraightEdgesAreKeptOnEveryPatternRowAndColumn)
{
    for (const bool across : {false, true})
        for (int phase = 0; phase < 6; ++phase) {
            const float e = across ? stripesError(phase, 1, true) : stripesError(2, phase, false);
            EXPECT_LT(e, 1.45f) << (across ? "columns, column phase " : "rows, row phase ") << phase;
        }
}

// Thin light strokes on a dark ground, as in small printed text: one-pixel
// diagonals both ways, a little warm, the ground near black.
float stroke(int p, int x, int y)
{
    const float light[3] = {200.0f, 190.0f, 170.0f}, dark[3] = {6.0f, 6.0f, 5.0f};
    const bool on = (x - y) % 9 == 0 || (x + y) % 11 == 0;
    return on ? light[p] : dark[p];
}

// Linear sRGB (D50-adapted) on 0..256 to XYZ on 0..1.
KsMatrix srgbToXyzD50()
{
    const float m[9] = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                        0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
    return KsMatrix(m, 3, 3) / 256.0f;
}

struct StrokeErrors {
    float rms;      // over the three planes
    float measured; // mean distance of the own plane from the measured sample
};

StrokeErrors strokesError(int columnPhase, int rowPhase, const KsMatrix* cameraMatrix = nullptr)
{
    const int w = 120, h = 96;
    const Plane mosaic = mosaicPlane(w, h, [&](int x, int y) {
        return stroke(KsXTransPattern::colorOf(x, y, columnPhase, rowPhase), x, y);
    });
    const Demosaiced run = demosaic(mosaic, columnPhase, rowPhase, 2, nullptr, 256.0f, cameraMatrix);
    double se = 0.0, off = 0.0;
    long n = 0;
    for (int y = 16; y < h - 16; ++y)
        for (int x = 16; x < w - 16; ++x) {
            for (int p = 0; p < 3; ++p)
                se += std::pow(double(run.out->row(p, y)[x]) - stroke(p, x, y), 2.0);
            const int own = KsXTransPattern::colorOf(x, y, columnPhase, rowPhase);
            off += std::fabs(double(run.out->row(own, y)[x]) - mosaic->row(0, y)[x]);
            ++n;
        }
    return {float(std::sqrt(se / double(3 * n))), float(off / double(n))};
}

// Where the interpolated colours of thin strokes are false, the chroma
// median turns them grey but kept their (wrong) lightness, moving the
// sensor's own samples far off; the lightness of such pixels now follows
// their measured sample. (Before: error 28.9 - 40.5 and samples moved by
// 12.7 - 15.6 on average, depending on the phase; now 12.4 - 21.6 and 3.5 -
// 3.7.) The same holds for a camera whose matrix makes the median's chroma
// changes small, here linear sRGB: the spread of the directions' greens
// finds those pixels too (samples moved by 4.2 - 4.9 from the chroma change
// alone, 2.5 - 3.0 now). Phases moved by three both ways name the same
// mosaic, so 18 cover all.
TEST(KsXTransEngine, ThinStrokesKeepTheMeasuredLightness)
{
    const KsMatrix srgb = ksXYZToWorking() * srgbToXyzD50();
    const struct {
        const KsMatrix* matrix;
        float rms, measured;
    } cases[] = {{nullptr, 24.0f, 5.0f}, {&srgb, 17.0f, 3.5f}};
    for (const auto& c : cases)
        for (int phase = 0; phase < 18; ++phase) {
            const StrokeErrors e = strokesError(phase % 6, phase / 6, c.matrix);
            EXPECT_LT(e.rms, c.rms) << "phase " << phase % 6 << ", " << phase / 6 << (c.matrix ? ", sRGB" : "");
            EXPECT_LT(e.measured, c.measured) << "phase " << phase % 6 << ", " << phase / 6
                                              << (c.matrix ? ", sRGB" : "");
        }
}

// A clipped sample says only that the light was at least that bright: the
// strokes clipped at 150 may raise a pixel's lightness but never lower it,
// and pixels whose samples lie below the clip level do not change.
TEST(KsXTransEngine, ClippedSamplesNeverDarkenTheirPixel)
{
    const int w = 120, h = 96;
    const Plane mosaic =
        mosaicPlane(w, h, [&](int x, int y) { return stroke(KsXTransPattern::colorOf(x, y, 1, 2), x, y); });
    const Demosaiced unclipped = demosaic(mosaic, 1, 2, 2);
    const Demosaiced clipped = demosaic(mosaic, 1, 2, 2, nullptr, 150.0f);
    int darker = 0, lighter = 0, changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int own = KsXTransPattern::colorOf(x, y, 1, 2);
            const float a = unclipped.out->row(own, y)[x], b = clipped.out->row(own, y)[x];
            if (mosaic->row(0, y)[x] < 150.0f)
                changed += a != b;
            else {
                darker += b < a - 1e-3f;
                lighter += b > a + 1e-3f;
            }
        }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(darker, 0);
    EXPECT_GT(lighter, 100);
}

TEST(KsXTransEngine, OneAndManyWorkersAgree)
{
    const Plane mosaic = sceneMosaic(257, 513, 5, 1);
    const Demosaiced one = demosaic(mosaic, 5, 1, 1);
    const Demosaiced many = demosaic(mosaic, 5, 1, 4);
    EXPECT_EQ(maxDifference(one.out, many.out, 0), 0.0f);
}

TEST(KsXTransEngine, BlendWeighsByInverseSquaredCost)
{
    KsRefPtr<KsPlanarData> b[4];
    for (int k = 0; k < 4; ++k) {
        b[k] = KsPlanarData::create(3, 2, 1);
        b[k]->fill(float(10 * (k + 1)));
    }
    Plane costs = KsPlanarData::create(4, 2, 1);
    for (int k = 0; k < 4; ++k) {
        costs->row(k, 0)[0] = 3.0f;            // equal: plain mean
        costs->row(k, 0)[1] = k == 2 ? 0.0f : 1.0f; // 0 weighs 1e6 against 1
    }
    Plane out = KsPlanarData::create(3, 2, 1);
    KsXTransEngine::blendDirections(b, *costs, *out);
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(out->row(p, 0)[0], 25.0f, 0.01f);
        EXPECT_NEAR(out->row(p, 0)[1], (30.0f * 1e6f + 70.0f) / (1e6f + 3.0f), 0.01f);
    }
}

TEST(KsXTransEngine, BorderBandsRepeatTheNearestSampleOfTheirColour)
{
    // Zeros in the first columns, except a sample of 7 at column 5.
    const Plane mosaic = mosaicPlane(40, 40, [](int x, int) { return x < 6 ? (x == 5 ? 7.0f : 0.0f) : 90.0f; });
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), mosaic);
    KsXTransEngine::Request request;
    request.source = &source;
    request.rect = KsRect(0, 0, 40, 40);
    const Plane b = KsXTransEngine::readMosaic(request);
    ASSERT_EQ(b->width, 72);
    for (int y = 16; y < 56; ++y) {
        const int c5 = KsXTransPattern::colorOf(5, y - 16, 0, 0);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(b->row(p, y)[3], p == c5 ? 7.0f : 40.0f) << p << " " << y;
    }
    // Right and bottom: every plane repeats the nearest sample of its colour.
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(b->row(p, 70)[70], 90.0f);
        EXPECT_EQ(b->row(p, 30)[60], 90.0f);
    }
}

TEST(KsXTransEngine, ProgressEndsAtBlockCountPlusOne)
{
    for (const int side : {256, 1000}) {
        RecordingStatus status;
        const Demosaiced run = demosaic(mosaicPlane(side, 256, [](int, int) { return 50.0f; }), 0, 0, 2, &status);
        const int n = (side + 255) / 256;
        EXPECT_TRUE(run.result);
        EXPECT_EQ(status.max, n + 1);
        EXPECT_EQ(status.message, QString("Demosaicing..."));
        ASSERT_FALSE(status.values.empty());
        EXPECT_EQ(status.values.back(), n + 1);
        EXPECT_TRUE(status.ended);
    }
}

TEST(KsXTransEngine, CancelStopsTakingBlocks)
{
    RecordingStatus status;
    status.cancelOnProgress = true;
    const Demosaiced run = demosaic(mosaicPlane(256 * 8, 256 * 6, [](int, int) { return 50.0f; }), 0, 0, 1, &status);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.out->row(0, 256 * 6 - 1)[256 * 8 - 1], -1.0f);
}

TEST(KsXTransEngine, FailingBlockIsRethrownAfterWorkersStop)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    FailingRaster source(lock.get(), mosaicPlane(600, 600, [](int, int) { return 50.0f; }));
    source.failAt = KsPoint(300, 300);
    Plane out = KsPlanarData::create(3, 600, 600);
    PlanesRaster destination(lock.get(), out);
    KsXTransEngine engine;
    engine.setWorkerCount(3);
    RecordingStatus status;
    EXPECT_THROW(engine.run(source, destination, &status), KsEx);
    EXPECT_THROW(engine.run(source, destination, nullptr), KsEx);
}

TEST(KsXTransEngine, BadRastersAreRefused)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster mono(lock.get(), KsPlanarData::create(1, 50, 50));
    PlanesRaster twoPlanes(lock.get(), KsPlanarData::create(2, 50, 50));
    PlanesRaster wrongSize(lock.get(), KsPlanarData::create(3, 51, 50));
    PlanesRaster good(lock.get(), KsPlanarData::create(3, 50, 50));
    KsXTransEngine engine;
    EXPECT_THROW(engine.run(twoPlanes, good, nullptr), KsEx);
    EXPECT_THROW(engine.run(mono, twoPlanes, nullptr), KsEx);
    EXPECT_THROW(engine.run(mono, wrongSize, nullptr), KsEx);
}

TEST(KsXTransEngine, DefaultMatrixIsTheXPro1ScaledByGains)
{
    KsCameraMatrix camera;
    ASSERT_TRUE(camera.initForCamera("FujiFilm", "Fujifilm X-Pro1"));
    KsMatrix m = camera.cameraToWorking();
    KsVector gains(3);
    gains[0] = 1.85f;
    gains[1] = 1.0f;
    gains[2] = 1.85f;
    m.scaleRows(gains);
    KsXYZTransform expected;
    expected.setMatrix(m);
    KsXTransEngine engine;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(engine.transform().forwardMatrix().rowData(i)[j], expected.forwardMatrix().rowData(i)[j]);
}

} // namespace
