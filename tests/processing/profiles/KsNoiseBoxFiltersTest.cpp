/*
 * Runs the weighted box mean and variance over a small stepped plane and checks that values beside
 * the step come from their own side. The single-output calls must then agree exactly with the
 * combined one.
 */
#include "processing/profiles/KsNoiseBoxFilters.h"

#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KsNoiseBoxFilters, EdgesKeepTheirSides)
{
    // A step from 0 to 10 with a faint ripple on both sides.
    KsPlanarRef src = KsPlanarData::createSinglePlane(20, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            src->row(0, y)[x] = (x < 10 ? 0.0f : 10.0f) + 0.01f * float((x + y) % 2);
    KsPlanarRef mean = KsPlanarData::createSinglePlane(20, 12);
    KsPlanarRef variance = KsPlanarData::createSinglePlane(20, 12);
    ksWeightedBoxMeanVariance(src, mean, variance, 4);
    for (int y = 0; y < 12; ++y) {
        // The ripple alternates between 0 and 0.01, so a mean drawn from one side is about 0.005.
        // A plain box reaching across the step would mix in tens and land far outside the
        // tolerance.
        EXPECT_NEAR(mean->row(0, y)[9], 0.005f, 0.01f);
        EXPECT_NEAR(mean->row(0, y)[10], 10.005f, 0.01f);
        EXPECT_LT(variance->row(0, y)[9], 0.01f);
        EXPECT_LT(variance->row(0, y)[15], 0.01f);
    }
    KsPlanarRef alone = KsPlanarData::createSinglePlane(20, 12);
    ksWeightedBoxMean(src, alone, 4);
    EXPECT_EQ(alone->row(0, 5)[9], mean->row(0, 5)[9]);
    ksWeightedBoxVariance(src, alone, 4);
    EXPECT_EQ(alone->row(0, 5)[9], variance->row(0, 5)[9]);

    // A box larger than the plane is narrowed; a box below 1 is refused.
    ksWeightedBoxMean(src, alone, 50);
    EXPECT_TRUE(std::isfinite(alone->row(0, 11)[19]));
    EXPECT_FALSE(messageOf([&] { ksWeightedBoxMean(src, alone, 0); }).isEmpty());
}
