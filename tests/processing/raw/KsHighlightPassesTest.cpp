/*
 * Tests the steps of highlight recovery one by one and then joined. Raw rows are first recentred
 * into pixels, after which a mask of clipped channels is built, widened and tidied; clipped pixels
 * are rebuilt from the unclipped ones around them, and the result is smoothed and blended. The
 * mask words carry state between the steps, so many tests check single bits as well as colours.
 * Fast forms, such as work in bands, four pixels at a time or only near the marks, are compared
 * with a plain form, often bit for bit. KsClipMask is also tested as a container, for zeroed
 * memory, moves and resizes.
 */
#include "processing/raw/KsHighlightPasses.h"
#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsEx.h"
#include "processing/raw/HighlightTestUtil.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

namespace Bits = KsClipBits;

// Recentring averages in this square-root domain; unroot is the inverse, so the tests can choose
// values there and store linear ones. For example, unroot(100) is 39.0625.
float root(float v) { return 16.0f * std::sqrt(v); }
float unroot(float y) { return (y / 16.0f) * (y / 16.0f); }

// The raw rendering: per row the red, green and blue runs of w values.
KsChunkyRef rawRendering(int w, int h, const std::function<void(int, int, float&, float&, float&)>& f)
{
    KsChunkyRef image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y) {
        // Treats the row of pixels as one run of floats: red fills 0 to w - 1, green the next w
        // and blue the next w. The last w floats of the row are not set by this helper.
        float* row = &image->pixelAt(y, 0)->r;
        for (int x = 0; x < w; ++x)
            f(x, y, row[x], row[w + x], row[2 * w + x]);
    }
    return image;
}

TEST(KsHighlightRecentreTest, ChannelsMoveOntoTheGreenPositions)
{
    const int w = 6, h = 5;
    // Ramps in the root domain: the along-row channel by column, the
    // between-rows one by row; green flat.
    auto along = [](int x) { return 40.0f + 10.0f * x; };
    auto across = [](int y) { return 60.0f + 8.0f * y; };
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        const bool redEven = info.rowParity[0] == 0;
        // The column parity of the channel that shares the even rows' layout, red or blue. It
        // decides whether an output averages its own column with the next one (0) or with the one
        // before (1).
        const int a = redEven ? info.columns[0] : 1 - info.columns[0];
        KsChunkyRef image = rawRendering(w, h, [&](int x, int y, float& r, float& g, float& b) {
            g = unroot(100.0f);
            (redEven ? r : b) = unroot(along(x));
            (redEven ? b : r) = unroot(across(y));
        });
        KsHighlightRecovery s;
        s.recentreRedBlue(*image, info);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With a = 0, column 2 expects (60 + 70) / 2 = 65; with a = 1, (50 + 60) / 2 = 55.
                // At the ends one case lacks a second neighbour and takes a single value: column 0
                // gives along(1) = 50 for a = 1, and column 5 gives along(4) = 80 for a = 0.
                float e;
                if (x == 0)
                    e = a == 0 ? (along(0) + along(1)) / 2 : along(1);
                else if (x == w - 1)
                    e = a == 0 ? along(w - 2) : (along(w - 2) + along(w - 1)) / 2;
                else
                    e = (along(x - a) + along(x - a + 1)) / 2;
                // The between-rows channel averages with the row above for all four phases: row 2
                // expects (68 + 76) / 2 = 72. Row 0 has no row above and keeps its own value.
                const float e2 = y == 0 ? across(0) : (across(y - 1) + across(y)) / 2;
                const KsPixel p = *image->pixelAt(y, x);
                EXPECT_NEAR(root(redEven ? p.r : p.b), e, 1e-3f) << phase << " " << x << "," << y;
                EXPECT_NEAR(root(redEven ? p.b : p.r), e2, 1e-3f) << phase << " " << x << "," << y;
                EXPECT_NEAR(p.g, 100.0f * 100.0f / 256.0f, 1e-3f);
                // The raw rendering never set an alpha, so recentring itself has to write 256
                // while it turns the three runs into pixels.
                EXPECT_EQ(p.a, 256.0f);
            }
    }
}

TEST(KsHighlightRecentreTest, SamplesAtTheClipStayAboveIt)
{
    for (int phase = 0; phase < 4; ++phase) {
        KsHighlightRecovery s;
        s.setClipLevels(200, 200, 200);
        KsChunkyRef image = rawRendering(7, 5, [](int x, int y, float& r, float& g, float& b) {
            g = 100.0f;
            // Red lies exactly at the clip level and blue above it. A plain root-domain mean of
            // 200 and 80 is about 133, which would hide the clipping; the outputs must be strictly
            // above 200, since the mask does not count a value equal to the level as clipped.
            r = x == 3 && y == 2 ? 200.0f : 80.0f;
            b = x == 3 && y == 2 ? 250.0f : 80.0f;
        });
        s.recentreRedBlue(*image, bayerPhase(phase));
        int redAbove = 0, blueAbove = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                redAbove += image->pixelAt(y, x)->r > 200.0f;
                blueAbove += image->pixelAt(y, x)->b > 200.0f;
            }
        // Each sample reaches the two outputs it lies between.
        EXPECT_EQ(redAbove, 2) << phase;
        EXPECT_EQ(blueAbove, 2) << phase;
    }
}

// The four-wide recentring gives the bits of the one-pixel form on every
// width (its tails and the row ends), every phase and edge values: NaN,
// infinities, signed zeros, negatives, subnormals, samples at and above
// the clip, and a zero green.
TEST(KsHighlightRecentreTest, FourWideMatchesOnePixelAtATime)
{
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, -3.0f, 1e-40f, 200.0f, 250.0f, 1e30f};
    uint32_t seed = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps by definition, so the data
    // is the same on each platform. The shift drops the low bits, which vary least in such a
    // generator.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int w = 1; w <= 21; ++w)
        for (int h : {1, 2, 5}) {
            const auto value = [&](int, int, float& r, float& g, float& b) {
                float* v[3] = {&r, &g, &b};
                // About one value in five is special; the others run from 0 to 299.99 and so fall
                // on both sides of the three clip levels.
                for (float* f : v)
                    *f = next() % 5 == 0 ? specials[next() % 10] : float(next() % 30000) / 100.0f;
            };
            const KsChunkyRef image = rawRendering(w, h, value);
            for (int phase = 0; phase < 4; ++phase) {
                KsHighlightRecovery s;
                s.setClipLevels(200, 180, 220);
                // Recentring overwrites its input, so either form gets a fresh copy of the raw
                // rendering for each phase.
                const KsChunkyRef vector = KsChunkyData::create(w, h), scalar = KsChunkyData::create(w, h);
                for (int y = 0; y < h; ++y)
                    for (const KsChunkyRef& copy : {vector, scalar})
                        std::memcpy(copy->pixelAt(y, 0), image->pixelAt(y, 0), sizeof(KsPixel) * size_t(w));
                s.recentreRedBlue(*vector, bayerPhase(phase));
                s.recentreRedBlueScalar(*scalar, bayerPhase(phase));
                for (int y = 0; y < h; ++y)
                    EXPECT_EQ(0, std::memcmp(vector->pixelAt(y, 0), scalar->pixelAt(y, 0), sizeof(KsPixel) * size_t(w)))
                        << w << " x " << h << " phase " << phase << " row " << y;
            }
        }
}

TEST(KsHighlightMaskTest, ClipBitsCountsAndRectangle)
{
    KsHighlightRecovery s;
    s.setClipLevels(100, 110, 120);
    struct Case {
        KsPixel p;
        uint32_t word;
    };
    // The levels themselves are not clipped, as the first case shows. The number of clipped
    // channels is stored from bit 3 upwards. Red and blue clipped together give the fully clipped
    // word even when green is low.
    const Case cases[] = {
        {{100, 110, 120, 256}, 0},
        {{101, 0, 0, 256}, Bits::kRed | (1u << 3)},
        {{0, 111, 0, 256}, Bits::kGreen | (1u << 3)},
        {{0, 111, 121, 256}, Bits::kGreen | Bits::kBlue | (2u << 3)},
        {{101, 0, 121, 256}, Bits::kAllClipped},
        {{101, 111, 121, 256}, Bits::kAllClipped},
    };
    const int n = sizeof cases / sizeof cases[0];
    // The cases lie in row 2 from column 1 on, with a calm border around them.
    KsChunkyRef image = chunkyOf(n + 2, 4, [&](int x, int y) {
        return y == 2 && x >= 1 && x <= n ? cases[x - 1].p : KsPixel(50, 50, 50, 256);
    });
    KsClipMask mask(n + 2, 4);
    const KsClipRect r = s.buildRecoveryMask(*image, mask);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(mask.at(2, i + 1), cases[i].word) << i;
    // The rectangle's edges are inclusive. Column 1 holds the case that is exactly at the levels,
    // so the first clipped pixel is in column 2.
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, n);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom, 2);

    KsChunkyRef calm = chunkyOf(5, 3, [](int, int) { return KsPixel(50, 50, 50, 256); });
    KsClipMask m2(5, 3);
    const KsClipRect e = s.buildRecoveryMask(*calm, m2);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_LT(e.right, e.left);
}

// A tall odd-sized image runs in many bands of rows: every word is the
// one its pixel gives alone, and the rectangle joins the bands' clipped
// pixels (two bands apart, none in the first or last band).
TEST(KsHighlightMaskTest, BandsOfRowsGiveTheWholeImagesMask)
{
    KsHighlightRecovery s;
    s.setClipLevels(100, 110, 120);
    const int w = 37, h = 1301;
    auto pixel = [](int x, int y) {
        if (y == 333 && x == 30)
            return KsPixel(101, 0, 121, 256);
        if (y == 901 && x == 4)
            return KsPixel(0, 111, 0, 256);
        if (y >= 400 && y < 420 && x > 10 && x < 20)
            return KsPixel(101, float(x), 50, 256);
        // Stays below the levels throughout: red is at most 36, green at most 99 and blue is 50.
        return KsPixel(float(x), float(y % 100), 50, 256);
    };
    KsChunkyRef image = chunkyOf(w, h, pixel);
    KsClipMask mask(w, h);
    const KsClipRect r = s.buildRecoveryMask(*image, mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const KsPixel p = pixel(x, y);
            const bool red = p.r > 100, blue = p.b > 120;
            // fromFlags also sets kOriginal, which the mask builder leaves out, so that bit is
            // removed from the expected word. Green counts as clipped when red and blue both are.
            const uint32_t word = Bits::fromFlags(red, p.g > 110 || (red && blue), blue) & ~Bits::kOriginal;
            ASSERT_EQ(mask.at(y, x), word) << x << "," << y;
        }
    // The left edge comes from row 901 and the right edge from row 333, so the bands' rectangles
    // have to be joined by their extremes and not taken from one band.
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.top, 333);
    EXPECT_EQ(r.bottom, 901);
}

TEST(KsHighlightMaskTest, MasksOfAnotherSizeAreRefused)
{
    KsHighlightRecovery s;
    KsChunkyRef image = chunkyOf(4, 3, [](int, int) { return KsPixel(300, 50, 50, 256); });
    // A 3 x 4 mask has as many words as a 4 x 3 image has pixels; comparing the totals would not
    // notice the difference, only comparing width and height does.
    KsClipMask mask(3, 4);
    const KsClipRect all{0, 0, 3, 2};
    EXPECT_THROW(s.buildRecoveryMask(*image, mask), KsEx);
    EXPECT_THROW(s.measureHueChroma(*image, mask), KsEx);
    EXPECT_THROW(s.recoverSingleClipped(all, *image, mask), KsEx);
    EXPECT_THROW(s.recoverRegion(1, 1, *image, mask), KsEx);
    EXPECT_THROW(s.borrowNeighbourColour(all, *image, mask), KsEx);
    EXPECT_THROW(blendMaskedArea(*image, mask), KsEx);
}

// The words come zeroed without a fill: a fresh large block, a block
// resized after use and its copies all read as a cleared mask would.
TEST(KsHighlightMaskTest, FreshAndResizedMasksAreZero)
{
    const auto allZero = [](const KsClipMask& m) {
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                if (m.at(y, x) != 0u)
                    return false;
        return true;
    };
    const auto scribble = [](KsClipMask& m) {
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                m.at(y, x) = 0xa5a5a5a5u ^ uint32_t(y * 7919 + x);
    };
    KsClipMask big(1537, 1029);
    EXPECT_TRUE(allZero(big));
    scribble(big);
    // Must own its words: big is resized and scribbled over below.
    const KsClipMask copy = big;
    EXPECT_EQ(copy.at(1028, 1536), big.at(1028, 1536));
    EXPECT_EQ(copy.at(3, 5), 0xa5a5a5a5u ^ uint32_t(3 * 7919 + 5));
    // Same size as before, yet the words have to be zero again; a resize is never a mere change of
    // shape.
    big.resize(1537, 1029);
    EXPECT_TRUE(allZero(big));
    scribble(big);
    big.resize(40, 30);
    EXPECT_TRUE(allZero(big));
    KsClipMask moved = std::move(big);
    EXPECT_EQ(moved.width(), 40);
    EXPECT_EQ(moved.height(), 30);
    EXPECT_TRUE(allZero(moved));
    scribble(moved);
    moved.clear();
    EXPECT_TRUE(allZero(moved));
    // An empty mask is allowed and keeps the dimension it was given; only a negative size is
    // refused.
    KsClipMask empty(0, 5);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 5);
    EXPECT_THROW(KsClipMask(-1, 3), KsEx);
}

TEST(KsHighlightMaskTest, DilationGrowsByOnePixel)
{
    struct Case {
        bool eight;
        bool propagate;
    };
    // Eight-neighbour growth gives a square and four-neighbour growth a diamond. With propagate,
    // the new pixels also take over the channel bits and count of the clipped one; without it they
    // are only near-clipped, with a count of 0.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        KsClipMask mask(11, 11);
        mask.at(5, 5) = Bits::fromFlags(false, true, false);
        const KsClipRect rect{0, 0, 10, 10};
        // The second step starts from pixels that the first one added, so near-clipped words must
        // spread as well. From (5, 5) two steps reach 3 to 7, inside the 11 x 11 mask.
        for (int step = 1; step <= 2; ++step) {
            dilateMask(rect, mask, c.eight, c.propagate);
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 11; ++x) {
                    const int dy = std::abs(y - 5), dx = std::abs(x - 5);
                    const bool inside = c.eight ? std::max(dx, dy) <= step : dx + dy <= step;
                    const uint32_t w = mask.at(y, x);
                    ASSERT_EQ(Bits::isMarked(w), inside) << c.eight << c.propagate << " step " << step;
                    // kNewlyNear must not outlast a call, whatever the settings.
                    ASSERT_FALSE(w & Bits::kNewlyNear);
                    if (inside && (dx || dy)) {
                        EXPECT_TRUE(w & Bits::kNearClipped);
                        EXPECT_EQ(Bits::count(w), c.propagate ? 1 : 0);
                        EXPECT_EQ(bool(w & Bits::kGreen), c.propagate);
                    }
                }
        }
    }
}

// Over a large mask, which the dilation splits into bands, the result is
// that of one pass in row order spreading the words marked before it.
TEST(KsHighlightMaskTest, DilationInBandsEqualsOnePass)
{
    const int w = 97, h = 613;
    KsClipMask mask(w, h);
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t r = state >> 24;
            // Top bytes 8 to 11 give near-clipped words and larger ones leave the word empty, so
            // marks are sparse and most growth is visible.
            mask.at(y, x) = r < 8 ? Bits::fromFlags(r & 1, r & 2, r & 4) : r < 12 ? Bits::kNearClipped : 0u;
        }
    for (const bool eight : {false, true}) {
        for (const KsClipRect rect : {KsClipRect{0, 0, w - 1, h - 1}, KsClipRect{5, 40, 60, 500}}) {
            KsClipMask expected = mask;
            // The loops below touch neighbours one pixel beyond this area, so it has to stay off
            // the mask's border.
            const KsClipRect area = rect.inner(w, h);
            // Marks are read from this unchanged copy. If they were read from expected, a pixel
            // marked in this pass would spread on at once, and a single mark could run to the end
            // of its row.
            const KsClipMask before = mask;
            static const int offsets[8][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int y = area.top; y <= area.bottom; ++y)
                for (int x = area.left; x <= area.right; ++x) {
                    if (!Bits::isMarked(before.at(y, x)))
                        continue;
                    for (int k = 0; k < (eight ? 8 : 4); ++k) {
                        uint32_t& n = expected.at(y + offsets[k][0], x + offsets[k][1]);
                        if (!Bits::isMarked(before.at(y + offsets[k][0], x + offsets[k][1])))
                            n |= Bits::kNearClipped;
                    }
                }
            KsClipMask dilated = mask;
            dilateMask(rect, dilated, eight, false);
            // Counted rather than asserted per pixel, so a broken band gives one message instead
            // of up to 59461.
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += dilated.at(y, x) != expected.at(y, x);
            EXPECT_EQ(differing, 0) << eight << " rect top " << rect.top;
        }
    }
}

TEST(KsHighlightMaskTest, GapsClosePromotionsAndTheBorder)
{
    const uint32_t red = Bits::fromFlags(true, false, false);
    const uint32_t near = Bits::kNearClipped;
    KsClipMask mask(9, 7);
    // A near pixel between two clipped ones, and one with only a clipped
    // left neighbour.
    mask.at(1, 1) = red;
    mask.at(1, 2) = near;
    mask.at(1, 3) = red;
    mask.at(1, 5) = red;
    mask.at(1, 6) = near;
    // A lone single, and a plus of singles whose centre keeps its count.
    mask.at(5, 1) = red;
    // Sets (row, column) (3, 5), (4, 5), (2, 5), (3, 6) and (3, 4), the centre first.
    for (const int d : {0, 1, 2, 3, 4})
        mask.at(3 + (d == 1) - (d == 2), 5 + (d == 3) - (d == 4)) = red;
    // The border: a near pixel between clipped ones and a lone single.
    mask.at(0, 3) = near;
    mask.at(0, 2) = red;
    mask.at(0, 4) = red;
    mask.at(6, 7) = red;
    const KsClipMask before = mask;
    // The rectangle includes the border on purpose: leaving those pixels alone is up to the
    // passes, not to the caller.
    const KsClipRect all{0, 0, 8, 6};
    closeMaskGaps(all, mask);
    EXPECT_EQ(mask.at(1, 2), Bits::kAllClipped);
    EXPECT_EQ(mask.at(1, 6), near);
    promoteIsolatedSingles(all, mask);
    EXPECT_EQ(Bits::count(mask.at(5, 1)), 3);
    EXPECT_EQ(Bits::count(mask.at(3, 5)), 1);
    // This single has a clipped pixel right below it at (2, 5) and is promoted all the same; the
    // centre of the plus, clipped on four sides, is not.
    EXPECT_EQ(Bits::count(mask.at(1, 5)), 3);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(mask.at(0, x), before.at(0, x)) << x;
        EXPECT_EQ(mask.at(6, x), before.at(6, x)) << x;
    }
    // Colour borrowing leaves the border too.
    KsHighlightRecovery s;
    KsChunkyRef image = chunkyOf(9, 7, [](int x, int y) { return KsPixel(3 + 0.1f * x, 4, 2 + 0.1f * y, 256); });
    KsClipMask b(9, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            b.at(y, x) = near | (static_cast<uint32_t>((x * 40 + y * 13) % 256) << 24);
    const KsChunkyRef copy = chunkyOf(9, 7, [&](int x, int y) { return *image->pixelAt(y, x); });
    s.borrowNeighbourColour(all, *image, b);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            if (y == 0 || x == 0 || y == 6 || x == 8) {
                EXPECT_EQ(image->pixelAt(y, x)->r, copy->pixelAt(y, x)->r);
                // The shift drops the low sixteen bits, so only the upper half of the word has to
                // be unchanged; a byte stored at bit 24 then appears at bit 8.
                EXPECT_EQ(b.at(y, x) >> 16, (static_cast<uint32_t>((x * 40 + y * 13) % 256) << 8)) << x << "," << y;
            } else {
                // The mean L-value is kept.
                EXPECT_NEAR(image->pixelAt(y, x)->average(), copy->pixelAt(y, x)->average(), 1e-5f);
            }
}

// An L-domain image of colour (5, 4.5, 4) with a 3 x 3 block of
// red-clipped pixels at rows and columns 3 to 5.
struct SingleFixture {
    // Members are initialised before the constructor body, which then overwrites the block in
    // both. The values are already logarithmic, so the tests call the recovery steps directly.
    KsChunkyRef image = chunkyOf(9, 9, [](int, int) { return KsPixel(5.0f, 4.5f, 4.0f, 256); });
    KsClipMask mask{9, 9};
    SingleFixture(float redInside)
    {
        for (int y = 3; y <= 5; ++y)
            for (int x = 3; x <= 5; ++x) {
                image->pixelAt(y, x)->r = redInside;
                mask.at(y, x) = Bits::fromFlags(true, false, false);
            }
    }
};

TEST(KsHighlightRegionTest, SinglesAboveTheFloorAreRebuiltFirst)
{
    KsHighlightRecovery s;
    // The floor for this colour is max(4.5, 4) + 0.25 = 4.75. Red at 5.6 is above it, so it is
    // rebuilt at once to the 5.0 of the pixels around the block.
    SingleFixture f(5.6f);
    const KsClipRect rect{3, 3, 5, 5};
    s.recoverSingleClipped(rect, *f.image, f.mask);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool block = y >= 3 && y <= 5 && x >= 3 && x <= 5;
            // The one-pixel boundary of the block, 5 x 5 less 3 x 3 = 16 pixels.
            const bool ring = !block && y >= 2 && y <= 6 && x >= 2 && x <= 6;
            const uint32_t w = f.mask.at(y, x);
            if (block) {
                EXPECT_NEAR(f.image->pixelAt(y, x)->r, 5.0f, 1e-4f);
                // A pixel rebuilt here loses its clipped channels and count, so later passes no
                // longer see it as clipped; kRecovered is what remains.
                EXPECT_EQ(w & (Bits::kChannels | Bits::kCount), 0u);
                EXPECT_TRUE(w & Bits::kRecovered);
            }
            // The boundary outside the rectangle keeps its visited bit.
            EXPECT_EQ(bool(w & Bits::kRegionVisited), ring) << x << "," << y;
            EXPECT_FALSE(w & Bits::kBoundaryListed);
        }
}

TEST(KsHighlightRegionTest, SinglesBelowTheFloorWaitForTheRegionPass)
{
    KsHighlightRecovery s;
    SingleFixture f(4.6f); // below max(4.5, 4) + 0.25
    const KsClipRect rect{3, 3, 5, 5};
    s.recoverSingleClipped(rect, *f.image, f.mask);
    EXPECT_EQ(f.image->pixelAt(4, 4)->r, 4.6f);
    EXPECT_EQ(Bits::count(f.mask.at(4, 4)), 1);
    // Clears the visited bits that the first call may have left around the block, so the region
    // pass starts from a mask without them.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            f.mask.at(y, x) &= ~Bits::kRegionVisited;
    // Started from one corner pixel, the pass has to reach the whole block through connected
    // marks.
    s.recoverRegion(3, 3, *f.image, f.mask);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) {
            EXPECT_NEAR(f.image->pixelAt(y, x)->r, 5.0f, 1e-4f);
            EXPECT_TRUE(f.mask.at(y, x) & Bits::kRecovered);
            // Unlike recoverSingleClipped, the region pass keeps the count and only adds
            // kRecovered.
            EXPECT_EQ(Bits::count(f.mask.at(y, x)), 1);
        }
}

// A 7 x 7 block of fully clipped pixels (rows and columns 4 to 10) on a
// background of L-colour (5, 4, 3); pair pixels (red and green clipped,
// blue 3.5) at the given positions; background pixels at the given
// positions take the L-colour (5, 3, 3), whose green equals blue.
struct PairFixture {
    KsChunkyRef image = chunkyOf(15, 15, [](int, int) { return KsPixel(5, 4, 3, 256); });
    KsClipMask mask{15, 15};
    // Positions are (row, column). The pairs must be written after the block, which would
    // otherwise overwrite them; the odd pixels lie outside it and keep an empty mask word.
    PairFixture(const std::vector<std::pair<int, int>>& pairs, const std::vector<std::pair<int, int>>& odd)
    {
        for (int y = 4; y <= 10; ++y)
            for (int x = 4; x <= 10; ++x) {
                *image->pixelAt(y, x) = KsPixel(6, 6, 6, 256);
                mask.at(y, x) = Bits::fromFlags(true, true, true);
            }
        for (auto [y, x] : pairs) {
            *image->pixelAt(y, x) = KsPixel(6, 6, 3.5f, 256);
            mask.at(y, x) = Bits::fromFlags(true, true, false);
        }
        for (auto [y, x] : odd)
            *image->pixelAt(y, x) = KsPixel(5, 3, 3, 256);
    }
};

TEST(KsHighlightRegionTest, SmallPairBoundariesAreLeftToTheRestPass)
{
    KsHighlightRecovery s;
    // Enclosed in fully clipped pixels: no pair boundary.
    PairFixture f({{7, 7}}, {});
    s.recoverRegion(4, 4, *f.image, f.mask);
    const KsPixel p = *f.image->pixelAt(7, 7);
    // Blue is not clipped and stays at 3.5. The background (5, 4, 3) has green one and red two
    // above blue, so the pixel becomes (5.5, 4.5, 3.5).
    EXPECT_NEAR(p.g - p.b, 1.0f, 1e-3f);
    EXPECT_NEAR(p.r - p.b, 2.0f, 1e-3f);
    EXPECT_EQ(p.b, 3.5f);
    for (int y = 4; y <= 10; ++y)
        for (int x = 4; x <= 10; ++x)
            EXPECT_TRUE(f.mask.at(y, x) & Bits::kRecovered) << x << "," << y;
}

TEST(KsHighlightRegionTest, LargePairBoundariesRebuildFromTheirOwnBoundary)
{
    KsHighlightRecovery s;
    // Row 7 across the block: its boundary is the three pixels on either
    // side, all of the other colour.
    std::vector<std::pair<int, int>> pairs;
    for (int x = 4; x <= 10; ++x)
        pairs.push_back({7, x});
    // Ends of row 7 touch the background at columns 3 and 11, and these six pixels are the ones
    // given the other colour.
    PairFixture f(pairs, {{6, 3}, {7, 3}, {8, 3}, {6, 11}, {7, 11}, {8, 11}});
    s.recoverRegion(4, 4, *f.image, f.mask);
    for (int x = 4; x <= 10; ++x) {
        const KsPixel p = *f.image->pixelAt(7, x);
        // The difference of green and blue shows which boundary was used: 0 for the row's own six
        // pixels, 1 for the plain background. The mean over the block's ring of 32 pixels would be
        // 26 / 32, about 0.81. Red minus blue is 2 in both colours.
        EXPECT_NEAR(p.g - p.b, 0.0f, 1e-3f) << x;
        EXPECT_NEAR(p.r - p.b, 2.0f, 1e-3f) << x;
    }
}

TEST(KsHighlightPassesTest, TinyImagesGoThroughEveryPass)
{
    // The sum of width and height modulo four takes the values 2, 2, 3, 0 and 1 here, so the five
    // sizes cover the four phases.
    for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {6, 1}, {2, 2}, {3, 2}}) {
        KsHighlightRecovery s;
        s.setClipLevels(100, 100, 100);
        KsChunkyRef raw = rawRendering(w, h, [](int x, int y, float& r, float& g, float& b) {
            r = (x + y) % 2 ? 150.0f : 60.0f;
            g = 90.0f;
            b = 120.0f;
        });
        s.recentreRedBlue(*raw, bayerPhase((w + h) % 4));
        // Red is above its level in both colours, so no pixel is wholly unclipped and there is no
        // clean boundary to rebuild from. The results must still be finite. At 1 x 1 the only
        // pixel has three clipped channels.
        KsChunkyRef image = chunkyOf(w, h, [](int x, int y) {
            return (x + y) % 2 ? KsPixel(150, 90, 80, 256) : KsPixel(150, 130, 120, 256);
        });
        // Passed in empty, so runHighlightPasses has to give the mask the image's size.
        KsClipMask mask;
        runHighlightPasses(s, *image, mask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const KsPixel p = *image->pixelAt(y, x);
                EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << w << "x" << h;
                EXPECT_EQ(p.a, 256.0f);
            }
    }
}

} // namespace

// The joined smoothing, blend and return from the log domain give the
// three passes' pixels bit for bit, on an image of many bands.
TEST(KsHighlightPassesTest, JoinedSmoothingAndBlendEqualTheSeparatePasses)
{
    const int w = 83, h = 457;
    const auto value = [](int x, int y) {
        return KsPixel(4.0f + 0.01f * float((x * 37 + y * 11) % 97), 4.5f + 0.002f * float(x + y),
                       3.5f + 0.01f * float((x * 13 + y * 29) % 89), 256.0f);
    };
    KsClipMask mask(w, h);
    // Marks tiles of 9 x 7 pixels in diagonal stripes, one in three, so marked and unmarked areas
    // meet many times and across bands.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.at(y, x) = (x / 9 + y / 7) % 3 == 0 ? Bits::kNearClipped : 0u;
    // Different factors per channel, so a mix-up of channels would show.
    const KsPixel inverse(0.5f, 1.0f, 0.75f, 1.0f);
    KsChunkyRef expected = chunkyOf(w, h, value);
    // The order counts: blending works on the smoothed values, and both need the log domain that
    // the last call leaves.
    smoothChroma(*expected);
    blendMaskedArea(*expected, mask);
    fromWorkingLog(*expected, inverse);
    KsChunkyRef joined = chunkyOf(w, h, value);
    smoothBlendFromWorkingLog(*joined, mask, inverse);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        differing += std::memcmp(expected->pixelAt(y, 0), joined->pixelAt(y, 0), sizeof(KsPixel) * size_t(w)) != 0;
    EXPECT_EQ(differing, 0);
    KsClipMask other(w - 1, h);
    EXPECT_THROW(smoothBlendFromWorkingLog(*joined, other, inverse), KsEx);
}

// Hue and chroma measured only near the marks give the passes' result of
// measuring every pixel: the borrowing reads no other bytes. Clipped spots
// lie near the edges and in the middle of a field of changing colours.
TEST(KsHighlightPassesTest, HueNearTheMarksOnlyGivesTheSameResult)
{
    const int w = 211, h = 157;
    const auto value = [](int x, int y) {
        // The disc lies inside the image, the next two spots at the left and bottom edges. As 211
        // is a prime and also the width, the last term marks exactly one pixel in each row below
        // row 60.
        const bool spot = ((x - 40) * (x - 40) + (y - 30) * (y - 30) < 30) || (x < 3 && y > 100 && y < 109) ||
                          (x > 150 && x < 156 && y > h - 4) || ((x * 7 + y * 3) % 211 == 0 && y > 60);
        if (spot)
            return KsPixel(130.0f, 120.0f + float(x % 5), 125.0f, 256.0f);
        // Reaches at most 79, 79 and 69, so nothing outside the spots is clipped at a level of
        // 100.
        return KsPixel(20.0f + float((x * 3 + y) % 60), 30.0f + float((x + 2 * y) % 50), 25.0f + float((x * y) % 45),
                       256.0f);
    };
    KsChunkyRef results[2];
    for (int i = 0; i < 2; ++i) {
        KsHighlightRecovery s;
        s.setClipLevels(100, 100, 100);
        results[i] = chunkyOf(w, h, value);
        KsClipMask mask;
        // The last argument is the only difference between the two runs. The returned rectangle
        // must not be empty, or the passes would have had nothing to do and the comparison would
        // prove little.
        ASSERT_FALSE(runHighlightPasses(s, *results[i], mask, i == 1).isEmpty());
    }
    int differing = 0;
    for (int y = 0; y < h; ++y)
        differing += std::memcmp(results[0]->pixelAt(y, 0), results[1]->pixelAt(y, 0), sizeof(KsPixel) * size_t(w)) != 0;
    EXPECT_EQ(differing, 0);
}

// The marked spans: first and last marked column per row inside the area,
// none for a row without marks, and none at all for an area without
// columns; clipped and near-clipped words count, other bits do not.
TEST(KsHighlightMaskTest, MarkedSpansOfTheAreasRows)
{
    const int w = 40, h = 300;
    KsClipMask mask(w, h);
    for (int y = 0; y < h; ++y) {
        if (y % 3 == 0)
            continue;
        // First marks fall in columns 5 to 11 and last marks in 26 to 30, so the two never meet or
        // change places. The right-hand mark alternates between near-clipped and blue-clipped
        // words.
        mask.at(y, 5 + y % 7) = Bits::fromFlags(true, false, false);
        mask.at(y, 30 - y % 5) = y % 2 ? Bits::kNearClipped : Bits::fromFlags(false, false, true);
        mask.at(y, 1) = Bits::kRegionVisited | Bits::kRecovered;
    }
    const KsClipRect area{2, 10, 37, 250};
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    ASSERT_EQ(spans.size(), size_t(area.bottom - area.top + 1));
    for (int y = area.top; y <= area.bottom; ++y) {
        // The spans start at the top row of the area, not at row 0 of the mask.
        const KsMarkedSpan& s = spans[size_t(y - area.top)];
        if (y % 3 == 0) {
            // An empty row is told by first being greater than last, so a loop from first to last
            // does nothing there.
            EXPECT_GT(s.first, s.last) << y;
            continue;
        }
        EXPECT_EQ(s.first, 5 + y % 7) << y;
        EXPECT_EQ(s.last, 30 - y % 5) << y;
    }
    // The right edge is left of the left edge, yet rows 10 to 20 still give 20 - 10 + 1 = 11
    // entries, so indexing by row stays valid.
    const std::vector<KsMarkedSpan> none = ksMarkedSpans(mask, KsClipRect{5, 10, 4, 20});
    ASSERT_EQ(none.size(), 11u);
    EXPECT_GT(none[0].first, none[0].last);
}

// Whole-image masks, whose pages go back on the band helpers when they are
// freed, give back only their own block: through moves and resizes the
// other masks keep their words, and a mask made again reads as zero.
TEST(KsHighlightMaskTest, FreedWholeImageMasksLeaveTheOthersAlone)
{
    // Widths here stay below 4099, so no two positions of a mask share a word and a shifted row
    // would be noticed. The top byte stays 0x5a, so a word is never zero.
    const auto word = [](int y, int x) { return 0x5a5a5a5au ^ uint32_t(y * 4099 + x); };
    const auto scribble = [&](KsClipMask& m) {
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                m.at(y, x) = word(y, x);
    };
    const auto holds = [&](const KsClipMask& m) {
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                if (m.at(y, x) != word(y, x))
                    return false;
        return true;
    };
    KsClipMask first(3000, 1800), second(2500, 2000), small(30, 20);
    scribble(first);
    scribble(second);
    scribble(small);
    KsClipMask moved(std::move(first));
    EXPECT_TRUE(holds(moved));
    // first has been moved from and is now reused as the target of a small mask.
    first = std::move(small);
    EXPECT_TRUE(holds(first));
    // Releases the 3000 x 1800 block that moved held until now; second must not lose any words by
    // it.
    moved = std::move(first);
    EXPECT_TRUE(holds(second));
    EXPECT_TRUE(holds(moved));
    // Replaces one large block by another; its first and last words stand for the zeroed whole.
    second.resize(2800, 1900);
    EXPECT_EQ(0u, second.at(1899, 2799));
    EXPECT_EQ(0u, second.at(0, 0));
    scribble(second);
    // A resize to nothing releases the small block, again while second is full of known words.
    moved.resize(0, 0);
    EXPECT_TRUE(holds(second));
}
