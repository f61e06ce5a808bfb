/*
 * Exercises a weighted colour histogram through its public calls, with small hand-computed bins. A
 * key picks a bin, each add raises that bin's weight and blends its colour, and the summary
 * queries read the accumulated weights back. The later tests merge two histograms and smooth one
 * in place. Each test sets its own range before filling, because setting the range empties the
 * bins.
 */
#include "processing/stages/KsColorHistogram.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectColour(const KsPixel& p, float r, float g, float b, float tolerance = 1e-3f)
{
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
    // Alpha is expected to be 256 even for a bin that never received a pixel, whose colour is
    // black.
    EXPECT_EQ(p.a, 256.0f);
}

} // namespace

TEST(KsColorHistogram, MeanColourAndWeights)
{
    KsColorHistogram h;
    EXPECT_EQ(h.binCount(), 512);
    expectColour(h.meanColour(7), 0.0f, 0.0f, 0.0f);
    // The return value is the bin's weight after the add, so 7.5 and 7.2, which share bin 7, give
    // 1 and then 2.
    EXPECT_FLOAT_EQ(h.add(7.5f, KsPixel(100.0f, 50.0f, 25.0f, 256.0f)), 1.0f);
    EXPECT_FLOAT_EQ(h.add(7.2f, KsPixel(100.0f, 50.0f, 25.0f, 256.0f)), 2.0f);
    EXPECT_FLOAT_EQ(h.weight(7), 2.0f);
    expectColour(h.meanColour(7), 100.0f, 50.0f, 25.0f);
    h.add(9.0f, KsPixel(0.0f, 90.0f, 30.0f, 256.0f), 3.0f);
    expectColour(h.meanColour(9), 0.0f, 90.0f, 30.0f);
    EXPECT_FLOAT_EQ(h.totalWeight(), 5.0f);

    h.setRange(16, 0.0f, 16.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(h.weight(i), 0.0f);
        expectColour(h.meanColour(i), 0.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(h.totalWeight(), 0.0f);
}

TEST(KsColorHistogram, KeysOutsideTheRangeAndInnerMaximum)
{
    KsColorHistogram h;
    h.setRange(8, 0.0f, 8.0f);
    const KsPixel p(1.0f, 1.0f, 1.0f, 256.0f);
    const struct
    {
        float key;
        // The upper end is exclusive, so 8.0 lands in bin 7. NaN goes to the first bin, and both
        // infinities go to the nearer end.
        int bin;
    } cases[] = {{-1.0f, 0}, {std::nanf(""), 0}, {-INFINITY, 0}, {8.0f, 7}, {1e30f, 7}, {INFINITY, 7}, {3.9f, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(h.binIndex(c.key), c.bin) << c.key;
    h.add(-5.0f, p, 10.0f);
    h.add(50.0f, p, 20.0f);
    h.add(2.5f, p, 4.0f);
    EXPECT_EQ(h.weight(0), 10.0f);
    EXPECT_EQ(h.weight(7), 20.0f);
    // The first and last bins also collect out-of-range keys, here 10 and 20, so the inner maximum
    // leaves them out and finds the 4 in bin 2.
    EXPECT_EQ(h.maxInnerWeight(), 4.0f);
    EXPECT_EQ(h.maxWeight(), 20.0f);
    EXPECT_FLOAT_EQ(h.binStart(3), 3.0f);
}

TEST(KsColorHistogram, FractionsMeanKeyAndShoulder)
{
    KsColorHistogram h;
    h.setRange(10, 0.0f, 10.0f);
    const KsPixel p(1.0f, 1.0f, 1.0f, 256.0f);
    h.add(1.5f, p, 2.0f);
    h.add(3.5f, p, 2.0f);
    EXPECT_EQ(h.indexAtFraction(0.0f), 1); // target 0.01
    // Half of the total 4 is 2, which bin 1 already reaches; 0.6 asks for 2.4 and has to go on to
    // bin 3.
    EXPECT_EQ(h.indexAtFraction(0.5f), 1);
    EXPECT_EQ(h.indexAtFraction(0.6f), 3);
    EXPECT_FLOAT_EQ(h.valueAtFraction(2.0f), 3.0f);
    EXPECT_FLOAT_EQ(h.meanKey(), 2.0f); // (1 * 2 + 3 * 2) / 4, bin starts without min
    KsColorHistogram empty;
    empty.setRange(10, 0.0f, 10.0f);
    // With no weight at all the search ends on the last bin.
    EXPECT_EQ(empty.indexAtFraction(0.5f), 9);

    KsColorHistogram thinning;
    thinning.setRange(100, 0.0f, 100.0f);
    for (int i = 0; i < 50; ++i)
        thinning.add(i + 0.5f, p, 1000.0f);
    const float tail[] = {100, 50, 20, 10, 5, 2, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        thinning.add(50.5f + i, p, tail[i]);
    // 0.0125 of the peak 1000 is 12.5; bin 52 still holds 20, while bin 53 with 10 is the first
    // below it.
    EXPECT_EQ(thinning.shoulderBin(0.0125f), 53);
}

TEST(KsColorHistogram, KeepMaxAndSmooth)
{
    KsColorHistogram a, b;
    a.setRange(4, 0.0f, 4.0f);
    b.setRange(6, 0.0f, 6.0f);
    a.add(0.5f, KsPixel(10.0f, 0.0f, 0.0f, 256.0f), 5.0f);
    a.add(1.5f, KsPixel(10.0f, 0.0f, 0.0f, 256.0f), 1.0f);
    b.add(0.5f, KsPixel(0.0f, 10.0f, 0.0f, 256.0f), 2.0f);
    b.add(1.5f, KsPixel(0.0f, 10.0f, 0.0f, 256.0f), 3.0f);
    b.add(5.5f, KsPixel(0.0f, 10.0f, 0.0f, 256.0f), 9.0f); // beyond a's bins
    // The heavier bin wins with its colour: bin 0 keeps 5 over 2, bin 1 takes 3 over 1, and the
    // total becomes 8.
    a.keepMax(b);
    EXPECT_EQ(a.weight(0), 5.0f);
    expectColour(a.meanColour(0), 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(a.weight(1), 3.0f);
    expectColour(a.meanColour(1), 0.0f, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(a.totalWeight(), 8.0f);

    KsColorHistogram s;
    s.setRange(5, 0.0f, 5.0f);
    s.add(1.5f, KsPixel(40.0f, 20.0f, 10.0f, 256.0f), 10.0f);
    s.add(2.5f, KsPixel(40.0f, 20.0f, 10.0f, 256.0f), 30.0f);
    s.smooth(1); // bins i - 1 and i, weights 1/4 and 1
    EXPECT_NEAR(s.weight(2), (0.25f * 10.0f + 30.0f) / 1.25f, 1e-4f);
    EXPECT_NEAR(s.weight(1), 8.0f, 1e-4f);   // bin 0 is empty but in the window
    EXPECT_NEAR(s.weight(3), 6.0f, 1e-4f);   // (0.25 * 30) / 1.25
    expectColour(s.meanColour(2), 40.0f, 20.0f, 10.0f, 0.01f);
    expectColour(s.meanColour(3), 0.0f, 0.0f, 0.0f); // smoothed into, but had no colour
}
