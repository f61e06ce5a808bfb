/*
 * Checks the mappings between slider-like step numbers and values, linear, circular, geometric and
 * for focus distances, and the evaluation of a quadratic curve. The recurring property is that
 * valueFromStep followed by stepFromValue returns the same step inside the range; outside it the
 * kinds differ in what they clamp.
 */
#include "numerics/KsQuadBezier.h"
#include "numerics/KsStepFunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(KsStepFunc, Linear)
{
    // Both limits are moved to multiples of the step: 0.3 becomes 0.5 and 10.2 becomes 10.
    const KsLinearStepFunc odd(0.3f, 10.2f, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, odd.minValue);
    EXPECT_FLOAT_EQ(10.0f, odd.maxValue);
    const KsLinearStepFunc f(0, 100, 5);
    // 12.5 / 5 is 2.5, and the half rounds up.
    EXPECT_EQ(3, f.stepFromValue(12.5f));
    EXPECT_EQ(-2, f.stepFromValue(-10.0f));  // steps are not clamped
    EXPECT_EQ(22, f.stepFromValue(110.0f));
    // Values are clamped although steps are not: the range ends at step 20, so step 25 still gives
    // 100.
    EXPECT_EQ(100.0f, f.valueFromStep(25));
    EXPECT_EQ(0.0f, f.valueFromStep(-1));
    EXPECT_EQ(100.0f, f.valueFromStep(22));
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(i, f.stepFromValue(f.valueFromStep(i)));
}

TEST(KsStepFunc, Degrees)
{
    // A maximum below the minimum means the range passes through 360, so 10 is stored as 370. Step
    // 15 is 365 and comes back as 5, and the value 5 has to be lifted to 365 before its step is
    // found.
    const KsDegreeStepFunc f(350, 10, 1);
    EXPECT_EQ(370.0f, f.maxValue);
    EXPECT_FLOAT_EQ(5.0f, f.valueFromStep(15));
    EXPECT_EQ(15, f.stepFromValue(5.0f));
    EXPECT_EQ(5, f.stepFromValue(355.0f));
    EXPECT_FLOAT_EQ(10.0f, f.valueFromStep(99));
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(i, f.stepFromValue(f.valueFromStep(i)));
}

TEST(KsStepFunc, Geometric)
{
    // Steps 0 to 10 advance by 1 up to the value 10, and each later step doubles it: 20, 40 and so
    // on.
    const KsGeometricStepFunc f(0, 10, 1000, 2);
    EXPECT_EQ(10, f.linearSteps);
    EXPECT_EQ(10.0f, f.valueFromStep(10));
    EXPECT_FLOAT_EQ(20.0f, f.valueFromStep(11));
    EXPECT_EQ(1000.0f, f.valueFromStep(20));
    EXPECT_EQ(12, f.stepFromValue(40.0f));
    EXPECT_EQ(4, f.stepFromValue(4.0f));
    // Step 16 is 640. Step 17 would be 1280 and is cut to 1000, so the round trip is only checked
    // up to 16.
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(i, f.stepFromValue(f.valueFromStep(i)));
}

TEST(KsStepFunc, FocusDistance)
{
    const KsFocusDistanceStepFunc f(0.5f, 100.0f, 20);
    EXPECT_FLOAT_EQ(std::pow(200.0f, 1.0f / 20.0f), f.ratio);
    EXPECT_FLOAT_EQ(0.5f, f.valueFromStep(0));
    EXPECT_TRUE(std::isinf(f.valueFromStep(20)));
    EXPECT_EQ(20, f.stepFromValue(INFINITY));
    // NaN goes to the last step, the same as infinity.
    EXPECT_EQ(20, f.stepFromValue(NAN));
    // Step 20 is left out because it is infinite. The others are rounded to whole numbers above 1
    // and to tens above 10.
    for (int i = 0; i < 20; ++i) {
        const float v = f.valueFromStep(i);
        if (v > 10.0f) {
            EXPECT_EQ(0.0f, std::fmod(v, 10.0f)) << i;
        } else if (v > 1.0f) {
            EXPECT_EQ(std::round(v), v) << i;
        }
    }
    // Steps below 0 continue the geometric series instead of stopping at the minimum: 0.5 /
    // 1.303^3 is about 0.23.
    EXPECT_LT(f.valueFromStep(-3), 0.5f);
}

TEST(KsStepFunc, CloneAndEquality)
{
    const KsLinearStepFunc lin(0, 100, 5);
    const KsDegreeStepFunc deg(0, 100, 5);
    const KsDegreeStepFunc wrap(350, 10, 1);
    const KsGeometricStepFunc geo(0, 10, 1000, 2);
    const KsFocusDistanceStepFunc focus(0.5f, 100.0f, 20);
    const KsStepFunc* all[] = {&lin, &deg, &wrap, &geo, &focus};
    for (const KsStepFunc* f : all) {
        // The caller owns the clone.
        std::unique_ptr<KsStepFunc> copy(f->clone());
        EXPECT_TRUE(copy->equals(*f));
        EXPECT_EQ(f->valueFromStep(7), copy->valueFromStep(7));
    }
    EXPECT_FALSE(lin.equals(deg));  // different kinds, equal numbers
    EXPECT_FALSE(deg.equals(lin));
    EXPECT_FALSE(lin.equals(KsLinearStepFunc(0, 100, 10)));
    // NaN differs from itself, so two functions built from the same NaN are unequal.
    EXPECT_FALSE(KsDegreeStepFunc(0, NAN, 5).equals(KsDegreeStepFunc(0, NAN, 5)));
    EXPECT_FALSE(focus.equals(KsFocusDistanceStepFunc(0.5f, 100.0f, 21)));
}

TEST(KsQuadBezier, PointsAndSamples)
{
    const KsQuadBezier c(KsPointF(0, 0), KsPointF(1, 2), KsPointF(2, 0));
    EXPECT_EQ(KsPointF(1, 1), c.pointAt(0.5f));
    EXPECT_EQ(c.p0(), c.pointAt(0.0f));
    EXPECT_EQ(c.p2(), c.pointAt(1.0f));
    // The parameter is not clamped: at t = 2 the factors are 1, -4 and 4, which gives (4, -8).
    EXPECT_EQ(KsPointF(4, -8), c.pointAt(2.0f));
    // The samples include both ends, so three of them lie at t = 0, 0.5 and 1.
    const QList<KsPointF> s = c.sample(3);
    ASSERT_EQ(3, s.size());
    EXPECT_EQ(KsPointF(0, 0), s[0]);
    EXPECT_EQ(KsPointF(1, 1), s[1]);
    EXPECT_EQ(KsPointF(2, 0), s[2]);
    EXPECT_TRUE(c.sample(0).isEmpty());
    EXPECT_TRUE(c.sample(-5).isEmpty());
    KsQuadBezier d;
    d.setP1(KsPointF(3, 3));
    EXPECT_EQ(KsPointF(3, 3), d.p1());
    EXPECT_EQ(KsPointF(1.5f, 1.5f), d.pointAt(0.5f));
}
