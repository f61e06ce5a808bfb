/*
 * Tests a one-dimensional histogram of integer counts: binning, percentiles, means over parts of
 * the data, and the smoothing operations. Most cases build their data with tenBins, where bin i
 * covers i to i + 1 and has its centre at i + 0.5, so expected values follow from the counts by
 * hand. Empty histograms are tried throughout, because each query has its own fixed answer for
 * them and some of these differ.
 */
#include "numerics/KsHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Ten bins of width 1 over [0, 10) with the given counts (bin, count).
KsHistogram tenBins(const std::vector<std::pair<int, int>>& counts)
{
    KsHistogram h;
    h.setRange(10, 0.0f, 10.0f);
    // Adding at the centre keeps rounding at the bin edges from moving a count into a neighbouring
    // bin.
    for (const auto& [bin, count] : counts)
        h.add(static_cast<float>(bin) + 0.5f, count);
    return h;
}

} // namespace

TEST(KsHistogram, NewHistogramAndRangeReset)
{
    KsHistogram h;
    EXPECT_EQ(h.binCount(), 100);
    EXPECT_FLOAT_EQ(h.binStart(1), 0.01f);
    EXPECT_EQ(h.total(), 0);
    h.add(0.5f, 3);
    // The bin count is unchanged here, yet setRange still clears the counts, the total and the
    // maximum.
    h.setRange(100, 0.0f, 2.0f);
    EXPECT_EQ(h.binCount(), 100);
    EXPECT_EQ(h.total(), 0);
    EXPECT_EQ(h.maxCount(), 0);
    EXPECT_FLOAT_EQ(h.binEnd(0), 0.02f);
    EXPECT_FLOAT_EQ(h.rangeMax(), 2.0f);
}

TEST(KsHistogram, OutOfRangeAndNonFiniteValuesLandInTheEndBins)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float x;
        int bin;
    } cases[] = {{-0.5f, 0}, {-1e30f, 0}, {-inf, 0}, {std::nanf(""), 0}, {0.0f, 0}, {9.99f, 9},
                 {10.0f, 9}, {1e30f, 9},  {inf, 9},  {3.7f, 3}};
    for (const auto& c : cases) {
        // A fresh histogram for each case, so that the total of 2 shows the value was counted once
        // and not dropped.
        KsHistogram h = tenBins({});
        EXPECT_EQ(h.binIndex(c.x), c.bin) << c.x;
        h.add(c.x, 2);
        EXPECT_EQ(h.count(c.bin), 2) << c.x;
        EXPECT_EQ(h.total(), 2);
    }
}

TEST(KsHistogram, Percentile)
{
    // The target is a number of samples and is at least one, which is why a single sample gives
    // the end of its bin. Within a bin the result is interpolated: for p = 0.25 of 20 samples the
    // target is 5, half of the ten in bin 0, hence 0.5.
    const struct
    {
        std::vector<std::pair<int, int>> counts;
        float p;
        float expected;
    } cases[] = {
        {{}, 0.5f, 9.0f},              // empty, from the bottom: the start of the last bin
        {{}, 0.99f, 0.0f},             // empty, from the top: min
        {{{3, 1}}, 0.5f, 4.0f},        // one sample: the end of its bin
        {{{3, 1}}, 0.99995f, 4.0f},    // ... from the top too
        {{{0, 10}, {1, 10}}, 0.25f, 0.5f},
        {{{0, 10}, {1, 10}}, 0.75f, 1.5f},
        {{{0, 10}, {1, 10}}, 0.975f, 1.1f}, // top branch: b - h (b - a), h = 0.9
        {{{5, 100}}, 0.95f, 5.05f},    // top branch: target 5, h = 0.95
        {{{5, 100}}, 0.9f, 5.9f},      // bottom: target 90, h = 0.1
        {{{0, 10}, {1, 10}}, -3.0f, 0.1f}, // clamped to 0: target 1
        {{{0, 10}, {1, 10}}, 7.0f, 1.1f},  // clamped to 1: target 1 from the top
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tenBins(c.counts).percentile(c.p), c.expected, 1e-5f) << c.p;
}

TEST(KsHistogram, ValueAtAndAboveFraction)
{
    // The running shares are 0.4, 0.8, 0.8 and 1. The two queries part at 0.41, which is 10.25 of
    // 25 samples: valueAtFraction still gives the start of bin 0, valueAboveFraction the end of
    // bin 1. The empty bin 2 is never the answer.
    const KsHistogram h = tenBins({{0, 10}, {1, 10}, {3, 5}});
    const struct
    {
        float p;
        float at;
        float above;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.4f, 0.0f, 1.0f}, {0.41f, 0.0f, 2.0f},
                 {0.5f, 1.0f, 2.0f}, {0.9f, 3.0f, 4.0f}, {1.0f, 3.0f, 4.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(h.valueAtFraction(c.p), c.at) << c.p;
        EXPECT_FLOAT_EQ(h.valueAboveFraction(c.p), c.above) << c.p;
    }
    EXPECT_FLOAT_EQ(tenBins({}).valueAtFraction(0.5f), 0.0f);
}

TEST(KsHistogram, MeansOverRangesOfCentres)
{
    const KsHistogram h = tenBins({{1, 2}, {3, 2}});
    EXPECT_FLOAT_EQ(h.meanInRange(0.0f, 10.0f), 2.5f);
    EXPECT_FLOAT_EQ(h.meanInRange(2.0f, 10.0f), 3.5f);
    EXPECT_FLOAT_EQ(h.meanInRange(1.5f, 1.5f), 1.5f); // both ends included
    // Bin 4 has its centre in this range but no samples, so the result is 0 and not a division by
    // zero.
    EXPECT_FLOAT_EQ(h.meanInRange(4.0f, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(tenBins({}).meanInRange(0.0f, 10.0f), 0.0f);

    const KsHistogram four = tenBins({{1, 1}, {3, 1}, {5, 1}, {7, 1}});
    // The overall mean is 4.5, and the samples above it, 5.5 and 7.5, average 6.5. The doubled
    // forms split once more at that value, which leaves 7.5 at the top and 1.5 at the bottom.
    EXPECT_FLOAT_EQ(four.upperMean(0.0f, 10.0f), 6.5f);
    EXPECT_FLOAT_EQ(four.lowerMean(0.0f, 10.0f), 2.5f);
    EXPECT_FLOAT_EQ(four.upperUpperMean(0.0f, 10.0f), 7.5f);
    EXPECT_FLOAT_EQ(four.lowerLowerMean(0.0f, 10.0f), 1.5f);
}

TEST(KsHistogram, NonEmptyEndsAndMaxCount)
{
    EXPECT_FLOAT_EQ(tenBins({{2, 1}, {7, 4}}).lastNonEmptyStart(), 7.0f);
    EXPECT_FLOAT_EQ(tenBins({{0, 5}}).lastNonEmptyStart(), 0.0f);
    // Same answer as for samples in bin 0 alone, so a caller must check total() to tell the two
    // apart; firstNonEmptyEnd is alike with bin 9.
    EXPECT_FLOAT_EQ(tenBins({}).lastNonEmptyStart(), 0.0f);
    EXPECT_FLOAT_EQ(tenBins({{3, 1}, {7, 1}}).firstNonEmptyEnd(), 4.0f);
    EXPECT_FLOAT_EQ(tenBins({{9, 1}}).firstNonEmptyEnd(), 10.0f);
    EXPECT_FLOAT_EQ(tenBins({}).firstNonEmptyEnd(), 10.0f);

    const KsHistogram h = tenBins({{0, 5}, {1, 1}, {2, 9}, {3, 2}, {9, 70}});
    // Both bounds are included, and a reversed pair gives 0. The range 1 to 8 below leaves out the
    // end bins, where out-of-range values pile up.
    EXPECT_EQ(h.maxCount(1, 3), 9);
    EXPECT_EQ(h.maxCount(3, 3), 2);
    EXPECT_EQ(h.maxCount(3, 1), 0);
    EXPECT_EQ(h.maxCount(1, 8), 9);
    EXPECT_EQ(h.maxCount(), 70);
    EXPECT_EQ(tenBins({}).maxCount(1, 8), 0);
}

TEST(KsHistogram, ShoulderBin)
{
    KsHistogram thinning;
    thinning.setRange(100, 0.0f, 100.0f);
    for (int i = 0; i < 50; ++i)
        thinning.add(i + 0.5f, 1000);
    const int tail[] = {100, 50, 20, 10, 5, 2, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        thinning.add(50.5f + i, tail[i]);
    // Bin 50 falls but stays above 12.5; bin 53 is the first below it.
    EXPECT_EQ(thinning.shoulderBin(0.0125f), 53);

    KsHistogram flat;
    flat.setRange(100, 0.0f, 100.0f);
    for (int i = 0; i < 100; ++i)
        flat.add(i + 0.5f, 1000);
    const int hi = flat.binIndex(flat.percentile(0.99995f));
    EXPECT_EQ(hi, 99);
    // No bin falls below the threshold, so the answer is the bin of the 0.99995 percentile.
    EXPECT_EQ(flat.shoulderBin(0.0125f), hi);
}

TEST(KsHistogram, FractionsAndEntropy)
{
    const KsHistogram h = tenBins({{0, 10}, {1, 10}, {3, 5}});
    EXPECT_FLOAT_EQ(h.fractionBelow(1), 0.4f);
    // Bin 2 is empty, so counting up to it and through it give the same 20 / 25.
    EXPECT_FLOAT_EQ(h.fractionBelow(2), 0.8f);
    EXPECT_FLOAT_EQ(h.fractionThrough(2), 0.8f);
    EXPECT_FLOAT_EQ(h.fractionThrough(3), 1.0f);
    EXPECT_FLOAT_EQ(tenBins({}).fractionBelow(5), 0.0f);
    // Whole bins while the share taken is below the fraction.
    EXPECT_FLOAT_EQ(h.meanOfLowestFraction(0.5f), 1.0f);
    // Bin 3 alone holds 0.2 of the samples, enough for 0.1. The call above needs bins 0 and 1, as
    // 0.4 is short of 0.5, and gets (10 * 0.5 + 10 * 1.5) / 20 = 1.
    EXPECT_FLOAT_EQ(h.meanOfHighestFraction(0.1f), 3.5f);
    EXPECT_NEAR(tenBins({{2, 10}, {6, 10}}).entropy(), std::log(2.0f), 1e-6f);
    EXPECT_FLOAT_EQ(tenBins({}).entropy(), 0.0f);
}

TEST(KsHistogram, SmoothAndNormaliseLocally)
{
    KsHistogram spike;
    spike.setRange(11, 0.0f, 11.0f);
    spike.add(5.5f, 1000);
    spike.smooth(1);
    // Weights 1, 1/4, 1/25 at distances 0, 1, 2; their sum is 1.58.
    const int expected[] = {0, 0, 0, 25, 158, 632, 158, 25, 0, 0, 0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(spike.count(i), expected[i]) << i;
    // Smoothed counts are cut to whole numbers, 1000 / 1.58 = 632.9 to 632, and add up to 998,
    // while total() still reports 1000.
    EXPECT_EQ(spike.total(), 1000);

    KsHistogram two;
    two.setRange(2, 0.0f, 2.0f);
    two.add(0.5f, 10);
    two.add(1.5f, 30);
    two.normaliseLocally(1);
    EXPECT_EQ(two.count(0), 40); // 10 / 10 * 40
    EXPECT_EQ(two.count(1), 37); // 30 / (30 + 10 / 4) * 40 = 36.9
}
