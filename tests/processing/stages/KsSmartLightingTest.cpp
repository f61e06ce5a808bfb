/*
 * Checks the smart lighting stage by rendering small synthetic tiles and comparing the result with
 * closed formulas, with the input or with a second render. tileOf builds a four-plane source,
 * lighting supplies an initialised engine with its four settings, and renderInner renders the part
 * inside the margin, so output pixel (x, y) has to be compared with source pixel (x + m, y + m).
 * The remaining tests cover the abort flag, refused buffers and the static helper functions.
 */
#include "processing/stages/KsSmartLighting.h"

#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

// A four-plane tile whose R, G, B come from f and whose alpha is 0.5 + x/100.
Plane tileOf(int w, int h, const std::function<void(int, int, float*)>& f)
{
    Plane t = KsPlanarData::create(4, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float rgb[3];
            f(x, y, rgb);
            for (int c = 0; c < 3; ++c)
                t->row(c, y)[x] = rgb[c];
            // The alpha ramp differs from column to column (0.50 at x = 0, 0.53 at x = 3), so
            // alpha copied with a wrong horizontal offset fails an exact comparison. It does not
            // vary with y.
            t->row(3, y)[x] = 0.5f + float(x) / 100.0f;
        }
    return t;
}

KsSmartLighting lighting(int level, int detail, float toe, float shoulder)
{
    KsSmartLighting s;
    s.init();
    s.setLevel(level);
    s.setDetail(detail);
    s.setToe(toe);
    s.setShoulder(shoulder);
    return s;
}

// Renders the inner w x h of src, whose margin is m on every side.
Plane renderInner(KsSmartLighting s, const Plane& src, int m)
{
    // Right and bottom are exclusive: a 56 x 46 source with m = 8 gives the corners (8, 8) and
    // (48, 38), hence a 40 x 30 output.
    const KsRect rect(m, m, src->width - m, src->height - m);
    Plane dst = KsPlanarData::create(4, rect.width(), rect.height());
    s.render(src, rect, 0, dst);
    return dst;
}

TEST(KsSmartLightingTest, SettingsMarginsAndGlobalCurve)
{
    struct Margin { int w, h, m; };
    // Swapping width and height leaves the margin alone, and 2000 x 100 gets more than 1000 x 700
    // despite its smaller area, so the longer side counts, not the pixel count.
    for (const Margin& c : {Margin{6000, 4000, 64}, Margin{1000, 700, 16}, Margin{300, 200, 8}, Margin{1, 1, 8},
                            Margin{4000, 6000, 64}, Margin{2000, 100, 32}})
        EXPECT_EQ(KsSmartLighting::tileMargin(c.w, c.h), c.m) << c.w << "x" << c.h;

    KsSmartLighting s;
    s.init();
    struct Detail { int d; float gain; };
    // The gain has two slopes that meet at 1: below zero it is 1 + d / 100 (-25 gives 0.75), above
    // zero 1 + d / 20 (20 gives 2).
    for (const Detail& c : {Detail{-50, 0.5f}, Detail{-25, 0.75f}, Detail{0, 1.0f}, Detail{20, 2.0f},
                            Detail{50, 3.5f}}) {
        s.setDetail(c.d);
        EXPECT_FLOAT_EQ(s.detailGain(), c.gain) << c.d;
        EXPECT_EQ(s.detail(), c.d);
    }
    for (int level : {0, 30, 100}) {
        s.setLevel(level);
        const float st = float(level) / 100.0f * 0.65f;
        EXPECT_FLOAT_EQ(s.strength(), st);
        for (float x : {0.0f, 0.01f, 1.0f, 8.0f, 128.0f, 256.0f, 5000.0f}) {
            // A power curve that leaves 32 in place, lifts what is darker and lowers what is
            // brighter. At level 100 the strength is 0.65, so 1 becomes about 9.5 and 128 about
            // 52. The 1e-6 offset is added before the power and taken off after it.
            const double expected = std::pow(x + 1e-6, 1.0 - st) * std::pow(32.0, st) - 1e-6;
            // The absolute part of the tolerance is needed at x = 0 with level 0, where the
            // expected value is 0 and a relative bound alone would vanish.
            EXPECT_NEAR(s.globalCurve(x), expected, 1e-5 * expected + 1e-6) << level << " " << x;
        }
    }
    // A shoulder bends the curve below the plain power above the knee.
    s.setLevel(50);
    // Must be read before the shoulder is set, as it is the reference for the bent curve.
    const float plain = s.globalCurve(250.0f);
    s.setShoulder(1.0f);
    // The knee and the range are given as natural logarithms. 250 lies between the knee at 64 and
    // the upper end at 256 and is bent, while 1 lies below the knee and has to stay on the plain
    // power.
    s.setLogKnee(std::log(64.0f));
    s.setLogRange(-10, std::log(256.0f));
    EXPECT_LT(s.globalCurve(250.0f), plain);
    EXPECT_FLOAT_EQ(s.globalCurve(1.0f), std::pow(1.0f + 1e-6f, 0.675f) * std::pow(32.0f, 0.325f) - 1e-6f);
}

TEST(KsSmartLightingTest, ZeroSettingsReturnTheInput)
{
    std::mt19937 gen(3);
    // Starting at 0.5 rather than 0 keeps the relative tolerance of the comparison below from
    // shrinking to nothing.
    std::uniform_real_distribution<float> dist(0.5f, 250.0f);
    const int m = 8;
    const Plane src = tileOf(40 + 2 * m, 30 + 2 * m, [&](int, int, float* rgb) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = dist(gen);
    });
    const Plane dst = renderInner(lighting(0, 0, 0, 0), src, m);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < dst->height; ++y)
            for (int x = 0; x < dst->width; ++x) {
                const float in = src->row(c, y + m)[x + m];
                ASSERT_NEAR(dst->row(c, y)[x], in, 1e-3f * in) << c << " at " << x << "," << y;
            }
}

TEST(KsSmartLightingTest, BlackPixelsAndAlpha)
{
    const int m = 8;
    const Plane src = tileOf(24 + 2 * m, 20 + 2 * m, [](int x, int y, float* rgb) {
        const bool black = (x + y) % 5 == 0;
        rgb[0] = black ? 0.0f : 40.0f;
        rgb[1] = black ? 0.0f : 60.0f;
        rgb[2] = black ? 0.0f : 20.0f;
    });
    // The first setting lifts the shadows and raises detail, the second has strength 0 and a
    // detail gain of 0.6. Black and alpha must come out alike under both.
    for (const KsSmartLighting& s : {lighting(60, 30, 0.5f, 0.5f), lighting(0, -40, 0, 0)}) {
        const Plane dst = renderInner(s, src, m);
        for (int y = 0; y < dst->height; ++y)
            for (int x = 0; x < dst->width; ++x) {
                // The pattern was drawn in source coordinates, so the margin is added back on both
                // axes: with m = 8 output (0, 4) is black because 8 + 12 = 20, while output (0, 0)
                // is not, because the sum is 16.
                if ((x + m + y + m) % 5 == 0) {
                    // Black leaves the stage as the tiny positive value 1e-8 and not as zero,
                    // whatever the settings.
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(dst->row(c, y)[x], 1e-8f, 1e-12f);
                }
                // Alpha is compared without tolerance, since no setting may alter it.
                ASSERT_EQ(dst->row(3, y)[x], src->row(3, y + m)[x + m]);
            }
    }
}

TEST(KsSmartLightingTest, StepEdgeWithoutHalo)
{
    // The edge is a source column, 96. Without the margin it becomes output column 80, which is e
    // below.
    const int m = 16, w = 160, h = 48, edge = m + 80;
    const Plane src = tileOf(w + 2 * m, h + 2 * m, [](int x, int, float* rgb) {
        rgb[0] = rgb[1] = rgb[2] = x < edge ? 8.0f : 128.0f;
    });
    const Plane dst = renderInner(lighting(50, 0, 0, 0), src, m);
    // The strength of level 50: 0.5 * 0.65.
    const float s = 0.325f;
    const int e = edge - m;
    // Both plateaus are sampled 8 pixels from the outer sides and more than 70 from the edge, so
    // that they serve as undisturbed references.
    const float dark = dst->row(1, h / 2)[8], bright = dst->row(1, h / 2)[w - 8];
    // globalCurve takes 8 to about 12.5 at this strength, a factor near 1.57, which leaves a
    // little room above the bound of 12.
    EXPECT_GE(dark, 1.5f * 8.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = dst->row(1, y)[x];
            // The overshoot and undershoot allowed next to the edge grow with the strength. Here
            // the upper limit is about 1.14 times the bright plateau and the lower one about 0.74
            // times the dark plateau.
            ASSERT_LE(v, bright * std::exp(0.35f * s) * 1.02f) << x << "," << y;
            ASSERT_GE(v, dark * std::exp(-0.85f * s) / 1.02f) << x << "," << y;
            // Only columns 73 to 87 may leave their plateau by more than 2 percent. A wider
            // disturbance would be visible as a halo.
            if (x <= e - 8) {
                ASSERT_NEAR(v, dark, 0.02f * dark) << x << "," << y;
            }
            if (x >= e + 8) {
                ASSERT_NEAR(v, bright, 0.02f * bright) << x << "," << y;
            }
        }
}

TEST(KsSmartLightingTest, NonFiniteSampleTouchesOnlyItsPixel)
{
    // A sample that is not finite counts as black in the illumination: the
    // output equals that of a black pixel there, everywhere else exactly.
    const int m = 8, w = 32, h = 32;
    auto scene = [](int x, int y, float* rgb) {
        rgb[0] = 30.0f + float(x);
        rgb[1] = 50.0f + float(y);
        rgb[2] = 20.0f;
    };
    const KsSmartLighting s = lighting(70, 20, 0.3f, 0);
    const Plane black = tileOf(w + 2 * m, h + 2 * m, scene);
    // Only the colours are cleared, as alpha is not part of what the bad sample replaces. Source
    // position m + 16 is output pixel (16, 16).
    for (int c = 0; c < 3; ++c)
        black->row(c, m + 16)[m + 16] = 0.0f;
    const Plane reference = renderInner(s, black, m);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const Plane broken = tileOf(w + 2 * m, h + 2 * m, scene);
        // One bad channel is enough to make the whole pixel count as black in the illumination.
        broken->row(1, m + 16)[m + 16] = bad;
        const Plane dst = renderInner(s, broken, m);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The pixel itself is left out, because its other two channels still hold
                    // their colours here but are zero in the reference.
                    if (x == 16 && y == 16)
                        continue;
                    ASSERT_EQ(dst->row(c, y)[x], reference->row(c, y)[x]) << bad << " at " << x << "," << y;
                }
    }
}

TEST(KsSmartLightingTest, TilesMatchTheWholeImage)
{
    const int size = 1024, tile = 256, m = KsSmartLighting::tileMargin(size, size);
    auto scene = [](int x, int y, float* rgb) {
        const float base = 20.0f + 15.0f * std::sin(0.013f * float(x)) * std::cos(0.021f * float(y));
        // Bright blocks of 128 x 96 pixels on every third diagonal. Some begin exactly on a tile
        // seam: at x = 256 with y from 96 to 191 the block sum goes from 2 to 3. Seams are
        // therefore tested on hard edges as well as on the smooth base.
        const bool window = (x / 128 + y / 96) % 3 == 0;
        rgb[0] = (window ? 180.0f : base) * 1.1f;
        rgb[1] = window ? 200.0f : base;
        rgb[2] = (window ? 150.0f : base) * 0.8f;
    };
    // The image, its edges replicated beyond the border.
    auto region = [&](int x0, int y0, int w, int h) {
        // Positions outside the image are clamped, so a tile at the border and the whole render
        // see the same replicated pixels in their margins.
        return tileOf(w, h, [&](int x, int y, float* rgb) {
            scene(std::clamp(x0 + x, 0, size - 1), std::clamp(y0 + y, 0, size - 1), rgb);
        });
    };
    const KsSmartLighting s = lighting(60, 25, 0.2f, 0.3f);
    const Plane whole = renderInner(s, region(-m, -m, size + 2 * m, size + 2 * m), m);
    double worst = 0, worstSeam = 0;
    for (int ty = 0; ty < size; ty += tile)
        for (int tx = 0; tx < size; tx += tile) {
            const Plane part = renderInner(s, region(tx - m, ty - m, tile + 2 * m, tile + 2 * m), m);
            for (int y = 0; y < tile; ++y)
                for (int x = 0; x < tile; ++x) {
                    const double a = part->row(1, y)[x], b = whole->row(1, ty + y)[tx + x];
                    const double d = std::abs(a - b) / b;
                    worst = std::max(worst, d);
                    // The outermost pixels of each tile, where a neighbouring tile would join, are
                    // tracked apart. The limit at the end applies to them, while the figure for
                    // all pixels is only printed.
                    if (x == 0 || y == 0 || x == tile - 1 || y == tile - 1)
                        worstSeam = std::max(worstSeam, d);
                }
        }
    RecordProperty("worstSeam", std::to_string(worstSeam));
    std::printf("largest relative difference: %.5f at the seams, %.5f anywhere\n", worstSeam, worst);
    EXPECT_LT(worstSeam, 0.03);
}

// A set abort flag ends the render before it writes its rows (the tile is
// then not stored); a flag that stays clear changes nothing.
TEST(KsSmartLightingTest, AnAbortFlagEndsTheRenderEarly)
{
    const Plane src = tileOf(48, 40, [](int x, int y, float* rgb) {
        rgb[0] = 20.0f + float(x * 3 % 200);
        rgb[1] = 10.0f + float((x + y) % 150);
        rgb[2] = 5.0f + float(y * 5 % 230);
    });
    // The same rectangle that renderInner derives from a 48 x 40 source with margin 8, so all
    // outputs here are 32 x 24.
    const KsRect rect(8, 8, 40, 32);
    const KsSmartLighting plain = lighting(60, 20, 0.3f, 0.5f);
    const Plane expected = renderInner(plain, src, 8);

    std::atomic<bool> flag{false};
    KsSmartLighting watched = plain;
    // The engine keeps the pointer and sees later changes of the flag, so the flag has to outlive
    // it.
    watched.setAbortFlag(&flag);
    const Plane same = renderInner(watched, src, 8);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                ASSERT_EQ(same->row(c, y)[x], expected->row(c, y)[x]) << c << " " << x << ", " << y;

    flag.store(true);
    Plane dst = KsPlanarData::create(4, rect.width(), rect.height());
    // The marker value must be in place before the render, which is why render is called directly:
    // renderInner would create its own output.
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < rect.height(); ++y)
            std::fill(dst->row(c, y), dst->row(c, y) + rect.width(), -7.0f);
    watched.render(src, rect, 0, dst);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                ASSERT_EQ(dst->row(c, y)[x], -7.0f) << c << " " << x << ", " << y;
}

TEST(KsSmartLightingTest, RefusesBadBuffers)
{
    KsSmartLighting s = lighting(50, 0, 0, 0);
    const Plane src = tileOf(20, 20, [](int, int, float* rgb) { rgb[0] = rgb[1] = rgb[2] = 10.0f; });
    Plane dst = KsPlanarData::create(4, 12, 12);
    // Every refused call has to leave this fill untouched, which the loop below checks after all
    // four.
    dst->fill(-1.0f);
    Plane three = KsPlanarData::create(3, 12, 12), none;
    // The rectangle is 13 x 12 but the output 12 x 12. The next one has the right size and reaches
    // column and row 22 of a 20 x 20 tile.
    EXPECT_FALSE(messageOf([&] { s.render(src, KsRect(4, 4, 17, 16), 0, dst); }).isEmpty());  // size
    EXPECT_FALSE(messageOf([&] { s.render(src, KsRect(10, 10, 22, 22), 0, dst); }).isEmpty());  // outside
    EXPECT_FALSE(messageOf([&] { s.render(src, KsRect(4, 4, 16, 16), 0, three); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { s.render(none, KsRect(4, 4, 16, 16), 0, dst); }).isEmpty());
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(dst->row(c, y)[x], -1.0f);
    // A tile without margin and a tile of one pixel still render.
    Plane one = KsPlanarData::create(4, 1, 1);
    EXPECT_TRUE(messageOf([&] { s.render(tileOf(1, 1, [](int, int, float* rgb) { rgb[0] = rgb[1] = rgb[2] = 5; }),
                                         KsRect(0, 0, 1, 1), 0, one); }).isEmpty());
    // 5 lies below the fixed point 32 of the curve, so level 50 has to brighten it.
    EXPECT_GT(one->row(0, 0)[0], 5.0f);
}

TEST(KsSmartLightingTest, UnreferencedFacilities)
{
    // With true, a second argument of 10 would give 1.33 - 0.667 = 0.663, above the 0.65 cap. The
    // false alone brings the level to 0.
    EXPECT_EQ(KsSmartLighting::suggestedLevel(0, 10, false), 0);
    EXPECT_EQ(KsSmartLighting::suggestedLevel(0, 4, true), 0);  // 1.33 - 6.67 / 4 < 0
    EXPECT_EQ(KsSmartLighting::suggestedLevel(1, 9, true), 76);  // 0.49625 / 0.65
    EXPECT_EQ(KsSmartLighting::suggestedLevel(0, 100, true), 100);  // clamped at 0.65
    EXPECT_EQ(KsSmartLighting::suggestedDetail(true), 15);
    EXPECT_EQ(KsSmartLighting::levelWeight(40), 1.0f);
    EXPECT_FLOAT_EQ(KsSmartLighting::levelWeight(100), 0.75f);
    KsSmartLighting s;
    s.init();
    EXPECT_FLOAT_EQ(s.luminanceWeights()[0], 0.28804f);
    s.setLuminanceWeights(1, 2, 1);
    // The weights are divided by their sum: 2 / (1 + 2 + 1). The refused set below has a negative
    // weight and a sum of 0, which could not be normalised.
    EXPECT_FLOAT_EQ(s.luminanceWeights()[1], 0.5f);
    EXPECT_FALSE(messageOf([&] { s.setLuminanceWeights(1, -1, 0); }).isEmpty());
}

} // namespace
