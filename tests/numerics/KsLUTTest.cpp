#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "numerics/KsVLUT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

KsLUT rampTable(int count, float x0, float x1, float (*f)(float))
{
    KsLUT t;
    t.init(x0, x1, count);
    for (int i = 0; i < count; ++i)
        t.setY(i, f(t.x(i)));
    return t;
}

float square(float x) { return x * x; }
float line(float x) { return 2.0f * x + 1.0f; }

} // namespace

TEST(KsLUT, TwoEntryTableEnds)
{
    KsLUT t;
    t.init(0, 1, 2);
    t.setY(1, 1.0f);
    // The top end gives the top value.
    EXPECT_EQ(1.0f, t(1.0f));
    EXPECT_EQ(1.0f, t(5.0f));
    EXPECT_EQ(1.0f, t(NAN));
    EXPECT_EQ(0.0f, t(-3.0f));
    EXPECT_FLOAT_EQ(0.25f, t(0.25f));
    EXPECT_FLOAT_EQ(5.0f, t.evalExtrapolated(5.0f));
    EXPECT_EQ(1.0f, t.evalExtrapolated(1.0f));
    EXPECT_FLOAT_EQ(-3.0f, t.evalExtrapolated(-3.0f));
    EXPECT_EQ(0, t.gridIndex(1.0f));
    EXPECT_EQ(0, t.gridIndex(NAN));
}

TEST(KsLUT, BlockEvaluationEqualsSingleEvaluation)
{
    for (bool spline : {false, true}) {
        KsLUT t = rampTable(9, -1.0f, 3.0f, square);
        t.setSpline(spline);
        std::vector<float> in = {-3.0f, 0.0f, 1.0f, 3.0f, NAN, 2.2f, 5.0f, -1.0f, 0.3f, 1.7f, 3.0f};
        std::vector<float> out(in.size());
        t.apply(in.data(), out.data(), static_cast<int>(in.size()));
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(t(in[i]), out[i]) << spline << " " << in[i];
        EXPECT_EQ(9.0f, out[3]);  // the top value, in a block of four
        EXPECT_EQ(9.0f, out[10]); // and in the tail
    }
}

TEST(KsLUT, SplineAgreesAtGridPointsAndOnLines)
{
    KsLUT lin = rampTable(11, 0.0f, 2.0f, square);
    KsLUT spl = lin;
    spl.setSpline(true);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(lin(lin.x(i)), spl(lin.x(i)), 1e-5f) << i;
    EXPECT_EQ(4.0f, spl(2.0f));
    // Between the points the spline follows the parabola far better.
    EXPECT_LT(std::fabs(spl(1.05f) - 1.1025f), std::fabs(lin(1.05f) - 1.1025f));
    KsLUT straight = rampTable(6, 0.0f, 5.0f, line);
    KsLUT curved = straight;
    curved.setSpline(true);
    for (float x = -1.0f; x < 6.0f; x += 0.37f)
        EXPECT_NEAR(straight(x), curved(x), 1e-5f) << x;
    // A step makes the natural spline overshoot; the linear table does not.
    KsLUT step;
    step.init(0, 4, 5);
    step.setY(3, 1.0f);
    step.setY(4, 1.0f);
    step.setSpline(true);
    EXPECT_LT(step(1.5f), 0.0f);
    EXPECT_GT(step(3.5f), 1.0f);
}

TEST(KsLUT, ChangesOfValuesReprepareTheSpline)
{
    KsLUT t = rampTable(5, 0.0f, 4.0f, square);
    t.setSpline(true);
    const float before = t(1.5f);
    t.scaleY(2.0f);
    EXPECT_NEAR(2.0f * before, t(1.5f), 1e-5f);
    t.setY(2, 0.0f);
    EXPECT_NE(2.0f * before, t(1.5f));
    // init with the same count clears the values and the spline flag.
    t.init(0.0f, 4.0f, 5);
    EXPECT_FALSE(t.spline());
    EXPECT_EQ(0.0f, t.maxY());
}

TEST(KsLUT, QueriesAndBlend)
{
    KsLUT a = rampTable(4, 0.0f, 3.0f, square);
    EXPECT_TRUE(a.isStrictlyIncreasing());
    EXPECT_EQ(0.0f, a.minY());
    EXPECT_EQ(9.0f, a.maxY());
    EXPECT_EQ(0.0f, a.firstX());
    EXPECT_EQ(3.0f, a.lastX());
    a.setY(2, 1.0f);
    EXPECT_FALSE(a.isStrictlyIncreasing());  // equal neighbours
    KsLUT b = rampTable(4, 0.0f, 3.0f, line);
    KsLUT m;
    m.blend(a, b, 0.25f);
    EXPECT_EQ(4, m.size());
    EXPECT_FLOAT_EQ(0.25f * 9.0f + 0.75f * 7.0f, m.y(3));
    EXPECT_EQ(2, m.gridIndex(3.0f));
    KsLUT copy(m);
    EXPECT_EQ(m(2.5f), copy(2.5f));
}

TEST(KsLUT, ExtrapolationOnEachSide)
{
    KsLUT t = rampTable(5, 1.0f, 2.0f, line);  // y = 2x + 1, slope 2
    // The one-sided forms use the refined reciprocal: 1e-5 relative.
    EXPECT_NEAR(11.0f, t.evalExtrapolatedAbove(5.0f), 11e-5f);
    EXPECT_NEAR(t(0.0f), t.evalExtrapolatedAbove(0.0f), 0.0f);
    EXPECT_NEAR(-1.0f, t.evalExtrapolatedBelow(-1.0f), 1e-5f);
    EXPECT_EQ(t(NAN), t.evalExtrapolatedAbove(NAN));
    const float in[] = {0.0f, 1.5f, 3.0f, 2.0f, 10.0f, 1.25f};
    float work[6], out[6];
    t.applyExtrapolatedAbove(in, work, out, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.evalExtrapolatedAbove(in[i]), out[i]) << i;
}

TEST(KsLUT, Inverse)
{
    KsLUT t = rampTable(33, 0.0f, 2.0f, square);
    for (float target : {0.01f, 0.5f, 1.0f, 2.9f, 3.7f}) {
        const float x = t.inverse(target, 1e-6f);
        EXPECT_NEAR(target, t(x), 1e-5f) << target;
    }
    EXPECT_EQ(t.inverse(0.0f, 1e-6f), t.inverse(-5.0f, 1e-6f));
    EXPECT_EQ(t.inverse(0.0f, 1e-6f), t.inverse(NAN, 1e-6f));
    // Beyond the top the table rises along its last segment.
    const float above = t.inverse(5.0f, 1e-6f);
    EXPECT_NEAR(5.0f, t.evalExtrapolated(above), 1e-4f);
    // A flat last segment never reaches a higher target: the inverse ends.
    KsLUT flat;
    flat.init(0.0f, 1.0f, 3);
    flat.setY(1, 1.0f);
    flat.setY(2, 1.0f);
    EXPECT_GE(flat.inverse(2.0f, 1e-6f), 1.0f);
}

TEST(KsLUT, ResampleFromAMonotoneTable)
{
    KsVLUT v;
    v.addPoint(0.0f, 0.0f);
    v.addPoint(1.0f, 10.0f);
    v.addPoint(3.0f, 30.0f);
    KsLUT t;
    t.resampleFrom(v, 7);
    EXPECT_EQ(7, t.size());
    EXPECT_EQ(3.0f, t.lastX());
    EXPECT_FLOAT_EQ(5.0f, t.y(1));
    EXPECT_EQ(30.0f, t(3.0f));
    EXPECT_FALSE(t.spline());
}

// Many inputs in blocks of four, the table's ends and grid points among
// them, over tables of two and more entries: the block form gives the
// single form's bits.
TEST(KsLUT, BlockEvaluationEqualsSingleEvaluationOnManyInputs)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-2.0f, 5.0f);
    for (int count : {2, 3, 17, 256})
        for (bool spline : {false, true}) {
            KsLUT t = rampTable(count, -1.0f, 3.0f, square);
            t.setSpline(spline);
            std::vector<float> in = {INFINITY, -INFINITY, NAN, -NAN, -0.0f, 1e-40f, 1e30f, -1e30f};
            for (int i = 0; i < count; ++i)
                in.push_back(t.x(i));
            for (int i = 0; i < 4000; ++i)
                in.push_back(value(random));
            std::vector<float> out(in.size());
            t.apply(in.data(), out.data(), static_cast<int>(in.size()));
            for (size_t i = 0; i < in.size(); ++i) {
                const float single = t(in[i]);
                EXPECT_EQ(std::memcmp(&single, &out[i], sizeof(float)), 0) << count << " " << spline << " " << in[i];
            }
        }
}

// Rows of every length up to 37 from every start within a group of eight
// (whole vector groups and tails), in place and apart, linear and spline,
// on edge inputs: not finite, at and beyond both ends, exactly on the grid
// points and halfway between them. Each sample has the bits of the single
// evaluation, and of the single extrapolated evaluation.
TEST(KsLUT, RowsOfEveryLengthEqualSingleEvaluation)
{
    for (int count : {2, 5, 64})
        for (bool spline : {false, true}) {
            KsLUT t = rampTable(count, 1.0f, 256.0f, square);
            t.setSpline(spline);
            std::vector<float> in = {INFINITY, -INFINITY, NAN, -NAN, -0.0f, 0.0f, 1e-40f, 1e30f, -1e30f,
                                     0.999999f, 1.0f, 256.0f, 256.00003f, 255.99998f, 300.0f, -5.0f};
            for (int i = 0; i < count; ++i)
                in.push_back(t.x(i));
            for (int i = 0; i + 1 < count; ++i)
                in.push_back(0.5f * (t.x(i) + t.x(i + 1)));
            while (in.size() < 45)
                in.push_back(in[in.size() % 16]);
            std::vector<float> out(in.size()), work(in.size()), same(in.size());
            for (int start = 0; start < 8; ++start)
                for (int n = 0; n <= 37; ++n) {
                    const float* from = in.data() + start;
                    t.apply(from, out.data(), n);
                    for (int i = 0; i < n; ++i) {
                        const float single = t(from[i]);
                        ASSERT_EQ(std::memcmp(&single, &out[size_t(i)], sizeof(float)), 0)
                            << count << " " << spline << " " << start << " " << n << " " << from[i];
                    }
                    t.applyExtrapolatedAbove(from, work.data(), out.data(), n);
                    std::copy(from, from + n, same.begin());
                    t.applyExtrapolatedAbove(same.data(), work.data(), same.data(), n);
                    for (int i = 0; i < n; ++i) {
                        const float single = t.evalExtrapolatedAbove(from[i]);
                        ASSERT_EQ(std::memcmp(&single, &out[size_t(i)], sizeof(float)), 0)
                            << count << " " << spline << " " << start << " " << n << " " << from[i];
                        ASSERT_EQ(std::memcmp(&single, &same[size_t(i)], sizeof(float)), 0) << from[i];
                    }
                }
        }
}
