/*
 * Checks the vignetting model, from its stored parameters and fitted curve to the gain applied to
 * pixels. The helper model sets image size and vignetting and then calls update, after which apply
 * scales the uniform buffers made by flat. Because those are 100 everywhere, each output value
 * shows the gain directly.
 */
#include "processing/stages/KsVignettingModel.h"

#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

KsVignettingModel model(float w, float h, float r1, float r2, float falloff)
{
    KsVignettingModel m;
    m.setImageSize(w, h);
    m.setVignetting(r1, r2, falloff);
    m.update();
    return m;
}

KsRefPtr<KsChunkyData> flat(int w, int h)
{
    KsRefPtr<KsChunkyData> b = KsChunkyData::create(w, h);
    b->fill(KsPixel(100.0f, 100.0f, 100.0f, 256.0f));
    return b;
}

} // namespace

TEST(KsVignettingModelTest, StoresTheRadiiInOrderAndClampsTheFalloff)
{
    struct Case
    {
        float falloff, stored;
    } cases[] = {{2.0f, 2.0f}, {0.0f, 0.0625f}, {-3.0f, 0.0625f}, {100.0f, 16.0f}, {std::nanf(""), 1.0f}};
    // The radii go in reversed to show that they are sorted. The falloff is held between 1/16 and
    // 16, and NaN becomes 1.
    for (const Case& c : cases) {
        KsVignettingModel m;
        m.setVignetting(0.9f, 0.4f, c.falloff);
        EXPECT_FLOAT_EQ(m.innerRadius(), 0.4f);
        EXPECT_FLOAT_EQ(m.outerRadius(), 0.9f);
        EXPECT_FLOAT_EQ(m.falloff(), c.stored);
    }
}

TEST(KsVignettingModelTest, CurveReachesTheBaseAtTheCorners)
{
    for (float base : {1.0f, 0.5f, 0.0625f}) {
        // The curve runs over the relative radius, from 1 at the centre down to base at the
        // corner, radius 1.
        const KsVignettingCurve v = ksFitVignettingCurve(0.4f, 0.9f, base);
        EXPECT_NEAR(v(1.0f), base, 1e-5f);
        EXPECT_FLOAT_EQ(v(0.0f), 1.0f);
        // Near the targets base^(1/3) and base^(2/3) at the two radii.
        EXPECT_NEAR(v(0.4f), std::pow(base, 0.33333f), 0.05f);
        EXPECT_NEAR(v(0.9f), std::pow(base, 0.66667f), 0.05f);
    }
}

TEST(KsVignettingModelTest, CornersAreDarkenedOrLiftedByTheFalloff)
{
    const int w = 600, h = 400;
    struct Case
    {
        // The corner gain is the reciprocal of the falloff: 16 darkens to 1/16, 0.0625 brightens
        // 16-fold.
        float falloff, cornerGain;
    } cases[] = {{1.0f, 1.0f}, {16.0f, 1.0f / 16.0f}, {0.0625f, 16.0f}};
    for (const Case& c : cases) {
        const KsVignettingModel m = model(float(w), float(h), 0.5f, 0.8f, c.falloff);
        KsRefPtr<KsChunkyData> b = flat(w, h);
        KsCalcStatus status;
        m.apply(*b, KsPoint(0, 0), KsRect(0, 0, w, h), 1.0f, status);
        // The corner pixel lies just inside the radius 1.
        EXPECT_NEAR(b->pixelAt(0, 0)->r / 100.0f, c.cornerGain, 0.03f * c.cornerGain) << c.falloff;
        // pixelAt takes the row first, then the column.
        EXPECT_NEAR(b->pixelAt(h / 2, w / 2)->g, 100.0f, 1.0f) << c.falloff;
        EXPECT_EQ(b->pixelAt(0, 0)->a, 256.0f);
    }
}

TEST(KsVignettingModelTest, TilesAtAnOriginMatchTheWholeImage)
{
    const KsVignettingModel m = model(64.0f, 48.0f, 0.3f, 0.9f, 4.0f);
    KsRefPtr<KsChunkyData> whole = flat(32, 24);
    KsRefPtr<KsChunkyData> tile = flat(10, 10);
    KsCalcStatus status;
    // Level 1: the level is 32 x 24 pixels.
    m.apply(*whole, KsPoint(0, 0), KsRect(0, 0, 32, 24), 0.5f, status);
    m.apply(*tile, KsPoint(20, 12), KsRect(0, 0, 10, 10), 0.5f, status);
    // Tile row 3, column 4 with the origin (20, 12) is row 15, column 24 of the whole level.
    EXPECT_FLOAT_EQ(tile->pixelAt(3, 4)->r, whole->pixelAt(15, 24)->r);
    // Opposite corners are equally far from the centre.
    EXPECT_FLOAT_EQ(whole->pixelAt(0, 0)->r, whole->pixelAt(23, 31)->r);
}

TEST(KsVignettingModelTest, AbortedStatusStopsTheGain)
{
    const KsVignettingModel m = model(60.0f, 40.0f, 0.5f, 0.8f, 4.0f);
    KsRefPtr<KsChunkyData> b = flat(60, 40);
    KsCalcStatus status;
    status.abort = true;
    m.apply(*b, KsPoint(0, 0), KsRect(0, 0, 60, 40), 1.0f, status);
    // Without the abort this corner would fall to about 25.
    EXPECT_EQ(b->pixelAt(0, 0)->r, 100.0f);
}

TEST(KsVignettingModelTest, CopiesAreIndependent)
{
    KsVignettingModel a = model(60.0f, 40.0f, 0.5f, 0.8f, 4.0f);
    KsVignettingModel b = a;
    b.setVignetting(0.1f, 0.2f, 0.5f);
    b.update();
    EXPECT_FLOAT_EQ(a.innerRadius(), 0.5f);
    EXPECT_FLOAT_EQ(a.falloff(), 4.0f);
    // The copy's new values and its update must not reach the source, which stays up to date.
    EXPECT_FALSE(a.isDirty());
}
