/*
 * Checks ksFastLog and ksFastExp against the double-precision functions of the standard library,
 * and their four-lane forms against the scalar ones. Inputs come from walking bit patterns rather
 * than values, so small and large exponents are sampled alike. The accuracy tests keep the worst
 * error with its argument and judge it after the loop. NaN results of the logarithm are compared
 * as bits, because a NaN equals nothing, itself included.
 */
#include "numerics/KsFastLogExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

float fromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Error in units of the last place of the correctly rounded result.
double ulpError(float got, double exact)
{
    const float rounded = static_cast<float>(exact);
    // The gap is measured upwards, so at a positive power of two it is the wider of the two
    // neighbouring gaps.
    const double ulp = std::fabs(std::nextafter(rounded, std::numeric_limits<float>::infinity()) - rounded);
    return std::fabs(got - exact) / ulp;
}

// Four-lane results of the values, lane by lane.
std::vector<float> fourLane(const std::vector<float>& in, __m128 (*f)(__m128))
{
    // Elements after the last whole group of four stay 0, so callers pass a size that is a
    // multiple of four.
    std::vector<float> out(in.size());
    for (size_t i = 0; i + 4 <= in.size(); i += 4)
        _mm_storeu_ps(out.data() + i, f(_mm_loadu_ps(in.data() + i)));
    return out;
}

__m128 log4(__m128 x) { return ksFastLog(x); }
__m128 exp4(__m128 x) { return ksFastExp(x); }

} // namespace

// Every positive normal float (in steps of 4099 bit patterns) against the
// double-precision logarithm of libm.
TEST(KsFastLogExp, LogWithinOneUlpOverAllNormalFloats)
{
    double worst = 0;
    float at = 0;
    for (uint64_t b = 0x00800000u; b < 0x7F800000u; b += 4099) {
        const float x = fromBits(static_cast<uint32_t>(b));
        const double exact = std::log(static_cast<double>(x));
        // At 1 the exact logarithm is 0, where an ulp is the smallest subnormal, so the absolute
        // error is used instead.
        const double e = x == 1.0f ? std::fabs(ksFastLog(x)) : ulpError(ksFastLog(x), exact);
        if (e > worst) {
            worst = e;
            at = x;
        }
    }
    EXPECT_LE(worst, 1.0) << "at " << at;
}

// Arguments whose results are normal floats to within one ulp; below that
// the result is 0 or a subnormal, within the smallest normal float.
TEST(KsFastLogExp, ExpWithinOneUlpOverItsRange)
{
    double worst = 0;
    float at = 0;
    const float hi = 88.3762626647949f;
    for (uint32_t sign : {0u, 0x80000000u}) {
        // Patterns of non-negative floats sort like their values, so this runs from 0 through the
        // subnormals up to hi; the sign bit mirrors it.
        for (uint32_t b = 0; b <= bitsOf(hi); b += 1021) {
            const float x = fromBits(b | sign);
            const double exact = std::exp(static_cast<double>(x));
            const float got = ksFastExp(x);
            // Reached for arguments below about -87.34, where ulps no longer shrink with the
            // result and an absolute bound is used.
            if (exact < std::numeric_limits<float>::min()) {
                EXPECT_LE(std::fabs(got - exact), std::numeric_limits<float>::min()) << x;
                continue;
            }
            const double e = ulpError(got, exact);
            if (e > worst) {
                worst = e;
                at = x;
            }
        }
    }
    EXPECT_LE(worst, 1.0) << "at " << at;
}

TEST(KsFastLogExp, SpecialArguments)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ksFastLog(1.0f), 0.0f);
    for (float bad : {0.0f, -0.0f, -1.0f, -inf, nan}) {
        EXPECT_EQ(bitsOf(ksFastLog(bad)), 0xFFFFFFFFu) << bad;
    }
    EXPECT_EQ(ksFastLog(inf), inf);
    // Subnormals count as the smallest normal float.
    EXPECT_EQ(ksFastLog(1e-45f), ksFastLog(std::numeric_limits<float>::min()));

    EXPECT_EQ(ksFastExp(0.0f), 1.0f);
    // Larger arguments are held at this limit, so even infinity gives a finite result, about
    // 2.4e38.
    EXPECT_EQ(ksFastExp(100.0f), ksFastExp(88.3762626647949f));
    EXPECT_TRUE(std::isfinite(ksFastExp(inf)));
    EXPECT_GT(ksFastExp(inf), 2e38f);
    EXPECT_EQ(ksFastExp(-inf), 0.0f);
    EXPECT_TRUE(std::isnan(ksFastExp(nan)));
}

TEST(KsFastLogExp, LanesAgreeWithTheScalarFormBitForBit)
{
    std::vector<float> in;
    for (uint32_t b = 0; b < 0xFFFFFFFFu - 999983u; b += 999983u)
        in.push_back(fromBits(b));
    // The loop yields 4295 values, cut here to 4288; otherwise fourLane would leave zeros at the
    // end and the comparison would fail.
    in.resize(in.size() & ~size_t(7));
    const std::vector<float> logs = fourLane(in, log4);
    const std::vector<float> exps = fourLane(in, exp4);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(logs[i]), bitsOf(ksFastLog(in[i]))) << in[i];
        ASSERT_EQ(bitsOf(exps[i]), bitsOf(ksFastExp(in[i]))) << in[i];
    }
}
