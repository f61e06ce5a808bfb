/*
 * Checks per-pixel arithmetic on float planes against values worked out by hand, then blending and
 * compositing of interleaved pixels. Most tests build small source planes from a function of x and
 * y, run one operation into a destination, and compare single samples or the whole plane. In
 * multi-plane sources from makePlane, the expected values rely on plane p being offset by 1000 *
 * p, so a mixed-up plane shows at once. Several tests pass a source as the destination, because
 * the operations must give the same result when they overwrite their input.
 */
#include "pixel/KsPlaneArithmetic.h"

#include "numerics/KsMatrix.h"
#include "pixel/KsRawPlanes.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Unary = void (*)(const KsPlanarRef&, KsPlanarRef&);

// One row of the value table: a plane filled with in must come out as out everywhere, within
// tolerance. A tolerance of 0 demands the exact float.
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
    // The expected values follow from the scaling to a 256 range. Sqrt16 is 16 * sqrt(v), so 64
    // gives 128; cbrt256 is 256 * cbrt(v / 256), so 32 gives 256 * 0.5 = 128. The log forms floor
    // their input so that the logarithm's argument does not drop below x: -5 with x of 2 gives ln
    // 2. The offset exponential subtracts x and stops at 0. Lambdas without captures bind the
    // extra constant and still convert to the plain function pointer.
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
        {"log of e^2", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogPlane(s, 1.0f, d); }, 7.389056f, 2.0f, 1e-5f},
        {"log floors at x", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogPlane(s, 1.0f, d); }, -4.0f, 0.0f, 0.0f},
        {"log offset of e - x", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogOffsetPlane(s, 1.0f, d); },
         1.7182817f, 1.0f, 1e-5f},
        {"log offset floors at x", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogOffsetPlane(s, 2.0f, d); },
         -5.0f, 0.6931472f, 1e-6f},
        {"exp of 1", ksExpPlane, 1.0f, 2.7182817f, 1e-5f},
        {"exp offset of ln 3", [](const KsPlanarRef& s, KsPlanarRef& d) { ksExpOffsetPlane(s, 1.0f, d); },
         1.0986123f, 2.0f, 1e-5f},
        {"exp offset floors at 0", [](const KsPlanarRef& s, KsPlanarRef& d) { ksExpOffsetPlane(s, 1.0f, d); },
         -10.0f, 0.0f, 0.0f},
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
    // Each inverse must undo its forward form with the same constant, which is why both offset
    // lambdas use 1.0f.
    const struct
    {
        Unary forward;
        Unary inverse;
    } pairs[] = {{ksSqrt16Plane, ksSquare16Plane},
                 {ksCbrt256Plane, ksCube256Plane},
                 {ksLabCurve256Plane, ksLabCurveInverse256Plane},
                 {[](const KsPlanarRef& s, KsPlanarRef& d) { ksLogOffsetPlane(s, 1.0f, d); },
                  [](const KsPlanarRef& s, KsPlanarRef& d) { ksExpOffsetPlane(s, 1.0f, d); }}};
    for (const auto& pair : pairs) {
        // Values run from 0.5 to 0.5 + 7 * 36 + 3 = 255.5, which stays within the 256 range and
        // reaches both the linear start and the cube root part of the Lab curve. The width of 37
        // is no multiple of 4 or 8, so a row does not end on a full vector.
        KsPlanarRef src = makePlane(37, 4, [](int x, int y) { return 0.5f + 7.0f * x + y; });
        KsPlanarRef coded = KsPlanarData::create(1, 37, 4);
        KsPlanarRef back = KsPlanarData::create(1, 37, 4);
        pair.forward(src, coded);
        pair.inverse(coded, back);
        // The tolerance grows with the value, and the small constant keeps it usable near zero.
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
    // At x of 4, plane p holds 4 + 1000 * p, so processing only the first plane, or reading it
    // three times, would fail for p of 1 and 2.
    for (int p = 0; p < 3; ++p)
        EXPECT_FLOAT_EQ(at(dst, 4, 1, p), std::pow((4.0f + 1000.0f * p) / 16.0f, 2.0f));
}

TEST(KsPlaneArithmeticTest, LogAndExpPlanarFormsMatchThePlaneFormOnEveryPlane)
{
    using Form = void (*)(const KsPlanarRef&, KsPlanarRef&);
    const struct
    {
        const char* name;
        Form plane;
        Form planar;
    } forms[] = {
        {"log", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogPlane(s, 0.5f, d); },
         [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogPlanar(s, 0.5f, d); }},
        {"log offset", [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogOffsetPlane(s, 0.5f, d); },
         [](const KsPlanarRef& s, KsPlanarRef& d) { ksLogOffsetPlanar(s, 0.5f, d); }},
        {"exp", ksExpPlane, ksExpPlanar},
        {"exp offset", [](const KsPlanarRef& s, KsPlanarRef& d) { ksExpOffsetPlane(s, 0.5f, d); },
         [](const KsPlanarRef& s, KsPlanarRef& d) { ksExpOffsetPlanar(s, 0.5f, d); }},
    };
    // Samples start at -1, below zero, so the floors of the log forms and of the offset
    // exponential are exercised along with the ordinary range. The 2 * p term keeps the planes
    // different.
    KsPlanarRef src = KsPlanarData::create(3, 13, 2);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 13; ++x)
                src->row(p, y)[x] = 0.3f * x - 1.0f + 0.7f * y + 2.0f * p;
    for (const auto& form : forms) {
        KsPlanarRef all = KsPlanarData::create(3, 13, 2);
        form.planar(src, all);
        for (int p = 0; p < 3; ++p) {
            KsPlanarRef one = KsPlanarData::create(1, 13, 2);
            // The plane form gets a one-plane copy of plane p and then runs in place on it. The
            // comparison is exact, so the planar and plane forms must compute each sample in the
            // same way, not merely to a similar precision.
            ksExtractPlane(src, p, one);
            form.plane(one, one);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 13; ++x)
                    EXPECT_EQ(at(all, x, y, p), at(one, x, y)) << form.name << " plane " << p;
        }
    }
}

TEST(KsPlaneArithmeticTest, TransformsApplyMatrixRowsInPlace)
{
    // Width 11 covers the vector body and the scalar tail; the matrices
    // are not symmetric, so a transposed reading would show.
    const float m3[9] = {1, 2, 3, 0, 1, 0, -1, 0, 0.5f};
    const float m4[12] = {1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1, -1};
    KsPlanarRef img = makePlane(11, 2, [](int x, int y) { return float(x + 3 * y); }, 4);
    // The inputs are saved first because the next call overwrites img.
    const float p0 = at(img, 7, 1, 0), p1 = at(img, 7, 1, 1), p2 = at(img, 7, 1, 2), p3 = at(img, 7, 1, 3);

    // Output plane 2 needs the old plane 0 after output plane 0 has its new value, so all inputs
    // of a pixel must be read before any is written. With inputs 10, 1010 and 2010, plane 0
    // becomes 10 + 2020 + 6030 = 8060 and plane 2 becomes -10 + 1005 = 995. The fourth plane is
    // not part of the transform and must keep its value.
    ksTransform3x3(img, img, KsMatrix(m3, 3, 3));
    EXPECT_FLOAT_EQ(at(img, 7, 1, 0), p0 + 2 * p1 + 3 * p2);
    EXPECT_FLOAT_EQ(at(img, 7, 1, 1), p1);
    EXPECT_FLOAT_EQ(at(img, 7, 1, 2), -p0 + 0.5f * p2);
    EXPECT_FLOAT_EQ(at(img, 7, 1, 3), p3);

    KsPlanarRef src = makePlane(11, 2, [](int x, int y) { return float(x + 3 * y); }, 4);
    KsPlanarRef dst = KsPlanarData::create(3, 11, 2);
    // The matrix has three rows of four weights, stored row by row, so the fourth source plane
    // feeds outputs 0 and 2: plane 2 is 2010 - 3010 = -1000.
    ksTransform4to3(src, dst, KsMatrix(m4, 3, 4));
    EXPECT_FLOAT_EQ(at(dst, 7, 1, 0), p0 + p3);
    EXPECT_FLOAT_EQ(at(dst, 7, 1, 1), 2 * p1);
    EXPECT_FLOAT_EQ(at(dst, 7, 1, 2), p2 - p3);
}

TEST(KsPlaneArithmeticTest, MeanAndMaxOfThreePlanes)
{
    KsPlanarRef src = KsPlanarData::create(3, 9, 2);
    // The first two planes add up to 8 in every column, so the mean depends on the row alone: 8 /
    // 3 in row 0 and 11 / 3 in row 1.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) {
            src->row(0, y)[x] = float(x);
            src->row(1, y)[x] = float(8 - x);
            src->row(2, y)[x] = float(3 * y);
        }
    KsPlanarRef mean = KsPlanarData::create(1, 9, 2), largest = KsPlanarData::create(1, 9, 2);
    ksMeanOf3Planes(src, mean);
    ksMaxOf3Planes(src, largest);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) {
            EXPECT_NEAR(at(mean, x, y), (8.0f + 3 * y) / 3.0f, 1e-5f) << x << "," << y;
            EXPECT_EQ(at(largest, x, y), std::max(std::max(float(x), float(8 - x)), float(3 * y)));
        }
}

TEST(KsPlaneArithmeticTest, DivisionsFloorTheDivisor)
{
    KsPlanarRef p = makePlane(6, 2, [](int, int) { return 2.0f; });
    KsPlanarRef zero = makePlane(6, 2, [](int, int) { return 0.0f; });
    KsPlanarRef dst = KsPlanarData::create(1, 6, 2);
    // A zero divisor is raised to a tiny floor: 2 / 1e-10 = 2e10, still finite in a float. The
    // fast form is approximate, hence the relative tolerance.
    ksDividePlanesFast(p, zero, dst);
    EXPECT_TRUE(std::isfinite(at(dst, 5, 1)));
    EXPECT_NEAR(at(dst, 5, 1), 2e10f, 2e10f * 1e-3f);
    // Here the caller sets the floor, so the quotient is 2 / 0.5 = 4.
    ksDivideClamped(p, zero, 0.5f, dst);
    EXPECT_NEAR(at(dst, 0, 0), 4.0f, 1e-5f);
}

TEST(KsPlaneArithmeticTest, ThresholdIsStrict)
{
    KsPlanarRef p = makePlane(3, 1, [](int x, int) { return float(x); });
    KsPlanarRef dst = KsPlanarData::create(1, 3, 1);
    // Samples below the threshold give 1, and a sample equal to it already gives 0.
    ksThresholdPlane(p, 1.0f, dst);
    EXPECT_EQ(at(dst, 0, 0), 1.0f);
    EXPECT_EQ(at(dst, 1, 0), 0.0f);
    EXPECT_EQ(at(dst, 2, 0), 0.0f);
}

TEST(KsPlaneArithmeticTest, TwoOperandFormsAcceptASourceAsDestination)
{
    KsPlanarRef p = makePlane(11, 3, [](int x, int y) { return float(x + 10 * y); });
    KsPlanarRef q = makePlane(11, 3, [](int x, int) { return float(2 * x); });
    // Each call reads what the one before it wrote. First p becomes 3x + 10y, so (10, 2) holds 50;
    // then q becomes (p - q) squared, which at (3, 1) is (19 - 6) squared = 169.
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
    // The -1 background marks samples that the division must leave alone, since 6 / 3 cannot
    // produce it.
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
    // Each plane of p is multiplied by r / q, and the single-plane q and r serve all three planes.
    // At x of 4 the factor 3 / 2 turns 5, 1005 and 2005 into 7.5, 1507.5 and 3007.5.
    ksTransferRatio(p, q, r, dst);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at(dst, 4, 1, k), (5.0f + 1000.0f * k) * 1.5f, 1e-3f * (5.0f + 1000.0f * k));
}

TEST(KsPlaneArithmeticTest, WeightedSumsCombinePlanes)
{
    KsPlanarRef src = makePlane(4, 2, [](int x, int) { return float(x); }, 4);
    KsPlanarRef dst = KsPlanarData::create(1, 4, 2);
    // The weights sum to 1, so x itself passes through whole and only the plane offsets are
    // scaled: 2 + 250 + 500 = 752.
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

    // With no samples, minimum and maximum return their starting values, and the mean is 0 instead
    // of the NaN that 0 / 0 would give.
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
    // A mask of 1 selects p. Colours are weighted by each side's share of the alpha, not by the
    // mask alone: at 0.5 the shares are 128 and 64, so red is 4480 / 192, about 23.3, where a
    // plain average would give 30.
    ksBlendChunkyByMask(p, q, mask, out);
    const KsPixel& full = *out->pixelAt(0, 2);
    EXPECT_FLOAT_EQ(full.r, 10.0f);
    EXPECT_FLOAT_EQ(full.b, 30.0f);
    EXPECT_FLOAT_EQ(full.a, 256.0f);
    const KsPixel& half = *out->pixelAt(0, 1);
    EXPECT_FLOAT_EQ(half.a, 192.0f);
    EXPECT_FLOAT_EQ(half.r, (128.0f * 10 + 64.0f * 50) / 192.0f);

    KsPlanarRef plane = KsPlanarData::create(1, 3, 1);
    // Only the colour channels contribute: 2.5 + 10 + 7.5 = 20, with the alpha of 256 left out.
    ksChunkyToWeightedPlane(p, plane, 0.25f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(at(plane, 0, 0), 20.0f);
}

TEST(KsChunkyCompositingTest, CompositeBlendsTheSourceAreaWithOpacity)
{
    KsRefPtr<KsChunkyData> src = KsChunkyData::create(2, 2), dst = KsChunkyData::create(3, 3);
    src->fill(KsPixel{200, 100, 0, 256});
    dst->fill(KsPixel{0, 100, 200, 256});
    *src->pixelAt(1, 1) = KsPixel{200, 100, 0, 0};  // transparent: leaves the colour alone
    // The source covers the top left 2 by 2 pixels of the larger destination. An opaque source
    // pixel at half opacity gives 200 * 0.5 + 0 * 0.5 = 100 in red.
    ksCompositeChunky(src, 0.5f, dst);

    const KsPixel& blended = *dst->pixelAt(0, 1);
    EXPECT_NEAR(blended.r, 100.0f, 0.05f);
    EXPECT_NEAR(blended.b, 100.0f, 0.05f);
    EXPECT_FLOAT_EQ(blended.a, 256.0f);
    EXPECT_NEAR(dst->pixelAt(1, 1)->r, 0.0f, 1e-3f);
    EXPECT_NEAR(dst->pixelAt(1, 1)->b, 200.0f, 0.05f);
    // Outside the source's size nothing changes.
    EXPECT_EQ(dst->pixelAt(0, 2)->r, 0.0f);
    EXPECT_EQ(dst->pixelAt(2, 0)->b, 200.0f);

    // This second pass works on the already blended result. Full opacity with an opaque source
    // replaces the colour, so red goes from 100 to 200.
    ksCompositeChunky(src, 1.0f, dst);
    EXPECT_NEAR(dst->pixelAt(0, 0)->r, 200.0f, 0.1f);
    EXPECT_NEAR(dst->pixelAt(0, 0)->b, 0.0f, 0.05f);
}

} // namespace
