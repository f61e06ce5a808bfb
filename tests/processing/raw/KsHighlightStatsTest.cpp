/*
 * Tests the numeric base of the recovery: fast base-2 logarithm and power functions, and two
 * tables that estimate clipped channels from the ratios of nearby samples. KsRatioTable works on
 * linear pixels and needs prepareWeights for the query position before its weighted means are
 * read. KsLogRatioTable works on values that are already logarithms and picks a limited number of
 * samples per query, at random once there are too many. Both tables get samples of one shared
 * ratio, which every rebuild then has to reproduce.
 */
#include "processing/raw/KsFastLog2.h"
#include "processing/raw/KsLogRatioTable.h"
#include "processing/raw/KsRatioTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

float lane(__m128 v, int i)
{
    float out[4];
    _mm_storeu_ps(out, v);
    return out[i];
}

TEST(KsFastLog2Test, FloorsAndLimits)
{
    // The exact logarithm is -19.93; the expected value includes the error of the approximation.
    EXPECT_NEAR(ksFastLog2(1e-6f), -19.894f, 1e-3f);
    // Zero, negative numbers, NaN and anything below 1e-6 give the result of 1e-6, so no infinity
    // or NaN comes out.
    for (float v : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e-9f})
        EXPECT_EQ(ksFastLog2(v), ksFastLog2(1e-6f)) << v;
    // Exponents are floored at -126, the exponent of the smallest normal float.
    EXPECT_EQ(ksFastExp2(-200.0f), ksFastExp2(-126.0f));
    EXPECT_NEAR(ksFastLog2(8.0f), 3.0f, 0.06f);
    EXPECT_NEAR(ksFastExp2(3.0f), 8.0f, 8.0f * 0.05f);
    // Round trip within the approximation's error.
    for (float v : {0.01f, 0.7f, 1.0f, 200.0f, 65000.0f})
        EXPECT_NEAR(ksFastExp2(ksFastLog2(v)) / v, 1.0f, 0.02f) << v;
}

TEST(KsFastLog2Test, LanesMatchScalar)
{
    const float values[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e-7f, 1e-6f, 2e-6f, 0.3f,
                            1.0f, 3.5f, 256.0f, 1e5f, 3e38f, -130.0f, -126.0f, -5.5f, 0.25f, 40.0f, 127.9f};
    const int n = sizeof values / sizeof values[0];
    for (int i = 0; i + 4 <= n + 3; i += 4) {
        float in[4];
        // The 18 values do not fill whole groups of four, so the last group wraps round to the
        // first two values.
        for (int k = 0; k < 4; ++k)
            in[k] = values[(i + k) % n];
        const __m128 v = _mm_loadu_ps(in);
        for (int k = 0; k < 4; ++k) {
            const float l = lane(ksFastLog2(v), k);
            const float e = lane(ksFastExp2(v), k);
            const float ls = ksFastLog2(in[k]);
            // Compares the bits, since == would reject two equal NaNs and accept 0 and -0 as the
            // same.
            EXPECT_EQ(std::memcmp(&l, &ls, 4), 0) << in[k];
            const float es = ksFastExp2(in[k]);
            EXPECT_EQ(std::memcmp(&e, &es, 4), 0) << in[k] << " " << e << " " << es;
        }
    }
}

TEST(KsRatioTableTest, EmptyTableAveragesThePlainPredictions)
{
    KsRatioTable t;
    t.prepareWeights(3, 4);
    const KsRatioTable::Means m = t.weightedMeans();
    // Without samples the total weight is zero, and the means have to be 0, not the NaN of 0 / 0.
    EXPECT_EQ(m.mRG, 0.0f);
    EXPECT_EQ(m.mGB, 0.0f);
    EXPECT_EQ(m.mBR, 0.0f);
    // Red clipped: the mean of the two predictions with zero ratios.
    float p[4] = {10.0f, 40.0f, 160.0f, 256.0f};
    // With zero ratios green predicts 40 and blue predicts 160. They are averaged as logarithms,
    // so the result is sqrt(40 * 160) = 80, not 100.
    t.rebuildRed(p, 0, 0);
    EXPECT_NEAR(p[0], 80.0f, 80.0f * 0.08f);
    EXPECT_EQ(p[3], 256.0f);
    // Two clipped: kept where higher than the prediction.
    float q[4] = {50.0f, 200.0f, 10.0f, 256.0f};
    // Red predicts 50 for both other channels: green keeps its higher 200, and blue is raised from
    // 10 to about 50.
    t.rebuildFromRed(q, 0, 0);
    EXPECT_EQ(q[1], 200.0f);
    EXPECT_NEAR(q[2], 50.0f, 3.0f);
}

TEST(KsRatioTableTest, SamplesAtTheQueryKeepTheirBaseWeights)
{
    KsRatioTable t;
    t.addSample(10, 20, 30, 5, 7, 0.5f);
    t.addSample(11, 21, 31, 5, 7, 2.0f);
    t.prepareWeights(5, 7);
    // At distance zero the distance factor is 1, which leaves the weight given to addSample.
    EXPECT_EQ(t.samples()[0].weight, 0.5f);
    EXPECT_EQ(t.samples()[1].weight, 2.0f);
    // Elsewhere the nearer sample weighs more.
    t.addSample(11, 21, 31, 50, 7, 2.0f);
    t.prepareWeights(5, 7);
    EXPECT_EQ(t.samples()[1].weight, 2.0f);
    EXPECT_LT(t.samples()[2].weight, 0.1f);
    t.setDistanceWeighting(0);
    // Weights are worked out here, so a new sample or a changed setting takes effect with the next
    // call.
    t.prepareWeights(5, 7);
    EXPECT_EQ(t.samples()[2].weight, 2.0f);
}

// A colour (r, g, b) = k (1, 0.5, 0.25) around the pixel.
constexpr float kRatio[3] = {1.0f, 0.5f, 0.25f};

TEST(KsRatioTableTest, EveryRebuildReproducesASharedRatio)
{
    KsRatioTable t;
    for (int i = 0; i < 12; ++i) {
        const float k = 20.0f + 10.0f * static_cast<float>(i);
        t.addSample(k * kRatio[0], k * kRatio[1], k * kRatio[2], i % 4, i / 4, 1.0f);
    }
    const float k = 100.0f;
    struct Case {
        void (KsRatioTable::*op)(float*, int, int);
        int valid;       // a valid channel of the case
        int rebuilt[2];  // the rebuilt channels (-1 none)
    };
    const Case cases[] = {
        {&KsRatioTable::rebuildRed, 1, {0, -1}},       {&KsRatioTable::rebuildGreen, 0, {1, -1}},
        {&KsRatioTable::rebuildBlue, 0, {2, -1}},      {&KsRatioTable::rebuildFromRed, 0, {1, 2}},
        {&KsRatioTable::rebuildFromGreen, 1, {0, 2}},  {&KsRatioTable::rebuildFromBlue, 2, {0, 1}},
        {&KsRatioTable::rebuildAllClipped, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        float p[4] = {k * kRatio[0], k * kRatio[1], k * kRatio[2], 256.0f};
        for (int r : c.rebuilt)
            if (r >= 0)
                p[r] = 1.0f; // clipped low, so never the larger value
        (t.*c.op)(p, 1, 1);
        for (int r : c.rebuilt) {
            if (r >= 0) {
                // Tests the ratio after the rebuild, not the absolute values. 0.06 in log2 is
                // about 4 percent, which leaves room for the fast logarithm and power.
                EXPECT_NEAR(std::log2(p[r] / p[c.valid]), std::log2(kRatio[r] / kRatio[c.valid]), 0.06f)
                    << "channel " << r;
            }
        }
        EXPECT_EQ(p[3], 256.0f);
    }
}

TEST(KsLogRatioTableTest, FloorsAndSmallSelections)
{
    KsLogRatioTable t(1, 2, 3);
    t.addSample(-7.0f, 2.0f, -5.0f, 1, 2, 1.0f);
    // The floor of -5 is applied before the differences are formed: dRG is -5 - 2 = -7, where the
    // raw values would give -9.
    EXPECT_EQ(t.samples()[0].lR, -5.0f);
    EXPECT_EQ(t.samples()[0].dRG, -7.0f);
    for (int i = 1; i < 64; ++i)
        t.addSample(1, 1, 1, i, 0, 1.0f);
    // Up to the limit every sample is taken, in the order it was added, and no random draw is
    // involved.
    ASSERT_EQ(t.selectSamples(0, 0, 64), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(t.selected(i), &t.samples()[i]);
    // Drops the samples and replaces the clip levels, after which a selection is empty and returns
    // 0.
    t.reset(4, 5, 6);
    EXPECT_TRUE(t.samples().empty());
    EXPECT_EQ(t.clipLevels()[2], 6.0f);
    EXPECT_EQ(t.selectSamples(0, 0, 64), 0);
}

TEST(KsLogRatioTableTest, LargeSelectionsDrawFromTheXorshiftSequence)
{
    const int n = 1000;
    KsRandom random;
    KsLogRatioTable t;
    t.setRandom(&random);
    for (int i = 0; i < n; ++i)
        t.addSample(static_cast<float>(i) / 100.0f, 0, 0, i, 0, 1.0f);
    ASSERT_EQ(t.selectSamples(0, 0, 64), 64);
    // The start state of a fresh KsRandom. The loop repeats its steps independently, so a change
    // to the seed, the shifts or the number of draws per sample fails here.
    uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    for (int i = 0; i < 64; ++i) {
        const uint32_t tt = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ tt ^ (tt >> 8);
        // Puts 23 random bits into the mantissa of a float between 1 and 2; subtracting 1 gives u
        // from 0 up to, but not including, 1.
        const uint32_t bits = 0x3f800000u | ((w >> 8) & 0x7fffffu);
        float u;
        std::memcpy(&u, &bits, 4);
        // u = 0.25 picks record 250, and the largest u still gives 999. Draws are independent, so
        // a record may be picked twice.
        const int index = static_cast<int>((u - 1.0f) * static_cast<float>(n));
        ASSERT_EQ(t.selected(i), &t.samples()[index]) << i;
    }
    // The next draw continues the same generator.
    const KsLogRatioTable::Record* before = t.selected(0);
    t.selectSamples(0, 0, 64);
    EXPECT_NE(t.selected(0), before);
}

TEST(KsLogRatioTableTest, NearerSamplesWeighMore)
{
    KsLogRatioTable t;
    t.addSample(1, 1, 1, 1, 0, 1.0f);
    t.addSample(1, 1, 1, 10, 0, 1.0f);
    ASSERT_EQ(t.selectSamples(0, 0, 64), 2);
    // The weight is (1 / A) to the power 1.5: A = 1.0625 gives about 0.913 for the near sample,
    // and A = 7.25 about 0.051 for the far one.
    EXPECT_NEAR(t.selectedWeight(0), std::pow(1.0f / (1.0f / 16.0f + 1.0f), 1.5f), 1e-4f);
    // A = 100 / 16 + 1 at ten times the nearest distance.
    EXPECT_NEAR(t.selectedWeight(1), std::pow(1.0f / (100.0f / 16.0f + 1.0f), 1.5f), 1e-4f);
    t.setDistanceWeighting(false);
    // The weights belong to a selection, so the new setting shows only after selecting again.
    t.selectSamples(0, 0, 64);
    EXPECT_EQ(t.selectedWeight(1), 1.0f);
}

TEST(KsLogRatioTableTest, EveryRebuildReproducesASharedRatio)
{
    const float l[3] = {std::log(kRatio[0]), std::log(kRatio[1]), std::log(kRatio[2])};
    // 12 samples are all used, while 300 exceed the limit of 64 and are drawn from. As they share
    // one ratio, the draw does not affect the result.
    for (int draws : {12, 300}) {
        KsLogRatioTable t;
        for (int i = 0; i < draws; ++i) {
            const float k = 3.0f + 0.05f * static_cast<float>(i % 40);
            t.addSample(k + l[0], k + l[1], k + l[2], i % 17, i / 17, 1.0f);
        }
        struct Case {
            void (KsLogRatioTable::*op)(float*, int, int);
            int valid;
            int rebuilt[2];
        };
        const Case cases[] = {
            {&KsLogRatioTable::rebuildRed, 1, {0, -1}},      {&KsLogRatioTable::rebuildGreen, 0, {1, -1}},
            {&KsLogRatioTable::rebuildBlue, 0, {2, -1}},     {&KsLogRatioTable::rebuildFromRed, 0, {1, 2}},
            {&KsLogRatioTable::rebuildFromGreen, 1, {0, 2}}, {&KsLogRatioTable::rebuildFromBlue, 2, {0, 1}},
            {&KsLogRatioTable::rebuildAllClipped, 0, {1, 2}},
        };
        const float k = 4.0f;
        for (const Case& c : cases) {
            // Three values without alpha. They are logarithms, so a ratio becomes a difference,
            // and the 0 written into the clipped channels below lies under the predictions (lowest
            // 4 + log(0.25) = 2.61).
            float p[3] = {k + l[0], k + l[1], k + l[2]};
            for (int r : c.rebuilt)
                if (r >= 0)
                    p[r] = 0.0f;
            (t.*c.op)(p, 3, 3);
            for (int r : c.rebuilt) {
                if (r >= 0) {
                    EXPECT_NEAR(p[r] - p[c.valid], l[r] - l[c.valid], 1e-4f) << "channel " << r << " n " << draws;
                }
            }
        }
    }
}

} // namespace
