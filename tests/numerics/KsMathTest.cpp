/*
 * Checks the scalar, averaging, selection, median and cube root helpers against hand-worked
 * values, the standard library or a plain reference loop. Functions that have a four-lane SSE form
 * are also compared with their scalar form or a per-lane reference, since a lane mix-up would
 * otherwise go unseen. Random input comes from fixed seeds, so failures repeat. Exact comparison
 * is used where the result is one of the inputs or the same operations are run; estimates get a
 * stated tolerance.
 */
#include "numerics/KsMath.h"
#include "numerics/KsMathMedian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(KsMathScalar, RoundingToMultiples)
{
    struct Case { int a, m, down, up; };
    // Negative values tell flooring from truncation: -5 / 4 truncates to -1 and would give -4 as
    // the lower multiple, while the expected one is -8. Exact multiples such as 8 and -8 stay put
    // in both directions.
    const Case cases[] = {{-1, 4, -4, 0}, {-5, 4, -8, -4}, {5, 4, 4, 8}, {8, 4, 8, 8},
                          {-8, 4, -8, -8}, {0, 4, 0, 0}, {-3, 4, -4, 0}, {3, 1, 3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.down, ksRoundDownToMultiple(c.a, c.m)) << c.a;
        EXPECT_EQ(c.up, ksRoundUpToMultiple(c.a, c.m)) << c.a;
    }
}

TEST(KsMathScalar, RoundHalfUpAndCeiling)
{
    EXPECT_EQ(3, ksRoundToInt(2.5f));
    // Halves go up, not away from zero: floor(-2.5 + 0.5) is -2, while -2.51 + 0.5 = -2.01 floors
    // to -3.
    EXPECT_EQ(-2, ksRoundToInt(-2.5f));
    EXPECT_EQ(-3, ksRoundToInt(-2.51f));
    EXPECT_EQ(3, ksCeilToInt(2.1f));
    EXPECT_EQ(2, ksCeilToInt(2.0f));
    EXPECT_EQ(-2, ksCeilToInt(-2.5f));
    float frac = 0.0f;
    EXPECT_EQ(-2.0f, ksSplitTrunc(-2.75f, &frac));
    EXPECT_FLOAT_EQ(-0.75f, frac);
}

TEST(KsMathScalar, AnglesAndDecibels)
{
    // The result is the turn from the first angle up to the second, wrapped into one circle: 10 -
    // 350 = -340, plus 360 gives 20. The downward form measures the other way, so 10 down to 40 is
    // 330.
    EXPECT_FLOAT_EQ(20.0f, ksAngleUpFrom(350.0f, 10.0f));
    EXPECT_FLOAT_EQ(20.0f, ksAngleDownFrom(10.0f, 350.0f));
    EXPECT_FLOAT_EQ(30.0f, ksAngleUpFrom(10.0f, 40.0f));
    EXPECT_FLOAT_EQ(330.0f, ksAngleDownFrom(10.0f, 40.0f));
    // The reciprocal estimate has about 12 bits: a stated tolerance of 0.01 dB.
    EXPECT_NEAR(20.0f, ksRatioToDecibels(10.0f, 1.0f, -100.0f), 0.01f);
    EXPECT_NEAR(-6.0206f, ksRatioToDecibels(1.0f, 2.0f, -100.0f), 0.01f);
    EXPECT_FLOAT_EQ(-30.0f, ksRatioToDecibels(0.0f, 1.0f, -30.0f));
    // The floor of -1000 is set too low to take effect, which exposes the function's own lower
    // limit for 0 over 0. -200 dB is a ratio of 1e-10.
    EXPECT_NEAR(-200.0f, ksRatioToDecibels(0.0f, 0.0f, -1000.0f), 0.01f);
}

TEST(KsMathScalar, SpecialValues)
{
    uint32_t bits;
    const float n = ksNaN();
    // The bits are compared because a NaN is unequal even to itself, so a float comparison could
    // not pass.
    std::memcpy(&bits, &n, 4);
    EXPECT_EQ(0x7FC00000u, bits);
    EXPECT_TRUE(ksIsNaN(n));
    EXPECT_TRUE(ksIsNotFinite(ksInfinity()));
    EXPECT_TRUE(ksIsNotFinite(ksNegInfinity()));
    EXPECT_TRUE(ksIsNotFinite(n));
    EXPECT_FALSE(ksIsNotFinite(1e38f));
    EXPECT_LT(ksNegInfinity(), -3.4e38f);
}

TEST(KsMathScalar, Hashes)
{
    // 1 * 1025 = 1025, 1025 >> 6 = 16, and 1025 ^ 16 = 1041.
    EXPECT_EQ(1041u, ksHashStep(1));
    EXPECT_EQ(7u + 1041u, ksHashCombine(7, 1));
    EXPECT_EQ(0u, ksHashStep(0));
    // One byte: h = (seed + b) * 1025, then h ^= h >> 6.
    const unsigned char one = 1;
    EXPECT_EQ(1041u, ksHashBytes(&one, 1, 0));
    const char text[] = "abc";
    uint32_t h = 5;
    uint64_t h64 = 5;
    // Independent reference for both widths. The seed 5 is the starting state, and bytes are
    // widened as unsigned so that values above 127 would not sign-extend.
    for (int i = 0; i < 3; ++i) {
        h += static_cast<unsigned char>(text[i]);
        h *= 1025u;
        h ^= h >> 6;
        h64 += static_cast<unsigned char>(text[i]);
        h64 *= 1025u;
        h64 ^= h64 >> 6;
    }
    EXPECT_EQ(h, ksHashBytes(text, 3, 5));
    EXPECT_EQ(h64, ksHashBytes64(text, 3, 5));
    // The 64-bit form keeps the high bits that the 32-bit one drops.
    const unsigned char many[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_NE(static_cast<uint64_t>(ksHashBytes(many, 16, 0)), ksHashBytes64(many, 16, 0));
}

TEST(KsMathScalar, Gcd)
{
    EXPECT_EQ(6, ksGcd(12, 18));
    EXPECT_EQ(5, ksGcd(5, 0));
    EXPECT_EQ(7, ksGcd(0, 7));
}

TEST(KsMathAverages, EmptyAndKnownValues)
{
    EXPECT_EQ(0.0f, ksMean(nullptr, 0));
    EXPECT_EQ(0.0f, ksMeanAbsDev(nullptr, 1.0f, 0));
    EXPECT_EQ(0.0f, ksListMean(QList<float>()));
    EXPECT_EQ(0.0f, ksListMax(QList<float>()));
    // Seven values: one block of four and a tail of three.
    const float v[] = {1, 2, 3, 4, 5, 6, 7};
    // The refined reciprocal of the count: relative error about 1e-7.
    EXPECT_NEAR(4.0f, ksMean(v, 7), 1e-5f);
    // The distances from 4 are 3, 2, 1, 0, 1, 2, 3, which sum to 12; their squares sum to 28,
    // hence 28 / 7 = 4 below.
    EXPECT_NEAR(12.0f / 7.0f, ksMeanAbsDev(v, 4.0f, 7), 1e-5f);
    EXPECT_NEAR(4.0f, ksMeanSquaredDev(v, 4.0f, 7), 1e-5f);
    const QList<float> list = {-3.0f, 8.0f, 1.0f};
    EXPECT_NEAR(2.0f, ksListMean(list), 1e-5f);
    EXPECT_NEAR(4.0f, ksListMeanAbsDev(list, 2.0f), 1e-5f);
    EXPECT_NEAR(62.0f / 3.0f, ksListMeanSquaredDev(list, 2.0f), 1e-4f);
    EXPECT_EQ(8.0f, ksListMax(list));
    // With negative values alone, a maximum that started from 0 would wrongly give 0.
    EXPECT_EQ(-3.0f, ksListMax(QList<float>{-3.0f, -4.0f}));
}

TEST(KsMathSelect, MatchesSortedOrder)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    for (int n : {1, 2, 3, 4, 7, 20, 101}) {
        std::vector<float> v(n);
        for (float& x : v)
            x = std::round(dist(gen));  // many ties
        std::vector<float> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < n; ++k) {
            // A fresh copy for each k, so that no call starts from an order left behind by an
            // earlier one.
            std::vector<float> work = v;
            EXPECT_EQ(sorted[k], ksSelectArray(work.data(), n, k)) << n << " " << k;
        }
        std::vector<float> work = v;
        // An index past the end selects the largest element, as k is clamped to n - 1.
        EXPECT_EQ(sorted[n - 1], ksSelectArray(work.data(), n, n + 5));
        work = v;
        EXPECT_EQ(sorted[(n - 1) / 2], ksSelectArray(work.data(), n, (n - 1) / 2));
    }
    EXPECT_EQ(0.0f, ksSelectArray(nullptr, 0, 0));
}

// Every permutation of n distinct values puts the middle one in the middle.
template <class Network>
static void expectMedianOfAllPermutations(int n, Network network, bool inPlace = true)
{
    std::vector<float> perm(n);
    // The values must start in ascending order, because std::next_permutation stops after the last
    // permutation and would skip those before the start. For n = 3 they are 1, 4, 7 with middle 4;
    // n = 9 gives 362880 orders.
    for (int i = 0; i < n; ++i)
        perm[i] = static_cast<float>(i * 3 + 1);
    const float middle = perm[n / 2];
    do {
        std::vector<float> v = perm;
        ASSERT_EQ(middle, network(v.data())) << n;
        // The forms that take their values as separate arguments leave v untouched, so the
        // position check would fail for them.
        if (inPlace) {
            ASSERT_EQ(middle, v[n / 2]);
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
}

TEST(KsMathMedian, ScalarNetworksOverAllPermutations)
{
    EXPECT_EQ(3.0f, ksMedian5(5, 1, 4, 2, 3));
    EXPECT_EQ(2.0f, ksMedian3(3, 1, 2));
    expectMedianOfAllPermutations(3, [](float* v) { return ksMedian3InPlace(v); });
    expectMedianOfAllPermutations(5, [](float* v) { return ksMedian5InPlace(v); });
    expectMedianOfAllPermutations(5, [](float* v) { return ksMedian5(v[0], v[1], v[2], v[3], v[4]); }, false);
    expectMedianOfAllPermutations(3, [](float* v) { return ksMedian3(v[0], v[1], v[2]); }, false);
    expectMedianOfAllPermutations(7, [](float* v) { return ksMedian7InPlace(v); });
    expectMedianOfAllPermutations(9, [](float* v) { return ksMedian9InPlace(v); });
    float pair[2] = {4, -1};
    ksSort2(pair);
    EXPECT_EQ(-1.0f, pair[0]);
    EXPECT_EQ(4.0f, pair[1]);
}

TEST(KsMathMedian, TwentyFiveAndFourLaneFormsAgreeWithSorting)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(0.0f, 100.0f);
    for (int trial = 0; trial < 500; ++trial) {
        const int sizes[] = {3, 5, 7, 9, 25};
        for (int n : sizes) {
            std::vector<float> lanes[4];
            std::vector<float> storage(4 * n + 4);
            // Rounds the address up to a multiple of 16, as aligned __m128 access needs. This
            // skips at most 15 bytes, which the four extra floats in storage cover.
            __m128* packed = reinterpret_cast<__m128*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
            for (int l = 0; l < 4; ++l) {
                lanes[l].resize(n);
                // Odd trials round to whole numbers from 0 to 5, which forces ties; even trials
                // keep nearly distinct values.
                for (float& x : lanes[l])
                    x = trial % 2 ? std::round(dist(gen) / 20.0f) : dist(gen);
            }
            // Lane l of each register comes from list l, so a single pass through the network
            // finds four independent medians.
            for (int i = 0; i < n; ++i)
                packed[i] = _mm_setr_ps(lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]);
            __m128 m4;
            switch (n) {
            case 3: m4 = ksMedian3InPlace(packed); break;
            case 5: m4 = ksMedian5InPlace(packed); break;
            case 7: m4 = ksMedian7InPlace(packed); break;
            case 9: m4 = ksMedian9InPlace(packed); break;
            default: m4 = ksMedian25InPlace(packed); break;
            }
            alignas(16) float out[4];
            _mm_store_ps(out, m4);
            for (int l = 0; l < 4; ++l) {
                std::vector<float> sorted = lanes[l];
                std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
                ASSERT_EQ(sorted[n / 2], out[l]) << n;
                // 25 values have far too many orders to enumerate, so the scalar form is checked
                // here on the random lists.
                if (n == 25) {
                    std::vector<float> scalar = lanes[l];
                    ASSERT_EQ(sorted[12], ksMedian25InPlace(scalar.data()));
                    ASSERT_EQ(sorted[12], scalar[12]);
                }
            }
        }
    }
}

TEST(KsMathCbrt, FastCubeRootAgainstLibrary)
{
    EXPECT_NEAR(3.0f, ksFastCbrt(27.0f), 3.0f * 1e-6f);
    EXPECT_EQ(ksFastCbrt(1e-37f), ksFastCbrt(-8.0f));
    EXPECT_EQ(ksFastCbrt(1e-37f), ksFastCbrt(0.0f));
    // Two Halley steps from a guess between the square and the fourth root
    // reach 1e-6 relative over the range of normalised colour values,
    // 1e-4 to 10; far outside it the guess is too coarse for two steps.
    for (float x = 1e-4f; x < 10.0f; x *= 1.037f)
        ASSERT_NEAR(std::cbrt(x), ksFastCbrt(x), std::cbrt(x) * 1e-6f) << x;
    __m128 v = _mm_setr_ps(8.0f, -1.0f, 1000.0f, 0.125f);
    __m128 w = _mm_setr_ps(64.0f, 1.0f, 2.0f, 3.0f);
    __m128 o0, o1;
    // o0 holds the roots of v and o1 those of w. Both inputs are passed as variables because the
    // call can change them; v is stored afterwards to see that.
    ksFastCbrt8(v, w, o0, o1);
    alignas(16) float a[4], b[4], clamped[4];
    _mm_store_ps(a, o0);
    _mm_store_ps(b, o1);
    _mm_store_ps(clamped, v);
    // The vector forms run the same operations lane by lane.
    EXPECT_EQ(ksFastCbrt(8.0f), a[0]);
    EXPECT_EQ(ksFastCbrt(-1.0f), a[1]);
    EXPECT_EQ(ksFastCbrt(1000.0f), a[2]);
    EXPECT_EQ(ksFastCbrt(0.125f), a[3]);
    EXPECT_EQ(ksFastCbrt(64.0f), b[0]);
    EXPECT_EQ(ksFastCbrt(3.0f), b[3]);
    EXPECT_EQ(1e-37f, clamped[1]);  // the clamped input is written back
    __m128 single = _mm_set1_ps(27.0f);
    alignas(16) float s[4];
    _mm_store_ps(s, ksFastCbrt4(single));
    EXPECT_EQ(ksFastCbrt(27.0f), s[3]);
}

TEST(KsMathCbrt, RoughCubeRoot)
{
    EXPECT_EQ(0.0f, ksRoughCbrt(-5.0f));
    // Exact reference 0.5 (sqrt x + x^(1/4)), estimates good to 2^-11 each.
    for (float x : {0.01f, 0.2f, 1.0f, 4.0f}) {
        // This reference is itself not the cube root: for x = 4 it is 0.5 * 2 + 0.5 * 1.414 =
        // 1.707, against a true root of about 1.587. The test therefore pins the formula, not its
        // accuracy.
        const float ref = 0.5f * std::sqrt(x) + 0.5f * std::sqrt(std::sqrt(x));
        EXPECT_NEAR(ref, ksRoughCbrt(x), ref * 2e-3f) << x;
    }
    alignas(16) float out[4];
    _mm_store_ps(out, ksRoughCbrt4(_mm_set1_ps(1.0f)));
    EXPECT_EQ(ksRoughCbrt(1.0f), out[2]);
}

TEST(KsMathScalar, ClampFourLanes)
{
    alignas(16) float out[4];
    // _mm_setr_ps lists the lowest lane first, so out[0] comes from -1. The last lane sits exactly
    // on the upper bound and must stay there.
    _mm_store_ps(out, ksClamp4(_mm_setr_ps(-1, 0.5f, 2, 1), _mm_set1_ps(0), _mm_set1_ps(1)));
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_EQ(0.5f, out[1]);
    EXPECT_EQ(1.0f, out[2]);
    EXPECT_EQ(1.0f, out[3]);
}
