/*
 * Checks the geometry model by itself, without a stage: mapping points and rectangles between
 * output and source, warping pixels, and refitting after changes. The helper model() sets the
 * values and calls update(), which does the fitting; warped() then runs a warp into a buffer
 * filled beforehand with a sentinel. Comparing the result with the fill pixel, the sentinel and
 * the source tells pixels without a source, pixels never written and resampled pixels apart.
 */
#include "processing/stages/KsDistortionModel.h"

#include "core/KsEx.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

const KsPixel kFill{32.0f, 32.0f, 32.0f, 256.0f};
// Negative channels occur neither in testImage() nor in the fill pixel, so a sentinel left in the
// output is a pixel that the warp did not write.
const KsPixel kSentinel{-1.0f, -2.0f, -3.0f, -4.0f};

bool same(const KsPixel& a, const KsPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

float maxDiff(const KsPixel& a, const KsPixel& b)
{
    return std::max(std::max(std::fabs(a.r - b.r), std::fabs(a.g - b.g)),
                    std::max(std::fabs(a.b - b.b), std::fabs(a.a - b.a)));
}

// A smooth but everywhere different test image.
KsRefPtr<KsChunkyData> testImage(int w, int h)
{
    KsRefPtr<KsChunkyData> b = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *b->pixelAt(y, x) = KsPixel(100.0f + 50.0f * std::sin(0.13f * float(x) + 0.07f * float(y)),
                                        float(x), float(y), 200.0f + 0.5f * float(x + y));
    return b;
}

// Setters with new values only mark the model dirty; update() fits it, so the model returned here
// is ready for mapping and warping.
KsDistortionModel model(float w, float h, float fisheye, float first, float second, float rotation = 0.0f,
                        float hp = 0.0f, float vp = 0.0f)
{
    KsDistortionModel m;
    m.setImageSize(w, h);
    m.setLensDistortion(fisheye, first, second);
    m.setRotation(rotation);
    m.setHorizPerspective(hp);
    m.setVertPerspective(vp);
    m.update();
    return m;
}

// srcOrigin is the image position of the first pixel in src, which lets a test pass a cut-out of
// the source instead of the whole.
KsRefPtr<KsChunkyData> warped(const KsDistortionModel& m, const KsChunkyData& src, const KsPoint& srcOrigin,
                              const KsRect& tile)
{
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(tile.width(), tile.height());
    out->fill(kSentinel);
    KsCalcStatus status;
    m.warp(src, srcOrigin, *out, KsPoint(tile.left, tile.top), 1.0f, status);
    return out;
}

} // namespace

TEST(KsDistortionModelTest, IdentityMapsPointsBackAndReproducesTheSource)
{
    const int w = 40, h = 30;
    const KsDistortionModel m = model(float(w), float(h), 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(m.zoom(), 1.0f);
    for (float y = 0.0f; y < float(h); y += 3.5f)
        for (float x = 0.0f; x < float(w); x += 2.5f) {
            const KsPointF s = m.mapToSource(KsPointF(x, y), 1.0f);
            const KsPointF back = m.mapFromSource(s, 1.0f);
            EXPECT_NEAR(back.x, x, 1e-4f);
            EXPECT_NEAR(back.y, y, 1e-4f);
        }
    KsRefPtr<KsChunkyData> src = testImage(w, h);
    KsRefPtr<KsChunkyData> out = warped(m, *src, KsPoint(0, 0), KsRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The filter needs one neighbour to the left and above and two to the right and below.
            // At a width of 40 the usable columns are therefore 1 to 37, and the rest becomes fill
            // even without any distortion.
            const bool inside = x >= 1 && x <= w - 3 && y >= 1 && y <= h - 3;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (inside)
                EXPECT_LE(maxDiff(*out->pixelAt(y, x), *src->pixelAt(y, x)), 1e-4f);
            else
                EXPECT_TRUE(same(*out->pixelAt(y, x), kFill));
        }
}

TEST(KsDistortionModelTest, PositionsOutsideTheSourceBufferGetTheFillPixel)
{
    const KsDistortionModel m = model(200.0f, 100.0f, 0.0f, 0.0f, 0.0f);
    KsRefPtr<KsChunkyData> src = testImage(20, 10);
    // The source buffer covers 50..69 x 40..49; the tile reaches beyond it.
    KsRefPtr<KsChunkyData> out = warped(m, *src, KsPoint(50, 40), KsRect(45, 38, 75, 52));
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            // Turns tile coordinates into buffer coordinates. Column 6 of the tile is image column
            // 51 and buffer column 1, the first with enough neighbours; column 22 is buffer column
            // 17, the last.
            const int i = x + 45 - 50, j = y + 38 - 40;
            const bool inside = i >= 1 && i <= 17 && j >= 1 && j <= 7;
            EXPECT_EQ(!same(*out->pixelAt(y, x), kFill), inside) << x << "," << y;
        }
}

TEST(KsDistortionModelTest, RoundTripStaysWithinHalfAPixel)
{
    const float w = 600.0f, h = 400.0f;
    for (float first : {-0.5f, -0.25f, 0.25f, 0.5f})
        for (float second : {0.0f, 0.5f})
            for (float fisheye : {0.0f, 0.3f})
                for (float persp : {-0.3f, 0.3f}) {
                    const KsDistortionModel m = model(w, h, fisheye, first, second, 5.0f, persp, persp);
                    float worst = 0.0f;
                    int inside = 0;
                    for (float y = 0.0f; y < h; y += 10.0f)
                        for (float x = 0.0f; x < w; x += 10.0f) {
                            const KsPointF p(x, y);
                            const KsPointF s = m.mapToSource(p, 1.0f);
                            // Output pixels whose source lies outside the
                            // frame show the fill pixel; the inverse is
                            // fitted over the frame only.
                            if (!(s.x >= 0.0f && s.x < w && s.y >= 0.0f && s.y < h))
                                continue;
                            ++inside;
                            worst = std::max(worst, m.mapFromSource(s, 1.0f).distanceTo(p));
                        }
                    // The grid has 60 x 40 = 2400 points. This bound keeps the skipping above from
                    // leaving the error check with hardly a point to judge.
                    EXPECT_GT(inside, 1500);
                    EXPECT_LT(worst, 0.5f) << first << " " << second << " " << fisheye << " " << persp;
                }
}

TEST(KsDistortionModelTest, LensCoefficientsFollowTheSignOfTheFirstDistortion)
{
    struct Case
    {
        // In these pairs 0.4 gives k1 = -0.4 / 8 = -0.05, but -0.4 gives 0.4 / 4 = 0.1, so the
        // divisor depends on the sign. k2 is first * second / 4 in both, and a first value of 0
        // cancels the second altogether.
        float first, second, k1, k2;
    } cases[] = {{0.4f, 0.5f, -0.05f, 0.05f}, {-0.4f, 0.5f, 0.1f, -0.05f}, {0.0f, 0.7f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        KsDistortionModel m;
        // The coefficients are available straight after the setter; no update() is needed for
        // them.
        m.setLensDistortion(0.0f, c.first, c.second);
        EXPECT_FLOAT_EQ(m.k1(), c.k1) << c.first;
        EXPECT_FLOAT_EQ(m.k2(), c.k2) << c.first;
    }
}

TEST(KsDistortionModelTest, TinyFisheyeCountsAsNoneAndTheCentreStays)
{
    const KsDistortionModel none = model(300.0f, 200.0f, 0.0f, 0.2f, 0.0f);
    const KsDistortionModel tiny = model(300.0f, 200.0f, 0.0001f, 0.2f, 0.0f);
    const KsDistortionModel some = model(300.0f, 200.0f, 0.3f, 0.2f, 0.0f);
    const KsPointF a = none.applyDistortion(120.0f, 80.0f);
    const KsPointF b = tiny.applyDistortion(120.0f, 80.0f);
    // Exact equality is meant: a fisheye of 0.0001 has to take the same path as 0, not merely come
    // close to it.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_NE(some.applyDistortion(120.0f, 80.0f).x, a.x);
    // Points are given relative to the image centre, so (0, 0) is the point that the distortion
    // must not move.
    const KsPointF c = some.applyDistortion(0.0f, 0.0f);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
}

TEST(KsDistortionModelTest, UnchangedValuesKeepACleanModelClean)
{
    KsDistortionModel m = model(300.0f, 200.0f, 0.1f, 0.2f, 0.3f, 4.0f, 0.1f, -0.1f);
    // The counter is shared by all models and has already counted the fit of m, so only its
    // difference is of use.
    const uint64_t before = KsDistortionModel::refitCount();
    m.setImageSize(300.0f, 200.0f);
    m.setLensDistortion(0.1f, 0.2f, 0.3f);
    m.setRotation(4.0f);
    m.setHorizPerspective(0.1f);
    m.setVertPerspective(-0.1f);
    // The fill pixel does change here, yet it has no part in the fit and must not make the model
    // dirty.
    m.setFillPixel(KsPixel(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_FALSE(m.isDirty());
    m.update();
    EXPECT_EQ(KsDistortionModel::refitCount(), before);
    m.setRotation(4.5f);
    EXPECT_TRUE(m.isDirty());
    m.update();
    EXPECT_EQ(KsDistortionModel::refitCount(), before + 1);
}

TEST(KsDistortionModelTest, BeyondTheMaximumRadiusOnlyTheZoomApplies)
{
    const KsDistortionModel m = model(300.0f, 200.0f, 0.0f, -1.0f, 1.0f);
    // Both conditions carry the test: with a zoom of 1 the scaled point could not be told from an
    // unchanged one, and without a small maximum radius the far point might not lie beyond it.
    ASSERT_NE(m.zoom(), 1.0f);
    ASSERT_LT(m.maxRadius(), 10.0f);
    // Far beyond the maximum radius.
    const float x = 3000.0f, y = 2000.0f;
    const KsPointF a = m.applyDistortion(x, y);
    EXPECT_FLOAT_EQ(a.x, m.zoom() * x);
    EXPECT_FLOAT_EQ(a.y, m.zoom() * y);
    float rx[5] = {x, x, x, x, 0.0f}, ry[5] = {y, y, y, y, 0.0f};
    m.applyDistortionRow(rx, ry, 5);
    // Beyond the maximum radius the row form leaves its input alone, so 3000 stays 3000, whereas
    // the point form returns it multiplied by the zoom.
    EXPECT_EQ(rx[3], x);
    EXPECT_EQ(ry[3], y);
    // Inside, the row form and the point form agree.
    float ix[1] = {40.0f}, iy[1] = {30.0f};
    m.applyDistortionRow(ix, iy, 1);
    EXPECT_FLOAT_EQ(ix[0], m.applyDistortion(40.0f, 30.0f).x);
    EXPECT_FLOAT_EQ(iy[0], m.applyDistortion(40.0f, 30.0f).y);
}

TEST(KsDistortionModelTest, CopiesAreIndependent)
{
    KsDistortionModel a = model(300.0f, 200.0f, 0.0f, 0.2f, 0.1f);
    KsDistortionModel b = a;
    b.setLensDistortion(0.0f, -0.5f, 0.0f);
    b.setRotation(10.0f);
    b.update();
    EXPECT_FLOAT_EQ(a.distortion1(), 0.2f);
    EXPECT_FLOAT_EQ(a.rotation(), 0.0f);
    EXPECT_FALSE(a.isDirty());
    const KsPointF p = a.mapToSource(KsPointF(10.0f, 10.0f), 1.0f);
    // A model newly built from the same values is the reference: a trace of b's refit in the
    // fitted data of a would show as a difference.
    const KsPointF q = model(300.0f, 200.0f, 0.0f, 0.2f, 0.1f).mapToSource(KsPointF(10.0f, 10.0f), 1.0f);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
}

TEST(KsDistortionModelTest, ThreadsCopyAndReadOneModel)
{
    const KsDistortionModel shared = model(300.0f, 200.0f, 0.1f, -0.3f, 0.2f, 3.0f);
    const KsPointF expected = shared.mapToSource(KsPointF(20.0f, 30.0f), 1.0f);
    std::vector<std::thread> threads;
    // One slot for each thread, so the counts need no lock; they are read after the joins.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                KsDistortionModel copy = shared;
                const KsPointF p = copy.mapToSource(KsPointF(20.0f, 30.0f), 1.0f);
                if (p.x != expected.x || p.y != expected.y)
                    ++bad[size_t(t)];
                // Each thread refits 20 of its copies with its own angle. Were fitted data shared
                // between copies, this would disturb the mappings compared in the other threads.
                if (i % 100 == 0) {
                    copy.setRotation(float(t));
                    copy.update();
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
}

TEST(KsDistortionModelTest, AbortedStatusStopsTheWarp)
{
    const KsDistortionModel m = model(40.0f, 30.0f, 0.0f, 0.0f, 0.0f);
    KsRefPtr<KsChunkyData> src = testImage(40, 30);
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(40, 30);
    out->fill(kSentinel);
    KsCalcStatus status;
    status.abort = true;
    m.warp(*src, KsPoint(0, 0), *out, KsPoint(0, 0), 1.0f, status);
    // In a finished identity warp (5, 5) has all its neighbours and would be overwritten, so the
    // sentinel proves that the warp stopped before it.
    EXPECT_TRUE(same(*out->pixelAt(5, 5), kSentinel));
}

TEST(KsDistortionModelTest, RectangleMappingCoversWhatTheWarpReads)
{
    const int w = 400, h = 300;
    KsRefPtr<KsChunkyData> src = testImage(w, h);
    const KsRect bounds(0, 0, w, h);
    for (float first : {-1.0f, 1.0f}) {
        const KsDistortionModel m = model(float(w), float(h), 0.5f, first, 1.0f);
        for (int ty = 0; ty < h; ty += 64)
            for (int tx = 0; tx < w; tx += 64) {
                const KsRect tile(tx, ty, std::min(tx + 64, w), std::min(ty + 64, h));
                KsRect need = m.mapRectToSource(tile, 1.0f);
                // The margin of 3 gives the filter its neighbours. Clipping again after it keeps
                // the copy below inside src, as a need from column 0 would otherwise start at -3.
                need &= bounds;
                need = need.expanded(3);
                need &= bounds;
                KsRefPtr<KsChunkyData> part = KsChunkyData::create(need.width(), need.height());
                for (int y = 0; y < need.height(); ++y)
                    for (int x = 0; x < need.width(); ++x)
                        *part->pixelAt(y, x) = *src->pixelAt(y + need.top, x + need.left);
                KsRefPtr<KsChunkyData> whole = warped(m, *src, KsPoint(0, 0), tile);
                KsRefPtr<KsChunkyData> fromPart = warped(m, *part, KsPoint(need.left, need.top), tile);
                int differ = 0;
                for (int y = 0; y < tile.height(); ++y)
                    for (int x = 0; x < tile.width(); ++x)
                        differ += !same(*whole->pixelAt(y, x), *fromPart->pixelAt(y, x));
                // If the mapped rectangle were too small, the warp from the part would put fill
                // where the warp from the whole image finds pixels.
                EXPECT_EQ(differ, 0) << first << " tile " << tx << "," << ty;
            }
    }
}

TEST(KsDistortionModelTest, PointsBehindTheHorizonGetTheFillPixel)
{
    const KsDistortionModel m = model(200.0f, 100.0f, 0.0f, 0.0f, 0.0f, 30.0f, 1.0f, 1.0f);
    // Strong perspective in both directions puts this far point behind the horizon, which the
    // mapping reports as NaN in both coordinates.
    const KsPointF far = m.mapToSource(KsPointF(2000.0f, 1000.0f), 1.0f);
    EXPECT_TRUE(std::isnan(far.x) && std::isnan(far.y));
    KsRefPtr<KsChunkyData> src = testImage(200, 100);
    KsRefPtr<KsChunkyData> out = warped(m, *src, KsPoint(0, 0), KsRect(1900, 900, 1932, 932));
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            EXPECT_TRUE(same(*out->pixelAt(y, x), kFill));
    // The rectangle mapping leaves such points out instead of spreading.
    const KsRect r = m.mapRectToSource(KsRect(1900, 900, 1932, 932), 1.0f);
    // A tile made up of such points needs nothing from the source, so its rectangle is empty.
    EXPECT_TRUE(r.isEmpty());
}

TEST(KsDistortionModelTest, RefusesAnImageBelowOnePixel)
{
    KsDistortionModel m;
    EXPECT_THROW(m.setImageSize(0.0f, 10.0f), KsEx);
    EXPECT_THROW(m.setImageSize(10.0f, 0.5f), KsEx);
    EXPECT_THROW(m.setImageSize(std::nanf(""), 10.0f), KsEx);
    // The second call above had a valid width of 10. A width still at 0 shows that a refused size
    // is not stored even in part.
    EXPECT_FLOAT_EQ(m.width(), 0.0f);
}

TEST(KsDistortionModelTest, FailedInverseFitLeavesOnlyTheFisheyeTerm)
{
    // Lens values that are not numbers make the inverse fit fail.
    KsDistortionModel m;
    m.setImageSize(300.0f, 200.0f);
    m.setLensDistortion(0.0f, std::nanf(""), 0.5f);
    // The failure must stay inside update(). With no fitted inverse and a fisheye of 0,
    // removeDistortion() hands its point back unchanged.
    EXPECT_NO_THROW(m.update());
    const KsPointF p = m.removeDistortion(50.0f, 40.0f);
    EXPECT_FLOAT_EQ(p.x, 50.0f);
    EXPECT_FLOAT_EQ(p.y, 40.0f);
}

TEST(KsDistortionModelTest, SourceRectangleMapsBackOverItsPoints)
{
    const KsDistortionModel m = model(400.0f, 300.0f, 0.2f, -0.4f, 0.3f, 3.0f, 0.2f, -0.1f);
    const KsRect src(120, 80, 200, 150);
    const KsRect out = m.mapRectFromSource(src, 1.0f);
    // Steps of 7 from 80 end exactly on 150, so the lower edge of the rectangle is tested along
    // with its inside.
    for (int y = src.top; y <= src.bottom; y += 7)
        for (int x = src.left; x <= src.right; x += 7) {
            const KsPointF p = m.mapFromSource(KsPointF(float(x), float(y)), 1.0f);
            // floor() gives the pixel that holds the point also for negative positions, where a
            // plain cast would round towards zero: -0.5 belongs to pixel -1, not 0.
            EXPECT_TRUE(out.contains(int(std::floor(p.x)), int(std::floor(p.y)))) << x << "," << y;
        }
}
