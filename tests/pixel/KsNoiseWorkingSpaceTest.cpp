/*
 * Checks the conversion of three-plane pixels into a luminance and colour-difference space and
 * back. A space is built for a type from 0 to 5 and may then be given a matrix M; its forward
 * matrix is M times the type's own matrix T, and the backward matrix undoes that product. The
 * tests take known pixels through toWorking and fromWorking, compare the matrices directly, and
 * cover wrong types, mismatched planes and a matrix without an inverse.
 */
#include "pixel/KsColorMatrices.h"
#include "pixel/KsNoiseWorkingSpace.h"

#include "support/ExceptionMessage.h"
#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

KsMatrix cameraLike()
{
    // Invertible and not symmetric, so a transposed matrix or a swapped order of factors gives
    // other results.
    const float v[9] = {1.62f, -0.51f, -0.11f, -0.18f, 1.45f, -0.27f, 0.04f, -0.52f, 1.48f};
    return KsMatrix(v, 3, 3);
}

KsPlanarRef randomPixels(int w, int h)
{
    // The fixed seed makes repeated calls return equal pixels, which the round trip test relies on
    // for its in-place copy.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(1.0f, 256.0f);
    return makePlane(w, h, [&](int, int) { return d(rng); }, 3);
}

} // namespace

// For equal channels the luminance weights must add up to 1 and the two difference rows to 0, so
// 256, 256, 256 becomes 256, 0, 0. Source and target are the same planes here.
TEST(KsNoiseWorkingSpaceTest, InternalLuminanceOfWhite)
{
    KsNoiseWorkingSpace space(1);
    KsPlanarRef p = KsPlanarData::create(3, 1, 1);
    for (int c = 0; c < 3; ++c)
        p->row(c, 0)[0] = 256.0f;
    space.toWorking(p, p);
    EXPECT_NEAR(at(p, 0, 0, 0), 256.0f, 256.0f * 2e-6f);
    EXPECT_NEAR(at(p, 0, 0, 1), 0.0f, 1e-4f);
    EXPECT_NEAR(at(p, 0, 0, 2), 0.0f, 1e-4f);
}

TEST(KsNoiseWorkingSpaceTest, GreenDifferencesAndXYZRows)
{
    // Type 5 gives G, (R - G) / 2, (B - G) / 2: for 30, 10, 4 that is 10, 10 and -3.
    KsNoiseWorkingSpace g(5);
    KsPlanarRef p = KsPlanarData::create(3, 1, 1);
    p->row(0, 0)[0] = 30.0f;
    p->row(1, 0)[0] = 10.0f;
    p->row(2, 0)[0] = 4.0f;
    g.toWorking(p, p);
    EXPECT_FLOAT_EQ(at(p, 0, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(at(p, 0, 0, 1), 10.0f);
    EXPECT_FLOAT_EQ(at(p, 0, 0, 2), -3.0f);
    // Type 4: Y, (X - Y) / 2, (Y - Z) / 2 of the working RGB's XYZ.
    const KsMatrix t = KsNoiseWorkingSpace::lumaChromaMatrix(4);
    const KsMatrix w = ksWorkingToXYZMatrix();
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(t(0, j), w(1, j));
        EXPECT_NEAR(t(1, j), 0.5f * (w(0, j) - w(1, j)), 1e-9f);
        EXPECT_NEAR(t(2, j), 0.5f * (w(1, j) - w(2, j)), 1e-9f);
    }
    // The types end at 5, and both neighbours of the valid range are refused.
    EXPECT_THROW(KsNoiseWorkingSpace(6), KsEx);
    EXPECT_THROW(KsNoiseWorkingSpace(-1), KsEx);
    // The target needs three planes as well, and below, source and target must agree in size.
    KsPlanarRef two = KsPlanarData::create(2, 1, 1);
    EXPECT_THROW(g.toWorking(p, two), KsEx);
    KsPlanarRef wider = KsPlanarData::create(3, 2, 1);
    EXPECT_THROW(g.fromWorking(wider, p), KsEx);
}

// For every type, with M the identity and a camera-like M, going to the
// working space and back restores the pixels; in place equals apart.
TEST(KsNoiseWorkingSpaceTest, RoundTripEveryType)
{
    for (int type = 0; type <= 5; ++type) {
        for (bool camera : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " camera " << camera);
            KsNoiseWorkingSpace space(type);
            // Without this call M stays the identity.
            if (camera)
                space.setMatrix(cameraLike());
            const KsPlanarRef src = randomPixels(9, 3);
            KsPlanarRef work = KsPlanarData::create(3, 9, 3);
            space.toWorking(src, work);
            // Holds the same pixels as src thanks to the fixed seed, so converting it in place can
            // be compared exactly with the separate target. An in-place version that overwrote a
            // channel before reading it would fail.
            KsPlanarRef same = randomPixels(9, 3);
            space.toWorking(same, same);
            KsPlanarRef back = KsPlanarData::create(3, 9, 3);
            space.fromWorking(work, back);
            // Relative to the pixel's largest channel: float rounding of
            // the 3 x 3 products scales with the whole pixel.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 9; ++x) {
                    const float size = std::max({at(src, x, y, 0), at(src, x, y, 1), at(src, x, y, 2)});
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_EQ(at(same, x, y, c), at(work, x, y, c));
                        EXPECT_NEAR(at(back, x, y, c), at(src, x, y, c), 1e-5f * size) << c << " " << x << "," << y;
                    }
                }
        }
    }
}

// F applies T first and then M; B undoes it.
TEST(KsNoiseWorkingSpaceTest, ForwardIsMatrixTimesLumaChroma)
{
    KsNoiseWorkingSpace space(1);
    space.setMatrix(cameraLike());
    // The factors do not commute: luma-chroma first, then the camera matrix, means that the latter
    // stands on the left.
    const KsMatrix f = cameraLike() * KsNoiseWorkingSpace::lumaChromaMatrix(1);
    const KsMatrix product = space.forward() * space.backward();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_FLOAT_EQ(space.forward()(i, j), f(i, j));
            EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
        }
}

TEST(KsNoiseWorkingSpaceTest, SingularMatrixGivesPseudoInverse)
{
    // The second row is twice the first, so the rank is 2 and no ordinary inverse exists.
    // setMatrix still has to accept the matrix.
    const float v[9] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    const KsMatrix m(v, 3, 3);
    KsNoiseWorkingSpace space(5);
    EXPECT_EQ(messageOf([&] { space.setMatrix(m); }), QString());
    // M M+ M = M for the pseudo-inverse.
    const KsMatrix mpm = m * space.inverseMatrix() * m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(mpm(i, j), m(i, j), 1e-4f);
}
