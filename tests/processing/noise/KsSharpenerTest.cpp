/*
 * Checks the sharpener against a reference that runs its steps plane by plane, against values
 * worked out by hand, and against limits its result must keep. Planes of random samples from fixed
 * seeds go through KsSharpener and through stepByStep, and the two results are compared sample by
 * sample, down to the bits where signed zeros and NaNs occur. Other tests feed small rows and
 * planes to the ratio, clamp and blend helpers directly. The kernel path is state that outlives a
 * test, so the test that switches it holds a PathRestorer.
 */
#include "processing/noise/KsSharpenRows.h"
#include "processing/noise/KsSharpener.h"
#include "processing/raw/KsBlendModeTable.h"

#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Samples are drawn row by row from one generator, so the same seed and size give the same plane
// again on one standard library. Tests pass different seeds to get unrelated content.
KsPlanarRef randomPlane(int w, int h, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

// Runs a fresh sharpener into a separate plane, so the input stays intact and can be sharpened
// again with other settings. At level 0 the blur's sigma equals the radius.
KsPlanarRef sharpened(const KsPlanarRef& in, int strength, float radius, int level = 0)
{
    KsSharpener s;
    s.setStrength(strength);
    s.setRadius(radius);
    KsPlanarRef out = KsPlanarData::createSinglePlane(in->width, in->height);
    s.sharpen(in, level, out);
    return out;
}

// The sharpener's steps one plane at a time from a copy of the source:
// five deconvolution steps, the ratio clamp, the neighbour clamp and the
// blend.
KsPlanarRef stepByStep(const KsPlanarRef& in, float sigma, int strength)
{
    // The caller passes the sigma already adapted to the level, from sigmaAt, and not the radius.
    const int w = in->width, h = in->height;
    // u holds the running estimate and starts as the source; v is scratch for the blurred
    // estimate, then the ratio, and at the end the clamped result.
    KsPlanarRef u = KsPlanarData::createSinglePlane(w, h), v = KsPlanarData::createSinglePlane(w, h);
    ksCopyPlane(in, 0, u, 0);
    for (int k = 0; k < 5; ++k) {
        // One step blurs the estimate, divides the source by it, blurs that ratio and multiplies
        // it into the estimate. The order matters: v is overwritten at each stage, and u must
        // still hold the old estimate when the product is formed.
        ksBlurAuto(u, v, sigma);
        for (int y = 0; y < h; ++y)
            ksRatioRow(in->row(0, y), v->row(0, y), 0.1f, v->row(0, y), w);
        ksBlurAuto(v, v, sigma);
        ksMultiplyPlanes(u, v, u);
    }
    // Limits the total change to a tenth of the source sample: for a source of 100 the estimate
    // ends between 90 and 110. This has to come before the neighbour clamp, which reads the
    // limited values.
    for (int y = 0; y < h; ++y)
        ksClampRatioRow(u->row(0, y), in->row(0, y), 0.9f, 1.1f, u->row(0, y), w);
    ksClampToNeighbours(u, v, 1.0f, 1.0f);
    KsPlanarRef out = KsPlanarData::createSinglePlane(w, h);
    // The weight belongs to the source. Strength 0 gives 1 and returns the source, 50 gives 0 and
    // returns v, and 80 gives -0.6, which extrapolates to 1.6 v - 0.6 in.
    ksLerpPlanes(in, v, 1.0f - float(strength) * 0.02f, out);
    return out;
}

// A plain == would call a NaN different from itself and +0 equal to -0; comparing the bytes does
// neither.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Puts the kernel path back when the scope ends, also when a failed ASSERT returns early, so later
// tests run on the path they expect.
struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

// Distance between the 10 % and 90 % crossings along a row.
double riseDistance(const KsPlanarRef& p, int y, float lo, float hi)
{
    // Finds the first upward crossing and interpolates between its two samples. The test r[x] <
    // level <= r[x + 1] keeps the divisor above zero. A row that never rises through the level
    // gives -1.
    auto crossing = [&](float level) {
        const float* r = p->row(0, y);
        for (int x = 0; x + 1 < p->width; ++x)
            if (r[x] < level && r[x + 1] >= level)
                return x + double(level - r[x]) / double(r[x + 1] - r[x]);
        return -1.0;
    };
    return crossing(lo + 0.9f * (hi - lo)) - crossing(lo + 0.1f * (hi - lo));
}

} // namespace

// The radius is held to 0.5 to 3.0, so 0.2 and 5.0 land on the ends. Sigma is the radius itself at
// level 0 and shrinks at higher levels: 3.0 gives 1.5 at level 1, and 0.6 gives 0.3 at level 2.
TEST(KsSharpenerTest, SettingsAndSigma)
{
    KsSharpener s;
    EXPECT_EQ(s.strength(), 50);
    EXPECT_FLOAT_EQ(s.radius(), 0.6f);
    s.setRadius(0.2f);
    EXPECT_FLOAT_EQ(s.radius(), 0.5f);
    s.setRadius(5.0f);
    EXPECT_FLOAT_EQ(s.radius(), 3.0f);
    s.setRadius(0.6f);
    EXPECT_FLOAT_EQ(s.sigmaAt(2), 0.3f);
    EXPECT_FLOAT_EQ(s.sigmaAt(0), 0.6f);
    s.setRadius(3.0f);
    EXPECT_FLOAT_EQ(s.sigmaAt(1), 1.5f);
}

// A flat plane must come back flat. Zero is the delicate value, because the blurred estimate is
// then below the ratio's threshold and the division is replaced by 0. The tolerance grows with the
// value: 0.001 at 0 and 0.078 at 77.
TEST(KsSharpenerTest, Cases)
{
    const int w = 24, h = 20;
    for (float value : {0.0f, 77.0f}) {
        KsPlanarRef flat = KsPlanarData::createSinglePlane(w, h);
        flat->fill(value);
        for (float radius : {0.6f, 3.0f}) {
            KsPlanarRef out = sharpened(flat, 100, radius);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(out->row(0, y)[x], value, 1e-3f * (1 + value)) << radius;
        }
    }
    KsPlanarRef in = randomPlane(w, h, 20.0f, 200.0f, 5);
    // Strength 50 gives the clamped estimate U unblended, which makes it the yardstick: strength 0
    // must return the input exactly, and strength 100 must give 2 U - input.
    KsPlanarRef s0 = sharpened(in, 0, 1.0f), s50 = sharpened(in, 50, 1.0f), s100 = sharpened(in, 100, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float i = in->row(0, y)[x], u = s50->row(0, y)[x];
            ASSERT_EQ(s0->row(0, y)[x], i);
            ASSERT_NEAR(s100->row(0, y)[x], 2 * u - i, 1e-3f);
            // U stays within [0.9, 1.1] of the input; after the neighbour
            // clamp every interior sample lies inside its neighbours' range
            // of that band.
            if (x == 0 || x == w - 1)
                continue;
            // The first and last columns were skipped because x + dx would leave the row. Rows are
            // repeated at the top and bottom instead, so on those two rows the sample itself
            // counts as a neighbour and widens the range.
            float lo = 1e30f, hi = -1e30f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy) {
                        const float n = in->row(0, std::clamp(y + dy, 0, h - 1))[x + dx];
                        lo = std::min(lo, 0.9f * n);
                        hi = std::max(hi, 1.1f * n);
                    }
            ASSERT_GE(u, lo - 1e-3f);
            ASSERT_LE(u, hi + 1e-3f);
        }
    // In place gives the same result.
    KsPlanarRef copy = KsPlanarData::createSinglePlane(w, h);
    // The strength is left at its default of 50, so the in-place result has to equal s50.
    ksCopyPlane(in, 0, copy, 0);
    KsSharpener s;
    s.setRadius(1.0f);
    s.sharpen(copy, 0, copy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(copy->row(0, y)[x], s50->row(0, y)[x]);
}

// The sharpener's bytes are those of its steps done one by one from a
// copy of the source: five deconvolution steps, the ratio clamp, the
// neighbour clamp and the blend; on a plane of a larger buffer and in
// place alike.
TEST(KsSharpenerTest, FollowsItsStepsFromACopyOfTheSource)
{
    const int w = 37, h = 29;
    KsPlanarRef block = KsPlanarData::create(3, w, h);
    const KsPlanarRef noisy = randomPlane(w, h, 20.0f, 200.0f, 17);
    ksCopyPlane(noisy, 0, block, 0);
    // The view shares its samples with the block, so sharpening it in place later changes both the
    // block and this input. That is why the reference and the separate result are computed first.
    const KsPlanarRef in = KsPlanarData::planeView(block, 0);
    KsSharpener s;
    s.setStrength(80);
    s.setRadius(1.2f);
    const KsPlanarRef expected = stepByStep(in, s.sigmaAt(1), 80);

    KsPlanarRef apart = KsPlanarData::createSinglePlane(w, h);
    s.sharpen(in, 1, apart);
    KsPlanarRef same = KsPlanarData::planeView(block, 0);
    // Source and target are the same view here; the result is read back through plane 0 of the
    // block.
    s.sharpen(same, 1, same);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(expected->row(0, y)[x], apart->row(0, y)[x]) << x << ", " << y;
            ASSERT_EQ(expected->row(0, y)[x], block->row(0, y)[x]) << x << ", " << y;
        }
}

// The row-by-row form gives the bits of the steps on every kernel path,
// for every fixed kernel (3 to 9 taps), on planes from the kernel's own
// size up with every row tail, in place and apart, and on samples at the
// edges of its arithmetic: zeros of both signs, the ratio's threshold and
// values about it, tiny and huge values, an infinity and a NaN.
TEST(KsSharpenerTest, RowByRowMatchesTheStepsOnEdgeSizesAndValues)
{
    PathRestorer restore;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f, 0.1f, 0.09999999f, 0.10000001f, 0.2f, 1e-30f, 1e-6f, 3e5f, -4.0f};
    // Radius 0.6, 0.8, 1.2 and 1.6 at level 0: 3, 5, 7 and 9 taps.
    const float radii[] = {0.6f, 0.8f, 1.2f, 1.6f};
    // Advances twice for each plane, so each one gets new samples, new special positions and
    // another strength.
    unsigned seed = 40;
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        for (int t = 0; t < 4; ++t) {
            // Matches the radii above in order: t = 0 to 3 gives 3, 5, 7 and 9 taps.
            const int taps = 2 * t + 3;
            // Together the widths leave each remainder from 0 to 7 when divided by 8: 17, 26 and
            // 35 leave 1, 2 and 3, while the widths derived from the taps supply 4 to 7 and 0. The
            // smallest plane is exactly as large as the kernel.
            for (const auto& [w, h] : {std::pair{taps, taps}, std::pair{taps + 1, taps + 2}, std::pair{17, 11},
                                       std::pair{26, taps}, std::pair{35, 23}, std::pair{43, 14}}) {
                SCOPED_TRACE(testing::Message() << "path " << int(path) << " taps " << taps << " " << w << "x" << h);
                KsPlanarRef in = randomPlane(w, h, 0.0f, 250.0f, seed++);
                std::mt19937 rng(seed++);
                // The same sample can be hit twice, so at most a quarter of the plane becomes
                // special; a 3x3 plane gets two draws.
                for (int i = 0; i < w * h / 4; ++i)
                    in->row(0, int(rng() % unsigned(h)))[rng() % unsigned(w)] = special[rng() % 10];
                // Zeros beside negative samples in the row tails give zeros
                // of both signs to the clamps' ties.
                for (int y = 0; y < h; y += 3) {
                    in->row(0, y)[w - 1] = 0.0f;
                    in->row(0, y)[w - 2] = -4.0f;
                }
                // Only the 35x23 plane gets the NaN and the infinity, at column 5 of row 3 and
                // column 29 of row 19. The other sizes stay finite, so a difference there points
                // at ordinary arithmetic.
                if (w == 35) {
                    in->row(0, 3)[5] = nan;
                    in->row(0, h - 4)[w - 6] = inf;
                }
                KsSharpener s;
                // Gives 50 to 100, so the blend weight runs from 0 down to -1. For the first plane
                // the seed is 42 by now, and the strength is 92.
                s.setStrength(50 + int(seed % 51));
                s.setRadius(radii[t]);
                const KsPlanarRef expected = stepByStep(in, s.sigmaAt(0), s.strength());
                KsPlanarRef apart = KsPlanarData::createSinglePlane(w, h);
                s.sharpen(in, 0, apart);
                // Must stay last of the three runs, because it overwrites the input the other two
                // read.
                s.sharpen(in, 0, in);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const float e = expected->row(0, y)[x];
                        ASSERT_TRUE(sameBits(e, apart->row(0, y)[x])) << x << ", " << y << ": " << e;
                        ASSERT_TRUE(sameBits(e, in->row(0, y)[x])) << x << ", " << y << ": " << e;
                    }
            }
        }
    }
}

// The edge is a step blurred with sigma 1, centred between columns 31 and 32. Its rise from 10 %
// (65) to 90 % (185) takes about 2.7 samples, and sharpening with the matching radius has to cut
// that by more than a tenth at strength 50 and a fifth at 100.
TEST(KsSharpenerTest, ShortensABlurredStep)
{
    const int w = 64, h = 8;
    KsPlanarRef edge = KsPlanarData::createSinglePlane(w, h);
    const float lo = 50.0f, hi = 200.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            edge->row(0, y)[x] = lo + (hi - lo) * 0.5f * (1.0f + std::erf((x + 0.5f - 32.0f) / std::sqrt(2.0f)));
    const double before = riseDistance(edge, 4, lo, hi);
    EXPECT_LT(riseDistance(sharpened(edge, 50, 1.0f), 4, lo, hi), 0.9 * before);
    EXPECT_LT(riseDistance(sharpened(edge, 100, 1.0f), 4, lo, hi), 0.8 * before);
}

TEST(KsSharpenerTest, VariantsAndRowHelpers)
{
    const int w = 16, h = 12;
    // A grey image sharpens like its one plane; alpha is kept.
    KsPlanarRef grey = KsPlanarData::create(4, w, h);
    KsPlanarRef plane = randomPlane(w, h, 20.0f, 200.0f, 8);
    for (int k = 0; k < 3; ++k)
        ksCopyPlane(plane, 0, grey, k);
    // Fills the alpha plane through a view into the image. Sharpening leaves a constant plane
    // constant anyway, so the exact comparison below checks that 256 comes through without
    // rounding.
    grey->planeView(3)->fill(256.0f);
    KsPlanarRef out = KsPlanarData::create(4, w, h);
    KsSharpener s;
    s.sharpenColorKeepAlpha(grey, 0, out);
    // Repeats the default settings of s, strength 50 and radius 0.6, which the colour form above
    // used.
    KsPlanarRef one = sharpened(plane, 50, 0.6f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(out->row(k, y)[x], one->row(0, y)[x], 1e-3f);
            ASSERT_EQ(out->row(3, y)[x], 256.0f);
        }
    // The high-pass form leaves a constant plane as it is.
    KsPlanarRef flat = KsPlanarData::createSinglePlane(w, h);
    flat->fill(90.0f);
    KsPlanarRef hp = KsPlanarData::createSinglePlane(w, h);
    s.sharpenHighPass(flat, 0, hp);
    EXPECT_NEAR(hp->row(0, 5)[5], 90.0f, 1e-3f);

    // A divisor at or below the threshold gives 0 instead of a quotient. The second entry sits
    // exactly on 0.1 and counts as below; 5 / 0.5 = 10 passes, and a divisor of 0 never divides.
    const float num[6] = {1, 2, 3, 4, 5, 6}, den[6] = {2, 0.1f, 0.05f, 8, 0.5f, 0};
    float r[6];
    ksRatioRow(num, den, 0.1f, r, 6);
    const float want[6] = {0.5f, 0, 0, 0.5f, 10, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(r[i], want[i], 1e-5f * want[i] + 1e-7f) << i;
    // With a reference of 100 the band is 90 to 110: 0 rises to 90, 130 and 200 fall to 110, and
    // values inside stay.
    const float val[5] = {0, 95, 100, 130, 200}, ref[5] = {100, 100, 100, 100, 100};
    float c[5];
    ksClampRatioRow(val, ref, 0.9f, 1.1f, c, 5);
    const float clamped[5] = {90, 95, 100, 110, 110};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(c[i], clamped[i]);

    // The spike of 9 has eight neighbours of 1 and falls to 1. The corner keeps its -4 although
    // its neighbours are higher, so the clamp does not touch it. Source and target are the same
    // plane.
    KsPlanarRef spike = KsPlanarData::createSinglePlane(5, 5);
    spike->fill(1.0f);
    spike->row(0, 2)[2] = 9.0f;
    spike->row(0, 0)[0] = -4.0f;
    ksClampToNeighboursPlane(spike, spike);
    EXPECT_EQ(spike->row(0, 2)[2], 1.0f);
    EXPECT_EQ(spike->row(0, 0)[0], -4.0f);
}

// Samples are scaled by 256, so the base of 64 is c = 0.25. A top of 128 is neutral and keeps 64,
// 64 darkens to 40, and 192 lightens to 96. Half opacity goes halfway from the base: 64 + 0.5 * 32
// = 80.
TEST(KsSharpenerTest, SoftLightBlend)
{
    KsBlendModeTable t;
    // Mode 3 is not offered by this table, and asking for it throws instead of selecting something
    // else.
    EXPECT_THROW(t.selectMode(3), KsEx);
    t.selectMode(9);
    const float base[3] = {64, 64, 64}, top[3] = {128, 64, 192};
    float out[3];
    t.apply(base, top, out, 3);
    const float c = 0.25f;
    EXPECT_FLOAT_EQ(out[0], 64.0f);
    EXPECT_FLOAT_EQ(out[1], (c - 0.5f * (c - c * c)) * 256.0f);
    EXPECT_FLOAT_EQ(out[2], (c + 0.5f * (0.5f - c)) * 256.0f);
    t.setOpacity(0.5f);
    t.apply(base, top, out, 3);
    EXPECT_FLOAT_EQ(out[2], 64.0f + 0.5f * ((c + 0.5f * (0.5f - c)) * 256.0f - 64.0f));
}
