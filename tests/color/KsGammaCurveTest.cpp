/*
 * Pins down a tone curve kept as evenly spaced float samples, where point i of n lies at x = i /
 * (n - 1). The tests fill the curve by formula or point by point, then read it back by index or
 * through evaluate, which interpolates linearly. Comparisons are exact where the expected value
 * repeats the same float steps. A refused index surfaces as a KsEx that names the accessor.
 */
#include "color/KsGammaCurve.h"

#include "ColorTestSupport.h"
#include "core/KsEx.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

TEST(KsGammaCurve, PowerCurveSamplesTheLaw)
{
    KsGammaCurve curve;
    curve.setPower(512, 2.2f);
    ASSERT_EQ(512, curve.size());
    EXPECT_EQ(0.0f, curve.getYCoord(0));
    EXPECT_EQ(1.0f, curve.getYCoord(511));
    // Exact equality needs x formed in float and passed to powf; computing in double could change
    // the last bit.
    EXPECT_EQ(powf(255.0f / 511.0f, 2.2f), curve.getYCoord(255));
    EXPECT_EQ(255.0f / 511.0f, curve.getXCoord(255));
}

TEST(KsGammaCurve, PowerWithToeIsTheSRGBDecodingCurve)
{
    KsGammaCurve curve;
    curve.setPowerWithToe(256, 0.055f, 2.4f, 0.0031308f, 12.92f);
    // The break lies on the encoded side at 0.0031308 * 12.92 = 0.04045:
    // point 10 (0.0392) is on the linear toe, point 11 (0.0431) on the power part.
    EXPECT_FLOAT_EQ((10.0f / 255.0f) / 12.92f, curve.getYCoord(10));
    EXPECT_FLOAT_EQ(powf((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f), curve.getYCoord(11));
    EXPECT_FLOAT_EQ(1.0f, curve.getYCoord(255));
    // Position 0.5 * 255 = 127.5 falls between points 127 and 128, so the result is their mean.
    // The chord runs about 5e-6 above the true curve, hence the tolerance.
    EXPECT_NEAR(0.214041, curve.evaluate(0.5f), 1e-5);
}

TEST(KsGammaCurve, EvaluateInterpolatesAndClampsToTheEnds)
{
    KsGammaCurve curve;
    curve.setSize(3);
    curve.setYCoord(0, 0.1f);
    curve.setYCoord(1, 0.4f);
    curve.setYCoord(2, 0.9f);
    EXPECT_FLOAT_EQ(0.4f, curve.evaluate(0.5f));
    EXPECT_FLOAT_EQ(0.25f, curve.evaluate(0.25f));
    EXPECT_FLOAT_EQ(0.65f, curve.evaluate(0.75f));
    EXPECT_FLOAT_EQ(0.1f, curve.evaluate(-1.0f));
    EXPECT_FLOAT_EQ(0.9f, curve.evaluate(2.0f));
    EXPECT_FLOAT_EQ(0.9f, curve.evaluate(INFINITY));
    EXPECT_FLOAT_EQ(0.1f, curve.evaluate(-INFINITY));
}

TEST(KsGammaCurve, GrowingAddsZerosAndCopiesAreDeep)
{
    KsGammaCurve curve(2, 1.0f);
    curve.setSize(4);
    // Samples keep their index, not their x: point 1 still holds 1.0 but moves from x = 1 to x =
    // 1/3.
    EXPECT_EQ(1.0f, curve.getYCoord(1));
    EXPECT_EQ(0.0f, curve.getYCoord(3));
    KsGammaCurve copy = curve;
    copy.setYCoord(1, 0.5f);
    EXPECT_EQ(1.0f, curve.getYCoord(1));
}

TEST(KsGammaCurve, OutOfRangeAndUndefinedArgumentsThrowNamingTheAccessor)
{
    KsGammaCurve curve(3, 2.0f);
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    // The last three go through evaluate yet name getYCoord, because the samples are fetched by
    // that accessor: NaN fits no index, and an empty curve has none.
    const Case cases[] = {
        {[&] { curve.getXCoord(-1); }, "KsGammaCurve::getXCoord: Index out of range"},
        {[&] { curve.getXCoord(3); }, "KsGammaCurve::getXCoord: Index out of range"},
        {[&] { curve.getYCoord(-1); }, "KsGammaCurve::getYCoord: Index out of range"},
        {[&] { curve.getYCoord(3); }, "KsGammaCurve::getYCoord: Index out of range"},
        {[&] { curve.setYCoord(-1, 0.0f); }, "KsGammaCurve::setYCoord: Index out of range"},
        {[&] { curve.setYCoord(3, 0.0f); }, "KsGammaCurve::setYCoord: Index out of range"},
        {[&] { curve.evaluate(NAN); }, "KsGammaCurve::getYCoord: Index out of range"},
        {[] { KsGammaCurve().evaluate(0.5f); }, "KsGammaCurve::getYCoord: Index out of range"},
        {[] { KsGammaCurve().evaluate(0.0f); }, "KsGammaCurve::getYCoord: Index out of range"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception, expected " << c.message;
        } catch (const KsEx& e) {
            EXPECT_EQ(QString::fromLatin1(c.message), e.message());
        }
    }
}

TEST(KsGammaCurve, OnePointCurveIsConstant)
{
    // With one point, i / (size - 1) would be 0 / 0, so x = 0 needs its own rule.
    KsGammaCurve curve(1, 2.2f);
    EXPECT_EQ(0.0f, curve.getXCoord(0));
    EXPECT_EQ(curve.getYCoord(0), curve.evaluate(0.5f));
}
