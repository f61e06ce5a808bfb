/*
 * Checks image gradients from single rows up to whole planes. Random rows first show that the
 * vector and scalar kernels give identical floats, and hand-worked rows fix what happens at the
 * row ends. The plane tests build on that: they rebuild the expected gradients from the scalar
 * kernels and compare them with the output of KsGradientEstimator::compute. The gradient planes
 * are then the input of ksRadialEdgeWeight, which is tested with a zero gradient and with
 * gradients along and across the radius.
 */
#include "pixel/KsGradientEstimator.h"
#include "pixel/KsGradientKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

// Each call advances the caller's generator, so successive rows differ while the fixed seed keeps
// a run repeatable. Values of both signs let sums cancel, where a different order of operations
// would show in the last bits.
std::vector<float> randomRow(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> d(-300.0f, 300.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

// Takes a plain function pointer, so only lambdas without captures can be passed. f receives (x,
// y), column first, whereas row() takes the plane index and then the row.
Plane planeOf(int w, int h, float (*f)(int, int))
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = f(x, y);
    return p;
}

} // namespace

// Rows of exact length (no slack), so a kernel that reads or writes past
// the end shows under AddressSanitizer.
TEST(KsGradientKernelsTest, VectorAndScalarFormsAgreeExactly)
{
    std::mt19937 rng(40);
    // Lengths 1 to 37 include rows shorter than one vector and every remainder modulo 4, 8 and 16,
    // so both the vector body and the leftover samples are compared.
    for (int n = 1; n <= 37; ++n) {
        const std::vector<float> a = randomRow(rng, n);
        const std::vector<float> b = randomRow(rng, n);
        const std::vector<float> c = randomRow(rng, n);
        std::vector<float> v(static_cast<size_t>(n)), s(static_cast<size_t>(n));
        // Reads v and s by reference, so it must run after each pair of kernels and before the
        // next pair overwrites them. A failed ASSERT_EQ leaves only this lambda; the remaining
        // kernels are still compared.
        auto same = [&](const char* what) {
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(v[size_t(k)], s[size_t(k)]) << what << " n=" << n << " k=" << k;
        };
        ksSmoothRow3Vector(a.data(), v.data(), n);
        ksSmoothRow3Scalar(a.data(), s.data(), n);
        same("smoothRow3");
        ksSmoothRows3Vector(a.data(), b.data(), c.data(), v.data(), n);
        ksSmoothRows3Scalar(a.data(), b.data(), c.data(), s.data(), n);
        same("smoothRows3");
        ksDiffRowVector(a.data(), v.data(), n);
        ksDiffRowScalar(a.data(), s.data(), n);
        same("diffRow");
        ksDiffRowsVector(a.data(), b.data(), v.data(), n);
        ksDiffRowsScalar(a.data(), b.data(), s.data(), n);
        same("diffRows");
        ksMeanRowsVector(a.data(), b.data(), v.data(), n);
        ksMeanRowsScalar(a.data(), b.data(), s.data(), n);
        same("meanRows");
    }
}

TEST(KsGradientKernelsTest, RowEndsKeepAndRepeat)
{
    const float in[5] = {4.0f, 8.0f, 2.0f, 10.0f, 6.0f};
    float out[5];
    // The first sample is copied and the last output repeats its neighbour. Here out[1] = 0.275 x
    // 6 + 0.45 x 8 = 5.25, and out[3] = 0.275 x 8 + 0.45 x 10 = 6.7, which out[4] repeats.
    ksSmoothRow3(in, out, 5);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_FLOAT_EQ(out[1], 0.275f * (4.0f + 2.0f) + 0.45f * 8.0f);
    EXPECT_FLOAT_EQ(out[3], 0.275f * (2.0f + 6.0f) + 0.45f * 10.0f);
    EXPECT_EQ(out[4], out[3]);
    ksDiffRow(in, out, 5);
    // Entry k is in[k + 1] - in[k], for instance 8 - 4 = 4. The last sample has no right
    // neighbour, so it repeats the difference before it, -4.
    const float diffs[5] = {4.0f, -6.0f, 8.0f, -4.0f, -4.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(out[k], diffs[k]) << k;
    // A row of one sample has no neighbour to repeat: smoothing keeps the sample, and the
    // difference is 0. The start value 7 differs from both results, so a kernel that writes
    // nothing fails.
    float one = 7.0f;
    ksSmoothRow3(in, &one, 1);
    EXPECT_EQ(one, 4.0f);
    ksDiffRow(in, &one, 1);
    EXPECT_EQ(one, 0.0f);
}

TEST(KsGradientKernelsTest, ComputeMatchesTheSmoothedDifferences)
{
    const int w = 9, h = 7;
    const Plane src = planeOf(w, h, [](int x, int y) { return float((x * 37 + y * y * 11) % 23); });
    Plane gx = KsPlanarData::createSinglePlane(w, h);
    Plane gy = KsPlanarData::createSinglePlane(w, h);
    KsGradientEstimator e;
    e.compute(src, gx, gy);
    // Clamps y only: row -1 reads row 0 and row 7 reads row 6. Callers must keep x within 0 to w -
    // 1.
    auto at = [&](int x, int y) { return src->row(0, std::min(std::max(y, 0), h - 1))[x]; };
    for (int y = 0; y < h; ++y) {
        // Horizontal: forward differences of the plane smoothed down the
        // columns around row y.
        std::vector<float> v(w), dv(w);
        // The weights add up to 1 (0.275 + 0.45 + 0.275). The results are compared for exact
        // equality below, so the grouping matters: the outer samples are added before they are
        // multiplied.
        for (int x = 0; x < w; ++x)
            v[size_t(x)] = 0.275f * (at(x, y - 1) + at(x, y + 1)) + 0.45f * at(x, y);
        ksDiffRowScalar(v.data(), dv.data(), w);
        // Vertical: smoothed row y + 1 minus smoothed row y.
        std::vector<float> r0(w), r1(w), s0(w), s1(w);
        for (int x = 0; x < w; ++x) {
            r0[size_t(x)] = at(x, y);
            r1[size_t(x)] = at(x, y + 1);
        }
        ksSmoothRow3Scalar(r0.data(), s0.data(), w);
        ksSmoothRow3Scalar(r1.data(), s1.data(), w);
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(gx->row(0, y)[x], dv[size_t(x)]) << x << "," << y;
            EXPECT_EQ(gy->row(0, y)[x], s1[size_t(x)] - s0[size_t(x)]) << x << "," << y;
        }
    }
    // Below the last row the clamped row is the last row itself, so two identical smoothed rows
    // are subtracted and the result is exactly 0.
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(gy->row(0, h - 1)[x], 0.0f);
}

TEST(KsGradientKernelsTest, ConstantPlaneGivesNoGradientAndNoWeight)
{
    // Rounding may move a smoothed 91.5 slightly, but it does so alike in both values of each
    // difference, so exact zeros can be expected. In the vertical gradient column 0 is unsmoothed,
    // yet it is subtracted only from column 0 of the next row.
    const Plane src = planeOf(13, 6, [](int, int) { return 91.5f; });
    Plane gx = KsPlanarData::createSinglePlane(13, 6);
    Plane gy = KsPlanarData::createSinglePlane(13, 6);
    Plane w = KsPlanarData::createSinglePlane(13, 6);
    KsGradientEstimator e;
    e.compute(src, gx, gy);
    ksRadialEdgeWeight(gx, gy, KsPointF(100.0f, 50.0f), KsPointF(3.0f, 2.0f), w);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x) {
            EXPECT_EQ(gx->row(0, y)[x], 0.0f);
            EXPECT_EQ(gy->row(0, y)[x], 0.0f);
            EXPECT_EQ(w->row(0, y)[x], 0.0f);
        }
}

// Thin planes: the scratch rows must cover a width of 1 and a height of 1.
TEST(KsGradientKernelsTest, ComputeOnOneRowAndOneColumn)
{
    KsGradientEstimator e;
    const Plane row = planeOf(11, 1, [](int x, int) { return float(x * x); });
    Plane gx = KsPlanarData::createSinglePlane(11, 1);
    Plane gy = KsPlanarData::createSinglePlane(11, 1);
    e.compute(row, gx, gy);
    // Rows above and below are the row itself: the column smoothing keeps it.
    EXPECT_FLOAT_EQ(gx->row(0, 0)[0], 1.0f);
    // Differences of squares: 10 x 10 - 9 x 9 = 19 at x = 9. The last column repeats it.
    EXPECT_FLOAT_EQ(gx->row(0, 0)[9], 19.0f);
    EXPECT_EQ(gx->row(0, 0)[10], gx->row(0, 0)[9]);
    EXPECT_EQ(gy->row(0, 0)[5], 0.0f);

    const Plane column = planeOf(1, 9, [](int, int y) { return float(3 * y); });
    Plane cx = KsPlanarData::createSinglePlane(1, 9);
    Plane cy = KsPlanarData::createSinglePlane(1, 9);
    e.compute(column, cx, cy);
    // With one column there is no horizontal difference. Vertically each step is 3, except at y =
    // 8, where the row below is the row itself.
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(cx->row(0, y)[0], 0.0f);
        EXPECT_FLOAT_EQ(cy->row(0, y)[0], y < 8 ? 3.0f : 0.0f) << y;
    }
}

// Widths past a multiple of four take the scalar tail of the weight.
TEST(KsGradientKernelsTest, WeightFollowsTheRadius)
{
    const int w = 7, h = 3;
    const KsPointF origin(10.0f, 20.0f);
    // A plane pixel plus origin is compared with centre, so (3, 1) + (10, 20) falls exactly on it.
    const KsPointF centre(13.0f, 21.0f); // buffer pixel (3, 1)
    Plane gx = KsPlanarData::createSinglePlane(w, h);
    Plane gy = KsPlanarData::createSinglePlane(w, h);
    Plane out = KsPlanarData::createSinglePlane(w, h);
    for (const bool radial : {true, false}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The unit vector points from the pixel to the centre. At pixel (0, 1) it is (1,
                // 0), so the radial gradient is (5, 0) and the one across is (0, 5). At the centre
                // the length is 0, and (1, 0) stands in to avoid dividing by zero.
                const float rx = centre.x - (float(x) + origin.x);
                const float ry = centre.y - (float(y) + origin.y);
                const float len = std::hypot(rx, ry);
                const float ux = len > 0.0f ? rx / len : 1.0f;
                const float uy = len > 0.0f ? ry / len : 0.0f;
                // A gradient of length 5 along or across the radius.
                gx->row(0, y)[x] = radial ? 5.0f * ux : -5.0f * uy;
                gy->row(0, y)[x] = radial ? 5.0f * uy : 5.0f * ux;
            }
        ksRadialEdgeWeight(gx, gy, origin, centre, out);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = out->row(0, y)[x];
                // The centre has no direction, so its weight must be 0 although its gradient has
                // length 5. Elsewhere a radial gradient gives 5 x 5 = 25, on either side of the
                // centre, and one across the radius gives nearly 0.
                if (x == 3 && y == 1)
                    EXPECT_EQ(v, 0.0f) << "centre";
                else if (radial)
                    EXPECT_NEAR(v, 25.0f, 0.02f) << x << "," << y;
                else
                    EXPECT_NEAR(v, 0.0f, 1e-4f) << x << "," << y;
            }
    }
}
