/*
 * Checks the highlight rebuild of single tiles, first on small synthetic images whose result can
 * be worked out by hand, then bit for bit against a plain version of the same computation kept
 * here. Both read clip levels, gains and reference from one KsHighlightRecovery object, which must
 * be set up before they run. Pixels pass a quick test against the levels, then the reference is
 * resampled, a clip mask built and dilated, the marked pixels rebuilt and the seams smoothed. In a
 * rebuilt tile the fourth component is 256 outside the mask, 256.5 where a dilation reached and
 * 256 plus the clipped channel count elsewhere.
 */
#include "processing/raw/HighlightTestUtil.h"

#include "numerics/KsMathMedian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The tile pass in its first, plain form, every step in a buffer of its
// own (the reference sample of every pixel, the working copy, the rebuild
// copied to out): the pass must give its bits.
namespace plainForm {
namespace Bits = KsClipBits;

// Position p on an axis of n reference samples as the first sample and
// the weight of the second, both inside the reference.
void axisSample(float p, int n, int& index, float& fraction)
{
    // A single sample has no neighbour to blend with, and n - 2 below would give index -1.
    if (n <= 1)
    {
        index = 0;
        fraction = 0.0f;
        return;
    }
    const float clamped = std::clamp(p, 0.0f, static_cast<float>(n - 1));
    // Stopping at n - 2 keeps index + 1 a valid sample; the last one is reached through the weight
    // instead. With n = 4, p = 2.5 gives index 2 and fraction 0.5, while p = 9 is clamped to 3 and
    // gives index 2 and fraction 1.
    index = std::min(static_cast<int>(clamped), n - 2);
    fraction = clamped - static_cast<float>(index);
}

// Written with two weights rather than as a + (b - a) * f: the two forms can round differently,
// and the results are compared by their bits.
KsPixel lerp(const KsPixel& a, const KsPixel& b, float f)
{
    const float g = 1.0f - f;
    return KsPixel(a.r * g + b.r * f, a.g * g + b.g * f, a.b * g + b.b * f, a.a * g + b.a * f);
}

// The weights add up to 1, so scaling a colour by the ratio of two brightnesses gives it the
// brightness of the other pixel.
float brightness(const KsPixel& p)
{
    return 0.3f * p.r + 0.4f * p.g + 0.3f * p.b;
}

// A colour in cube roots of its channels: y is the mean 0.25 r + 0.5 g + 0.25 b of the roots, a
// and c are the distances of the red and blue roots from it. Green needs no field because it
// follows from the three. Roots 4, 2, 4 give y = 3, a = 1 and c = 1.
struct Roots
{
    float a;
    float y;
    float c;
};

Roots rootsOf(const KsPixel& p)
{
    const float a = ksFastCbrt(p.r);
    const float b = ksFastCbrt(p.g);
    const float c = ksFastCbrt(p.b);
    // The mean is spelled out with the same order of terms each time; another order could change
    // the last bit.
    return {a - (0.5f * b + 0.25f * a + 0.25f * c), 0.5f * b + 0.25f * a + 0.25f * c,
            c - (0.5f * b + 0.25f * a + 0.25f * c)};
}

float cube(float v)
{
    // Only negative values are lifted to 0. A NaN stays NaN, since std::max returns its first
    // argument when the comparison is false.
    v = std::max(v, 0.0f);
    return v * v * v;
}

// The pixels next to a change of clipped set, never in the outermost row
// or column.
std::vector<int> seamPixels(const KsClipMask& mask)
{
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> list;
    // Two separate flags per pixel: collected marks a neighbour some clipped pixel has already
    // found to differ, listed keeps a pixel from entering the list twice.
    std::vector<uint8_t> collected(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<uint8_t> listed(collected.size(), 0);
    auto add = [&](int y, int x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        if (!listed[i])
        {
            listed[i] = 1;
            list.push_back(static_cast<int>(i));
        }
    };
    // Staying one pixel inside the mask keeps the 3 x 3 neighbourhood valid here and again in
    // smoothSeams. A mask less than 3 pixels wide or high gives an empty list.
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x)
        {
            const uint32_t set = mask.at(y, x) & Bits::kChannels;
            if (!set)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int ny = y + dy, nx = x + dx;
                    const size_t i = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                    // Skipping neighbours that are already collected makes the result depend on
                    // the scan order: a pixel whose differing neighbours were all collected by
                    // earlier ones does not set found. A change of loop order would therefore
                    // change which pixels are smoothed.
                    if ((dy == 0 && dx == 0) || (mask.at(ny, nx) & Bits::kChannels) == set || collected[i])
                        continue;
                    collected[i] = 1;
                    found = true;
                    // The range is not symmetric: it starts at 2 but ends at h - 2 and w - 2. A
                    // neighbour in row or column 1 is marked as collected without being listed
                    // here, though it can still be listed as a centre pixel when its own set is
                    // not empty.
                    if (ny >= 2 && ny <= h - 2 && nx >= 2 && nx <= w - 2)
                        add(ny, nx);
                }
            if (found)
                add(y, x);
        }
    return list;
}

// Works in two passes: the means of all listed pixels are taken from the unsmoothed image before
// the first pixel is written. With a single pass a mean would include neighbours that are already
// smoothed, and the result would depend on the list order. The fourth component is left alone, so
// the markers survive.
void smoothSeams(KsChunkyData& out, const KsClipMask& mask)
{
    const std::vector<int> list = seamPixels(mask);
    const int w = out.width;
    std::vector<Roots> means(list.size());
    for (size_t k = 0; k < list.size(); ++k)
    {
        const int y = list[k] / w, x = list[k] % w;
        float sw = 0.0f, mR = 0.0f, mY = 0.0f, mB = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                // The centre weighs 1, the four direct neighbours 1/2 and the four diagonal ones
                // 1/3, so sw comes to about 4.33.
                const float wt = 1.0f / static_cast<float>(dx * dx + dy * dy + 1);
                const Roots r = rootsOf(*out.pixelAt(y + dy, x + dx));
                sw += wt;
                mR += wt * r.a;
                mY += wt * r.y;
                mB += wt * r.c;
            }
        means[k] = {mR / sw, mY / sw, mB / sw};
    }
    for (size_t k = 0; k < list.size(); ++k)
    {
        KsPixel& p = *out.pixelAt(list[k] / w, list[k] % w);
        const float y0 = rootsOf(p).y;
        // The chroma is taken wholly from the mean, but 0.4 of the pixel's own y is kept, so
        // detail in brightness is softened less than colour. Each pixel is listed once, so y0 is
        // still its unsmoothed value.
        const float yy = 0.6f * means[k].y + 0.4f * y0;
        const float r = yy + means[k].a;
        const float b = yy + means[k].c;
        // Solves y = 0.25 r + 0.5 g + 0.25 b for g, the inverse of rootsOf. With yy = 3 and both
        // chroma means 1, r and b are 4 and g is 2 * (3 - 1 - 1) = 2. With yy = 1 and both means
        // 3, g is -2.
        const float g = 2.0f * (yy - 0.25f * r - 0.25f * b);
        // Strong chroma can push a channel below 0: no negative light.
        p.r = cube(r);
        p.g = cube(g);
        p.b = cube(b);
    }
}

// Computes the expected tile for a state that has a reference. The colour work is done on gained
// values: with applyGains the tile comes in without gains, is multiplied by them in the working
// copy and divided back at the end; otherwise its values count as gained already.
void recoverTile(const KsHighlightRecovery& state, const KsChunkyRef& tile, int level, const int origin[2],
                 bool applyGains, KsChunkyRef& out)
{
    const int w = tile->width;
    const int h = tile->height;
    const float* gainedClip = state.gainedClipLevels();
    // The quick test reads the tile as it came in, so values without gains must be held against
    // the levels without gains.
    const float* limit = applyGains ? state.clipLevels() : gainedClip;
    bool above = false;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const KsPixel& p = *tile->pixelAt(i, j);
            // The comparisons are strict: a channel exactly at its level is not clipped, and a NaN
            // does not set the flag.
            above = above || p.r > limit[0] || p.g > limit[1] || p.b > limit[2] || p.a > 999999.0f;
        }
    // A plain copy keeps the fourth component too, whereas the full path below replaces it with a
    // marker.
    if (!above) {
        out = KsChunkyData::create(w, h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                *out->pixelAt(i, j) = *tile->pixelAt(i, j);
        return;
    }
    const KsPixel gain(state.gains().r, state.gains().g, state.gains().b, 1.0f);
    const KsChunkyData& ref = *state.reference();
    // Converts a tile position at this level to a reference position. At level 0 and scale 4 the
    // factor is 0.25, so column 130 falls on 32.5, halfway between reference samples 32 and 33.
    // The maximum guards against a division by zero.
    const float s = std::ldexp(1.0f, level) / static_cast<float>(std::max(state.referenceScale(), 1));
    KsChunkyRef sample = KsChunkyData::create(w, h);
    KsChunkyRef work = KsChunkyData::create(w, h);
    std::vector<int> cx(static_cast<size_t>(w));
    std::vector<float> fx(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j)
        axisSample(static_cast<float>(origin[0] + j) * s, ref.width, cx[j], fx[j]);
    for (int i = 0; i < h; ++i) {
        int cy;
        float fy;
        axisSample(static_cast<float>(origin[1] + i) * s, ref.height, cy, fy);
        const KsPixel* r0 = ref.pixelAt(cy, 0);
        // The limit matters for a reference of one row, where cy + 1 would lie outside; both rows
        // are then the same. The column c1 is limited for the same reason.
        const KsPixel* r1 = ref.pixelAt(std::min(cy + 1, ref.height - 1), 0);
        KsPixel* dst = sample->pixelAt(i, 0);
        KsPixel* wk = work->pixelAt(i, 0);
        const KsPixel* src = tile->pixelAt(i, 0);
        for (int j = 0; j < w; ++j) {
            const int c1 = std::min(cx[j] + 1, ref.width - 1);
            const KsPixel top = lerp(r0[cx[j]], r0[c1], fx[j]);
            const KsPixel bottom = lerp(r1[cx[j]], r1[c1], fx[j]);
            const KsPixel v = lerp(top, bottom, fy);
            dst[j] = KsPixel(v.r * gain.r, v.g * gain.g, v.b * gain.b, v.a);
            wk[j] = applyGains ? KsPixel(src[j].r * gain.r, src[j].g * gain.g, src[j].b * gain.b, src[j].a) : src[j];
        }
    }
    KsClipMask mask(w, h);
    // Starts inside out, left and top beyond the tile and right and bottom before it, so the first
    // marked pixel sets all four sides and a tile without marks leaves it empty.
    KsClipRect rect{w, h, -1, -1};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const KsPixel& p = *work->pixelAt(i, j);
            mask.at(i, j) = Bits::fromFlags(p.r > gainedClip[0], p.g > gainedClip[1], p.b > gainedClip[2]);
            if (mask.at(i, j)) {
                rect.left = std::min(rect.left, j);
                rect.right = std::max(rect.right, j);
                rect.top = std::min(rect.top, i);
                rect.bottom = std::max(rect.bottom, i);
            }
        }
    if (!rect.isEmpty()) {
        // The two dilations that follow each reach one pixel further, so the rectangle must first
        // grow by 2, within the tile, to hold what they add.
        rect = rect.grown(2, w, h);
        dilateMask(rect, mask, true, true);
        dilateMask(rect, mask, false, true);
    }
    KsChunkyRef rebuilt = KsChunkyData::create(w, h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const KsPixel& p = *work->pixelAt(i, j);
            const uint32_t word = mask.at(i, j);
            const int count = Bits::count(word);
            if (count == 0) {
                *rebuilt->pixelAt(i, j) = KsPixel(p.r, p.g, p.b, 256.0f);
                continue;
            }
            // The two outermost columns on each side take the reference sample of column 2 or w -
            // 3, while the brightness still comes from the pixel itself. At w = 7, columns 0 and 1
            // use column 2, and 5 and 6 use column 4. Below w = 5 the bounds would cross, which
            // std::clamp does not allow.
            const int c = w >= 5 ? std::clamp(j, 2, w - 3) : j;
            const KsPixel& r = *sample->pixelAt(i, c);
            // Gives the reference colour the brightness of the pixel. The floor prevents a
            // division by zero where the reference is black.
            const float v = brightness(p) / std::max(brightness(r), 1e-10f);
            // The near-clipped bit is tested first, so a pixel the dilations reached gets 256.5
            // whatever its channel count.
            const float marker = (word & Bits::kNearClipped) ? 256.5f : 256.0f + static_cast<float>(count);
            *rebuilt->pixelAt(i, j) = KsPixel(r.r * v, r.g * v, r.b * v, marker);
        }
    out = KsChunkyData::create(w, h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            *out->pixelAt(i, j) = *rebuilt->pixelAt(i, j);
    // Has to run before the gains are taken back, because the means and the cube roots are meant
    // for gained values.
    smoothSeams(*out, mask);
    if (applyGains)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                KsPixel& o = *out->pixelAt(i, j);
                o = KsPixel(o.r * state.inverseGains().r, o.g * state.inverseGains().g, o.b * state.inverseGains().b,
                            o.a);
            }
}
} // namespace plainForm

namespace {

// Against levels of 200 the background is clipped in no channel and kClipped in red alone. Their
// brightnesses are 100 and 159.
const KsPixel kBackground(150, 100, 50, 256);
const KsPixel kClipped(230, 150, 100, 256);

KsHighlightRecovery& prepared(KsHighlightRecovery& s, const KsChunkyRef& reference, int scale = 1)
{
    s.setClipLevels(200, 200, 200);
    s.setGains(KsPixel(1, 1, 1, 256));
    s.setReference(reference, scale);
    return s;
}

float brightness(const KsPixel& p) { return 0.3f * p.r + 0.4f * p.g + 0.3f * p.b; }

// The expected rebuild before any smoothing. For reference (90, 40, 30), brightness 52, and
// kBackground, brightness 100, the factor is about 1.92 and the result about (173, 77, 58). The
// fourth component is 0 because expectColour does not look at it.
KsPixel scaledTo(const KsPixel& ref, const KsPixel& own)
{
    const float v = brightness(own) / brightness(ref);
    return KsPixel(ref.r * v, ref.g * v, ref.b * v, 0);
}

void expectColour(const KsPixel& p, const KsPixel& e, float tol, const char* what)
{
    EXPECT_NEAR(p.r, e.r, tol) << what;
    EXPECT_NEAR(p.g, e.g, tol) << what;
    EXPECT_NEAR(p.b, e.b, tol) << what;
}

const int kOrigin[2] = {0, 0};

TEST(KsHighlightTileTest, UnclippedTilesAndMissingReferencesAreCopied)
{
    const KsChunkyRef reference = chunkyOf(4, 4, [](int, int) { return KsPixel(60, 40, 20, 256); });
    for (bool withReference : {true, false}) {
        KsHighlightRecovery s;
        prepared(s, withReference ? reference : KsChunkyRef());
        KsChunkyRef tile = chunkyOf(8, 6, [withReference](int x, int y) {
            return x == 3 && y == 2 ? KsPixel(200, 200, 200, 256.7f) : (withReference ? kBackground : kClipped);
        });
        KsChunkyRef out;
        s.recoverTile(tile, 0, kOrigin, false, out);
        ASSERT_TRUE(out);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const KsPixel a = *out->pixelAt(y, x), b = *tile->pixelAt(y, x);
                EXPECT_EQ(a.r, b.r);
                EXPECT_EQ(a.a, b.a);
            }
    }
    // A fourth component above the limit alone passes the quick test and
    // marks nothing.
    KsHighlightRecovery s;
    prepared(s, reference);
    KsChunkyRef tile = chunkyOf(6, 6, [](int x, int) { return KsPixel(150, 100, 50, x == 2 ? 1e6f + 64 : 256.0f); });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(out->pixelAt(3, x)->r, 150.0f);
        EXPECT_EQ(out->pixelAt(3, x)->a, 256.0f);
    }
}

TEST(KsHighlightTileTest, IsolatedClippedPixelAndItsWindow)
{
    const KsPixel ref(60, 50, 10, 256);
    KsHighlightRecovery s;
    prepared(s, chunkyOf(3, 3, [&](int, int) { return ref; }));
    // The background has the reference's colour, so rebuilt ring pixels
    // keep theirs.
    const KsPixel around(120, 100, 20, 256);
    KsChunkyRef tile = chunkyOf(13, 13, [&](int x, int y) { return x == 6 && y == 6 ? kClipped : around; });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) {
            const int dx = std::abs(x - 6), dy = std::abs(y - 6);
            const KsPixel p = *out->pixelAt(y, x);
            if (dx == 0 && dy == 0)
                EXPECT_EQ(p.a, 257.0f);
            else if (dx <= 2 && dy <= 2 && dx + dy < 4)
                EXPECT_EQ(p.a, 256.5f) << x << "," << y;
            else
                EXPECT_EQ(p.a, 256.0f) << x << "," << y;
            // The mask ends at distance 2 and smoothing reaches one pixel beyond it, so from
            // distance 4 on the values must be exactly those of the tile.
            if (std::max(dx, dy) > 3)
                expectColour(p, around, 0.0f, "beyond the seams");
        }
    // The centre: the reference colour at its own brightness, then the
    // seam smoothing, which keeps the reference's chroma here.
    const KsPixel c = *out->pixelAt(6, 6);
    EXPECT_NEAR(c.r / c.g, ref.r / ref.g, 0.02f);
    EXPECT_NEAR(c.b / c.g, ref.b / ref.g, 0.02f);
}

TEST(KsHighlightTileTest, SeamsAreSmoothedOnlyNextToAChangeAndNeverAtTheBorder)
{
    const KsPixel ref(90, 40, 30, 256);
    KsHighlightRecovery s;
    prepared(s, chunkyOf(2, 2, [&](int, int) { return ref; }));
    // Columns 0 to 3 clipped in red: after the dilations the red set
    // reaches column 5 (column 4 in the outermost rows, which do not
    // spread), the seam lies between columns 5 and 6.
    KsChunkyRef tile = chunkyOf(12, 9, [](int x, int) { return x <= 3 ? kClipped : kBackground; });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const KsPixel p = *out->pixelAt(y, x);
            const KsPixel own = *tile->pixelAt(y, x);
            const bool edgeRow = y == 0 || y == 8;
            const int reach = edgeRow ? 4 : 5;
            const KsPixel rebuilt = x <= reach ? scaledTo(ref, own) : own;
            const bool border = edgeRow || x == 0 || x == 11;
            // Columns 4 to 7 of the inner rows are left out. Column 4 can be smoothed as well: in
            // row 1 it touches column 5 of row 0, which the dilations do not reach.
            if (border || x <= 3 || x >= 8)
                expectColour(p, rebuilt, 1e-3f, "away from the seam");
            EXPECT_EQ(p.a, x <= 3 ? 257.0f : x <= reach ? 256.5f : 256.0f) << x << "," << y;
            EXPECT_GE(p.r, 0.0f);
            EXPECT_GE(p.g, 0.0f);
            EXPECT_GE(p.b, 0.0f);
        }
    // Next to the seam the colours move towards each other.
    const KsPixel a = *out->pixelAt(4, 5), b = *out->pixelAt(4, 6);
    // Without smoothing the red to green ratios would be 90 / 40 = 2.25 and 150 / 100 = 1.5, so
    // the difference must fall below 0.75.
    EXPECT_LT(std::fabs(a.r / a.g - b.r / b.g),
              std::fabs(scaledTo(ref, kBackground).r / scaledTo(ref, kBackground).g - 1.5f));
    // out may be the tile.
    KsChunkyRef same = tile;
    s.recoverTile(same, 0, kOrigin, false, same);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            ASSERT_EQ(same->pixelAt(y, x)->r, out->pixelAt(y, x)->r);
            ASSERT_EQ(same->pixelAt(y, x)->a, out->pixelAt(y, x)->a);
        }
}

TEST(KsHighlightTileTest, SeamsOfStrongChromaGiveNoNegativeLight)
{
    // Saturated magenta: clipped in columns 0 to 4, just below the clip in
    // the two columns the dilations reach, dark beyond. The dark seam pixel
    // next to the bright ones has a smoothed green below zero before it is
    // cubed.
    KsHighlightRecovery s;
    prepared(s, chunkyOf(2, 2, [](int, int) { return KsPixel(250, 1e-6f, 250, 256); }));
    // At column 7 the cube roots of 199 and 40, about 5.84 and 3.42, mix to a mean chroma of about
    // 2.03 for red and blue and a blended y of about 1.91. Green is then 1.91 - 2.03, about -0.12.
    KsChunkyRef tile = chunkyOf(12, 9, [](int x, int) {
        return x <= 4 ? KsPixel(255, 1e-6f, 255, 256)
                      : x <= 6 ? KsPixel(199, 1e-6f, 199, 256) : KsPixel(40, 1e-6f, 40, 256);
    });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const KsPixel p = *out->pixelAt(y, x);
            ASSERT_GE(p.r, 0.0f) << x << "," << y;
            ASSERT_GE(p.g, 0.0f) << x << "," << y;
            ASSERT_GE(p.b, 0.0f) << x << "," << y;
        }
}

TEST(KsHighlightTileTest, ReferencePositionsStayInsideTheReference)
{
    // A 2 x 2 reference of four colours; tiles at level 3 whose positions
    // lie far right of and below the reference take its last pixel.
    const KsPixel colours[4] = {{60, 30, 30, 256}, {30, 60, 30, 256}, {30, 30, 60, 256}, {70, 50, 20, 256}};
    const KsChunkyRef reference = chunkyOf(2, 2, [&](int x, int y) { return colours[y * 2 + x]; });
    KsHighlightRecovery s;
    prepared(s, reference, 1);
    KsChunkyRef tile = chunkyOf(7, 7, [](int, int) { return kClipped; });
    const int origin[2] = {40, 40};
    KsChunkyRef out;
    // Level 3 at scale 1 multiplies positions by 8, so the origin already lies at 320 and is
    // clamped to 1, the last sample of each axis. The tile is clipped throughout and has no seam,
    // so the rebuilt colour can be compared directly.
    s.recoverTile(tile, 3, origin, false, out);
    EXPECT_EQ(s.tileLevel, 3);
    EXPECT_EQ(s.tileOriginX, 40);
    const KsPixel p = *out->pixelAt(3, 3);
    expectColour(p, scaledTo(colours[3], kClipped), 1e-2f, "last reference pixel");
    // Gains: applied to the working copy and taken back at the end.
    KsHighlightRecovery g;
    prepared(g, reference, 1);
    // Raises the gained red level to 400. Red 210 is above the plain level of 200 and becomes 420,
    // while green and blue stay below theirs, which gives the marker 257.
    g.setGains(KsPixel(2, 1, 1.5f, 256));
    KsChunkyRef lowTile = chunkyOf(7, 7, [](int, int) { return KsPixel(210, 150, 50, 256); });
    KsChunkyRef gained;
    g.recoverTile(lowTile, 3, origin, true, gained);
    EXPECT_EQ(gained->pixelAt(3, 3)->a, 257.0f);
    const KsPixel q = *gained->pixelAt(3, 3);
    // Multiplying by the gains again restores the ratio the rebuild worked with, that of the
    // gained reference: 140 / 50 = 2.8.
    EXPECT_NEAR((q.r * 2) / (q.g * 1), 2.0f * 70 / 50, 0.05f);
}

// The widths lie on both sides of 5, where the column clamp starts to apply, and tiles of one or
// two rows or columns have no inner pixel to smooth. References of a single row or column have no
// second sample to blend with on that axis.
TEST(KsHighlightTileTest, TinyTilesAndReferences)
{
    for (auto [rw, rh] : {std::pair{1, 1}, {1, 5}, {4, 1}})
        for (int w = 1; w <= 6; ++w)
            for (int h : {1, 2, 6}) {
                const KsChunkyRef reference = chunkyOf(rw, rh, [](int x, int y) {
                    return KsPixel(50.0f + x, 40.0f + y, 30, 256);
                });
                KsHighlightRecovery s;
                prepared(s, reference, 2);
                KsChunkyRef tile = chunkyOf(w, h, [](int x, int y) {
                    return (x + y) % 2 ? kClipped : kBackground;
                });
                const int origin[2] = {w, 3 * h};
                KsChunkyRef out;
                s.recoverTile(tile, 1, origin, true, out);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const KsPixel p = *out->pixelAt(y, x);
                        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
                        ASSERT_GE(p.a, 256.0f);
                    }
            }
}

// The planar check of the clip levels: strictly above the gained level of
// the sample's own colour, in every plane and column (the vector steps
// and their tails alike); NaN is never above, infinity always.
TEST(KsHighlightTileTest, PlanesAboveTheGainedClipLevels)
{
    KsHighlightRecovery s;
    s.setClipLevels(200, 100, 150);
    s.setGains(KsPixel(1, 2, 1, 256));  // gained levels 200, 200, 150
    const float level[3] = {200.0f, 200.0f, 150.0f};
    for (const int w : {1, 3, 4, 5, 9})
        for (const int h : {1, 2}) {
            KsRefPtr<KsPlanarData> rgb = KsPlanarData::create(3, w, h);
            // Fills the whole stride, padding included, with the level itself, so no stray value
            // past the width can affect the answer.
            for (int p = 0; p < 3; ++p)
                std::fill(rgb->row(p, 0), rgb->row(p, 0) + rgb->rowStride * h, level[p]);
            EXPECT_FALSE(s.anyAboveGainedClip(*rgb)) << w << " " << h;
            // One sample at a time is changed, in the last row at the first, middle and last
            // column, and put back afterwards; otherwise an earlier value would hide a miss at the
            // next position.
            for (int p = 0; p < 3; ++p)
                for (const int x : {0, w / 2, w - 1}) {
                    float& v = rgb->row(p, h - 1)[x];
                    const float cases[] = {std::nextafter(level[p], 1e9f), std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()};
                    for (int c = 0; c < 3; ++c) {
                        v = cases[c];
                        EXPECT_EQ(s.anyAboveGainedClip(*rgb), c < 2) << w << " " << h << " " << p << " " << x << " " << c;
                    }
                    v = level[p];
                }
        }
}

} // namespace

namespace {

// Comparing bytes lets a NaN match the same NaN and tells -0 from 0, neither of which == does.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pass against its plain form, in place and into a buffer of its own,
// with and without gains: clipped blobs of every channel set, pixels far
// above and just above the levels, a NaN and infinities, reference
// samples from every corner and level, tiles down to one pixel.
TEST(KsHighlightTileTest, GivesTheBitsOfThePlainForm)
{
    struct Case
    {
        int w, h, level, x0, y0, refW, refH, scale;
        bool gains;
    };
    // The positions run both inside and past the reference: the second case starts at 130 * 0.25 =
    // 32.5 of 40 columns and ends beyond the last, and the last case starts at 200 * 0.125 = 25
    // with only 6 columns. Widths 4, 3 and 1 take the path without the column clamp.
    const Case cases[] = {
        {37, 29, 0, 0, 0, 9, 7, 4, false},    {64, 48, 0, 130, 70, 40, 30, 4, false},
        {37, 29, 1, 11, 3, 9, 7, 2, true},    {5, 5, 0, 3, 1, 2, 2, 8, false},
        {4, 7, 2, 1, 9, 3, 1, 1, false},      {1, 1, 0, 0, 0, 1, 1, 1, false},
        {3, 2, 0, 5, 5, 1, 4, 16, true},      {50, 6, 3, 200, 0, 6, 6, 64, false},
    };
    for (const Case& k : cases) {
        const KsChunkyRef reference = chunkyOf(k.refW, k.refH, [](int x, int y) {
            return KsPixel(180.0f + 7.0f * float(x % 5), 140.0f + 5.0f * float((x + y) % 7), 90.0f + 3.0f * float(y),
                           256.0f);
        });
        const auto pixel = [](int x, int y) {
            // Blocks of 3 x 4 pixels share a number from 0 to 10 whose low three bits choose the
            // clipped channels. The block at x = 3, y = 0 has 7, so all three are raised, while 0
            // and 8 raise none.
            const int blob = ((x / 3) * 7 + (y / 4) * 3) % 11;
            float r = 120.0f + float((x * 13 + y * 7) % 50), g = 100.0f + float((x * 5 + y * 11) % 60),
                  b = 60.0f + float((x + y * 3) % 40);
            if (blob & 1)
                r = 250.0f + float(x);
            if (blob & 2)
                g = 200.0001f;
            if (blob & 4)
                b = 1e30f;
            // The special values are set after the blobs so that a blob cannot overwrite them.
            if (x == 2 && y == 3)
                g = std::numeric_limits<float>::quiet_NaN();
            if (x == 4 && y == 1)
                r = std::numeric_limits<float>::infinity();
            // Pixel (0, 0) carries the large fourth component in each tile, so even the 1 x 1
            // tile, whose colours are below the levels, gets past the quick test and through the
            // whole pass.
            return KsPixel(r, g, b, (x + y) % 9 == 0 ? 1e6f + 64.0f : 256.0f);
        };
        const int origin[2] = {k.x0, k.y0};
        for (bool inPlace : {false, true}) {
            KsHighlightRecovery s;
            s.setClipLevels(200, 200, 200);
            s.setGains(k.gains ? KsPixel(1.5f, 1.0f, 1.25f, 256) : KsPixel(1, 1, 1, 256));
            s.setReference(reference, k.scale);
            // Made anew for each run, because the in-place run may write its result over the tile.
            // The expected tile is computed before that happens.
            const KsChunkyRef tile = chunkyOf(k.w, k.h, pixel);
            KsChunkyRef expected;
            plainForm::recoverTile(s, tile, k.level, origin, k.gains, expected);
            KsChunkyRef out = inPlace ? tile : KsChunkyRef();
            s.recoverTile(tile, k.level, origin, k.gains, out);
            ASSERT_TRUE(out);
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const KsPixel a = *out->pixelAt(y, x), e = *expected->pixelAt(y, x);
                    EXPECT_TRUE(sameBits(a.r, e.r) && sameBits(a.g, e.g) && sameBits(a.b, e.b) && sameBits(a.a, e.a))
                        << k.w << "x" << k.h << " level " << k.level << " in place " << inPlace << " at " << x << ","
                        << y;
                }
        }
    }
}

} // namespace
