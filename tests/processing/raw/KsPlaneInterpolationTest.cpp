/*
 * Checks the routines that double half-size colour planes to full size, first on flat, hand-worked
 * and smooth data with tolerances, then bit for bit against scalar loops written out here. A half
 * plane's sample (k, i) belongs at column c + 2k, row r + 2i of the full plane, and the sites
 * between are interpolated, either from the plane alone or through its differences to a guide
 * plane. Green has two half planes, so its samples form a checkerboard whose even rows start at
 * column cg. The exact comparisons build the same input twice, run a routine on one copy and the
 * reference or the separate steps on the other. Tests that switch the kernel path hold a
 * PathRestore first.
 */
#include "processing/raw/KsPlaneInterpolation.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

// A plane set with the same value at every site of every plane.
Plane flat(int w, int h, float v, int planes = 1)
{
    return planesOf(planes, w, h, [v](int, int, int) { return v; });
}

// ASSERT_NEAR returns from this helper alone, so after a mismatch the calling test carries on with
// its next check.
void expectFlat(const Plane& p, int plane, float v, const char* what)
{
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            ASSERT_NEAR(p->row(plane, y)[x], v, 1e-3f) << what << " at " << x << "," << y;
}

// Averages of equal values, and of equal differences to a flat guide, must give the value back: 77
// - 30 = 47, and 47 + 30 = 77. A wrong weight or a site left unfilled shows up at once.
TEST(KsPlaneInterpolationTest, FlatPlanesStayFlat)
{
    const float v = 77.0f;
    const Plane half = flat(7, 5, v);
    const Plane guide = flat(14, 10, 30.0f);
    for (int cg = 0; cg < 2; ++cg) {
        Plane full = KsPlanarData::createSinglePlane(14, 10);
        ksInterpolateGreenFull(half, half, cg, full);
        expectFlat(full, 0, v, "green");
    }
    // The phase packs the sample position as 2r + c, so 0 to 3 covers the four places in a 2 x 2
    // cell.
    for (int phase = 0; phase < 4; ++phase) {
        const int r = phase / 2;
        const int c = phase % 2;
        Plane full = KsPlanarData::createSinglePlane(14, 10);
        ksInterpolatePlaneFull(half, r, c, full);
        expectFlat(full, 0, v, "plain");
        ksInterpolatePlaneGuided(half, r, c, guide, full);
        expectFlat(full, 0, v, "guided");
        // All four raw planes hold 77, so this checks the filling and not which raw plane feeds
        // which colour.
        const Plane raw = flat(7, 5, v, 4);
        Plane rgb = KsPlanarData::create(3, 14, 10);
        ksInterpolateRGBFull(raw, bayerPhase(phase), rgb);
        for (int p = 0; p < 3; ++p)
            expectFlat(rgb, p, v, "rgb");
        ksInterpolateRGBGuided(raw, bayerPhase(phase), rgb);
        for (int p = 0; p < 3; ++p)
            expectFlat(rgb, p, v, "rgb guided");
    }
}

// A row with every second column missing is filled in place. Inner gaps take the mean of both
// neighbours; a gap at either end has one neighbour and copies it, or copies its difference to the
// guide in the guided form.
TEST(KsPlaneInterpolationTest, RowRoutinesHandleBothEnds)
{
    const float guide[6] = {1, 2, 3, 4, 5, 6};
    const struct
    {
        bool guided;
        // Column of the first missing sample, 0 or 1; the missing ones follow at every second
        // column.
        int s;
        // The zeros at the missing columns are placeholders: had one leaked into a mean, the
        // expected values would not come out.
        float in[6];
        float out[6];
    } cases[] = {
        {false, 0, {0, 10, 0, 20, 0, 30}, {10, 10, 15, 20, 25, 30}},
        {false, 1, {10, 0, 20, 0, 30, 0}, {10, 15, 20, 25, 30, 30}},
        // Differences to the guide: 8 and 16 at columns 1 and 3, 25 at 5.
        {true, 0, {0, 10, 0, 20, 0, 31}, {9, 10, 15, 20, 25.5f, 31}},
        // 9, 17 and 25 at columns 0, 2 and 4; the last column takes 25.
        {true, 1, {10, 0, 20, 0, 30, 0}, {10, 15, 20, 25, 30, 31}},
    };
    for (const auto& t : cases) {
        float row[6];
        std::copy(t.in, t.in + 6, row);
        if (t.guided)
            ksFillRowGuided(row, guide, 6, t.s);
        else
            ksFillRowMean(row, 6, t.s);
        for (int x = 0; x < 6; ++x)
            EXPECT_FLOAT_EQ(row[x], t.out[x]) << t.guided << " s " << t.s << " x " << x;
    }
}

// With r = 0 the samples lie in rows 0, 2, 4 and 6, so row 7 has a neighbour above and none below;
// with r = 1 row 0 has one below and none above. The plain result repeats that neighbour, the
// guided one repeats its difference to the guide.
TEST(KsPlaneInterpolationTest, OuterMissingRowRepeatsItsOnlyNeighbour)
{
    const Plane half = planesOf(1, 6, 4, noiseAt);
    const Plane guide = planesOf(1, 12, 8, [](int, int x, int y) { return float(3 * x + 7 * y * y); });
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            Plane plain = KsPlanarData::createSinglePlane(12, 8);
            Plane guided = KsPlanarData::createSinglePlane(12, 8);
            ksInterpolatePlaneFull(half, r, c, plain);
            ksInterpolatePlaneGuided(half, r, c, guide, guided);
            // r = 0: the last row is missing; r = 1: row 0.
            const int y = r == 0 ? 7 : 0;
            const int inside = r == 0 ? 6 : 1;
            // Starting at c and stepping by 2 visits the columns that hold samples, where the
            // missing row depends on the vertical neighbour alone.
            for (int x = c; x < 12; x += 2) {
                EXPECT_FLOAT_EQ(plain->row(0, y)[x], plain->row(0, inside)[x]) << r << c << " x " << x;
                // The guide grows with the square of y, so the step is large and differs at the
                // two ends: 7 * (49 - 36) = 91 from row 6 to row 7, and -7 from row 1 to row 0.
                const float g = guide->row(0, y)[x] - guide->row(0, inside)[x];
                EXPECT_NEAR(guided->row(0, y)[x], guided->row(0, inside)[x] + g, 1e-3f) << r << c << " x " << x;
            }
        }
}

TEST(KsPlaneInterpolationTest, GreenFollowsEdgesAndSplitsEvenAndOddRows)
{
    // Even-row greens 0 and odd-row greens 100: after the first pass
    // every inner missing site has equal gradients both ways and is 50.
    for (int cg = 0; cg < 2; ++cg) {
        Plane full = KsPlanarData::createSinglePlane(16, 12);
        ksScatterPlane(flat(8, 6, 0.0f), 0, cg, full);
        ksScatterPlane(flat(8, 6, 100.0f), 1, 1 - cg, full);
        // The scatters leave gaps in the outer rows too, and the first pass does not visit those
        // rows, so they are filled along the row. Row 0 is even and misses columns from 1 - cg;
        // row 11 is odd and misses them from cg.
        ksFillRowMean(full->row(0, 0), 16, 1 - cg);
        ksFillRowMean(full->row(0, 11), 16, cg);
        ksGreenFirstPass(*full, cg);
        for (int y = 1; y < 11; ++y)
            for (int x = 1; x < 15; ++x) {
                // True at the missing sites: even rows have samples at the parity of cg, odd rows
                // at the other one.
                if ((x & 1) == ((y & 1) ? cg : 1 - cg)) {
                    EXPECT_NEAR(full->row(0, y)[x], 50.0f, 0.01f) << cg << " at " << x << "," << y;
                }
            }
    }
    // A vertical edge between columns 7 and 8: the missing sites take the
    // vertical mean, never the mean across the edge (rows 1 and H - 2 see
    // the blurred edge of the first and last rows).
    const Plane even = planesOf(1, 8, 6, [](int, int k, int) { return 2 * k >= 8 ? 100.0f : 0.0f; });
    // With cg = 0 odd rows have samples at columns 2k + 1, so k = 3 is column 7 and stays 0, while
    // k = 4 is column 9 and is 100. At the missing column 7 of an even row the horizontal gradient
    // is 100 and the vertical one 0, which gives nearly all the weight to the vertical mean, 0.
    const Plane odd = planesOf(1, 8, 6, [](int, int k, int) { return 2 * k + 1 >= 8 ? 100.0f : 0.0f; });
    Plane full = KsPlanarData::createSinglePlane(16, 12);
    ksInterpolateGreenFull(even, odd, 0, full);
    for (int y = 2; y < 10; ++y)
        for (int x = 1; x < 15; ++x)
            EXPECT_NEAR(full->row(0, y)[x], x >= 8 ? 100.0f : 0.0f, 0.01f) << x << "," << y;
}

// An inner site with samples at its four corners takes the mean of the diagonal whose ends differ
// less. On a tie the up-left/down-right one wins, as in the first case: both differ by 10, and (0
// - 10) / 2 = -5.
TEST(KsPlaneInterpolationTest, DiagonalWithTheSmallerDifferenceAndTiesUpLeft)
{
    // Samples at the even rows and columns of a 4 x 4 plane; the site (1, 1)
    // sits between up-left a, up-right b, down-left c, down-right e.
    const struct
    {
        float a, b, c, e, expected;
    } cases[] = {
        {0, 10, 20, -10, -5},  // |c - b| = |e - a|: up-left and down-right
        {0, 10, 20, 50, 15},   // the up-right/down-left diagonal differs less
        {0, 10, 60, 5, 2.5f},  // the up-left/down-right one differs less
    };
    for (const auto& t : cases) {
        // Indexed by row, then column, hence samples[i][k] in the generator, which gets the column
        // first.
        const float samples[2][2] = {{t.a, t.b}, {t.c, t.e}};
        const Plane half = planesOf(1, 2, 2, [&](int, int k, int i) { return samples[i][k]; });
        Plane plain = KsPlanarData::createSinglePlane(4, 4);
        ksInterpolatePlaneFull(half, 0, 0, plain);
        EXPECT_FLOAT_EQ(plain->row(0, 1)[1], t.expected) << t.a << " " << t.b << " " << t.c << " " << t.e;
        // A guide of 40 everywhere shifts every difference alike.
        Plane guided = KsPlanarData::createSinglePlane(4, 4);
        ksInterpolatePlaneGuided(half, 0, 0, flat(4, 4, 40.0f), guided);
        EXPECT_FLOAT_EQ(guided->row(0, 1)[1], t.expected) << "guided " << t.a << " " << t.b << " " << t.c;
    }
}

// A slow wave, shifted and offset per plane so that swapped colours would show. Its values stay
// between 88 and 188, which keeps the relative error below well defined.
float smoothImage(int p, int x, int y)
{
    return 128.0f + 40.0f * std::sin(float(x) / 19.0f + float(p)) * std::cos(float(y) / 23.0f - float(p)) +
           float(10 * p);
}

// Takes a mosaic from a known image and rebuilds it; every inner pixel must come back within 1
// percent, at each phase and with both methods.
TEST(KsPlaneInterpolationTest, SmoothMosaicComesBackInEveryPhase)
{
    const Plane image = planesOf(3, 96, 64, smoothImage);
    for (int phase = 0; phase < 4; ++phase) {
        const Plane raw = mosaicOf(image, bayerPhase(phase));
        for (bool guided : {false, true}) {
            Plane rgb = KsPlanarData::create(3, 96, 64);
            if (guided)
                ksInterpolateRGBGuided(raw, bayerPhase(phase), rgb);
            else
                ksInterpolateRGBFull(raw, bayerPhase(phase), rgb);
            // The first and last two rows and columns extrapolate.
            float worst = 0.0f;
            for (int p = 0; p < 3; ++p)
                for (int y = 2; y < 62; ++y)
                    for (int x = 2; x < 94; ++x) {
                        const float want = image->row(p, y)[x];
                        worst = std::max(worst, std::fabs(rgb->row(p, y)[x] - want) / want);
                    }
            EXPECT_LT(worst, 0.01f) << "phase " << phase << " guided " << guided;
        }
    }
}

// Sizes, positions and layouts that do not fit must throw before anything is written. A 4 x 4 half
// plane needs an 8 x 8 full plane, so 8 x 6 is refused both as output and as guide, and a row
// offset of 2 lies outside 0 to 1.
TEST(KsPlaneInterpolationTest, RefusesMismatchedBuffers)
{
    const Plane half = flat(4, 4, 1.0f);
    Plane wrong = KsPlanarData::createSinglePlane(8, 6);
    Plane full = KsPlanarData::createSinglePlane(8, 8);
    wrong->fill(-1.0f);
    EXPECT_THROW(ksInterpolatePlaneFull(half, 0, 0, wrong), KsEx);
    EXPECT_THROW(ksInterpolateGreenFull(half, flat(4, 3, 1.0f), 0, full), KsEx);
    EXPECT_THROW(ksInterpolatePlaneGuided(half, 0, 0, wrong, full), KsEx);
    EXPECT_THROW(ksInterpolatePlaneFull(half, 2, 0, full), KsEx);
    // The buffer still holds its -1 after being refused as output, so the check came before the
    // first write.
    expectFlat(wrong, 0, -1.0f, "untouched");

    const Plane raw = flat(4, 4, 1.0f, 4);
    Plane rgb = KsPlanarData::create(3, 8, 8);
    // bayerPhase(0) itself is accepted in the flat test, so each refusal here comes from the one
    // thing changed: a field of the info, or the plane count of the input (3 for 4) or output (2
    // for 3).
    KsRawInfo fourColour = bayerPhase(0);
    fourColour.setType(1);
    KsRawInfo sameSite = bayerPhase(0);
    sameSite.columns[12] = 0;
    EXPECT_THROW(ksInterpolateRGBFull(raw, fourColour, rgb), KsEx);
    EXPECT_THROW(ksInterpolateRGBGuided(raw, sameSite, rgb), KsEx);
    EXPECT_THROW(ksInterpolateRGBFull(flat(4, 4, 1.0f, 3), bayerPhase(0), rgb), KsEx);
    Plane twoPlanes = KsPlanarData::create(2, 8, 8);
    EXPECT_THROW(ksInterpolateRGBFull(raw, bayerPhase(0), twoPlanes), KsEx);
}

} // namespace

// The green passes fill four columns at a time; the result must be the one
// of the plain rules, column by column, on every width (the last columns
// of a row are done one by one) and for either green phase.
namespace {

// Weighted mean of the horizontal value h and the vertical value v. The reciprocal of the weight
// sum is the processor's rcp estimate r, refined by one Newton step, 2r - r * sum * r. A plain
// division, or another order of these operations, could differ in the last bits and break the
// exact comparison.
float referenceBlend(float h, float v, float wH, float wV)
{
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(wH + wV)));
    return (h * wH + v * wV) * ((r + r) - (r * (wH + wV)) * r);
}

// Both green passes one column at a time, in place, over the missing sites of the inner rows. The
// first pass reads samples alone. The second also reads missing sites of the rows above and below,
// so it has to wait until the first has finished the plane.
void referencePasses(KsPlanarData& g, int cg)
{
    const int w = g.width;
    for (int y = 1; y < g.height - 1; ++y) {
        const float* up = g.row(0, y - 1);
        const float* dn = g.row(0, y + 1);
        float* cur = g.row(0, y);
        for (int x = (y & 1) ? cg : 1 - cg; x < w; x += 2) {
            const float vm = (up[x] + dn[x]) * 0.5f;
            // The outer columns lack a neighbour on one side, so they take the vertical mean; the
            // second pass leaves them at that.
            if (x == 0 || x == w - 1) {
                cur[x] = vm;
                continue;
            }
            const float h = cur[x + 1] - cur[x - 1];
            const float v = dn[x] - up[x];
            // The weights are crossed: the horizontal mean is weighted by the squared vertical
            // gradient, so the direction that changes less wins. The 1e-8 keeps the sum above zero
            // where both gradients are 0, and each mean then counts half.
            cur[x] = referenceBlend((cur[x - 1] + cur[x + 1]) * 0.5f, vm, v * v + 1e-8f, h * h + 1e-8f);
        }
    }
    // Rows must go from top to bottom: the missing sites at up[x - 1] and up[x + 1] already hold
    // second-pass values, those in dn still first-pass ones. Within a row a site reads samples
    // beside it and its own old value, so the columns do not depend on each other.
    for (int y = 1; y < g.height - 1; ++y) {
        const float* up = g.row(0, y - 1);
        const float* dn = g.row(0, y + 1);
        float* cur = g.row(0, y);
        const int s = (y & 1) ? cg : 1 - cg;
        // Starts at 2 when column 0 is a missing one, because the 3 x 3 neighbourhood would reach
        // outside the row; the bound w - 1 does the same on the right.
        for (int x = s == 0 ? 2 : s; x < w - 1; x += 2) {
            // Six vertical differences over three columns against six horizontal ones over three
            // rows, a steadier measure of direction than the single pair of the first pass.
            float aV = 0.0f;
            for (int j = x - 1; j <= x + 1; ++j)
                aV += std::fabs(cur[j] - up[j]) + std::fabs(dn[j] - cur[j]);
            float aH = 0.0f;
            for (const float* row : {up, static_cast<const float*>(cur), dn})
                aH += std::fabs(row[x] - row[x - 1]) + std::fabs(row[x + 1] - row[x]);
            cur[x] = referenceBlend((cur[x - 1] + cur[x + 1]) * 0.5f, (up[x] + dn[x]) * 0.5f, aV * aV + 1e-8f,
                                    aH * aH + 1e-8f);
        }
    }
}

// The vector paths of this processor: SSE2, and AVX2 where it has it.
std::vector<KsKernelPath> vectorPaths()
{
    std::vector<KsKernelPath> paths{KsKernelPath::Sse2};
    if (ksBestKernelPath() == KsKernelPath::Avx2)
        paths.push_back(KsKernelPath::Avx2);
    return paths;
}

// Puts the kernel path back when a test ends, failed assertions included.
struct PathRestore
{
    // Read at construction, so the object must exist before the first ksSetKernelPath of the test;
    // made later, it would bring back the changed path.
    KsKernelPath path = ksKernelPath();
    ~PathRestore() { ksSetKernelPath(path); }
};

} // namespace

// Four missing greens a step on SSE2, eight (then four) on AVX2.
TEST(KsPlaneInterpolationTest, GreenPassesMatchThePlainRulesOnEveryWidth)
{
    const PathRestore restore;
    for (KsKernelPath path : vectorPaths()) {
        ksSetKernelPath(path);
        // The widths leave different remainders after the vector steps. Width 2 has outer columns
        // alone, width 10 has four inner missing sites in a row, width 18 has eight, and width 9
        // has three or four depending on the row.
        for (int w : {2, 9, 10, 16, 17, 18, 23, 33, 34, 35, 40, 41, 50}) {
            for (int cg = 0; cg < 2; ++cg) {
                // Seeding from width and phase gives every path the same data and makes a failure
                // repeatable.
                uint32_t state = 12345u + uint32_t(w * 2 + cg);
                const Plane a = planesOf(1, w, 7, [&state](int, int x, int y) {
                    state = state * 1664525u + 1013904223u;
                    // Smooth with noise, and a step, so both directions win somewhere.
                    return float(x > y ? 180 : 40) + float(state >> 24) * 0.25f;
                });
                // Copied before the passes run, since they overwrite their plane.
                const Plane b = planesOf(1, w, 7, [&a](int, int x, int y) { return a->row(0, y)[x]; });
                ksGreenFirstPass(*a, cg);
                ksGreenSecondPass(*a, cg);
                referencePasses(*b, cg);
                // Compares bytes, without tolerance, so even a zero of the other sign fails. Rows
                // 0 and 6 are included to show that the passes leave them alone.
                for (int y = 0; y < 7; ++y)
                    ASSERT_EQ(std::memcmp(a->row(0, y), b->row(0, y), sizeof(float) * size_t(w)), 0)
                        << "width " << w << " phase " << cg << " row " << y << " path " << int(path);
            }
        }
    }
}

// The full green is made row by row; it must be its steps done plane by
// plane (both scatters, the first and last rows along the row, the first
// pass, the second pass), bit for bit, from the smallest height on.
TEST(KsPlaneInterpolationTest, GreenFullEqualsItsStepsPlaneByPlane)
{
    // Height 1 gives two full rows, both outer ones, so the passes have nothing to do; height 2 is
    // the first with inner rows.
    for (int h : {1, 2, 3, 6}) {
        for (int w : {1, 5, 9, 20}) {
            for (int cg = 0; cg < 2; ++cg) {
                uint32_t state = 777u + uint32_t(h * 100 + w * 2 + cg);
                auto noisy = [&state](int, int x, int y) {
                    state = state * 1664525u + 1013904223u;
                    return float(x > y ? 160 : 30) + float(state >> 24) * 0.3f;
                };
                const Plane even = planesOf(1, w, h, noisy);
                const Plane odd = planesOf(1, w, h, noisy);
                Plane fused = KsPlanarData::createSinglePlane(2 * w, 2 * h);
                Plane steps = KsPlanarData::createSinglePlane(2 * w, 2 * h);
                // No path is set here, so both sides run on the current one: the test is about the
                // order of the row-by-row work, not the arithmetic of the kernels.
                ksInterpolateGreenFull(even, odd, cg, fused);
                ksScatterPlane(even, 0, cg, steps);
                ksScatterPlane(odd, 1, 1 - cg, steps);
                // The row fills come after the scatters, whose samples they average, and before
                // the second pass, which reads the filled sites of the outer rows.
                ksFillRowMean(steps->row(0, 0), 2 * w, 1 - cg);
                ksFillRowMean(steps->row(0, 2 * h - 1), 2 * w, cg);
                ksGreenFirstPass(*steps, cg);
                ksGreenSecondPass(*steps, cg);
                for (int y = 0; y < 2 * h; ++y)
                    ASSERT_EQ(std::memcmp(fused->row(0, y), steps->row(0, y), sizeof(float) * size_t(2 * w)), 0)
                        << w << " x " << h << " phase " << cg << " row " << y;
            }
        }
    }
}

// The guided red or blue plane is filled eight columns at a time; it must
// be the plain rules' result, column by column, on every width and phase,
// whole and inside a box.
namespace {

// Fills the plane in three steps: scatter the samples, complete the sample rows, then the rows
// between. All averaging is done on differences to the guide, and the guide's value at the site is
// added back. The scatter ignores the box; the other steps keep to it, apart from the margin
// below.
void referenceGuided(const Plane& half, int r, int c, const Plane& guide, const Plane& full, const KsRect& box)
{
    ksScatterPlane(half, r, c, const_cast<Plane&>(full));
    const int w = full->width;
    const int h = full->height;
    auto in = [](const KsRect& b, int x, int y) { return x >= b.left && x < b.right && y >= b.top && y < b.bottom; };
    // The sample rows are completed one site beyond the box because the rows between read them at
    // the outer columns. With r = 0, c = 0 and a box from row 3, site (w - 1, 3) needs the filled
    // site (w - 1, 2), which lies outside the box.
    const KsRect outer = box.expanded(1);
    for (int y = r; y < h; y += 2) {
        float* row = full->row(0, y);
        const float* g = guide->row(0, y);
        for (int x = 1 - c; x < w; x += 2) {
            if (!in(outer, x, y))
                continue;
            if (x == 0)
                row[0] = row[1] - g[1] + g[0];
            else if (x == w - 1)
                row[x] = row[x - 1] - g[x - 1] + g[x];
            else
                row[x] = g[x] + ((row[x - 1] - g[x - 1]) + (row[x + 1] - g[x + 1])) * 0.5f;
        }
    }
    for (int y = 1 - r; y < h; y += 2) {
        // At the top and bottom the missing neighbour row is replaced by the one that exists, so
        // the mean of the two is that row's difference.
        const int yu = y > 0 ? y - 1 : y + 1;
        const int yd = y < h - 1 ? y + 1 : y - 1;
        const float *up = full->row(0, yu), *dn = full->row(0, yd);
        const float *gu = guide->row(0, yu), *gd = guide->row(0, yd), *g = guide->row(0, y);
        float* row = full->row(0, y);
        for (int x = 0; x < w; ++x) {
            if (!in(box, x, y))
                continue;
            // Columns of parity c have samples directly above and below. An outer column of the
            // other parity would have a diagonal off the plane, so it uses the sites filled in the
            // first loop.
            if ((x & 1) == c || x == 0 || x == w - 1) {
                row[x] = g[x] + ((up[x] - gu[x]) + (dn[x] - gd[x])) * 0.5f;
                continue;
            }
            const float ul = up[x - 1] - gu[x - 1], ur = up[x + 1] - gu[x + 1];
            const float dl = dn[x - 1] - gd[x - 1], dr = dn[x + 1] - gd[x + 1];
            // The strict comparison sends ties to the up-left/down-right diagonal. The order of
            // the additions matters too, as the results are compared bit for bit.
            row[x] = std::fabs(dl - ur) < std::fabs(dr - ul) ? g[x] + (ur + dl) * 0.5f : g[x] + (dr + ul) * 0.5f;
        }
    }
}

} // namespace

TEST(KsPlaneInterpolationTest, GuidedPlaneMatchesThePlainRulesOnEveryWidth)
{
    const PathRestore restore;
    for (KsKernelPath path : vectorPaths()) {
        ksSetKernelPath(path);
        // Half widths, so the planes are 2 to 42 columns wide, on and around multiples of the
        // eight-column step.
        for (int hw : {1, 4, 5, 8, 9, 12, 17, 18, 21}) {
            for (int phase = 0; phase < 4; ++phase) {
                const int r = phase / 2, c = phase % 2, w = 2 * hw, h = 10;
                uint32_t state = 777u + uint32_t(hw * 4 + phase);
                auto noise = [&state](int, int x, int y) {
                    state = state * 1664525u + 1013904223u;
                    return float((x + 2 * y) % 7 > 3 ? 200 : 30) + float(state >> 24) * 0.1f;
                };
                // Both planes draw on one running state, so the guide's noise is unrelated to that
                // of the samples.
                const Plane half = planesOf(1, hw, h / 2, noise);
                const Plane guide = planesOf(1, w, h, noise);
                // The whole plane, a box clear of all four edges, and one touching the right and
                // bottom edges. At width 2 the last two have no columns, so the call runs but
                // nothing is compared.
                for (const KsRect& box : {KsRect(0, 0, w, h), KsRect(1, 1, w - 1, h - 2), KsRect(2, 3, w, h)}) {
                    Plane a = planesOf(1, w, h, [](int, int, int) { return -1.0f; });
                    const Plane b = planesOf(1, w, h, [](int, int, int) { return -1.0f; });
                    if (box == KsRect(0, 0, w, h))
                        ksInterpolatePlaneGuided(half, r, c, guide, a);
                    else
                        ksInterpolatePlaneGuidedIn(half, r, c, guide, a, box);
                    referenceGuided(half, r, c, guide, b, box);
                    // Inside the box; the whole plane for the whole box.
                    for (int y = box.top; y < box.bottom; ++y)
                        for (int x = box.left; x < box.right; ++x)
                            ASSERT_EQ(std::memcmp(a->row(0, y) + x, b->row(0, y) + x, sizeof(float)), 0)
                                << "width " << w << " phase " << phase << " at " << x << "," << y << " box "
                                << box.left << "," << box.top << " path " << int(path);
                }
            }
        }
    }
}
