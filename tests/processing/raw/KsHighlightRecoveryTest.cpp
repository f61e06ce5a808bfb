/*
 * Checks the settings of KsHighlightRecovery and its finishing pass. The first tests follow white
 * levels and gains into the derived clip levels. The others run finishRecovery on small tiles
 * whose alpha carries a marker above 256, which selects between leaving a pixel alone, blending it
 * towards grey by strength and painting it in the overlay colour. finishReference states the same
 * rules one pixel at a time and has to agree with the pass bit for bit.
 */
#include "processing/raw/KsHighlightRecovery.h"

#include "processing/raw/HighlightTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KsHighlightRecoveryTest, Defaults)
{
    KsHighlightRecovery s;
    for (int c = 0; c < 3; ++c) {
        // Before any white level is set the clip level is the plain 256, without the factor 0.93.
        EXPECT_EQ(s.clipLevels()[c], 256.0f);
        EXPECT_EQ(s.gainedClipLevels()[c], 256.0f);
    }
    EXPECT_EQ(s.gains().r, 1.0f);
    EXPECT_EQ(s.gains().a, 1.0f);
    EXPECT_EQ(s.inverseGains().b, 1.0f);
    EXPECT_EQ(s.strength(), 100);
    EXPECT_FALSE(s.showRecovered());
    EXPECT_FALSE(s.reference());
    EXPECT_EQ(s.referenceScale(), 1);
    EXPECT_EQ(KsHighlightRecovery::clipFactor(), 0.93f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s.colourMatrix()(i, j), i == j ? 1.0f : 0.0f);
}

TEST(KsHighlightRecoveryTest, WhiteLevelsAndGainsDeriveTheLevels)
{
    KsHighlightRecovery s;
    s.setWhiteLevels(1000, 1000, 1000);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(s.clipLevels()[c], 930.0f);
        // The logarithms are taken of the level plus 0.5: 1000 * 0.93 = 930 gives log(930.5).
        EXPECT_NEAR(s.logClipLevels()[c], std::log(930.5f), 1e-5f);
        EXPECT_NEAR(s.statsClipLevels()[c], std::log(930.5f), 1e-5f);
    }
    s.setGains(KsPixel(2, 1, 4, 256));
    EXPECT_FLOAT_EQ(s.gainedClipLevels()[2], 3720.0f);
    // The gain goes in before the 0.5 is added: 930 * 2 = 1860 gives log(1860.5), not log(2 *
    // 930.5).
    EXPECT_NEAR(s.logClipLevels()[0], std::log(1860.5f), 1e-4f);
    // The alpha of 256 passed to setGains does not become a gain; gains keeps 1 there, while
    // inverseGains holds 256.
    EXPECT_EQ(s.gains().a, 1.0f);
    EXPECT_EQ(s.inverseGains().r, 0.5f);
    EXPECT_EQ(s.inverseGains().a, 256.0f);
}

// The finishing pass written out per pixel, as the reference of the lanes.
KsPixel finishReference(KsPixel p, int strength, bool overlay)
{
    // c rises over strengths 0 to 50 and b over 50 to 100. Strength 30 gives c = 0.6 and b = 0;
    // strength 75 gives c = 1 and b = 0.5.
    const float c = std::fmin(std::fmax(strength / 50.0f, 0.0f), 1.0f);
    const float b = std::fmin(std::fmax((strength - 50.0f) / 50.0f, 0.0f), 1.0f);
    // Written as a negated comparison, so a NaN alpha also counts as unmarked.
    if (!(p.a > 256.01f))
        return p;
    if (overlay)
        return KsPixel(200, 0, 0, 256);
    // Markers between 256.01 and 256.6 take the overlay colour but are not blended at any
    // strength.
    if (p.a > 256.6f) {
        // Marker 259 is blended by b, the lower ones by c. At strength 50 a pixel with 259 turns
        // fully grey (b = 0), while one with 258 keeps its colour (c = 1).
        const float m = p.a - 256.0f > 2.99f ? b : c;
        const float g = 0.3f * p.r + 0.4f * p.g + 0.3f * p.b;
        const float rest = (1.0f - m) * g;
        p.r = p.r * m + rest;
        p.g = p.g * m + rest;
        p.b = p.b * m + rest;
    }
    return p;
}

const float kMarkers[] = {256.0f, 256.5f, 257.0f, 258.0f, 259.0f, 256.005f, 256.6f, 256.61f};

KsPixel markedPixel(int x, int y)
{
    // 7 is -1 modulo 8, so eight neighbouring columns meet all eight markers, and each row starts
    // three markers further on.
    const int k = (x * 7 + y * 3) % 8;
    return KsPixel(10.0f + x, 50.0f + 3.0f * y, 90.0f - x, kMarkers[k]);
}

TEST(KsHighlightRecoveryTest, FinishByStrength)
{
    struct Case {
        int strength;
        float alpha;
        bool grey;
    };
    const Case cases[] = {
        {100, 259, false}, {100, 257, false}, {50, 259, true},  {50, 258, false}, {50, 256.5f, false},
        {0, 257, true},    {0, 259, true},    {0, 256.6f, false}, {0, 256.5f, false}, {0, 256.61f, true},
    };
    for (const Case& c : cases) {
        KsHighlightRecovery s;
        s.setStrength(c.strength);
        KsChunkyRef tile = chunkyOf(3, 1, [&](int, int) { return KsPixel(30, 60, 120, c.alpha); });
        // True in every case, also where the colours stay as they were: the result tells of marked
        // pixels, not of changed ones.
        EXPECT_TRUE(s.finishRecovery(tile));
        const KsPixel p = *tile->pixelAt(0, 1);
        if (c.grey) {
            EXPECT_FLOAT_EQ(p.r, p.g) << c.strength << " " << c.alpha;
            EXPECT_FLOAT_EQ(p.g, p.b);
            // 0.3 * 30 + 0.4 * 60 + 0.3 * 120 = 69.
            EXPECT_FLOAT_EQ(p.r, 0.3f * 30 + 0.4f * 60 + 0.3f * 120);
        } else {
            EXPECT_EQ(p.r, 30.0f) << c.strength << " " << c.alpha;
            EXPECT_EQ(p.b, 120.0f);
        }
        EXPECT_EQ(p.a, c.alpha);
    }
}

TEST(KsHighlightRecoveryTest, OverlayAndUnmarkedTiles)
{
    KsHighlightRecovery s;
    s.setShowRecovered(true);
    KsChunkyRef tile = chunkyOf(9, 3, markedPixel);
    ASSERT_TRUE(s.finishRecovery(tile));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) {
            const KsPixel p = *tile->pixelAt(y, x);
            const KsPixel o = markedPixel(x, y);
            if (o.a > 256.01f) {
                EXPECT_EQ(p.r, 200.0f);
                EXPECT_EQ(p.g, 0.0f);
                EXPECT_EQ(p.a, 256.0f);
            } else {
                EXPECT_EQ(p.r, o.r);
                EXPECT_EQ(p.a, o.a);
            }
        }
    // An alpha of exactly 256.01 is still unmarked, so the pass returns false and changes nothing,
    // even at strength 0.
    KsChunkyRef plain = chunkyOf(5, 2, [](int x, int) { return KsPixel(x, 2, 3, x == 1 ? 256.01f : 256.0f); });
    KsHighlightRecovery t;
    t.setStrength(0);
    EXPECT_FALSE(t.finishRecovery(plain));
    EXPECT_EQ(plain->pixelAt(1, 1)->r, 1.0f);
    KsChunkyRef none;
    EXPECT_FALSE(t.finishRecovery(none));
}

TEST(KsHighlightRecoveryTest, LanesMatchTheScalarFormAtEveryWidth)
{
    // Widths 1 to 9 give every remainder modulo 8, so a difference between pixels handled in
    // groups and those left over at the row end would show.
    for (int strength : {0, 30, 50, 75, 100})
        for (bool overlay : {false, true})
            for (int w = 1; w <= 9; ++w) {
                KsHighlightRecovery s;
                s.setStrength(strength);
                s.setShowRecovered(overlay);
                KsChunkyRef tile = chunkyOf(w, 2, markedPixel);
                s.finishRecovery(tile);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < w; ++x) {
                        const KsPixel e = finishReference(markedPixel(x, y), strength, overlay);
                        const KsPixel p = *tile->pixelAt(y, x);
                        // Exact equality, so the order of the float operations in finishReference
                        // matters: regrouping its blend can change the last bit.
                        ASSERT_EQ(p.r, e.r) << w << " " << x;
                        ASSERT_EQ(p.g, e.g);
                        ASSERT_EQ(p.b, e.b);
                        ASSERT_EQ(p.a, e.a);
                    }
            }
}

} // namespace
