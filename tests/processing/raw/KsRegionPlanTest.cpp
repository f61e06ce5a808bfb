/*
 * Rebuilds clipped highlight regions serially and checks that KsHighlightRecovery gives the same
 * pixels, mask words and generator state for several splits of the work. SerialRegions is the
 * reference: it floods each region, samples its boundary into a log ratio table and rebuilds the
 * clipped pixels from that table. Control runs from prepare() through the single-clipped pass and
 * the mask passes to the region pass, and each step needs the mask as the one before left it. One
 * random generator runs through both region passes, so the order in which regions are visited is
 * part of the result. A second test compares colour borrowing with a row-order loop in the same
 * way.
 */
#include "processing/raw/HighlightTestUtil.h"
#include "processing/raw/KsRegionPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

namespace Bits = KsClipBits;
using Pos = KsRegionFill::Pos;
using Take = KsRegionFill::Take;

// The region passes as one thread runs them, region after region with one
// generator: the reference the planned passes must equal bit for bit.
class SerialRegions
{
public:
    explicit SerialRegions(const float* clip) : m_clip{clip[0], clip[1], clip[2]} {}

    // Scans in row order and starts a fill at each clipped pixel that no earlier fill has visited.
    // Pixels rebuilt here lose their clip count, so later fills meet them as boundary.
    void singleClipped(const KsClipRect& area, KsChunkyData& image, KsClipMask& mask)
    {
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x) {
                const uint32_t word = mask.at(y, x);
                if (Bits::count(word) == 0 || (word & Bits::kRegionVisited))
                    continue;
                KsRegionFill fill;
                singles(fill, y, x, image, mask, true);
                // Released after each fill and before the scan moves on, because neighbouring
                // regions can share boundary pixels, as the two-disc cells of blobs() do.
                fill.releaseBoundary(mask);
            }
        // The region pass tests the same visited flag when it looks for starts, so marks left in
        // this area would make it pass over the pixels that are still clipped.
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x)
                mask.at(y, x) &= ~Bits::kRegionVisited;
    }

    // Expects the mask after the passes that run between the two region passes. Unlike
    // singleClipped() it leaves the visited marks set, and the test compares those bits too.
    void regions(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask)
    {
        for (int y = rect.top; y <= rect.bottom; ++y)
            for (int x = rect.left; x <= rect.right; ++x) {
                const uint32_t w = mask.at(y, x);
                if (Bits::count(w) != 0 && !(w & Bits::kRegionVisited))
                    region(y, x, image, mask);
            }
    }

    // Never reseeded between regions or passes. The test copies it after the first pass and
    // compares its state again at the end.
    KsRandom random;

private:
    // Clipped pixels still to be rebuilt join the region; unclipped and recovered ones bound it.
    // Values recovered earlier can therefore serve as samples for later rebuilds.
    static Take regionTake(uint32_t w)
    {
        return Bits::count(w) > 0 && !(w & Bits::kRecovered) ? Take::Join : Take::Boundary;
    }
    // Meaningful only for a word with exactly one clipped channel: with red and green both set it
    // would answer 0 and hide the green.
    static int channel(uint32_t w) { return (w & Bits::kRed) ? 0 : (w & Bits::kGreen) ? 1 : 2; }

    // A table of the boundary's samples, drawing from the generator.
    void sample(KsLogRatioTable& stats, const std::vector<Pos>& boundary, const KsChunkyData& image)
    {
        // The table starts afresh for each region while the generator carries on from the last
        // one. Samples go in boundary order, so a different order could change what is drawn. Note
        // that pixelAt() takes row then column, while the table takes column then row.
        stats.reset(m_clip[0], m_clip[1], m_clip[2]);
        stats.setRandom(&random);
        for (const Pos& q : boundary) {
            const KsPixel& p = *image.pixelAt(q.row, q.column);
            stats.addSample(p.r, p.g, p.b, q.column, q.row, 1.0f);
        }
    }

    static void rebuildOne(KsLogRatioTable& s, int c, float* v, const Pos& q)
    {
        if (c == 0)
            s.rebuildRed(v, q.column, q.row);
        else if (c == 1)
            s.rebuildGreen(v, q.column, q.row);
        else
            s.rebuildBlue(v, q.column, q.row);
    }

    // Expects exactly two clipped channels. The rebuild starts from the unclipped one, then all
    // three channels move by the same amount so that the unclipped one returns to its measured
    // value. If blue was 5.0 and comes back as 4.8, 0.2 is added to red, green and blue.
    static void rebuildTwo(KsLogRatioTable& s, uint32_t w, KsPixel& p, const Pos& q)
    {
        float v[3] = {p.r, p.g, p.b};
        const float original[3] = {p.r, p.g, p.b};
        int kept = 0;
        if (!(w & Bits::kBlue)) {
            s.rebuildFromBlue(v, q.column, q.row);
            kept = 2;
        } else if (!(w & Bits::kGreen)) {
            s.rebuildFromGreen(v, q.column, q.row);
            kept = 1;
        } else {
            s.rebuildFromRed(v, q.column, q.row);
        }
        const float shift = original[kept] - v[kept];
        p = KsPixel(v[0] + shift, v[1] + shift, v[2] + shift, p.a);
    }

    static void rebuildThree(KsLogRatioTable& s, KsPixel& p, const Pos& q)
    {
        float v[3] = {p.r, p.g, p.b};
        s.rebuildAllClipped(v, q.column, q.row);
        // The largest difference is used so that no channel ends below its starting value, apart
        // from rounding. For p = (7, 8, 9) and v = (6, 8.5, 7) the differences are 1, -0.5 and 2,
        // so the shift is 2 and the result (8, 10.5, 9).
        const float shift = std::max({p.r - v[0], p.g - v[1], p.b - v[2]});
        p = KsPixel(v[0] + shift, v[1] + shift, v[2] + shift, p.a);
    }

    // Fills the region at (y, x) and rebuilds its single-clipped pixels
    // from its boundary's table. The first pass passes over pixels below
    // the floor, raises the others to it and takes their clip away; the
    // second keeps the rebuilt values and marks them recovered.
    void singles(KsRegionFill& fill, int y, int x, KsChunkyData& image, KsClipMask& mask, bool firstPass)
    {
        // The caller owns the fill, since region() needs the pixel list again for pairs() and
        // rest(), and the boundary must be released afterwards. Sampling follows even if the
        // region has no single-clipped pixel, so its draws still count for later regions.
        fill.fill(y, x, mask, Bits::kRegionVisited, true, true, regionTake);
        KsLogRatioTable stats;
        sample(stats, fill.boundary, image);
        for (const Pos& q : fill.region) {
            uint32_t& w = mask.at(q.row, q.column);
            if (Bits::count(w) != 1)
                continue;
            KsPixel& p = *image.pixelAt(q.row, q.column);
            float v[3] = {p.r, p.g, p.b};
            const int c = channel(w);
            // Taken before the rebuild overwrites v. The indices wrap round to the other two
            // channels: for green, c = 1, they are 2 and 0.
            const float floor = std::max(v[(c + 1) % 3], v[(c + 2) % 3]) + 0.25f;
            if (firstPass && v[c] < floor)
                continue;
            rebuildOne(stats, c, v, q);
            if (firstPass) {
                (&p.r)[c] = std::max(v[c], floor);
                // Clearing channels and count makes the pixel count as unclipped from here on. The
                // second pass keeps both, so its pixels stay clipped in the mask and only
                // kRecovered stops them from being rebuilt again.
                w = (w & ~(Bits::kChannels | Bits::kCount)) | Bits::kRecovered;
            } else {
                (&p.r)[c] = v[c];
                w |= Bits::kRecovered;
            }
        }
    }

    // The order matters: singles recovered first can bound the fills of pairs(), and pixels
    // recovered there can bound those of rest(). All three work from the pixel list of the one
    // fill.
    void region(int y, int x, KsChunkyData& image, KsClipMask& mask)
    {
        KsRegionFill fill;
        singles(fill, y, x, image, mask, false);
        fill.releaseBoundary(mask);
        pairs(fill.region, image, mask);
        rest(fill.region, image, mask);
    }

    void pairs(const std::vector<Pos>& region, KsChunkyData& image, KsClipMask& mask)
    {
        for (const Pos& start : region) {
            const uint32_t w0 = mask.at(start.row, start.column);
            if (Bits::count(w0) != 2 || (w0 & Bits::kPairVisited))
                continue;
            KsRegionFill pair;
            int n = 0;
            // Triple-clipped pixels are skipped, neither joined nor sampled. n counts them
            // together with the unclipped pixels the fill meets, as a measure of how much of the
            // surroundings gave no recovered sample or pair.
            pair.fill(start.row, start.column, mask, Bits::kPairVisited, true, false, [&n](uint32_t w) {
                const int c = Bits::count(w);
                n += c == 0 || c == 3;
                if (c == 3)
                    return Take::Skip;
                return c == 0 || (w & Bits::kRecovered) ? Take::Boundary : Take::Join;
            });
            // A small boundary is accepted only if n is low enough. With 3 boundary pixels, n = 11
            // gives 11 / 4 = 2 and the rebuild runs; n = 12 gives 3 and it does not. An empty
            // boundary never passes. Pixels refused here stay unrecovered and fall to rest().
            if (pair.boundary.size() > 4 || size_t(n / 4) < pair.boundary.size()) {
                KsLogRatioTable stats;
                sample(stats, pair.boundary, image);
                for (const Pos& q : pair.region) {
                    uint32_t& w = mask.at(q.row, q.column);
                    if (Bits::count(w) != 2)
                        continue;
                    rebuildTwo(stats, w, *image.pixelAt(q.row, q.column), q);
                    w |= Bits::kRecovered;
                }
            }
            pair.releaseBoundary(mask);
        }
    }

    // Takes what is still unrecovered: pairs refused above and triple-clipped pixels. It needs no
    // visited test at the start, because each pixel rebuilt here is marked recovered and cannot
    // start another fill.
    void rest(const std::vector<Pos>& region, KsChunkyData& image, KsClipMask& mask)
    {
        for (const Pos& start : region) {
            const uint32_t w0 = mask.at(start.row, start.column);
            if (!(w0 & Bits::kChannels) || (w0 & Bits::kRecovered))
                continue;
            KsRegionFill fill;
            fill.fill(start.row, start.column, mask, Bits::kFinalVisited, false, false, regionTake);
            KsLogRatioTable stats;
            sample(stats, fill.boundary, image);
            for (const Pos& q : fill.region) {
                uint32_t& w = mask.at(q.row, q.column);
                const int c = Bits::count(w);
                KsPixel& p = *image.pixelAt(q.row, q.column);
                if (c == 2)
                    rebuildTwo(stats, w, p, q);
                else if (c == 3)
                    rebuildThree(stats, p, q);
                if (c == 2 || c == 3)
                    w |= Bits::kRecovered;
            }
            fill.releaseBoundary(mask);
        }
    }

    float m_clip[3];
};

uint32_t hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    return v ^ (v >> 16);
}

// Gives 0 to 0.999 in steps of 0.001, the same for the same arguments, so repeated calls of
// prepare() build identical images. k separates the values drawn at one pixel.
float noise(int x, int y, int k)
{
    return float(hash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(k) * 83492791u) % 1000u) / 1000.0f;
}

// Clip level 200. Cells of 40 x 40 pixels each hold one kind of blob:
// discs of one clipped channel well above the others (rebuilt by the first
// pass) or only just above (left to the last), of two, of three, of red
// and blue, nested rings of three, two and one, and two discs one pixel
// apart that share boundary pixels; the radii run from 1 to 17, so that
// boundaries hold both fewer and more than 64 pixels. The background is
// noise, so that which samples a draw picks shows in the result.
KsPixel blobs(int x, int y)
{
    // The 320 x 240 image has 8 cells across and 6 down, numbered 0 to 47, so each of the nine
    // kinds occurs at least five times with differing radii.
    const int cell = (y / 40) * 8 + x / 40;
    const float cx = float(x % 40) - 19.5f, cy = float(y % 40) - 19.5f;
    const float radius = 1.0f + float((cell * 7) % 17);
    const float d = std::sqrt(cx * cx + cy * cy);
    // Distance to the second disc, whose centre lies 2 * radius + 1 to the right. In cell 8 the
    // radius is 1 + 56 % 17 = 6, so the centres are 13 apart and the gap is 1.
    const float d2 = std::sqrt((cx - 2.0f * radius - 1.0f) * (cx - 2.0f * radius - 1.0f) + cy * cy);
    const float hot = 205.0f + 50.0f * noise(x, y, 1);
    KsPixel p(20.0f + 150.0f * noise(x, y, 2), 20.0f + 150.0f * noise(x, y, 3), 20.0f + 150.0f * noise(x, y, 4), 256);
    if (d >= radius && !(cell % 9 == 8 && d2 < radius))
        return p;
    switch (cell % 9) {
    case 0: return KsPixel(90.0f, hot, 80.0f, 256);
    case 1: return KsPixel(190.0f, 201.0f + noise(x, y, 5), 150.0f, 256);
    case 2: return KsPixel(hot, hot, 100.0f + 50.0f * noise(x, y, 6), 256);
    case 3: return KsPixel(hot, 120.0f, hot, 256);
    case 4: return KsPixel(hot, hot, hot, 256);
    case 5: return KsPixel(hot, 100.0f, 110.0f, 256);
    case 6: return KsPixel(120.0f, hot, hot, 256);
    case 7: return d < radius / 3 ? KsPixel(hot, hot, hot, 256)
                   : d < 2 * radius / 3 ? KsPixel(hot, hot, 120.0f, 256) : KsPixel(hot, 110.0f, 90.0f, 256);
    default: return KsPixel(80.0f, 70.0f, hot, 256);
    }
}

struct Prepared
{
    KsChunkyRef image;
    KsClipMask mask;
    KsClipRect rect;
};

// Levels and gains are set before the mask is built, and the mask and its hue and chroma come from
// the image before toWorkingLog() changes its values. Each run needs its own s, which also holds
// the state that later passes use.
Prepared prepare(KsHighlightRecovery& s)
{
    Prepared p{chunkyOf(320, 240, blobs), KsClipMask(320, 240), {}};
    s.setClipLevels(200.0f, 200.0f, 200.0f);
    s.setGains(KsPixel(1.1f, 1.0f, 1.3f, 1.0f));
    p.rect = s.buildRecoveryMask(*p.image, p.mask);
    s.measureHueChroma(*p.image, p.mask);
    toWorkingLog(*p.image, s.gains());
    return p;
}

// Compares bytes, so alpha counts and 0.0 differs from -0.0. Both images must have the same size,
// as only a's is used for the loops.
size_t differingPixels(const KsChunkyData& a, const KsChunkyData& b)
{
    size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            n += std::memcmp(a.pixelAt(y, x), b.pixelAt(y, x), sizeof(KsPixel)) != 0;
    return n;
}

size_t differingWords(const KsClipMask& a, const KsClipMask& b)
{
    size_t n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.at(y, x) != b.at(y, x);
    return n;
}

// Equal pixels alone would not show that both sides drew the same number of times; equal states do
// so far more strictly.
void expectSameState(const KsRandom& a, const KsRandom& b)
{
    uint32_t s[4], t[4];
    a.getState(s[0], s[1], s[2], s[3]);
    b.getState(t[0], t[1], t[2], t[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s[i], t[i]);
}

TEST(KsRegionPlanTest, PassesEqualTheSerialFormWhateverTheSplit)
{
    KsHighlightRecovery reference;
    Prepared expected = prepare(reference);
    SerialRegions serial(reference.statsClipLevels());
    serial.singleClipped(expected.rect, *expected.image, expected.mask);
    // Snapshots of mask and generator are taken here because the region pass below changes both.
    const KsClipMask afterFirst = expected.mask;
    const KsRandom drawsAfterFirst = serial.random;
    const KsClipRect grown = runMaskPassesBetweenRegions(reference, expected.rect, *expected.image, expected.mask);
    serial.regions(grown, *expected.image, expected.mask);

    // The fixture has every kind of rebuild, and draws.
    size_t kinds[4] = {0, 0, 0, 0};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t w = expected.mask.at(y, x);
            // Index 0 collects the pixels of the first pass, whose count was cleared; 1 to 3
            // collect those the second pass recovered with their count kept. Pixels left
            // single-clipped by the first pass are added to index 1.
            if (w & Bits::kRecovered)
                ++kinds[Bits::count(w)];
            kinds[1] += Bits::count(afterFirst.at(y, x)) == 1;
        }
    for (size_t k : kinds)
        EXPECT_GT(k, 20u);
    // A fresh generator must give another next value than the one used, otherwise the state
    // comparisons below could pass without a single draw.
    EXPECT_NE(KsRandom().next(), KsRandom(drawsAfterFirst).next());

    for (const int parts : {1, 2, 7, 0}) {
        SCOPED_TRACE(parts);
        KsHighlightRecovery s;
        Prepared got = prepare(s);
        s.recoverSingleClipped(got.rect, *got.image, got.mask, parts);
        EXPECT_EQ(0u, differingWords(afterFirst, got.mask));
        expectSameState(drawsAfterFirst, s.regionRandom());
        // The engine under test has to go through the same mask passes, or its region pass would
        // start from another mask than the reference did.
        runMaskPassesBetweenRegions(s, got.rect, *got.image, got.mask);
        s.recoverRegions(grown, *got.image, got.mask, nullptr, parts);
        EXPECT_EQ(0u, differingPixels(*expected.image, *got.image));
        EXPECT_EQ(0u, differingWords(expected.mask, got.mask));
        expectSameState(serial.random, s.regionRandom());
    }
}

// The colour borrowing's pixel changes as one pass in row order makes them.
void serialBorrowing(const KsClipRect& rect, KsChunkyData& image, const KsClipMask& mask)
{
    // The 3 x 3 reads below have no bounds check and rely on this area keeping one pixel away from
    // the image edge.
    const KsClipRect area = rect.inner(image.width, image.height);
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            if (!(mask.at(y, x) & Bits::kNearClipped))
                continue;
            // Starts at the pixel itself, so without an acceptable neighbour the shift is 0 and
            // the colour stays. The choice depends only on the mask, which is constant here; just
            // the colours read through it depend on the pixel order.
            const KsPixel* choice = image.pixelAt(y, x);
            float q = ksHueRank(Bits::hueOf(mask.at(y, x)));
            float k = Bits::chromaOf(mask.at(y, x));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t nw = mask.at(y + dy, x + dx);
                    if ((dy == 0 && dx == 0) || (nw & Bits::kChannels))
                        continue;
                    const float q2 = ksHueRank(Bits::hueOf(nw)), k2 = Bits::chromaOf(nw);
                    // Each neighbour is measured against the latest choice, not the centre, so the
                    // scan order matters. With q = 2 and k = 30, a neighbour of q2 = 1 and k2 = 12
                    // is taken because 12 < 15; with k2 = 16 no condition holds.
                    if ((q <= q2 && k >= k2) || (q2 > 1.5f * q && k > 10.0f) || (k2 < 10.0f && k >= k2) ||
                        (k > 10.0f && k2 < 0.5f * k)) {
                        choice = image.pixelAt(y + dy, x + dx);
                        q = q2;
                        k = k2;
                    }
                }
            KsPixel& p = *image.pixelAt(y, x);
            // Keeps the pixel's own brightness and takes only the colour: if p averages 6 and the
            // choice 4, each channel becomes the choice's value plus 2.
            const float shift = p.average() - choice->average();
            const KsPixel c = *choice;
            p.r = c.r + shift;
            p.g = c.g + shift;
            p.b = c.b + shift;
        }
}

TEST(KsHighlightBorrowTest, ChoicesMadeAheadGiveTheSerialColours)
{
    // Near-clipped pixels that borrow from near-clipped neighbours above or
    // to the left take the colours those have borrowed already.
    KsHighlightRecovery s;
    Prepared p = prepare(s);
    s.recoverSingleClipped(p.rect, *p.image, p.mask);
    // Grown by 2 to give room for the two dilations that follow.
    const KsClipRect grown = p.rect.grown(2, 320, 240);
    dilateMask(grown, p.mask, true, false);
    dilateMask(grown, p.mask, true, false);
    closeMaskGaps(grown, p.mask);
    promoteIsolatedSingles(grown, p.mask);
    // Builds new images pixel by pixel, so the serial run on expected leaves p.image untouched for
    // the engine.
    const auto copy = [&] { return chunkyOf(320, 240, [&](int x, int y) { return *p.image->pixelAt(y, x); }); };
    const KsChunkyRef before = copy(), expected = copy();
    serialBorrowing(grown, *expected, p.mask);
    // Guards against an empty comparison: if hardly any pixel borrowed, the equality below would
    // prove little.
    EXPECT_GT(differingPixels(*before, *expected), 1000u);
    s.borrowNeighbourColour(grown, *p.image, p.mask);
    EXPECT_EQ(0u, differingPixels(*expected, *p.image));
}

} // namespace
