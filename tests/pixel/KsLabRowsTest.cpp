/*
 * Checks the RGB to Lab row conversion at fixed points and then across its forms. Known colours
 * pin down white, negative input and the root approximation; after that the planar row form serves
 * as the reference for the chunky form and for the overload that takes whole planar buffers. The
 * random generator has a fixed seed, so each run sees the same samples.
 */
#include "pixel/KsLabRows.h"

#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(KsLabRowsTest, WhiteAndNegativeColours)
{
    const float scale[9] = {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2};
    // Mapped to (1, 1, 1) by the matrix; and mapped below 0.
    const float r[2] = {2, -1};
    const float g[2] = {4, -2};
    const float b[2] = {0.5f, -3};
    float l[2], a[2], bb[2];
    ksRgbToLabRow(r, g, b, l, a, bb, 2, KsMatrix(scale, 3, 3));
    // In Lab, a and b come from differences of roots, which cancel to exactly 0 for equal values,
    // while lightness is given a tolerance.
    EXPECT_NEAR(l[0], 100.0f, 0.05f);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(bb[0], 0.0f);
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(bb[1], 0.0f);
    // The approximation averages the square root and the fourth root: 0.177 + 0.297 = 0.474 for
    // 0.125, where the true cube root is 0.5.
    EXPECT_NEAR(ksLabRootApprox(0.125f), 0.5f * std::sqrt(0.125f) + 0.5f * std::sqrt(std::sqrt(0.125f)), 1e-3f);
    EXPECT_EQ(ksLabRootApprox(-4.0f), 0.0f);
    float lanes[4];
    _mm_storeu_ps(lanes, ksLabRootApprox4(_mm_setr_ps(0.125f, -4.0f, 1.0f, 1e-30f)));
    EXPECT_EQ(lanes[0], ksLabRootApprox(0.125f));
    EXPECT_EQ(lanes[1], 0.0f);
    EXPECT_EQ(lanes[2], ksLabRootApprox(1.0f));
    EXPECT_EQ(lanes[3], ksLabRootApprox(1e-30f));
}

// Four at a time and one by one give the same values, for the tail after
// whole groups of four too; the chunky and planar forms agree.
TEST(KsLabRowsTest, FormsAgree)
{
    const float values[9] = {0.4f, 0.35f, 0.2f, 0.2f, 0.7f, 0.1f, 0.02f, 0.1f, 0.85f};
    const KsMatrix m(values, 3, 3);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.2f, 1.5f);
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}) {
        std::vector<float> in[3];
        std::vector<float> out[3];
        // Each buffer has one element more than count. It keeps the vectors from being empty at
        // count 0, and the -7 in the outputs shows a write past the end.
        std::vector<KsPixel> pixels(size_t(count) + 1);
        for (int k = 0; k < 3; ++k) {
            in[k].resize(size_t(count) + 1);
            out[k].assign(size_t(count) + 1, -7.0f);
        }
        for (int i = 0; i < count; ++i) {
            for (auto& plane : in)
                plane[size_t(i)] = value(random);
            pixels[size_t(i)] = KsPixel(in[0][size_t(i)], in[1][size_t(i)], in[2][size_t(i)], 3.0f);
        }
        ksRgbToLabRow(in[0].data(), in[1].data(), in[2].data(), out[0].data(), out[1].data(), out[2].data(), count, m);
        std::vector<KsPixel> lab(size_t(count) + 1);
        ksRgbToLabChunky(pixels.data(), lab.data(), count, m);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[0][size_t(i)], lab[size_t(i)].r) << count << " " << i;
            EXPECT_EQ(out[1][size_t(i)], lab[size_t(i)].g) << count << " " << i;
            EXPECT_EQ(out[2][size_t(i)], lab[size_t(i)].b) << count << " " << i;
            EXPECT_EQ(lab[size_t(i)].a, 3.0f);
        }
        EXPECT_EQ(out[0][size_t(count)], -7.0f);
    }

    KsPlanarData source(3, 6, 2);
    KsPlanarData target(3, 6, 2);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
                source.row(p, y)[x] = 0.1f * float(p + 1) + 0.05f * float(x + y);
    ksRgbToLabRow(source, target, m);
    float l[6], a[6], b[6];
    // Row 1 is compared so that an overload handling just the first row fails; six samples make
    // one group of four and a tail of two.
    ksRgbToLabRow(source.row(0, 1), source.row(1, 1), source.row(2, 1), l, a, b, 6, m);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(target.row(0, 1)[x], l[x]);
        EXPECT_EQ(target.row(2, 1)[x], b[x]);
    }
}
