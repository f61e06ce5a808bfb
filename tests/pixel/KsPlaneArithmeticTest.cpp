#include "pixel/KsPlaneArithmetic.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Unary = void (*)(const KsPlanarRef&, KsPlanarRef&);

struct UnaryCase
{
    const char* name;
    Unary f;
    float in;
    float out;
    float tolerance;
};

TEST(KsPlaneArithmeticTest, EncodingsGiveTheirValues)
{
    const UnaryCase cases[] = {
        {"sqrt16 of 256", ksSqrt16Plane, 256.0f, 256.0f, 1e-3f},
        {"sqrt16 of -5", ksSqrt16Plane, -5.0f, 0.0f, 0.0f},
        {"square16 of 256", ksSquare16Plane, 256.0f, 256.0f, 0.0f},
        {"cbrt256 of 256", ksCbrt256Plane, 256.0f, 256.0f, 1e-3f},
        {"cbrt256 of 32", ksCbrt256Plane, 32.0f, 128.0f, 1e-3f},
        {"cube256 of 128", ksCube256Plane, 128.0f, 32.0f, 1e-4f},
        {"sqrt16 fast of 64", ksSqrt16PlaneFast, 64.0f, 128.0f, 0.1f},
        {"lab curve of 256", ksLabCurve256Plane, 256.0f, 256.0f, 1e-3f},
        {"lab curve linear part", ksLabCurve256Plane, 1.0f, 256.0f * (7.7870374f / 256.0f + 0.13793103f), 1e-3f},
        {"abs", ksAbsPlane, -3.0f, 3.0f, 0.0f},
    };
    for (const UnaryCase& c : cases) {
        KsPlanarRef src = makePlane(5, 3, [&](int, int) { return c.in; });
        KsPlanarRef dst = KsPlanarData::create(1, 5, 3);
        c.f(src, dst);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_NEAR(at(dst, x, y), c.out, c.tolerance) << c.name;
    }
}

TEST(KsPlaneArithmeticTest, EncodingPairsInvertEachOther)
{
    const struct
    {
        Unary forward;
        Unary inverse;
    } pairs[] = {{ksSqrt16Plane, ksSquare16Plane},
                 {ksCbrt256Plane, ksCube256Plane},
                 {ksLabCurve256Plane, ksLabCurveInverse256Plane}};
    for (const auto& pair : pairs) {
        KsPlanarRef src = makePlane(37, 4, [](int x, int y) { return 0.5f + 7.0f * x + y; });
        KsPlanarRef coded = KsPlanarData::create(1, 37, 4);
        KsPlanarRef back = KsPlanarData::create(1, 37, 4);
        pair.forward(src, coded);
        pair.inverse(coded, back);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 37; ++x)
                EXPECT_NEAR(at(back, x, y), at(src, x, y), 1e-4f * at(src, x, y) + 1e-4f);
    }
}

TEST(KsPlaneArithmeticTest, PlanarFormsWorkOnEveryPlane)
{
    KsPlanarRef src = makePlane(9, 2, [](int x, int) { return float(x); }, 3);
    KsPlanarRef dst = KsPlanarData::create(3, 9, 2);
    ksSquare16Planar(src, dst);
    for (int p = 0; p < 3; ++p)
        EXPECT_FLOAT_EQ(at(dst, 4, 1, p), std::pow((4.0f + 1000.0f * p) / 16.0f, 2.0f));
}

TEST(KsPlaneArithmeticTest, DivisionsFloorTheDivisor)
{
    KsPlanarRef p = makePlane(6, 2, [](int, int) { return 2.0f; });
    KsPlanarRef zero = makePlane(6, 2, [](int, int) { return 0.0f; });
    KsPlanarRef dst = KsPlanarData::create(1, 6, 2);
    ksDividePlanesFast(p, zero, dst);
    EXPECT_TRUE(std::isfinite(at(dst, 5, 1)));
    EXPECT_NEAR(at(dst, 5, 1), 2e10f, 2e10f * 1e-3f);
    ksDivideClamped(p, zero, 0.5f, dst);
    EXPECT_NEAR(at(dst, 0, 0), 4.0f, 1e-5f);
}

TEST(KsPlaneArithmeticTest, ThresholdIsStrict)
{
    KsPlanarRef p = makePlane(3, 1, [](int x, int) { return float(x); });
    KsPlanarRef dst = KsPlanarData::create(1, 3, 1);
    ksThresholdPlane(p, 1.0f, dst);
    EXPECT_EQ(at(dst, 0, 0), 1.0f);
    EXPECT_EQ(at(dst, 1, 0), 0.0f);
    EXPECT_EQ(at(dst, 2, 0), 0.0f);
}

TEST(KsPlaneArithmeticTest, TwoOperandFormsAcceptASourceAsDestination)
{
    KsPlanarRef p = makePlane(11, 3, [](int x, int y) { return float(x + 10 * y); });
    KsPlanarRef q = makePlane(11, 3, [](int x, int) { return float(2 * x); });
    ksAddPlanes(p, q, p);
    EXPECT_EQ(at(p, 10, 2), 50.0f);
    ksSquaredDifference(p, q, q);
    EXPECT_EQ(at(q, 3, 1), std::pow(19.0f - 6.0f, 2.0f));
    ksAbsDifference(q, p, p);
    EXPECT_EQ(at(p, 0, 0), 0.0f);
}

TEST(KsPlaneArithmeticTest, RectangleDivisionTouchesOnlyTheRectangle)
{
    KsPlanarRef p = makePlane(8, 8, [](int, int) { return 6.0f; });
    KsPlanarRef q = makePlane(8, 8, [](int, int) { return 3.0f; });
    KsPlanarRef dst = makePlane(8, 8, [](int, int) { return -1.0f; });
    ksDividePlanesRectFast(p, q, KsRect(2, 3, 5, 7), dst);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
            EXPECT_NEAR(at(dst, x, y), inside ? 2.0f : -1.0f, 2e-3f) << x << "," << y;
        }
}

TEST(KsPlaneArithmeticTest, TransferRatioScalesThreePlanes)
{
    KsPlanarRef p = makePlane(5, 2, [](int x, int) { return float(x + 1); }, 3);
    KsPlanarRef q = makePlane(5, 2, [](int, int) { return 2.0f; });
    KsPlanarRef r = makePlane(5, 2, [](int, int) { return 3.0f; });
    KsPlanarRef dst = KsPlanarData::create(3, 5, 2);
    ksTransferRatio(p, q, r, dst);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at(dst, 4, 1, k), (5.0f + 1000.0f * k) * 1.5f, 1e-3f * (5.0f + 1000.0f * k));
}

TEST(KsPlaneArithmeticTest, WeightedSumsCombinePlanes)
{
    KsPlanarRef src = makePlane(4, 2, [](int x, int) { return float(x); }, 4);
    KsPlanarRef dst = KsPlanarData::create(1, 4, 2);
    ksWeightedSum3(src, dst, 0.5f, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(at(dst, 2, 0), 2.0f + 0.25f * 1000.0f + 0.25f * 2000.0f);
    ksWeightedSum4(src, dst, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(at(dst, 1, 1), 3001.0f);
}

TEST(KsPlaneArithmeticTest, Statistics)
{
    KsPlanarRef src = makePlane(10, 10, [](int x, int y) { return float(x + y); });
    EXPECT_NEAR(ksMeanPlane(src), 9.0f, 1e-4f);
    EXPECT_EQ(ksMinPlane(src), 0.0f);
    EXPECT_EQ(ksMaxPlane(src), 18.0f);
    KsPlanarRef eights = makePlane(3, 3, [](int, int) { return 8.0f; });
    EXPECT_NEAR(ksMeanCbrtCubed(eights), 8.0f, 1e-3f);

    KsPlanarRef empty = KsPlanarData::create(1, 0, 0);
    EXPECT_EQ(ksMinPlane(empty), 1e38f);
    EXPECT_EQ(ksMaxPlane(empty), -1e38f);
    EXPECT_EQ(ksMeanPlane(empty), 0.0f);
}

} // namespace

#include "pixel/KsChunkyCompositing.h"

namespace {

TEST(KsChunkyCompositingTest, MaskBlendAndWeightedPlane)
{
    KsRefPtr<KsChunkyData> p = KsChunkyData::create(3, 1), q = KsChunkyData::create(3, 1);
    for (int x = 0; x < 3; ++x) {
        *p->pixelAt(0, x) = KsPixel{10, 20, 30, 256};
        *q->pixelAt(0, x) = KsPixel{50, 60, 70, 128};
    }
    KsPlanarRef mask = makePlane(3, 1, [](int x, int) { return x * 0.5f; });
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(3, 1);
    ksBlendChunkyByMask(p, q, mask, out);
    const KsPixel& full = *out->pixelAt(0, 2);
    EXPECT_FLOAT_EQ(full.r, 10.0f);
    EXPECT_FLOAT_EQ(full.b, 30.0f);
    EXPECT_FLOAT_EQ(full.a, 256.0f);
    const KsPixel& half = *out->pixelAt(0, 1);
    EXPECT_FLOAT_EQ(half.a, 192.0f);
    EXPECT_FLOAT_EQ(half.r, (128.0f * 10 + 64.0f * 50) / 192.0f);

    KsPlanarRef plane = KsPlanarData::create(1, 3, 1);
    ksChunkyToWeightedPlane(p, plane, 0.25f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(at(plane, 0, 0), 20.0f);
}

} // namespace
