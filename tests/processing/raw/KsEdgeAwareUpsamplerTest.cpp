/*
 * Tests the edge-aware upsampler, which enlarges a half-size plane to the size of a guide plane
 * while following the guide's edges, and the row doubling helper ksUpsampleRow2x. Results are held
 * against constant planes, a slow reference formula and a step that linear doubling would blur.
 * The remaining tests cover the limits of the setters and the refusal of unsuitable buffers, where
 * the earlier state or output must survive the exception. Planes are shared by handle, which the
 * in-place test relies on.
 */
#include "processing/raw/KsEdgeAwareUpsampler.h"

#include "processing/raw/EdgeAwareReference.h"
#include "processing/raw/RawTestUtil.h"
#include "pixel/KsPlaneDecimation.h"
#include "pixel/KsPlaneUpsampling.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

Plane flat(int w, int h, float v)
{
    return planesOf(1, w, h, [v](int, int, int) { return v; });
}

// The seed fixes the content, so a failure can be repeated. Values stay between 1 and 2, well away
// from zero, where a relative error would say little.
Plane randomPlane(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(1.0f, 2.0f);
    return planesOf(1, w, h, [&](int, int, int) { return dist(gen); });
}

// Leaves the range floor at its default; only the scale and the guide weight differ from a new
// object.
KsEdgeAwareUpsampler toneAnalysisUpsampler()
{
    KsEdgeAwareUpsampler up;
    up.setRangeScale(0.3f);
    up.setGuideWeight(0.1f);
    return up;
}

// Largest |out - ref| / max(|ref|, 1e-6).
double worstRelative(const Plane& out, const std::vector<double>& ref)
{
    double worst = 0;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            // The reference is one row-major array without padding, whereas the plane is reached
            // through row().
            const double r = ref[size_t(y) * out->width + x];
            worst = std::max(worst, std::abs(out->row(0, y)[x] - r) / std::max(std::abs(r), 1e-6));
        }
    return worst;
}

TEST(KsEdgeAwareUpsamplerTest, DefaultsAndSetters)
{
    KsEdgeAwareUpsampler up;
    EXPECT_EQ(up.rangeScale(), 1.0f);
    EXPECT_EQ(up.rangeFloor(), 1.0f);
    EXPECT_EQ(up.guideWeight(), 0.125f);
    // Zero is a valid guide weight but not a valid range scale. Setting it first also makes the
    // later check meaningful: a refused value must leave 0, not bring back the default 0.125.
    up.setGuideWeight(0.0f);
    EXPECT_EQ(up.guideWeight(), 0.0f);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {0.0f, -0.3f, inf, nan}) {
        EXPECT_FALSE(messageOf([&] { up.setRangeScale(bad); }).isEmpty()) << bad;
        EXPECT_EQ(up.rangeScale(), 1.0f);
    }
    for (float bad : {-0.1f, inf, -inf, nan}) {
        EXPECT_FALSE(messageOf([&] { up.setGuideWeight(bad); }).isEmpty()) << bad;
        EXPECT_EQ(up.guideWeight(), 0.0f);
    }
}

TEST(KsEdgeAwareUpsamplerTest, ConstantPlanes)
{
    struct Case { int w, h; float guide, half; };
    // Where the two values differ, they differ by 30, which is 100 times the range scale of 0.3;
    // the permitted error is then 0.01 * 30 = 0.3. Odd sizes round down, so a 13 x 7 guide goes
    // with a 6 x 3 half plane.
    const Case cases[] = {{8, 8, 3.5f, 3.5f}, {13, 7, 0.7f, 0.7f}, {2, 2, 1.0f, 1.0f},
                          {9, 6, 2.0f, 32.0f}, {16, 5, 2.0f, -28.0f}, {5, 3, 0.25f, 30.25f}};
    const KsEdgeAwareUpsampler up = toneAnalysisUpsampler();
    for (const Case& c : cases) {
        Plane out = KsPlanarData::createSinglePlane(c.w, c.h);
        up.upsample(flat(c.w, c.h, c.guide), flat(c.w / 2, c.h / 2, c.half), out);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const float v = out->row(0, y)[x];
                if (c.guide == c.half)
                    ASSERT_EQ(v, c.guide) << c.w << "x" << c.h << " at " << x << "," << y;
                else  // 100 range scales apart: pulled to the guide
                    ASSERT_LT(std::abs(v - c.guide), 0.01f * std::abs(c.half - c.guide))
                        << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

TEST(KsEdgeAwareUpsamplerTest, AgreesWithThePlainFormula)
{
    // Widths with every remainder modulo four, single-row half planes
    // (guides of two and three rows) and a larger plane.
    struct Size { int w, h; };
    // With the loop below this makes 5 + 9 * 4 = 41 sizes, run once for each of the three
    // settings.
    std::vector<Size> sizes = {{2, 2}, {3, 3}, {4, 2}, {64, 37}, {101, 3}};
    for (int w = 5; w <= 13; ++w)
        for (int h : {2, 3, 6, 7})
            sizes.push_back({w, h});
    struct Setting { float scale, guideWeight; };
    // The last setting has a guide weight of zero, the lowest value the setter accepts.
    const Setting settings[] = {{0.3f, 0.1f}, {1.0f, 0.125f}, {0.05f, 0.0f}};
    unsigned seed = 1;
    for (const Setting& s : settings) {
        KsEdgeAwareUpsampler up;
        up.setRangeScale(s.scale);
        up.setGuideWeight(s.guideWeight);
        for (const Size& z : sizes) {
            // The seed moves on for both planes, so guide and half are unrelated and the formula
            // is tried on data without matching edges.
            const Plane guide = randomPlane(z.w, z.h, seed++);
            const Plane half = randomPlane(z.w / 2, z.h / 2, seed++);
            Plane out = KsPlanarData::createSinglePlane(z.w, z.h);
            up.upsample(guide, half, out);
            EXPECT_LT(worstRelative(out, edgeAwareReference(*guide, *half, s.scale, 1.0, s.guideWeight)), 1e-5)
                << z.w << "x" << z.h << " scale " << s.scale;
        }
    }
}

TEST(KsEdgeAwareUpsamplerTest, OutputMayBeTheGuide)
{
    const Plane guide = randomPlane(11, 9, 7);
    const Plane half = randomPlane(5, 4, 8);
    const KsEdgeAwareUpsampler up = toneAnalysisUpsampler();
    // Must be computed before the upsampling, which overwrites the guide. The arguments are
    // doubles while the upsampler holds floats, but 0.3f is off by only about 4e-8 of its value,
    // far below the 1e-5 allowed.
    const auto ref = edgeAwareReference(*guide, *half, 0.3, 1.0, 0.1);
    // Copies the handle, not the pixels: both names now refer to one plane.
    Plane inPlace = guide;
    up.upsample(guide, half, inPlace);
    EXPECT_LT(worstRelative(inPlace, ref), 1e-5);
}

TEST(KsEdgeAwareUpsamplerTest, KeepsAVerticalStep)
{
    // The step falls inside a 2 x 2 cell, so the half-size plane holds a
    // column halfway between the sides.
    const int w = 24, h = 8, edge = 9;
    const Plane guide = planesOf(1, w, h, [](int, int x, int) { return x < edge ? 1.0f : 2.0f; });
    Plane half = KsPlanarData::createSinglePlane(w / 2, h / 2);
    // Columns 8 and 9 share a cell with guide values 1 and 2, so column 4 of the half plane
    // becomes 1.5.
    ksMean2x2Decimate(guide, KsRect(0, 0, w, h), half, KsPoint(0, 0));
    Plane edgeAware = KsPlanarData::createSinglePlane(w, h);
    toneAnalysisUpsampler().upsample(guide, half, edgeAware);
    Plane linear = KsPlanarData::createSinglePlane(w, h);
    ksUpsampleLinear2x(half, linear);
    // The upsampler's transition from a quarter to three quarters of the
    // step lies between the guide's two edge pixels; linear doubling has
    // three pixels between 10 % and 90 %.
    for (int y = 0; y < h; ++y) {
        int spreadLinear = 0;
        for (int x = 0; x < w; ++x) {
            const float v = edgeAware->row(0, y)[x];
            // Column 8 must stay below 1.25 and column 9 above 1.75, although both are covered by
            // the same half-size sample of 1.5.
            if (x < edge)
                EXPECT_LT(v, 1.25f) << x << "," << y;
            else
                EXPECT_GT(v, 1.75f) << x << "," << y;
            spreadLinear += linear->row(0, y)[x] > 1.1f && linear->row(0, y)[x] < 1.9f;
        }
        EXPECT_GE(spreadLinear, 3) << "row " << y;
        EXPECT_NEAR(edgeAware->row(0, y)[0], 1.0f, 1e-4f);
        EXPECT_NEAR(edgeAware->row(0, y)[w - 1], 2.0f, 1e-4f);
    }
}

TEST(KsEdgeAwareUpsamplerTest, RefusesBadBuffers)
{
    struct Case { int gw, gh, hw, hh, ow, oh; };
    // A row breaks one rule at a time. The 1 x 5 guide has a properly halved 0 x 2 plane and a
    // matching output, so only its own width is at fault; 9 x 7 needs 4 x 3, and 5 x 3 shows that
    // rounding up is refused.
    const Case cases[] = {
        {1, 5, 0, 2, 1, 5},  {5, 1, 2, 0, 5, 1},  // guide below 2 x 2
        {8, 6, 3, 3, 8, 6},  {8, 6, 4, 2, 8, 6},  {9, 7, 5, 3, 9, 7},  // half of another size
        {8, 6, 4, 3, 8, 5},  {8, 6, 4, 3, 9, 6},  // output of another size
    };
    const KsEdgeAwareUpsampler up;
    for (const Case& c : cases) {
        const Plane guide = flat(c.gw, c.gh, 1.0f);
        const Plane half = flat(c.hw, c.hh, 1.0f);
        // The value -7 marks the output, so the loop below can tell that a refused call wrote
        // nothing.
        Plane out = flat(c.ow, c.oh, -7.0f);
        EXPECT_FALSE(messageOf([&] { up.upsample(guide, half, out); }).isEmpty()) << c.gw << "x" << c.gh;
        for (int y = 0; y < c.oh; ++y)
            for (int x = 0; x < c.ow; ++x)
                ASSERT_EQ(out->row(0, y)[x], -7.0f);
    }
    Plane none;
    Plane out = flat(4, 4, 0.0f);
    EXPECT_FALSE(messageOf([&] { up.upsample(none, flat(2, 2, 1.0f), out); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { up.upsample(flat(4, 4, 1.0f), flat(2, 2, 1.0f), none); }).isEmpty());
}

TEST(KsEdgeAwareUpsamplerTest, RowDoubling)
{
    // Row 0 is 1, 3, 5 and row 1 is 11, 13, 15, so the even outputs are samples and the odd ones
    // the whole numbers halfway between.
    const Plane plane = planesOf(1, 3, 2, [](int, int x, int y) { return float(10 * y + 2 * x + 1); });
    struct Case { int y, n; std::vector<float> expected; };  // out[-2] .. out[n + 1]
    const Case cases[] = {
        {0, 5, {1, 1, 1, 2, 3, 4, 5, 5, 5}},           // n = 2 wc - 1
        {0, 6, {1, 1, 1, 2, 3, 4, 5, 5, 5, 5}},        // even: last sample twice
        {1, 7, {11, 11, 11, 12, 13, 14, 15, 15, 15, 15, 15}},  // odd: last sample repeated
        {-4, 5, {1, 1, 1, 2, 3, 4, 5, 5, 5}},          // rows clamped
        {9, 5, {11, 11, 11, 12, 13, 14, 15, 15, 15}},
    };
    for (const Case& c : cases) {
        // Two values before the row, n for the row, two after it and two spare. Output 0 is at
        // buf[2], so the last permitted write is buf[n + 3] and buf[n + 4] must keep its -1.
        std::vector<float> buf(c.n + 6, -1.0f);
        ksUpsampleRow2x(*plane, c.y, buf.data() + 2, c.n);
        EXPECT_EQ(std::vector<float>(buf.begin(), buf.begin() + c.n + 4), c.expected) << c.y << " " << c.n;
        EXPECT_EQ(buf[c.n + 4], -1.0f);
    }
    const Plane single = flat(1, 1, 4.0f);
    std::vector<float> buf(8, -1.0f);
    ksUpsampleRow2x(*single, 0, buf.data() + 2, 2);
    EXPECT_EQ(buf, (std::vector<float>{4, 4, 4, 4, 4, 4, -1, -1}));

    // Three samples need at least 2 * 3 - 1 = 5 outputs; a length of 4 has to be refused before
    // anything is written.
    std::vector<float> shortRow(10, -1.0f);
    EXPECT_FALSE(messageOf([&] { ksUpsampleRow2x(*plane, 0, shortRow.data() + 2, 4); }).isEmpty());
    EXPECT_EQ(shortRow, std::vector<float>(10, -1.0f));
}

} // namespace
