/*
 * Checks a lookup table with freely placed points, the curves it can build for itself, and a float
 * vector class. Tables are filled point by point, from a uniform table or by a curve maker, then
 * evaluated through operator(), which holds the end values outside the range, or through the
 * extrapolating calls. A table prepares itself on first evaluation and drops that state when a
 * point changes, which the threaded test relies on. The vector tests fix the rules for capacity
 * and clearing, then check arithmetic against values worked out by hand.
 */
#include "numerics/KsLUT.h"
#include "numerics/KsVLUT.h"
#include "numerics/KsVector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// A line of slope 10 from (0, 0) to (1, 10), so expected values can be read off: 0.25 gives 2.5.
KsVLUT twoPoints()
{
    KsVLUT v;
    v.addPoint(0.0f, 0.0f);
    v.addPoint(1.0f, 10.0f);
    return v;
}

} // namespace

TEST(KsVLUT, EvaluationAndExtrapolation)
{
    const KsVLUT v = twoPoints();
    EXPECT_EQ(10.0f, v(1.0f));
    EXPECT_EQ(10.0f, v(5.0f));
    EXPECT_EQ(0.0f, v(-2.0f));
    EXPECT_TRUE(std::isnan(v(NAN)));
    // Extrapolation carries the end slope on: 5 gives 50 and -2 gives -20, where operator() stays
    // at 10 and 0.
    EXPECT_FLOAT_EQ(50.0f, v.evalExtrapolated(5.0f));
    EXPECT_FLOAT_EQ(-20.0f, v.evalExtrapolated(-2.0f));
    // The one-sided forms extend only past their own end and hold the end value at the other.
    EXPECT_FLOAT_EQ(50.0f, v.evalExtrapolatedAbove(5.0f));
    EXPECT_EQ(0.0f, v.evalExtrapolatedAbove(-2.0f));
    EXPECT_FLOAT_EQ(-20.0f, v.evalExtrapolatedBelow(-2.0f));
    EXPECT_EQ(10.0f, v.evalExtrapolatedBelow(5.0f));
    float out[2];
    const float in[2] = {0.25f, 2.0f};
    // apply() holds the end values as operator() does, so an input of 2 gives 10 and not 20.
    v.apply(in, out, 2);
    EXPECT_FLOAT_EQ(2.5f, out[0]);
    EXPECT_EQ(10.0f, out[1]);
}

TEST(KsVLUT, AddPointKeepsOrder)
{
    KsVLUT v;
    v.addPoint(1.0f, 1.0f);
    v.addPoint(0.0f, 2.0f);
    v.addPoint(0.5f, 3.0f);
    ASSERT_EQ(3, v.size());
    EXPECT_EQ(0.0f, v.x(0));
    EXPECT_EQ(0.5f, v.x(1));
    EXPECT_EQ(1.0f, v.x(2));
    // An x that is already present adds a second point instead of replacing the first.
    v.addPoint(0.5f, 4.0f);
    EXPECT_EQ(0.5f, v.x(2));
    EXPECT_EQ(3.0f, v.y(1));
    EXPECT_EQ(4.0f, v.y(2));  // after the existing point
    // The y values now run 2, 3, 4, 1, so the extremes cannot be taken from the first and last
    // points.
    EXPECT_EQ(1.0f, v.minY());
    EXPECT_EQ(4.0f, v.maxY());
    EXPECT_FALSE(v.isStrictlyIncreasing());
    // The x values are 0, 0.5, 0.5 and 1. An interval is named by its left point, and 0.7 lies
    // between points 2 and 3.
    EXPECT_EQ(2, v.intervalIndex(0.7f));
    EXPECT_EQ(0, twoPoints().intervalIndex(0.7f));
}

TEST(KsVLUT, SplineThroughCollinearPointsIsLinear)
{
    KsVLUT lin;
    for (float x : {0.0f, 0.3f, 1.0f, 1.2f, 3.0f})
        lin.addPoint(x, 3.0f * x - 1.0f);
    KsVLUT spl = lin;
    spl.setSpline(true);
    // The range runs past both ends, so the held end values are compared as well.
    for (float x = -0.5f; x < 3.5f; x += 0.13f)
        EXPECT_NEAR(lin(x), spl(x), 1e-5f) << x;
    // A copy shares the points; changing it leaves the original alone.
    spl.setY(4, 0.0f);
    EXPECT_EQ(8.0f, lin.y(4));
    // x = 2 lies in the last interval, between 1.2 and 3, so moving the last point must show
    // there.
    EXPECT_NE(lin(2.0f), spl(2.0f));
}

TEST(KsVLUT, ConcurrentFirstEvaluationsAgree)
{
    KsVLUT shared;
    for (int i = 0; i <= 40; ++i)
        shared.addPoint(static_cast<float>(i) * 0.1f, std::sin(static_cast<float>(i) * 0.3f));
    shared.setSpline(true);
    KsVLUT reference = shared;
    const float expected = reference(1.234f);
    // Only a table's first evaluation can collide with another thread's, so each round needs a new
    // unprepared table.
    for (int round = 0; round < 20; ++round) {
        KsVLUT table = shared;
        // Writing back the value already there leaves the curve, and so the expected result,
        // unchanged.
        table.setY(0, shared.y(0));  // unprepared again
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                // The comparison is exact: every thread must see the very value that the
                // single-threaded reference gave, from its first call on.
                for (int k = 0; k < 50; ++k)
                    if (table(1.234f) != expected)
                        ++wrong;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(0, wrong.load());
    }
}

TEST(KsVLUT, Inverse)
{
    KsVLUT v;
    // These points lie on y = x * x from 0 to 2: i = 5 gives x = 1 and y = 1.
    for (int i = 0; i <= 10; ++i)
        v.addPoint(static_cast<float>(i) * 0.2f, static_cast<float>(i * i) * 0.04f);
    for (float target : {0.1f, 1.0f, 3.5f}) {
        const float x = v.inverse(target, 1e-6f);
        EXPECT_NEAR(target, v(x), 1e-5f) << target;
    }
    // The target 6 is above the top y of 4, so the inverse lies past the last point. Only
    // evalExtrapolated() can confirm it, as operator() would answer 4.
    EXPECT_NEAR(6.0f, v.evalExtrapolated(v.inverse(6.0f, 1e-6f)), 1e-4f);
    // Targets at or below the first y share one answer; the inverse does not extend downwards.
    EXPECT_EQ(v.inverse(0.0f, 1e-6f), v.inverse(-1.0f, 1e-6f));
    // Flat at the top, or lying left of zero: the expansion still ends.
    KsVLUT flat;
    flat.addPoint(0.0f, 0.0f);
    flat.addPoint(1.0f, 1.0f);
    flat.addPoint(2.0f, 1.0f);
    // The last segment has slope 0, so no x ever reaches 3. The search must still stop, at the
    // last point or to its right.
    EXPECT_GE(flat.inverse(3.0f, 1e-6f), 2.0f);
    KsVLUT negative;
    negative.addPoint(-3.0f, 0.0f);
    negative.addPoint(-1.0f, 0.5f);
    EXPECT_LE(negative.inverse(2.0f, 1e-6f), -1.0f);
}

TEST(KsVLUT, ConversionFromUniformTable)
{
    KsLUT t;
    t.init(0.0f, 2.0f, 5);
    for (int i = 0; i < 5; ++i)
        t.setY(i, static_cast<float>(i * i));
    t.setSpline(true);
    KsVLUT v;
    // This point must vanish: fromLUT() replaces the contents. The five new points are 0.5 apart,
    // so x(3) is 1.5.
    v.addPoint(7.0f, 7.0f);
    v.fromLUT(t);
    ASSERT_EQ(5, v.size());
    EXPECT_TRUE(v.spline());
    EXPECT_EQ(1.5f, v.x(3));
    for (float x = 0.0f; x <= 2.0f; x += 0.1f)
        EXPECT_NEAR(t(x), v(x), 1e-4f) << x;
}

TEST(KsVLUT, ContrastCurve)
{
    KsVLUT flat;
    // A contrast below 1 gives a straight line through middle grey, and the two widths play no
    // part: 0.5 - 0.5 * 0.5 = 0.25 at the left end and 0.75 at the right.
    flat.makeContrastCurve(0.5f, 0.3f, 0.3f);
    ASSERT_EQ(2, flat.size());
    EXPECT_FALSE(flat.spline());
    EXPECT_EQ(0.25f, flat.y(0));
    EXPECT_EQ(0.75f, flat.y(1));
    KsVLUT s;
    s.makeContrastCurve(2.0f, 0.0f, 0.0f);
    EXPECT_TRUE(s.spline());
    EXPECT_EQ(0.0f, s.x(0));
    EXPECT_EQ(0.0f, s.y(0));
    EXPECT_FLOAT_EQ(1.0f, s.lastX());
    EXPECT_FLOAT_EQ(1.0f, s.y(s.size() - 1));
    EXPECT_NEAR(0.5f, s(0.5f), 1e-6f);
    bool hasMiddle = false;
    // Compared exactly, because middle grey has to be a stored point and not merely a value the
    // spline passes near.
    for (int i = 0; i < s.size(); ++i)
        hasMiddle = hasMiddle || (s.x(i) == 0.5f && s.y(i) == 0.5f);
    EXPECT_TRUE(hasMiddle);
    // A wider middle: slope 2 around middle grey and a rising curve.
    KsVLUT wide;
    wide.makeContrastCurve(2.0f, 0.6f, 0.6f);
    EXPECT_NEAR(2.0f, (wide(0.52f) - wide(0.48f)) / 0.04f, 0.05f);
    for (float x = 0.0f; x < 1.0f; x += 0.05f)
        EXPECT_LT(wide(x), wide(x + 0.05f)) << x;
    const KsPointF lower = KsVLUT::contrastLowerJoin(2.0f, 0.6f);
    EXPECT_NEAR(lower.y, wide(lower.x), 1e-5f);
    // The join lies half the width above middle grey: x = 0.5 + 0.3 = 0.8, and with slope 0.5, y =
    // 0.5 + 0.15 = 0.65.
    const KsPointF up = KsVLUT::contrastUpperJoin(0.5f, 0.6f);
    EXPECT_FLOAT_EQ(0.8f, up.x);
    EXPECT_FLOAT_EQ(0.65f, up.y);
}

TEST(KsVLUT, ShoulderCurve)
{
    KsVLUT low;
    low.makeShoulderCurve(0.8f, 0.5f);
    EXPECT_EQ(2, low.size());
    EXPECT_EQ(0.8f, low(1.0f));
    KsVLUT s;
    s.makeShoulderCurve(2.0f, 0.5f);
    EXPECT_TRUE(s.spline());
    // The straight part of slope 2 ends where y reaches 0.5, so x = 0.5 / 2 = 0.25.
    EXPECT_EQ(0.25f, s.x(1));
    EXPECT_EQ(0.5f, s.y(1));
    EXPECT_GT(s.x(2), 0.25f);  // the Bezier's first point is dropped
    EXPECT_EQ(1.0f, s.lastX());
    EXPECT_FLOAT_EQ(1.0f, s(1.0f));
    EXPECT_EQ(9, s.size());
}

TEST(KsVector, StorageRules)
{
    KsVector v;
    EXPECT_EQ(0, v.capacity());
    v.append(1.0f);
    EXPECT_EQ(16, v.capacity());
    // The first append reserves 16 places; the 17th finds them full and doubles the capacity.
    for (int i = 1; i < 17; ++i)
        v.append(static_cast<float>(i + 1));
    EXPECT_EQ(17, v.size());
    EXPECT_EQ(32, v.capacity());
    EXPECT_EQ(17.0f, v[16]);
    v.resize(17);
    EXPECT_EQ(17.0f, v[16]);  // same size keeps the values
    // A resize to another size clears the values: element 2 held 3 before and now reads 0.
    v.resize(3);
    EXPECT_EQ(0.0f, v[2]);
    // Unlike std::vector, reserve() empties the vector and sets the capacity to exactly the number
    // asked for.
    v.reserve(3);
    EXPECT_EQ(0, v.size());
    EXPECT_EQ(3, v.capacity());
    const KsVector w(5, 2.0f);
    KsVector copy(w);
    EXPECT_EQ(w, copy);
    EXPECT_EQ(5, copy.capacity());
    copy[1] = NAN;
    EXPECT_NE(w, copy);
    KsVector assigned;
    assigned = w;
    EXPECT_EQ(w, assigned);
    EXPECT_EQ(KsVector(1, 2, 3), KsVector(std::vector<float>{1, 2, 3}.data(), 3));
}

TEST(KsVector, Arithmetic)
{
    KsVector a(1, 2, 3, 4);
    const KsVector b(2, 4, 8, 16);
    KsVector q = a;
    q /= b;
    // Divisions by vectors use the refined reciprocal: 1e-6 relative.
    EXPECT_NEAR(0.25f, q[3], 0.25f * 1e-6f);
    EXPECT_NEAR(0.5f, q[0], 0.5f * 1e-6f);
    KsVector s = a;
    s += b;
    s -= a;
    s *= b;
    // Adding b and taking a away leaves b, so the product is b squared.
    EXPECT_EQ(KsVector(4, 16, 64, 256), s);
    s /= 4.0f;
    s *= 0.5f;
    EXPECT_EQ(KsVector(0.5f, 2, 8, 32), s);
    // Moves a quarter of the way from a to b: 1 + 0.25 * 1 = 1.25 and 4 + 0.25 * 12 = 7.
    EXPECT_EQ(KsVector(1.25f, 2.5f, 4.25f, 7), a.blend(b, 0.25f));
    EXPECT_EQ(30.0f, a.normSquared());
    EXPECT_EQ(98.0f, a.dot(b));
    EXPECT_NEAR(std::sqrt(30.0f), a.norm(), 1e-5f);
    EXPECT_EQ(174.0f, a.distanceSquared(b));  // 1 + 4 + 25 + 144
    EXPECT_NEAR(std::sqrt(a.distanceSquared(b)), a.distance(b), 1e-4f);
    const KsVector weights(1, 0, 0, 0.5f);
    // Weights scale the differences before squaring: the last one is (0.5 * 12) squared = 36, not
    // 0.5 * 144.
    EXPECT_NEAR(std::sqrt(1.0f + 36.0f), a.weightedDistance(b, weights), 1e-5f);
    const KsVector zero(4, 0.0f);
    // With a zero vector the cosine is defined as 0 instead of a division by zero, hence the 90
    // degrees below.
    EXPECT_EQ(0.0f, a.cosine(zero));
    EXPECT_FLOAT_EQ(90.0f, a.angleDegrees(zero));
    EXPECT_NEAR(1.0f, a.cosine(a), 1e-6f);
}
