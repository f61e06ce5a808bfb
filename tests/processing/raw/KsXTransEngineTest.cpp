#include "processing/raw/KsXTransEngine.h"

#include "LateralCATestUtil.h"
#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsXTransPattern.h"
#include "numerics/KsVector.h"
#include "color/KsCameraMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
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
};

Demosaiced demosaic(const Plane& mosaic, int columnPhase, int rowPhase, int workers = 0, KsStatus* status = nullptr)
{
    Demosaiced run;
    FailingRaster source(run.lock.get(), mosaic);
    run.out = KsPlanarData::create(3, mosaic->width, mosaic->height);
    run.out->fill(-1.0f);
    PlanesRaster destination(run.lock.get(), run.out);
    KsXTransEngine engine;
    engine.setCfaPhase(columnPhase, rowPhase);
    engine.setWorkerCount(workers);
    engine.run(source, destination, status);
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

// The scene moved with the pattern gives the same result moved. Blocks
// start at 256 and 512 in both directions; the chroma median runs in
// place from the top of each block's buffer, so near a join the result
// depends a little on where the join falls, and further away not at all.
TEST(KsXTransEngine, ResultMovesWithSceneAndPhasesAcrossBlocks)
{
    const Demosaiced base = demosaic(sceneMosaic(600, 590, 1, 2), 1, 2, 4);
    // Distance of image position v (v + shift in the moved image) to the
    // nearest block join of either image.
    auto fromJoin = [](int v, int shift) {
        int d = 1000;
        for (const int join : {256, 512})
            d = std::min({d, std::abs(v - join), std::abs(v + shift - join)});
        return d;
    };
    const int shifts[][2] = {{0, 1}, {1, 0}, {2, 3}, {5, 4}, {6, 6}};
    for (const auto& s : shifts) {
        const Demosaiced moved =
            demosaic(sceneMosaic(600, 590, 1 + s[0], 2 + s[1], s[0], s[1]), 1 + s[0], 2 + s[1], 4);
        float nearJoin = 0.0f, away = 0.0f;
        for (int p = 0; p < 3; ++p)
            for (int y = 24; y < 590 - 24; ++y)
                for (int x = 24; x < 600 - 24; ++x) {
                    const float d = std::fabs(base.out->row(p, y)[x] - moved.out->row(p, y + s[1])[x + s[0]]);
                    float& worst = std::min(fromJoin(x, s[0]), fromJoin(y, s[1])) < 16 ? nearJoin : away;
                    worst = std::max(worst, d);
                }
        EXPECT_EQ(away, 0.0f) << s[0] << ", " << s[1];
        EXPECT_LT(nearJoin, 2.0f) << s[0] << ", " << s[1];
    }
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
        EXPECT_EQ(status.max, n + 1);
        EXPECT_EQ(status.message, QString("Demosaicing..."));
        ASSERT_FALSE(status.values.empty());
        EXPECT_EQ(status.values.back(), n + 1);
        EXPECT_TRUE(status.ended);
    }
}

// The status is told the run can be cancelled, but a cancel does not stop
// it: every block is written.
TEST(KsXTransEngine, CancelledStatusStillGetsEveryBlock)
{
    RecordingStatus status;
    status.cancelOnProgress = true;
    const Demosaiced run = demosaic(mosaicPlane(256 * 5, 256 * 4, [](int, int) { return 50.0f; }), 0, 0, 2, &status);
    EXPECT_TRUE(status.isCancelled());
    EXPECT_EQ(status.values.back(), 21);
    for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(run.out->row(p, 256 * 4 - 1)[256 * 5 - 1], 50.0f, 0.1f);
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

// Bands 8 pixels wide of a warm and a cool colour whose edges run along
// direction k (0 horizontal, 1 vertical, 2 diagonal, step (1, 1), 3
// anti-diagonal, step (1, -1), steps as (rows down, columns right)); plane
// p at (x, y).
float band(int k, int p, int x, int y)
{
    const float warm[3] = {170.0f, 70.0f, 30.0f}, cool[3] = {30.0f, 80.0f, 160.0f};
    const int across[4] = {y, x, x - y, x + y};
    return ((across[k] + 800) / 8) % 2 ? warm[p] : cool[p];
}

// Whether a pixel of the bands of direction k lies next to an edge.
bool nextToEdge(int k, int x, int y)
{
    for (const int d : {-1, 1}) {
        const int dx = k == 0 ? 0 : d, dy = k == 0 ? d : 0;
        if (band(k, 0, x + dx, y + dy) != band(k, 0, x, y))
            return true;
    }
    return false;
}

struct DirectionStats {
    float rms[4];     // error of each direction's interpolation
    float lowestCost; // share of pixels where direction k costs least
    float weight;     // mean blend weight of direction k
};

// The four directional interpolations and costs of one block holding the
// bands of direction k, measured at the pixels next to an edge.
DirectionStats directionStats(int k, int columnPhase, int rowPhase)
{
    const int w = 96, h = 96;
    const Plane mosaic =
        mosaicPlane(w, h, [&](int x, int y) { return band(k, KsXTransPattern::colorOf(x, y, columnPhase, rowPhase), x, y); });
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), mosaic);
    KsXTransEngine::Request request;
    request.source = &source;
    request.rect = KsRect(0, 0, w, h);
    request.columnPhase = columnPhase;
    request.rowPhase = rowPhase;
    const Plane mosaicBuffer = KsXTransEngine::readMosaic(request);
    const int wb = mosaicBuffer->width, hb = mosaicBuffer->height;
    const int c0 = KsXTransEngine::cellOrigin(-16, columnPhase), r0 = KsXTransEngine::cellOrigin(-16, rowPhase);
    KsXTransEngine engine;
    KsXYZTransform transform = engine.transform();
    Plane directions[4];
    Plane costs = KsPlanarData::create(4, wb, hb), lab = KsPlanarData::create(3, wb, hb);
    Plane scratch = KsPlanarData::create(2, wb, hb);
    for (int j = 0; j < 4; ++j) {
        directions[j] = KsPlanarData::create(3, wb, hb);
        directions[j]->fill(0.0f);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < hb; ++y)
                std::copy(mosaicBuffer->row(p, y), mosaicBuffer->row(p, y) + wb, directions[j]->row(p, y));
        KsXTransEngine::interpolateDirection(*directions[j], j, c0, r0);
        transform.toLab(directions[j], lab);
        Plane cost = costs->planeView(j);
        KsXTransEngine::homogeneity(*lab, j, *cost, *scratch);
    }
    double se[4] = {0, 0, 0, 0}, weight = 0;
    int lowest = 0, n = 0;
    for (int y = 24; y < h - 8; ++y)
        for (int x = 24; x < w - 8; ++x) {
            if (!nextToEdge(k, x, y))
                continue;
            const int by = y + 16, bx = x + 16;
            int cheapest = 0;
            double sum = 0;
            for (int j = 0; j < 4; ++j) {
                const float c = costs->row(j, by)[bx];
                cheapest = c < costs->row(cheapest, by)[bx] ? j : cheapest;
                sum += 1.0 / std::pow(std::max(double(c), 0.001), 2.0);
                for (int p = 0; p < 3; ++p)
                    se[j] += std::pow(double(directions[j]->row(p, by)[bx]) - band(k, p, x, y), 2.0);
            }
            weight += 1.0 / std::pow(std::max(double(costs->row(k, by)[bx]), 0.001), 2.0) / sum;
            lowest += cheapest == k;
            ++n;
        }
    DirectionStats stats;
    for (int j = 0; j < 4; ++j)
        stats.rms[j] = float(std::sqrt(se[j] / (3.0 * n)));
    stats.lowestCost = float(lowest) / float(n);
    stats.weight = float(weight / n);
    return stats;
}

// Colour edges along each direction, under every phase: next to the edges
// the direction along them costs least and carries most of the blend, and
// its interpolation beats the one across the edges (horizontal against
// vertical, diagonal against anti-diagonal). Along rows and columns it
// rebuilds the bands exactly; along a diagonal it cannot, because a third
// of the pattern's diagonals are all green, so that their red and blue come
// from across the edge.
TEST(KsXTransEngine, EachDirectionPicksTheInterpolationAlongItsEdges)
{
    const int crossing[4] = {1, 0, 3, 2};
    for (int k = 0; k < 4; ++k)
        for (int phase = 0; phase < 36; ++phase) {
            const DirectionStats s = directionStats(k, phase % 6, phase / 6);
            const std::string where = "direction " + std::to_string(k) + ", phase " + std::to_string(phase);
            EXPECT_GE(s.lowestCost, 0.95f) << where;
            EXPECT_GT(s.weight, 0.6f) << where;
            EXPECT_LT(s.rms[k], 0.75f * s.rms[crossing[k]]) << where;
            if (k < 2) {
                EXPECT_LT(s.rms[k], 0.01f) << where;
            }
        }
}

// The planar run gives what the raster run gives, and reports its progress
// within 0 to the block count.
TEST(KsXTransEngine, PlanarRunMatchesRasterRun)
{
    const Plane mosaic = sceneMosaic(300, 270, 4, 5);
    const Demosaiced raster = demosaic(mosaic, 4, 5, 2);
    Plane out = KsPlanarData::create(3, 300, 270);
    out->fill(-1.0f);
    KsXTransEngine engine;
    engine.setCfaPhase(4, 5);
    engine.setWorkerCount(2);
    RecordingStatus status;
    engine.runPlanar(mosaic, out, &status);
    EXPECT_EQ(maxDifference(raster.out, out, 0), 0.0f);
    EXPECT_EQ(status.max, 4);
    ASSERT_FALSE(status.values.empty());
    EXPECT_EQ(status.values.back(), 4);
    EXPECT_THROW(engine.runPlanar(mosaic, KsPlanarData::create(3, 299, 270), nullptr), KsEx);
}

} // namespace
