/*
 * Checks the helpers around the noise filters against values worked out by hand: growing a tile
 * rectangle, suggesting slider values from kurtosis, and small conversions of levels and sizes.
 */
#include "processing/noise/KsNoiseFrame.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KsNoiseFrameTest, GrownTileRectangles)
{
    // The tile is 256 wide and 128 high, so mixed-up axes would show. With a margin of 32 the
    // grown rectangle is (224, 480, 544, 672), and the inner one, counted from the grown corner,
    // is (32, 32, 288, 160).
    const KsRect tile(256, 512, 512, 640);
    const struct
    {
        KsGrownTile (*grow)(const KsRect&);
        int m;
    } forms[] = {{ksGrowTileRect16, 16}, {ksGrowTileRect32, 32}, {ksGrowTileRect64, 64}};
    for (const auto& f : forms) {
        const KsGrownTile g = f.grow(tile);
        EXPECT_EQ(g.grown, KsRect(256 - f.m, 512 - f.m, 512 + f.m, 640 + f.m));
        EXPECT_EQ(g.inner, KsRect(f.m, f.m, f.m + 256, f.m + 128));
    }
}

TEST(KsNoiseFrameTest, SuggestedSliders)
{
    EXPECT_EQ(ksSuggestedLumSmoothing(), 23);
    EXPECT_EQ(ksSuggestedChromaStrength(), 50);
    // The trailing numbers are the smoothing before it is scaled by two thirds and cut to an
    // integer: 40 gives 26.67, hence 26.
    const struct
    {
        float k;
        int smoothing, chroma;
    } cases[] = {
        {2.0f, 20, 50},  // 30
        {2.35f, 26, 50}, // 40
        {3.0f, 33, 50},  // 50
        {3.45f, 40, 59}, // 60; chroma 50 + 30 * 0.3125 = 59.4
        {4.0f, 46, 80},  // 70; chroma at the top
        {6.0f, 46, 80},
    };
    for (const auto& c : cases) {
        // Equal kurtosis in every channel, so both blends give k.
        EXPECT_EQ(ksSuggestedLumSmoothing(c.k, c.k, c.k), c.smoothing) << c.k;
        EXPECT_EQ(ksSuggestedChromaStrength(c.k, c.k, c.k), c.chroma) << c.k;
    }
    // The blends weigh red 0.3 / green 0.7, and green 0.5 / blue 0.5.
    EXPECT_EQ(ksSuggestedLumSmoothing(9.0f, 2.0f, 9.0f), ksSuggestedLumSmoothing(4.1f, 4.1f, 0.0f));
    // Green and blue blend to 0.5 * 3.0 + 0.5 * 4.2 = 3.6, and the differing red values must not
    // matter. 3.6 lies where the suggestion still rises, between 59 and 80.
    EXPECT_EQ(ksSuggestedChromaStrength(9.0f, 3.0f, 4.2f), ksSuggestedChromaStrength(0.0f, 3.6f, 3.6f));
}

TEST(KsNoiseFrameTest, SmallFunctions)
{
    KsPlanarRef p = KsPlanarData::createSinglePlane(3, 2);
    EXPECT_EQ(ksBufferRect(*p), KsRect(0, 0, 3, 2));
    // Zero is raised to 1e-8 first, so the result is about -26.6 and not minus infinity.
    EXPECT_FLOAT_EQ(ksLog2Floored(0.0f), std::log2(1e-8f));
    EXPECT_FLOAT_EQ(ksLog2Floored(8.0f), 3.0f);
    EXPECT_FLOAT_EQ(ksGamma2Encode(64.0f), 128.0f);
    EXPECT_FLOAT_EQ(ksGamma2Decode(128.0f), 64.0f);
    EXPECT_EQ(ksMax4(1, 7, -2, 3), 7.0f);
    EXPECT_EQ(ksMin4(1, 7, -2, 3), -2.0f);
    EXPECT_EQ(ksAlignUpTo(13, 8), 16);
    EXPECT_EQ(ksAlignUpTo(16, 8), 16);
    EXPECT_EQ(ksAlignUpTo(0, 32), 0);
    p->row(0, 0)[0] = 100.0f;
    p->row(0, 0)[1] = 0.0f;
    p->row(0, 0)[2] = 50.0f;
    // Source and destination are the same buffer, so the conversion has to work in place. It is a
    // plain cube without a linear part near black: lightness 0 gives about 0.67, not 0, and 50
    // gives about 47.2.
    ksLightnessToLuminance(p, p);
    EXPECT_FLOAT_EQ(p->row(0, 0)[0], 256.0f);
    EXPECT_FLOAT_EQ(p->row(0, 0)[1], std::pow(16.0f / 116.0f, 3.0f) * 256.0f);
    EXPECT_FLOAT_EQ(p->row(0, 0)[2], std::pow(66.0f / 116.0f, 3.0f) * 256.0f);
}
