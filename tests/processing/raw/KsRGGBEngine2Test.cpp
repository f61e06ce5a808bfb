/*
 * Checks the KsRGGBEngine2 demosaicer on synthetic pictures, both whole and stage by stage. The
 * whole-image tests build raw planes for a CFA phase, run them through init, setMode and demosaic,
 * and compare the result with the source picture, another run or a flat level. The stage tests
 * feed small planes to the cost, blend, mask, halving and post-filter routines and compare with
 * values worked out by hand or by a scalar reference. Engines are built inside the tests, so no
 * engine state passes between them. One test switches the kernel path, which lives outside the
 * engines, and puts it back through a guard object.
 */
#include "processing/raw/KsRGGBEngine2.h"

#include "RawTestUtil.h"
#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsRowKernels.h"
#include "processing/raw/KsBayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Plane = KsRGGBEngine2::Plane;

// The explicit fill means the mask tests start from known zeros and do not depend on what a newly
// created plane holds.
Plane cleared(int w, int h)
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    p->fill(0.0f);
    return p;
}

// Asks isSetAt for each sample, so a mask is counted by the engine's own idea of a set site and
// not by a threshold chosen here.
int countSet(const Plane& mask)
{
    int n = 0;
    for (int y = 0; y < mask->height; ++y)
        for (int x = 0; x < mask->width; ++x)
            n += KsRGGBEngine2::isSetAt(mask, x, y) ? 1 : 0;
    return n;
}

// A picture with edges in several directions and fine stripes, smooth
// enough to be photographic, on the 0..256 scale.
float scene(int p, int x, int y)
{
    const float fx = float(x), fy = float(y);
    // The product of sine and cosine stays within -1..1, so the shading runs between 20 and 100
    // before the edge, the stripes and the disc change it.
    float v = 60.0f + 40.0f * std::sin(fx * 0.05f) * std::cos(fy * 0.037f);
    if (x + 2 * y > 300)
        v += 70.0f;
    // Integer division makes stripes three pixels wide with a period of six: columns 0 to 2 are
    // raised, 3 to 5 are not. Only rows 201 to 319 have them.
    if ((x / 3) % 2 == 0 && y > 200 && y < 320)
        v += 30.0f;
    if (std::hypot(fx - 380.0f, fy - 150.0f) < 90.0f)
        v *= 0.5f;
    // One factor per channel keeps the colour ratios constant over the picture; only the small
    // noise term varies them. The largest value before noise is (100 + 70 + 30) * 1.1 = 220,
    // inside the 0..256 scale.
    const float tint[3] = {1.1f, 1.0f, 0.8f};
    return std::max(0.0f, v * tint[p] + 0.02f * noiseAt(p, x, y));
}

// Builds a new engine for each call, so the mode and phase of one run cannot reach the next. Tests
// that need other settings, such as clip levels, set up their own engine.
Plane demosaicWith(int mode, const KsRawInfo& info, const Plane& raw)
{
    KsRGGBEngine2 engine;
    engine.init(info);
    engine.setMode(mode);
    return engine.demosaic(raw);
}

// Compares the area ra of one image with the area rb of the other, so a tile can be held against
// its place in a larger picture. Only the size of ra drives the loops; rb has to be at least as
// large.
double psnr(const Plane& a, const Plane& b, const KsRect& ra, const KsRect& rb)
{
    double se = 0;
    long n = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < ra.height(); ++y)
            for (int x = 0; x < ra.width(); ++x) {
                const double d = a->row(p, ra.top + y)[ra.left + x] - b->row(p, rb.top + y)[rb.left + x];
                se += d * d;
                ++n;
            }
    // Identical areas would divide by zero, so they report 200 instead. For scale, a uniform error
    // of 1 gives 10 * log10(65536), about 48 dB.
    return se == 0 ? 200.0 : 10.0 * std::log10(256.0 * 256.0 * n / se);
}

TEST(KsRGGBEngine2Test, DefaultsAndSetters)
{
    KsRGGBEngine2 engine;
    EXPECT_EQ(engine.mode(), 1);
    EXPECT_EQ(engine.pixelAspectRatio(), 1.0f);
    EXPECT_EQ(engine.matrix()(0, 0), 1.0f / 256.0f);
    EXPECT_EQ(engine.matrix()(0, 1), 0.0f);
    EXPECT_EQ(engine.colourEstimate()[0], 1.8f);
    EXPECT_EQ(engine.colourEstimate()[1], 1.0f);
    // Ratios outside 0.25..4 end at the nearer limit, and NaN ends at 4. The same engine takes the
    // cases in turn, so a setter that ignored NaN would still hold 1.5 from the case before and
    // fail.
    const float ratios[][2] = {{10.0f, 4.0f}, {0.1f, 0.25f}, {1.5f, 1.5f}, {NAN, 4.0f}};
    for (const auto& r : ratios) {
        engine.setPixelAspectRatio(r[0]);
        EXPECT_EQ(engine.pixelAspectRatio(), r[1]) << r[0];
    }
    // The phase number is the column offset plus twice the row offset of plane 0, so phase 2 puts
    // it at row 1, column 0.
    engine.init(bayerPhase(2));
    EXPECT_EQ(engine.planeRow(0), 1);
    EXPECT_EQ(engine.planeColumn(0), 0);
    // Planes 1 and 2 are both green, which is why plane 2 gives channel 1 and plane 3 gives
    // channel 2.
    EXPECT_EQ(engine.channelOfPlane(2), 1);
    EXPECT_EQ(engine.channelOfPlane(3), 2);
}

TEST(KsRGGBEngine2Test, InitRefusesOtherDataAndPlaneCounts)
{
    struct Case
    {
        int kind, planes;
        const char* message;
    };
    // The first two cases each break one condition. The third breaks both and expects the message
    // about the data, which fixes the order of the checks: the type comes before the plane count.
    const Case cases[] = {{0, 3, "KsRGGBEngine2::init: Wrong number of raw image planes"},
                          {1, 4, "KsRGGBEngine2::init: Incompatible raw image data"},
                          {2, 3, "KsRGGBEngine2::init: Incompatible raw image data"}};
    for (const Case& c : cases) {
        KsRawInfo info;
        info.type = c.kind;
        info.planes = c.planes;
        KsRGGBEngine2 engine;
        try {
            engine.init(info);
            // Reached only if init accepts the bad data; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << c.kind << " " << c.planes;
        } catch (const KsEx& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(KsRGGBEngine2Test, SourceRectAlignsHalvesAndAddsTheMargin)
{
    struct Case
    {
        KsRect wanted, source, inner;
    };
    // The wanted rectangle is in output pixels, source and inner in raw samples at half that size.
    // In the second case (3, 5, 67, 69) halves to (1, 2, 34, 35), with the right and bottom edges
    // rounded up, and the margin of 8 gives (-7, -6, 42, 43). The inner rectangle is the halved
    // one relative to the source corner: it starts at 8 and is 33 wide, so it ends at 41.
    const Case cases[] = {{{0, 0, 64, 64}, {-8, -8, 40, 40}, {8, 8, 40, 40}},
                          {{3, 5, 67, 69}, {-7, -6, 42, 43}, {8, 8, 41, 41}},
                          {{-3, -2, 5, 6}, {-9, -9, 11, 11}, {8, 8, 12, 12}}};
    // No init here: the rectangles are worked out without knowing the CFA phase.
    KsRGGBEngine2 engine;
    for (const Case& c : cases) {
        KsRect inner;
        EXPECT_EQ(engine.sourceRect(c.wanted, &inner), c.source);
        EXPECT_EQ(inner, c.inner);
    }
    // Alignment widens to whole 2 x 2 CFA cells: odd left and top edges move down by one, odd
    // right and bottom edges up by one.
    EXPECT_EQ(KsRGGBEngine2::alignRect(KsRect(3, 5, 67, 69)), KsRect(2, 4, 68, 70));
}

TEST(KsRGGBEngine2Test, FlatRawComesBackFlatInEveryModeAndPhase)
{
    for (int phase = 0; phase < 4; ++phase)
        for (int mode = 0; mode <= 3; ++mode) {
            const KsRawInfo info = bayerPhase(phase);
            // Each raw plane holds one sample per 2 x 2 cell, so 24 x 20 raw samples become 48 x
            // 40 output pixels.
            Plane raw = planesOf(4, 24, 20, [](int, int, int) { return 120.0f; });
            const Plane out = demosaicWith(mode, info, raw);
            ASSERT_EQ(out->planes, 3);
            ASSERT_EQ(out->width, 48);
            ASSERT_EQ(out->height, 40);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 48; ++x)
                        ASSERT_NEAR(out->row(p, y)[x], 120.0f, 1e-3f) << phase << " " << mode;
            // Neither maze mask has a site set on a flat mosaic.
            KsRGGBEngine2 engine;
            engine.init(info);
            Plane m = KsPlanarData::createSinglePlane(48, 40);
            m->fill(120.0f);
            // The same plane is passed as row and column candidate below, so the two agree exactly
            // and give the masks nothing to prefer.
            Plane lab = KsPlanarData::create(3, 48, 40);
            lab->fill(10.0f);
            EXPECT_EQ(countSet(engine.buildMask(m, lab, lab, false)), 0);
            EXPECT_EQ(countSet(engine.buildMask(m, lab, lab, true)), 0);
        }
}

TEST(KsRGGBEngine2Test, ModesZeroAndOneAgreeAndRefinementChangesMazes)
{
    const KsRawInfo info = bayerPhase(1);
    // The offset picks a window with difficult content: the stripes begin at its row 21 and the
    // dark disc reaches into its top right corner. The oblique edge lies outside it.
    const Plane image = planesOf(3, 96, 96, [](int p, int x, int y) { return scene(p, x + 250, y + 180); });
    const Plane raw = mosaicOf(image, info);
    // The comparison is exact, so modes 0 and 1 have to give equal samples. The test of tiny
    // planes can therefore begin at mode 1.
    const Plane a = demosaicWith(0, info, raw), b = demosaicWith(1, info, raw);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                ASSERT_EQ(a->row(p, y)[x], b->row(p, y)[x]);
    // The refined modes stay close to the photo.
    for (int mode : {2, 3}) {
        const Plane r = demosaicWith(mode, info, raw);
        // 30 dB on this scale is a mean squared error of 65536 / 1000, an RMS error of about 8.
        // The outer 8 pixels are left out of the comparison.
        EXPECT_GT(psnr(r, image, KsRect(8, 8, 88, 88), KsRect(8, 8, 88, 88)), 30.0) << mode;
    }
}

// Hand-made detections: a lone site and a diagonal run of three go, a
// diagonal run of six stays, in both variants.
TEST(KsRGGBEngine2Test, PruningRemovesLoneSitesAndShortRuns)
{
    KsRGGBEngine2 engine;
    engine.init(bayerPhase(0));  // non-green sites at (x + y) even
    struct Case
    {
        int length;
        int kept;
    };
    const Case cases[] = {{1, 0}, {3, 0}, {6, 6}};
    for (bool variantB : {false, true})
        for (const Case& c : cases) {
            Plane k = cleared(20, 20);
            std::vector<KsPoint> sites;
            // The row 5 + i + 1 equals the column 6 + i, so the run goes from (6, 6) down the main
            // diagonal. There x + y is even, which in phase 0 makes each a non-green site.
            for (int i = 0; i < c.length; ++i)
                sites.push_back(KsPoint(6 + i, 5 + i + 1));
            KsRGGBEngine2::setMaskAt(k, sites, 1.0f);
            const Plane out = engine.cleanMask(k, variantB);
            // The count together with the check of each site below shows that pruning adds no site
            // elsewhere: with six sites kept, six set samples in total leave no room for another.
            EXPECT_EQ(countSet(out), c.kept) << variantB << " " << c.length;
            for (const KsPoint& s : sites)
                EXPECT_EQ(KsRGGBEngine2::isSetAt(out, s.x, s.y), c.kept > 0);
        }
}

// A sharp vertical edge: the column candidate is smooth along its
// direction, the blend follows it, and mask A is relaxed there.
TEST(KsRGGBEngine2Test, VerticalEdgeFollowsTheColumnCandidate)
{
    const KsRawInfo info = bayerPhase(0);
    // The step lies between columns 18 and 19. Red and blue are 0.9 of green on both sides, so the
    // hue does not change across the edge, only the level.
    const Plane image =
        planesOf(3, 40, 40, [](int p, int x, int) { return (x < 19 ? 30.0f : 220.0f) * (p == 1 ? 1.0f : 0.9f); });
    const Plane raw = mosaicOf(image, info);
    KsBayer bayer;
    bayer.init(info);
    Plane hi = KsPlanarData::create(3, 40, 40), vi = KsPlanarData::create(3, 40, 40);
    bayer.interpolate(raw, hi, vi);
    KsXYZTransform lab;
    // The transform writes over its input. The costs and the blend below therefore work on Lab
    // values, not on the interpolated colours.
    lab.toLab(hi, hi);
    lab.toLab(vi, vi);
    const Plane ch = KsRGGBEngine2::horizontalCost(hi), cv = KsRGGBEngine2::verticalCost(vi);
    Plane mask = KsPlanarData::createSinglePlane(40, 40);
    // The mask starts fully set, so a clear site afterwards can only be the work of relaxMask.
    // This has to run before the blend, which weights masked sites differently.
    mask->fill(1.0f);
    KsRGGBEngine2::relaxMask(mask, ch, cv);
    Plane q = KsPlanarData::create(3, 40, 40);
    KsRGGBEngine2::blend(hi, vi, ch, cv, mask, false, q);
    // Starts four rows in, since the costs are forced to 0 in the outer two rows and decide
    // nothing there.
    for (int y = 4; y < 36; ++y) {
        for (int x : {18, 19}) {
            EXPECT_FALSE(KsRGGBEngine2::isSetAt(mask, x, y)) << x << " " << y;
            // The strict comparison also holds if the column cost is exactly 0, as long as the row
            // cost is positive.
            EXPECT_GT(ch->row(0, y)[x], 100.0f * cv->row(0, y)[x]);
            for (int p = 0; p < 3; ++p)
                EXPECT_NEAR(q->row(p, y)[x], vi->row(p, y)[x], 0.02f * (1.0f + std::fabs(hi->row(p, y)[x] - vi->row(p, y)[x])));
        }
        EXPECT_TRUE(KsRGGBEngine2::isSetAt(mask, 5, y)) << y;  // flat: nothing decided
    }
}

// Uses a constant column candidate, whose vertical cost is 0 everywhere, against a row candidate
// that varies. Wherever the horizontal cost is positive, the blend has to lean to the value 10.
TEST(KsRGGBEngine2Test, CostsAndBlendWeights)
{
    // Costs are 0 in the outer two rows and columns, the soft blend then
    // halves; the hard blend picks the lower cost.
    const Plane hi = planesOf(3, 8, 8, [](int, int x, int y) { return float((x * 7 + y * 3) % 5); });
    const Plane vi = planesOf(3, 8, 8, [](int, int, int) { return 10.0f; });
    const Plane ch = KsRGGBEngine2::horizontalCost(hi);
    const Plane cv = KsRGGBEngine2::verticalCost(vi);
    for (int i = 0; i < 8; ++i)
        for (int b : {0, 1, 6, 7}) {
            EXPECT_EQ(ch->row(0, i)[b], 0.0f);
            EXPECT_EQ(ch->row(0, b)[i], 0.0f);
        }
    EXPECT_GT(ch->row(0, 3)[3], 0.0f);
    Plane soft = KsPlanarData::create(3, 8, 8), hard = KsPlanarData::create(3, 8, 8);
    // An empty Plane stands for no mask, so the plain weights apply at each sample.
    KsRGGBEngine2::blend(hi, vi, ch, cv, Plane(), false, soft);
    KsRGGBEngine2::blend(hi, vi, ch, cv, Plane(), true, hard);
    EXPECT_NEAR(soft->row(1, 0)[0], (hi->row(1, 0)[0] + 10.0f) * 0.5f, 1e-3f);
    // With equal costs the hard blend does not pick a side but takes the exact mean. At the corner
    // both costs are 0, and hi is 0, so the result is 5.
    EXPECT_EQ(hard->row(1, 0)[0], (hi->row(1, 0)[0] + 10.0f) * 0.5f);
    // At (3, 3) hi is (21 + 9) % 5 = 0 and vi is 10. A tolerance of 0.05 therefore allows the row
    // candidate a weight of at most 0.005.
    EXPECT_NEAR(soft->row(2, 3)[3], 10.0f, 0.05f);
    EXPECT_EQ(hard->row(2, 3)[3], 10.0f);
    // Under a mask the cube roots pull the weight towards a half.
    Plane mask = KsPlanarData::createSinglePlane(8, 8);
    mask->fill(1.0f);
    Plane masked = KsPlanarData::create(3, 8, 8);
    KsRGGBEngine2::blend(hi, vi, ch, cv, mask, false, masked);
    // Solves result = w * hi + (1 - w) * vi for the row weight w. The divisor is 0 - 10 at this
    // sample, so it cannot vanish.
    const float wSoft = (soft->row(2, 3)[3] - 10.0f) / (hi->row(2, 3)[3] - 10.0f);
    const float wMasked = (masked->row(2, 3)[3] - 10.0f) / (hi->row(2, 3)[3] - 10.0f);
    EXPECT_GT(wMasked, wSoft);
    // Cube roots shrink the ratio of two costs, from 1000 to 1 down to 10 to 1 for example, but do
    // not reverse it. The dearer candidate thus gains weight yet stays below a half.
    EXPECT_LT(wMasked, 0.5f);
}

// The blend may write over its row candidate: each sample is mixed in
// place with the bits of a blend into a separate plane, masked or not, on
// rows that end inside a vector.
TEST(KsRGGBEngine2Test, BlendIntoTheRowCandidateMatchesASeparateOutput)
{
    // A width of 13 is a multiple of neither 4 nor 8, so a row cannot be finished by whole vectors
    // of either length.
    const int w = 13, h = 9;
    const Plane hi = planesOf(3, w, h, [](int p, int x, int y) { return float((x * 7 + y * 3 + p) % 11) * 1.5f; });
    const Plane vi = planesOf(3, w, h, [](int p, int x, int y) { return float((x * 2 + y * 5 + p) % 13); });
    // The costs are taken before any blend, from planes that are not overwritten; the in-place run
    // changes just its colour input.
    const Plane ch = KsRGGBEngine2::horizontalCost(hi);
    const Plane cv = KsRGGBEngine2::verticalCost(vi);
    Plane mask = cleared(w, h);
    // Sets every fifth column, with the start shifting from row to row (0, 3, 1, 4, 2 and so on),
    // so masked and unmasked samples meet in the same vector at varying positions.
    for (int y = 0; y < h; ++y)
        for (int x = (y * 3) % 5; x < w; x += 5)
            mask->row(0, y)[x] = 1.0f;
    for (const bool hard : {false, true}) {
        Plane apart = KsPlanarData::create(3, w, h);
        KsRGGBEngine2::blend(hi, vi, ch, cv, mask, hard, apart);
        // A new copy for each pass, because the blend below destroys it while hi is needed again
        // for the hard variant.
        Plane same = planesOf(3, w, h, [&](int p, int x, int y) { return hi->row(p, y)[x]; });
        KsRGGBEngine2::blend(same, vi, ch, cv, mask, hard, same);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(apart->row(p, y)[x], same->row(p, y)[x]) << hard << " " << p << " " << x << " " << y;
    }
}

// The costs against their definition summed plane by plane in scalar
// arithmetic, bit for bit, for sizes whose rows end inside a vector and on
// one, and for planes too small to have an inner part.
TEST(KsRGGBEngine2Test, CostsMatchTheirDefinition)
{
    // Sums the squared differences of the three pairs among a sample and its two neighbours: for
    // 1, 2 and 4 that is 1 + 9 + 4 = 14. The order of the operations counts, since the results are
    // compared exactly.
    auto rough = [](float a, float b, float c) { return (a - b) * (a - b) + (c - a) * (c - a) + (c - b) * (c - b); };
    // A width of 4 has no inner column, since x would have to be at least 2 and at most 1; 5 x 5
    // has the single inner sample (2, 2). Width 12 ends on a vector of four, while 9 and 21 leave
    // a remainder.
    for (const auto& size : std::vector<std::pair<int, int>>{{4, 9}, {5, 5}, {9, 7}, {12, 6}, {21, 11}}) {
        const int w = size.first, h = size.second;
        const Plane image = planesOf(3, w, h, [](int p, int x, int y) {
            return 10.0f * float((x * 7 + y * 3 + p * 5) % 11) + noiseAt(p, x, y);
        });
        const Plane ch = KsRGGBEngine2::horizontalCost(image), cv = KsRGGBEngine2::verticalCost(image);
        std::vector<float> rh(size_t(w * h), 0.0f), rv(size_t(w * h), 0.0f);
        for (int p = 0; p < 3; ++p)
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const float* r = image->row(p, y);
                    rh[size_t(y * w + x)] += rough(r[x], r[x + 1], r[x - 1]);
                    rv[size_t(y * w + x)] += rough(r[x], image->row(p, y + 1)[x], image->row(p, y - 1)[x]);
                }
        // The 18 is the total weight: three differences, three planes and smoothing weights of 0.5
        // + 1 + 0.5 = 2. The cost is thus a mean squared difference and does not grow with the
        // number of terms.
        const float k = 1.0f / 18.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The roughness needs a neighbour on either side and the smoothing takes one more
                // step, hence two samples of border. Both costs use the same border in both
                // directions.
                const bool inner = y >= 2 && y <= h - 3 && x >= 2 && x <= w - 3;
                auto r = [&](const std::vector<float>& v, int yy, int xx) { return v[size_t(yy * w + xx)]; };
                // The horizontal cost compares along the row and smooths over the rows above and
                // below. The vertical cost does the same with rows and columns exchanged.
                const float eh = inner ? k * (0.5f * r(rh, y - 1, x) + r(rh, y, x) + 0.5f * r(rh, y + 1, x)) : 0.0f;
                const float ev = inner ? k * (0.5f * r(rv, y, x - 1) + r(rv, y, x) + 0.5f * r(rv, y, x + 1)) : 0.0f;
                ASSERT_EQ(ch->row(0, y)[x], eh) << w << " x " << h << " at " << x << ", " << y;
                ASSERT_EQ(cv->row(0, y)[x], ev) << w << " x " << h << " at " << x << ", " << y;
            }
    }
}

TEST(KsRGGBEngine2Test, MaskOperations)
{
    KsRGGBEngine2 engine;
    // Needed for fillNonGreen and keepSupported, which have to know where the non-green sites lie;
    // the static routines work without it.
    engine.init(bayerPhase(0));
    // dilate3x3 grows set samples of the interior only.
    Plane src = cleared(6, 6), dst = cleared(6, 6);
    KsRGGBEngine2::setMaskAt(src, {KsPoint(2, 2), KsPoint(0, 4)}, 1.0f);
    KsRGGBEngine2::dilate3x3(src, dst);
    // Nine is the 3 x 3 block around (2, 2). The site (0, 4) is on the border and contributes
    // nothing, not even itself.
    EXPECT_EQ(countSet(dst), 9);
    EXPECT_TRUE(KsRGGBEngine2::isSetAt(dst, 3, 3));
    EXPECT_FALSE(KsRGGBEngine2::isSetAt(dst, 0, 4));
    // Coordinates outside the plane read as not set, so callers can ask for neighbours without a
    // bounds check.
    EXPECT_FALSE(KsRGGBEngine2::isSetAt(dst, -1, 0));
    EXPECT_FALSE(KsRGGBEngine2::isSetAt(dst, 6, 0));
    // fillNonGreen sets a non-green site with three diagonal neighbours.
    Plane k = cleared(8, 8);
    KsRGGBEngine2::setMaskAt(k, {KsPoint(3, 3), KsPoint(5, 3), KsPoint(3, 5)}, 1.0f);
    engine.fillNonGreen(k);
    EXPECT_TRUE(KsRGGBEngine2::isSetAt(k, 4, 4));
    // Three given sites plus the filled one. Sites such as (4, 2) have just two set diagonal
    // neighbours and stay clear.
    EXPECT_EQ(countSet(k), 4);
    // keepSupported needs three of the four same-colour neighbours.
    Plane kept = cleared(12, 12);
    Plane m = cleared(12, 12);
    // Same-colour neighbours are two samples apart. (6, 6) has three of them, to the left, to the
    // right and above; (4, 6) has only (6, 6), and (2, 2) has none.
    KsRGGBEngine2::setMaskAt(m, {KsPoint(6, 6), KsPoint(4, 6), KsPoint(8, 6), KsPoint(6, 4), KsPoint(2, 2)}, 1.0f);
    engine.keepSupported(m, kept);
    EXPECT_EQ(countSet(kept), 1);
    EXPECT_TRUE(KsRGGBEngine2::isSetAt(kept, 6, 6));
    // copyMasked and paintMask.
    Plane a = planesOf(3, 4, 4, [](int p, int x, int y) { return float(p * 100 + y * 4 + x); });
    Plane b = KsPlanarData::create(3, 4, 4);
    b->fill(-1.0f);
    Plane mask = cleared(4, 4);
    KsRGGBEngine2::setMaskAt(mask, {KsPoint(1, 2)}, 1.0f);
    KsRGGBEngine2::copyMasked(a, mask, b);
    // The copied value is 2 * 100 + 2 * 4 + 1 = 209, from plane 2, row 2, column 1. The fill of -1
    // cannot come from a, so it marks untouched samples.
    EXPECT_EQ(b->row(2, 2)[1], 209.0f);
    EXPECT_EQ(b->row(2, 2)[2], -1.0f);
    KsRGGBEngine2::paintMask(mask, b);
    EXPECT_EQ(b->row(0, 2)[1], 50.0f);
    EXPECT_EQ(b->row(1, 2)[1], 60.0f);
    EXPECT_EQ(b->row(2, 2)[1], 40.0f);
    EXPECT_EQ(b->row(0, 0)[0], -1.0f);
}

TEST(KsRGGBEngine2Test, DetectGreenOrder)
{
    KsRGGBEngine2 engine;
    engine.init(bayerPhase(0));
    // Horizontal greens both above the vertical ones at (4, 4) only.
    Plane m = planesOf(1, 9, 9, [](int, int x, int y) { return (y == 4 && (x == 3 || x == 5)) ? 110.0f : 100.0f; });
    Plane mask = cleared(9, 9);
    engine.detectGreenOrder(m, mask);
    EXPECT_EQ(countSet(mask), 1);
    EXPECT_TRUE(KsRGGBEngine2::isSetAt(mask, 4, 4));
    // The order is the same but the lead is 0.5 instead of 10, which must not count as a
    // detection.
    Plane near = planesOf(1, 9, 9, [](int, int x, int y) { return (y == 4 && (x == 3 || x == 5)) ? 100.5f : 100.0f; });
    Plane none = cleared(9, 9);
    engine.detectGreenOrder(near, none);
    EXPECT_EQ(countSet(none), 0);
}

// Halving keeps samples 0, 2, 4 ... of the smoothed plane, and the resize
// brings them back to the same positions.
TEST(KsRGGBEngine2Test, HalveAndResizeKeepOrigins)
{
    // A linear ramp passes unchanged through symmetric smoothing, so any error left is an error of
    // position: a shift of half a sample in x alone would show as 1.5.
    const Plane ramp = planesOf(3, 32, 24, [](int p, int x, int y) { return float(3 * x + 2 * y + p); });
    Plane half = KsPlanarData::create(3, 16, 12);
    KsRGGBEngine2::halvePlanes(ramp, half);
    for (int p = 0; p < 3; ++p)
        for (int y = 1; y < 11; ++y)
            for (int x = 1; x < 15; ++x)
                EXPECT_NEAR(half->row(p, y)[x], ramp->row(p, 2 * y)[2 * x], 1e-3f);
    Plane back = KsPlanarData::create(3, 32, 24);
    KsRGGBEngine2::resizePlanes(half, back);
    for (int p = 0; p < 3; ++p)
        for (int y = 4; y < 18; ++y)
            for (int x = 4; x < 26; ++x)
                EXPECT_NEAR(back->row(p, y)[x], ramp->row(p, y)[x], 1e-3f) << x << " " << y;
}

TEST(KsRGGBEngine2Test, PostFilterLimitsLightnessAndChromaSpikes)
{
    KsRGGBEngine2 engine;
    Plane lab = planesOf(3, 7, 7, [](int, int, int) { return 20.0f; });
    lab->row(0, 3)[3] = 60.0f;
    lab->row(1, 3)[3] = -50.0f;
    // The lightness spike of 60 comes down to 22, slightly above its surroundings, while the spike
    // in plane 1 goes entirely to the neighbours' 20. Lightness detail is thus limited, chroma
    // replaced.
    engine.postFilter(lab);
    EXPECT_EQ(lab->row(0, 3)[3], 22.0f);
    EXPECT_EQ(lab->row(1, 3)[3], 20.0f);
}

TEST(KsRGGBEngine2Test, RefusesBadPlanes)
{
    KsRGGBEngine2 engine;
    EXPECT_THROW(engine.demosaic(KsPlanarData::create(3, 8, 8)), KsEx);
    EXPECT_THROW(engine.demosaic(KsPlanarData::create(4, 0, 8)), KsEx);
    EXPECT_THROW(engine.demosaic(Plane()), KsEx);
    Plane out = KsPlanarData::create(3, 8, 8);
    const Plane a = KsPlanarData::create(3, 8, 8), b = KsPlanarData::create(3, 8, 7);
    // The second candidate is one row short, while the costs and the output fit the first. The
    // buildMask call below gets the same mismatched pair.
    EXPECT_THROW(KsRGGBEngine2::blend(a, b, cleared(8, 8), cleared(8, 8), Plane(), false, out), KsEx);
    EXPECT_THROW(engine.buildMask(cleared(8, 8), a, b, true), KsEx);
}

// Every size from 1 x 1 to 20 x 20 in every mode: no read outside a plane
// (the sanitizer build) and finite results.
TEST(KsRGGBEngine2Test, TinyPlanesInEveryMode)
{
    for (int mode = 1; mode <= 3; ++mode)
        for (int h = 1; h <= 20; ++h)
            for (int w = 1; w <= 20; ++w) {
                const Plane raw = planesOf(4, w, h, noiseAt);
                // The phase follows from w + h, so neighbouring sizes run in different phases
                // without multiplying the 1200 runs by four.
                const Plane out = demosaicWith(mode, bayerPhase((w + h) % 4), raw);
                ASSERT_EQ(out->width, 2 * w);
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < 2 * h; ++y)
                        for (int x = 0; x < 2 * w; ++x)
                            ASSERT_TRUE(std::isfinite(out->row(p, y)[x])) << mode << " " << w << "x" << h;
            }
}

// Tiles of 256 x 256 read with their margins agree with the whole image.
TEST(KsRGGBEngine2Test, TilesMatchTheWholeImage)
{
    const KsRawInfo info = bayerPhase(2);
    // Room for two tiles of 128 raw samples and a margin of 8 on either side, 272 in all. The
    // first source then covers 0 to 144 and the second 128 to 272, so no tile reads outside the
    // raw planes.
    const int half = 8 + 2 * 128 + 8;
    const Plane image = planesOf(3, 2 * half, 2 * half, scene);
    const Plane raw = mosaicOf(image, info);
    for (int mode = 1; mode <= 3; ++mode) {
        const Plane whole = demosaicWith(mode, info, raw);
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx) {
                const KsRect tile(16 + 256 * tx, 16 + 256 * ty, 272 + 256 * tx, 272 + 256 * ty);
                KsRGGBEngine2 engine;
                engine.init(info);
                engine.setMode(mode);
                KsRect inner;
                const KsRect source = engine.sourceRect(tile, &inner);
                Plane part = KsPlanarData::create(4, source.width(), source.height());
                ksCopyPlanarRect(raw, source, part, KsRect(0, 0, source.width(), source.height()));
                const Plane out = engine.demosaic(part);
                // The inner rectangle counts raw samples; doubled, it marks the tile within the
                // output of the part.
                const KsRect in(2 * inner.left, 2 * inner.top, 2 * inner.right, 2 * inner.bottom);
                // Mode 1 is held to a limit on each sample. The refined modes are held to a mean
                // instead: 50 dB allows an RMS error of about 0.8.
                if (mode == 1) {
                    float worst = 0.0f;
                    for (int p = 0; p < 3; ++p)
                        for (int y = 0; y < 256; ++y)
                            for (int x = 0; x < 256; ++x)
                                worst = std::max(worst, std::fabs(out->row(p, in.top + y)[in.left + x] -
                                                                  whole->row(p, tile.top + y)[tile.left + x]));
                    EXPECT_LE(worst, 1e-3f) << tx << " " << ty;
                } else {
                    EXPECT_GE(psnr(out, whole, in, tile), 50.0) << mode << " " << tx << " " << ty;
                }
            }
    }
}

} // namespace

namespace {

// Engines on several threads at once, each with its own tile, give the
// results of one thread (clean under the thread sanitizer).
TEST(KsRGGBEngine2Test, EnginesOnThreadsAgreeWithOneThread)
{
    const KsRawInfo info = bayerPhase(3);
    const int threads = 4;
    // The result vector has its full size before the threads start, so each writes its own element
    // and nothing is reallocated meanwhile.
    std::vector<Plane> raws, alone, together(threads);
    for (int i = 0; i < threads; ++i) {
        const Plane image = planesOf(3, 64, 64, [i](int p, int x, int y) { return scene(p, x + 60 * i, y + 150); });
        raws.push_back(mosaicOf(image, info));
        alone.push_back(demosaicWith(1 + i % 3, info, raws.back()));
    }
    std::vector<std::thread> workers;
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The threads share info and the raw planes, and no engine.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] { together[size_t(i)] = demosaicWith(1 + i % 3, info, raws[size_t(i)]); });
    // The joins have to come before the results are read, and before the vector goes, since
    // destroying a joinable std::thread ends the program.
    for (std::thread& t : workers)
        t.join();
    for (int i = 0; i < threads; ++i)
        EXPECT_GE(psnr(alone[size_t(i)], together[size_t(i)], KsRect(0, 0, 64, 64), KsRect(0, 0, 64, 64)), 199.0);
}

} // namespace

namespace {

// Every CFA phase is the same pattern shifted: the image moved by the
// phase's offset and mosaiced in phase 0 demosaics to the moved result
// (mode 1; away from the borders).
TEST(KsRGGBEngine2Test, PhasesAreShiftsOfOnePattern)
{
    // Two pixels larger than the cuts, so that the shifted read at x + dx and y + dy stays inside.
    const Plane image = planesOf(3, 66, 66, [](int p, int x, int y) { return scene(p, x + 240, y + 170); });
    for (int phase = 1; phase < 4; ++phase) {
        const int dx = phase % 2, dy = phase / 2;
        const Plane moved = planesOf(3, 64, 64, [&](int p, int x, int y) { return image->row(p, y + dy)[x + dx]; });
        const Plane cut = planesOf(3, 64, 64, [&](int p, int x, int y) { return image->row(p, y)[x]; });
        const Plane a = demosaicWith(1, bayerPhase(0), mosaicOf(moved, bayerPhase(0)));
        // In phase 3 red sits at (1, 1), so sample (13, 13) of b and sample (12, 12) of a are the
        // same picture point at the same place in the pattern. The shift in the comparison below
        // lines them up.
        const Plane b = demosaicWith(1, bayerPhase(phase), mosaicOf(cut, bayerPhase(phase)));
        for (int p = 0; p < 3; ++p)
            for (int y = 12; y < 52; ++y)
                for (int x = 12; x < 52; ++x)
                    ASSERT_NEAR(a->row(p, y)[x], b->row(p, y + dy)[x + dx], 2e-3f) << phase << " " << p << " " << x << " " << y;
    }
}

} // namespace

namespace {

// Remembers the kernel path on construction and sets it again on destruction, however the test
// ends. Otherwise later tests would run on the last path tried.
struct PathRestore
{
    KsKernelPath path = ksKernelPath();
    ~PathRestore() { ksSetKernelPath(path); }
};

// Compares the representation, so 0 and -0 differ although == calls them equal. Two NaNs count as
// the same whatever their payload.
bool sameBits(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// A failed ASSERT leaves just this helper, so the caller still compares its other outputs. The
// text in what is the only sign of which case failed.
void expectSameBits(const Plane& a, const Plane& b, const std::string& what)
{
    ASSERT_EQ(a->planes, b->planes);
    for (int p = 0; p < a->planes; ++p)
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                ASSERT_TRUE(sameBits(a->row(p, y)[x], b->row(p, y)[x]))
                    << a->row(p, y)[x] << " " << b->row(p, y)[x] << " " << what << " plane " << p << " row " << y
                    << " column " << x;
}

// The maze masks (both variants), their relaxation, the soft blend and the
// whole demosaic give the scalar form's bits on every kernel path: all four phases, odd
// and even sizes around the vector steps, a green imbalance that makes
// mazes, chroma and costs at and around the limits, and samples of zero of
// both signs, negatives, NaN and infinity (the raw planes for the whole
// demosaic stay finite).
TEST(KsRGGBEngine2Test, KernelPathsGiveTheScalarBits)
{
    PathRestore restore;
    const float special[] = {0.0f, -0.0f, -7.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // A repeatable pattern from 0 to 100 in place of random numbers: hash(0, 1, 1) is (73 + 151 +
    // 11) % 101 = 33. Each kernel path thus sees the same input.
    auto hash = [](int p, int x, int y) { return (x * 73 + y * 151 + p * 37 + x * y * 11) % 101; };
    int mazeSites = 0;
    for (const int phase : {0, 1, 2, 3})
        for (const int w : {7, 11, 12, 13, 19, 24, 31, 40, 47}) {
            const int h = 9 + (w + phase) % 6;
            const KsRawInfo info = bayerPhase(phase);
            KsRGGBEngine2 probe;
            probe.init(info);
            const int ngc = probe.nonGreenColumn();
            // Greens of even rows high, of odd rows low: test A passes at
            // most sites, unless the noise or a special sample says otherwise.
            const Plane m = planesOf(1, w, h, [&](int p, int x, int y) {
                const int k = hash(p, x, y);
                if (k < 7 && (x + y) % 4 == 0)
                    return special[k];
                // At a non-green site of an even row the left and right greens are near 100 and
                // those above and below near 0; in an odd row it is the other way round. The green
                // order thus alternates from row to row.
                const float base = ((x + y) & 1) == ngc ? 50.0f : (y % 2 == 0 ? 100.0f : 0.0f);
                return base + float(k % 9) * (k % 5 == 0 ? 12.0f : 1.0f);
            });
            const Plane hi = planesOf(3, w, h, [&](int p, int x, int y) { return p == 0 ? 50.0f : 0.0f * float(x + y); });
            const Plane vi = planesOf(3, w, h, [&](int p, int x, int y) {
                const int k = hash(p + 3, x, y);
                // Lightness is returned before the NaN diagonal is considered, so NaN appears in
                // the chroma planes alone.
                if (p == 0)
                    return 50.0f;
                if (x == 2 * y + 1)
                    return std::numeric_limits<float>::quiet_NaN();
                return p == 1 ? (k % 4 == 0 ? 1.0f : (k % 4 == 1 ? 2.0f : 3.0f)) : (k % 3 == 0 ? 0.0f : 0.5f);
            });
            const Plane raw = planesOf(4, w, h, [&](int p, int x, int y) {
                const int k = hash(p, x, y);
                if (k < 3 && (x + 2 * y) % 5 == 0)
                    return k == 0 ? 0.0f : (k == 1 ? -0.0f : 256.0f);
                // The two green planes differ by 80, which makes the mazes. Ordinary samples reach
                // at most 120 + 100 * 0.6 = 180, so only the planted 256 lies above the clip
                // levels set below.
                const float level = p == 1 ? 120.0f : (p == 2 ? 40.0f : 70.0f);
                return level + float(k) * 0.6f;
            });
            // Costs on both sides of the relaxation's limits, with a mask set
            // at most sites.
            const Plane ch = planesOf(1, w, h, [&](int p, int x, int y) {
                const int k = hash(p + 5, x, y);
                return k < 7 && x % 3 == 1 ? special[k] : float(k % 41);
            });
            const Plane cv = planesOf(1, w, h, [&](int p, int x, int y) { return float(hash(p + 6, x, y) % 23) * 0.5f; });
            Plane scalar[5];
            // Scalar has to come first: its pass fills the reference that the other two are
            // compared with.
            for (const KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
                ksSetKernelPath(path);
                KsRGGBEngine2 engine;
                engine.init(info);
                engine.setClipLevels(200.0f, 220.0f, 240.0f);
                Plane relaxed = planesOf(1, w, h, [&](int, int x, int y) { return (x * y) % 7 == 3 ? 0.0f : 1.0f; });
                KsRGGBEngine2::relaxMask(relaxed, ch, cv);
                // The soft blend through the cube roots at a sparse mask's sites.
                const Plane sparse = planesOf(1, w, h, [&](int, int x, int y) { return (x + 3 * y) % 11 == 0 ? 1.0f : 0.0f; });
                Plane blended = KsPlanarData::create(3, w, h);
                KsRGGBEngine2::blend(hi, vi, ch, cv, sparse, false, blended);
                // The position in this array is the output number in a failure message: 0 and 1
                // are the masks, 2 the demosaic, 3 the relaxed mask and 4 the blend.
                const Plane out[5] = {engine.buildMask(m, hi, vi, false), engine.buildMask(m, hi, vi, true),
                                      engine.demosaic(raw), relaxed, blended};
                if (path == KsKernelPath::Scalar) {
                    mazeSites += countSet(out[0]);
                    std::copy(out, out + 5, scalar);
                    continue;
                }
                for (int i = 0; i < 5; ++i)
                    expectSameBits(scalar[i], out[i],
                                   "phase " + std::to_string(phase) + " width " + std::to_string(w) + " output " +
                                       std::to_string(i) + " path " + std::to_string(int(path)));
            }
        }
    // Guards against an empty test: masks without a single site would agree on each path and prove
    // nothing.
    EXPECT_GT(mazeSites, 100);
}

} // namespace
