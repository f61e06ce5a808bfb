/*
 * Pins down how doubles become fractions, how KsRational and KsURational reduce, compare and
 * convert, and what a Halton sequence returns. The approximation is held against fixed answers,
 * against stepwiseApprox, a slow reference search defined here, and against bounds for values too
 * small or too large for an int fraction.
 */
#include "numerics/KsHaltonSequence.h"
#include "numerics/KsRational.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

struct ApproxCase
{
    double value;
    int num;
    int den;
};

} // namespace

TEST(KsRationalApprox, KnownCases)
{
    // The search stops at the first fraction within a relative error of 1e-4, so pi gives 289/92
    // (off by 9.2e-5) and 1e-6 gives 1/999901, not 1/1000000. 1234567.7 comes out rounded to a
    // whole number, although 1234445/1 would already be close enough.
    const ApproxCase cases[] = {
        {0.125, 1, 8},       {0.004, 1, 250},   {-1.5, -3, 2},    {1.0 / 3.0, 1, 3},
        {1234567.7, 1234568, 1}, {0.0, 0, 1},   {1e-21, 0, 1},    {2.0, 2, 1},
        {1.0 / 8000.0, 1, 8000}, {1e-6, 1, 999901}, {3.14159265358979, 289, 92},
    };
    for (const ApproxCase& c : cases) {
        int num = 0, den = 0;
        ksRationalApprox(c.value, num, den);
        EXPECT_EQ(c.num, num) << c.value;
        EXPECT_EQ(c.den, den) << c.value;
    }
    int num = 0, den = 0;
    ksRationalApprox(std::nan(""), num, den);
    EXPECT_EQ(1, num);
    EXPECT_EQ(0, den);
}

// The plain mediant search, one mediant per step, as the reference for the
// run-by-run search.
static void stepwiseApprox(double v, int& num, int& den)
{
    const float r = 1.0f / std::max(std::fabs(static_cast<float>(v)), 1e-8f);
    // The bounds start at 0/1 and 1/0, so v must be positive: for a negative v the error would
    // never drop below the starting 1.0. For 0.25 the mediants are 1/1, 1/2, 1/3 and 1/4, and the
    // last one is exact.
    long long ln = 0, ld = 1, un = 1, ud = 0, bn = 0, bd = 1;
    double bestError = 1.0;
    while (bestError > 1e-4) {
        const long long mn = ln + un, md = ld + ud;
        const double value = static_cast<double>(mn) / static_cast<double>(md);
        if (v >= value) {
            ln = mn;
            ld = md;
        } else {
            un = mn;
            ud = md;
        }
        const double error = std::fabs(value - v) * r;
        if (error < bestError) {
            bestError = error;
            bn = mn;
            bd = md;
        }
    }
    num = static_cast<int>(bn);
    den = static_cast<int>(bd);
}

TEST(KsRationalApprox, AgreesWithTheStepwiseSearch)
{
    // The range ends below values such as 1234567.7 that come out as rounded whole numbers, a rule
    // the reference does not have.
    for (double v = 0.00031; v < 900000.0; v *= 1.173) {
        int num = 0, den = 0, refNum = 0, refDen = 0;
        ksRationalApprox(v, num, den);
        stepwiseApprox(v, refNum, refDen);
        EXPECT_EQ(refNum, num) << v;
        EXPECT_EQ(refDen, den) << v;
    }
}

TEST(KsRationalApprox, TinyAndHugeValuesStayBoundedAndFinish)
{
    for (double v : {1e-9, 3.7e-12, 1e-19}) {
        // Neither preset would pass the checks, so the call has to write both outputs.
        int num = -1, den = -1;
        ksRationalApprox(v, num, den);
        EXPECT_GE(num, 0) << v;
        EXPECT_GT(den, 0) << v;
        EXPECT_LE(static_cast<double>(num) / den, 1e-8) << v;
    }
    int num = 0, den = 0;
    ksRationalApprox(1e12, num, den);
    EXPECT_EQ(INT_MAX, num);
    EXPECT_EQ(1, den);
    ksRationalApprox(-5e9, num, den);
    EXPECT_EQ(-INT_MAX, num);
    // Every approximation lands within the tolerance where 32 bits allow.
    for (double v = 0.0001; v < 1000.0; v *= 1.37) {
        ksRationalApprox(v, num, den);
        EXPECT_LE(std::fabs(static_cast<double>(num) / den - v) / v, 1.0001e-4) << v;
    }
}

TEST(KsRational, NormalisingAndConversions)
{
    const KsRational r(6, -4, true);
    EXPECT_EQ(-3, r.num());
    EXPECT_EQ(2, r.den());
    EXPECT_EQ(KsRational(0, 1, false), KsRational(0, 5, true));
    EXPECT_NE(KsRational(1, 2, false), KsRational(2, 4, false)) << "no cross-multiplication";
    const KsRational inf(2, 0, true);
    EXPECT_EQ(2, inf.num());
    EXPECT_EQ(0, inf.den());
    EXPECT_EQ(std::numeric_limits<float>::infinity(), inf.toFloat());
    EXPECT_EQ(1e308, inf.toDouble());
    EXPECT_EQ(INT_MIN, inf.toInt());
    EXPECT_EQ(-1e307, KsRational(-1, 0, false).toDouble());
    EXPECT_EQ(0.0, KsRational(0, 0, false).toDouble());
    EXPECT_EQ(-1, KsRational(-7, 4, false).toInt());
    EXPECT_EQ(KsRational(1, 250, false), KsRational(0.004));
}

TEST(KsURational, NegativeValuesGiveZero)
{
    EXPECT_EQ(KsURational(0u, 1u, false), KsURational(-0.5));
    EXPECT_EQ(KsURational(1u, 8u, false), KsURational(0.125));
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), KsURational(3u, 0u, false).toInt());
    EXPECT_EQ(1e308, KsURational(3u, 0u, false).toDouble());
}

TEST(KsHaltonSequence, RadicalInverses)
{
    KsHaltonSequence base2(2, 0);
    // Each value mirrors the digits of the index behind the point, from index 0: 2 is 10 in binary
    // and gives 0.01, or 0.25; 4 is 100 and gives 0.125.
    for (float expected : {0.0f, 0.5f, 0.25f, 0.75f, 0.125f})
        EXPECT_FLOAT_EQ(expected, base2.next());
    KsHaltonSequence base3(3, 1);
    for (float expected : {1.0f / 3.0f, 2.0f / 3.0f, 1.0f / 9.0f})
        EXPECT_NEAR(expected, base3.next(), 1e-6f);
    KsHaltonSequence ranged(2, 1);
    // Both calls advance the same sequence: index 1 gives 0.5, hence 15, and index 2 gives 0.25,
    // which lands on 2.
    EXPECT_FLOAT_EQ(15.0f, ranged.next(10.0f, 20.0f));
    EXPECT_EQ(2, ranged.nextInt(0, 10));
}
