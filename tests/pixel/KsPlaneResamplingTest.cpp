/*
 * Checks 2x2 and block-mean decimation, the doubling upsamplers, quincunx interpolation and
 * nearest scaling. Sources are simple ramps, steps or position codes, so expected values follow by
 * hand. Destinations are often filled first with -1 or NaN, so that a sample left unwritten, or
 * written by mistake, can be told apart.
 */
#include "pixel/KsPlaneDecimation.h"
#include "pixel/KsPlaneUpsampling.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(KsPlaneResamplingTest, LinearRowDoubling)
{
    const float s[2] = {1.0f, 3.0f};
    float out[4] = {};
    // Between two samples comes their mean, and the last sample is repeated because nothing
    // follows it. An odd length just leaves that repeat out.
    ksUpsampleRowLinear2x(s, out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 3}));
    float odd[3] = {};
    ksUpsampleRowLinear2x(s, odd, 3);
    EXPECT_EQ(std::vector<float>(odd, odd + 3), (std::vector<float>{1, 2, 3}));
}

TEST(KsPlaneResamplingTest, Mean2x2StaysInsideAnOddRectangle)
{
    // Row 3 lies below the rectangle and holds a value that must not leak in.
    KsPlanarRef src = makePlane(6, 4, [](int x, int y) { return y == 3 ? 1e6f : float(x + 4 * y); });
    KsPlanarRef dst = makePlane(4, 4, [](int, int) { return -1.0f; });
    // The rectangle ends before row 3, so its last row has no partner and each output there
    // averages two samples: (8 + 9) / 2 = 8.5. Output starts at (1, 1), and what lies outside
    // keeps its -1.
    ksMean2x2Decimate(src, KsRect(0, 0, 6, 3), dst, KsPoint(1, 1));
    EXPECT_EQ(at(dst, 1, 1), (0 + 1 + 4 + 5) / 4.0f);
    EXPECT_EQ(at(dst, 3, 1), (4 + 5 + 8 + 9) / 4.0f);
    EXPECT_EQ(at(dst, 1, 2), (8 + 9) / 2.0f);
    EXPECT_EQ(at(dst, 1, 3), -1.0f);
    EXPECT_EQ(at(dst, 0, 1), -1.0f);
}

TEST(KsPlaneResamplingTest, BlockMeanKeepsTheLastWholeBlock)
{
    // Each 4x4 block is constant, so its mean names the block: 11 is the second one across and
    // down.
    KsPlanarRef src = makePlane(8, 8, [](int x, int y) { return float(x / 4 + 10 * (y / 4)); });
    KsPlanarRef dst = makePlane(3, 3, [](int, int) { return -1.0f; });
    ksBlockMeanDecimate(4, src, KsRect(0, 0, 8, 8), dst, KsPoint(0, 0));
    EXPECT_EQ(at(dst, 0, 0), 0.0f);
    EXPECT_EQ(at(dst, 1, 0), 1.0f);
    EXPECT_EQ(at(dst, 0, 1), 10.0f);
    EXPECT_EQ(at(dst, 1, 1), 11.0f);
    EXPECT_EQ(at(dst, 2, 0), -1.0f);
    EXPECT_EQ(at(dst, 0, 2), -1.0f);
    // A partial block at the edge is not produced.
    ksBlockMeanDecimate(3, src, KsRect(0, 0, 8, 8), dst, KsPoint(0, 0));
    EXPECT_EQ(at(dst, 2, 0), -1.0f);
}

// A ramp s(x, y) = 2x + 3y doubled should read X + 1.5 Y at (X, Y).
struct RampCase
{
    const char* name;
    // The margins leave out places where an upsampler has no neighbour to work with. Linear
    // doubling of 11 columns repeats sample 10 in column 21, giving 20 in row 0 where the ramp
    // asks for 21.
    int left, top, right, bottom; // margins of the checked area
};

void expectRamp(const KsPlanarRef& dst, const RampCase& c)
{
    for (int Y = c.top; Y < dst->height - c.bottom; ++Y)
        for (int X = c.left; X < dst->width - c.right; ++X)
            EXPECT_NEAR(at(dst, X, Y), X + 1.5f * Y, 1e-3f) << c.name << " at " << X << "," << Y;
}

TEST(KsPlaneResamplingTest, EveryUpsamplerReproducesALinearRamp)
{
    const int w = 11, h = 9;
    KsPlanarRef src = makePlane(w, h, [](int x, int y) { return float(2 * x + 3 * y); });
    // The guide is the doubled ramp itself, so guided interpolation finds its position halfway
    // between two samples.
    KsPlanarRef guide = makePlane(2 * w, 2 * h, [](int x, int y) { return x + 1.5f * y; });
    KsPlanarRef dst = KsPlanarData::create(1, 2 * w, 2 * h);

    ksUpsampleLinear2x(src, dst);
    expectRamp(dst, {"linear", 0, 0, 1, 1});
    ksUpsampleEdgeDirected2x(src, dst);
    expectRamp(dst, {"edge-directed", 0, 0, 2, 1});
    ksUpsampleCubic2x(src, dst, -0.5f);
    expectRamp(dst, {"cubic", 2, 2, 4, 4});
    ksUpsampleGuided2x(src, guide, dst);
    expectRamp(dst, {"guided", 0, 0, 1, 1});
}

TEST(KsPlaneResamplingTest, UpsamplersFillTheWholeDestination)
{
    KsPlanarRef src = makePlane(5, 4, [](int x, int y) { return float(x * y); });
    KsPlanarRef guide = makePlane(10, 8, [](int x, int y) { return float(x + y); });
    using Up = void (*)(const KsPlanarRef&, KsPlanarRef&);
    // A lambda without captures converts to the function pointer type, which lets the cubic form
    // join with its coefficient fixed.
    const Up ups[] = {ksUpsampleLinear2x, ksUpsampleEdgeDirected2x,
                      [](const KsPlanarRef& s, KsPlanarRef& d) { ksUpsampleCubic2x(s, d, -0.75f); }};
    for (Up up : ups) {
        // NaN marks samples not yet written, and it would also spread through any sum that read
        // them.
        KsPlanarRef dst = makePlane(10, 8, [](int, int) { return std::nanf(""); });
        up(src, dst);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_FALSE(std::isnan(at(dst, x, y))) << x << "," << y;
    }
    KsPlanarRef dst = makePlane(10, 8, [](int, int) { return std::nanf(""); });
    ksUpsampleGuided2x(src, guide, dst);
    for (int y = 0; y < 8; ++y) {
        if (y % 2 == 0) {
            // Column 8 is source column 4 on even rows and must be copied exactly; column 9 has no
            // known sample to its right, so it only has to be filled.
            EXPECT_EQ(at(dst, 8, y), at(src, 4, y / 2)) << "last known column kept, row " << y;
        }
        EXPECT_FALSE(std::isnan(at(dst, 9, y)));
    }
}

TEST(KsPlaneResamplingTest, GuidedUpsamplingKeepsAnEdgeOfTheGuide)
{
    // Low resolution: a step between columns 2 and 3; the guide places the
    // step between full-resolution columns 5 and 6.
    KsPlanarRef src = makePlane(6, 3, [](int x, int) { return x >= 3 ? 10.0f : 0.0f; });
    KsPlanarRef guide = makePlane(12, 6, [](int x, int) { return x >= 6 ? 100.0f : 0.0f; });
    KsPlanarRef dst = KsPlanarData::create(1, 12, 6);
    // Column 5 lies between source columns 2 and 3, with values 0 and 10. The guide there equals
    // its left neighbour, so the output is 0, where plain linear doubling would give 5.
    ksUpsampleGuided2x(src, guide, dst);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(at(dst, 5, y), 0.0f) << y;
        EXPECT_EQ(at(dst, 6, y), 10.0f) << y;
    }
    // A guide constant across a pair gives the left neighbour (t = 0).
    KsPlanarRef flat = makePlane(12, 6, [](int, int) { return 1.0f; });
    KsPlanarRef ramp = makePlane(6, 3, [](int x, int) { return float(x); });
    ksUpsampleGuided2x(ramp, flat, dst);
    // Column 3 lies between ramp samples 1 and 2. With no change in the guide to divide by, the
    // left one is taken and not the mean of 1.5.
    EXPECT_EQ(at(dst, 3, 0), 1.0f);
}

TEST(KsPlaneResamplingTest, QuincunxFollowsTheGuideDirection)
{
    const int W = 10, H = 8;
    // One vertical and one horizontal step, so interpolating along a fixed direction fails on one
    // of them.
    const std::function<float(int, int)> edges[] = {
        [](int x, int) { return x >= 4 ? 10.0f : 0.0f; },
        [](int, int y) { return y >= 4 ? 10.0f : 0.0f; },
    };
    for (const auto& f : edges) {
        KsPlanarRef full = makePlane(W, H, f);
        KsPlanarRef known = KsPlanarData::create(1, W / 2, H);
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < W / 2; ++k)
                known->row(0, y)[k] = f(2 * k + (y & 1), y);
        KsPlanarRef dst = KsPlanarData::create(1, W, H);
        ksInterpolateQuincunx(known, full, dst);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inner = y > 0 && y < H - 1 && x > 0 && x < W - 1;
                // Known sites must be kept everywhere, while the others are checked only where
                // they have all four neighbours. With the vertical step, (4, 3) has 0 on its left
                // and 10 on the other three sides; only the pair above and below gives the right
                // 10.
                if (((x + y) & 1) == 0 || inner) {
                    EXPECT_EQ(at(dst, x, y), f(x, y)) << x << "," << y;
                }
            }
    }
}

TEST(KsPlaneResamplingTest, NearestScalingRepeatsPixels)
{
    KsRefPtr<KsChunkyData> src = KsChunkyData::create(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            *src->pixelAt(y, x) = KsPixel{float(x), float(y), 0, 256};
    KsRefPtr<KsChunkyData> dst = KsChunkyData::create(8, 5);
    // The rectangle excludes its right and bottom edges, so it covers 6 by 4 pixels starting at
    // (1, 1). Each source pixel fills a 2x2 square: u = 3 reads column 1.
    ksScaleChunkyNearest(2.0f, src, 0.0f, 0.0f, 2.0f, 1.0f, dst, KsRect(1, 1, 7, 5));
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 6; ++u) {
            EXPECT_EQ(dst->pixelAt(1 + v, 1 + u)->r, float(u / 2));
            EXPECT_EQ(dst->pixelAt(1 + v, 1 + u)->g, float(v / 2));
        }
}

} // namespace
