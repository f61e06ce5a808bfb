/*
 * Checks the KsRGGBEngine demosaicer, from its settings and small static routines up to whole
 * images. Whole-image tests mosaic a synthetic picture for a CFA phase, demosaic it through an
 * engine made by engineFor, and compare the result with the picture or with candidates rebuilt
 * from the engine's own stages. The stage tests use tiny planes whose results can be worked out by
 * hand. Quality and direction are the two settings varied throughout: direction 0 is the automatic
 * choice, while 1, 2 and 3 fix rows, columns and their mean.
 */
#include "processing/raw/KsRGGBEngine.h"

#include "RawTestUtil.h"
#include "core/KsEx.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsRawPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Plane = KsRGGBEngine::Plane;

// Returns a configured engine by value, so it can be used as a temporary for a single demosaic
// call. Leaving out the direction selects the automatic choice.
KsRGGBEngine engineFor(const KsRawInfo& info, int quality, int direction = 0)
{
    KsRGGBEngine engine;
    engine.init(info);
    engine.setQuality(quality);
    engine.setDirection(direction);
    return engine;
}

// Smooth shading, an oblique edge, fine stripes and a dark disc.
float scene(int p, int x, int y)
{
    // The features sit close to the origin, so that a 96 x 96 picture contains them all. A 40 x 36
    // picture still has the disc but not the edge, as x + 2 * y reaches only 39 + 70 = 109, nor
    // the stripes.
    const float fx = float(x), fy = float(y);
    float v = 60.0f + 40.0f * std::sin(fx * 0.05f) * std::cos(fy * 0.037f);
    if (x + 2 * y > 120)
        v += 70.0f;
    if ((x / 3) % 2 == 0 && y > 60 && y < 90)
        v += 30.0f;
    if (std::hypot(fx - 30.0f, fy - 30.0f) < 15.0f)
        v *= 0.5f;
    const float tint[3] = {1.1f, 1.0f, 0.8f};
    return std::max(0.0f, v * tint[p] + 0.02f * noiseAt(p, x, y));
}

// Skips a border of the given width on all four sides, where interpolation lacks neighbours. An
// image no larger than twice the border leaves no sample to compare and reports 200, as if it were
// identical.
double psnr(const Plane& a, const Plane& b, int border)
{
    double se = 0;
    long n = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = border; y < a->height - border; ++y)
            for (int x = border; x < a->width - border; ++x) {
                const double d = a->row(p, y)[x] - b->row(p, y)[x];
                se += d * d;
                ++n;
            }
    return se == 0 ? 200.0 : 10.0 * std::log10(256.0 * 256.0 * double(n) / se);
}

void expectPlanesEqual(const Plane& a, const Plane& b, float tolerance, const char* what)
{
    // The sizes are checked first, because the loops below index both images by the size of a. A
    // tolerance of 0 then asks for equal values, and a NaN on either side fails.
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                ASSERT_NEAR(a->row(p, y)[x], b->row(p, y)[x], tolerance) << what << " " << p << " " << x << "," << y;
}

TEST(KsRGGBEngineTest, StartsWithItsDefaults)
{
    KsRGGBEngine engine;
    EXPECT_EQ(engine.direction(), 0);
    EXPECT_EQ(engine.quality(), 1);
    const KsMatrix m = engine.colorMatrix();
    ASSERT_EQ(m.rows(), 3);
    ASSERT_EQ(m.cols(), 3);
    // 0.00390625 is 1/256, which a float holds exactly, so the comparison needs no tolerance.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m(i, j), i == j ? 0.00390625f : 0.0f) << i << "," << j;
    const int32_t channels[4] = {ksChannelRed, ksChannelGreen, ksChannelGreen, ksChannelBlue};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(engine.channelOfPlane(p), channels[p]);
    EXPECT_EQ(engine.pixelAspectRatio(), 1.0f);
}

TEST(KsRGGBEngineTest, ColorMatrixIsCopiedInAndOut)
{
    KsRGGBEngine engine;
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    KsMatrix m(values, 3, 3);
    engine.setColorMatrix(m);
    m(0, 0) = -1.0f;  // the engine keeps its own copy
    KsMatrix out = engine.colorMatrix();
    EXPECT_EQ(out, KsMatrix(values, 3, 3));
    // Changing the returned matrix must not reach the engine either, so the value read again is
    // still 5.
    out(1, 1) = -1.0f;
    EXPECT_EQ(engine.colorMatrix()(1, 1), 5.0f);
    EXPECT_EQ(engine.direction(), 0);
    EXPECT_EQ(engine.quality(), 1);
}

TEST(KsRGGBEngineTest, PixelAspectRatioIsLimited)
{
    const struct
    {
        float in, stored;
    } cases[] = {{1.5f, 1.5f},
                 {0.1f, 0.25f},
                 {-3.0f, 0.25f},
                 {7.0f, 4.0f},
                 {std::numeric_limits<float>::infinity(), 4.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 4.0f}};
    // A new engine for each case starts at 1, so the 4 expected for NaN has to be written by the
    // setter and cannot be left over from the infinity before it.
    for (const auto& c : cases) {
        KsRGGBEngine engine;
        engine.setPixelAspectRatio(c.in);
        EXPECT_EQ(engine.pixelAspectRatio(), c.stored) << c.in;
    }
}

TEST(KsRGGBEngineTest, InitRefusesOtherDataAndTakesThePhase)
{
    // Each case breaks one condition and leaves the other valid, so the message shows which check
    // refused the data.
    const struct
    {
        int kind, planes;
        const char* message;
    } cases[] = {{1, 4, "KsRGGBEngine::init: Incompatible raw image data"},
                 {0, 3, "KsRGGBEngine::init: Wrong number of raw image planes"}};
    for (const auto& c : cases) {
        KsRawInfo info;
        info.type = c.kind;
        info.planes = c.planes;
        KsRGGBEngine engine;
        try {
            engine.init(info);
            ADD_FAILURE() << c.message;
        } catch (const KsEx& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Red at (1, 1): the interpolated planes take the sites they cover.
    KsRGGBEngine engine;
    engine.init(bayerPhase(3));
    // Gives for each work plane the raw plane whose sites it shares. The first four are the raw
    // planes themselves and the other sixteen follow in pairs, so planes 4 and 5, for example, lie
    // on the red sites at row 1, column 1.
    const int site[KsRGGBEngine::kWorkPlanes] = {0, 1, 2, 3, 0, 0, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 0, 0};
    const KsRawInfo info = bayerPhase(3);
    for (int p = 0; p < KsRGGBEngine::kWorkPlanes; ++p) {
        EXPECT_EQ(engine.planeRow(p), info.rowParity[site[p]]) << p;
        // The columns table has four entries per raw plane, hence the factor 4; the first of them
        // gives the column parity.
        EXPECT_EQ(engine.planeColumn(p), info.columns[4 * site[p]]) << p;
    }
}

TEST(KsRGGBEngineTest, SourceRectMarginByQuality)
{
    for (int quality : {0, 1, 2, 3}) {
        KsRGGBEngine engine;
        engine.setQuality(quality);
        // Qualities 2 and 3 read 12 raw samples around the tile, the others 4. A caller that cuts
        // tiles therefore has to set the quality before asking for the rectangle.
        const int m = quality == 2 || quality == 3 ? 12 : 4;
        KsRect inner;
        const KsRect s = engine.sourceRect(KsRect(101, 40, 300, 163), &inner);
        // The wanted (101, 40, 300, 163) halves to (50, 20, 150, 82): left and top round down,
        // right and bottom up, so that each wanted pixel is covered.
        EXPECT_EQ(s, KsRect(50 - m, 20 - m, 150 + m, 82 + m)) << quality;
        EXPECT_EQ(inner, KsRect(m, m, 100 + m, 62 + m)) << quality;
        // The output border is twice the margin.
        EXPECT_EQ(2 * inner.left, quality >= 2 ? 24 : 8);
    }
}

// Without the final filter a fixed direction gives the row candidate, the
// column candidate or their mean, built here from the clamped and encoded
// raw planes.
TEST(KsRGGBEngineTest, FixedDirectionsGiveTheCandidates)
{
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        const Plane image = planesOf(3, 40, 36, scene);
        const Plane raw = mosaicOf(image, info);
        // Repeats the engine's preparation by hand: clamp first, then encode. The comparisons
        // below allow no tolerance, so a difference in either step would show.
        Plane encoded = KsPlanarData::create(4, raw->width, raw->height);
        for (int p = 0; p < 4; ++p)
            ksClampToNeighbours(raw, p, encoded, p, 0.5f, 8.0f);
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < raw->height; ++y)
                for (int x = 0; x < raw->width; ++x)
                    encoded->row(p, y)[x] = 16.0f * std::sqrt(encoded->row(p, y)[x]);
        const KsRGGBEngine reference = engineFor(info, 0);
        const Plane work = reference.interpolatePlanes(encoded);
        // One set of work planes serves both candidates; the flag picks rows or columns. Both come
        // back on the linear scale, as the direct comparison with the picture below needs.
        const Plane hi = reference.assemble(work, true), vi = reference.assemble(work, false);
        Plane mean = KsPlanarData::create(3, hi->width, hi->height);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < hi->height; ++y)
                for (int x = 0; x < hi->width; ++x)
                    mean->row(p, y)[x] = vi->row(p, y)[x] * 0.5f + hi->row(p, y)[x] * 0.5f;
        expectPlanesEqual(engineFor(info, 0, 1).demosaic(raw), hi, 0.0f, "rows");
        expectPlanesEqual(engineFor(info, 0, 2).demosaic(raw), vi, 0.0f, "columns");
        expectPlanesEqual(engineFor(info, 0, 3).demosaic(raw), mean, 0.0f, "mean");
        // Each candidate alone already follows the picture.
        EXPECT_GT(psnr(hi, image, 4), 25.0) << phase;
        EXPECT_GT(psnr(vi, image, 4), 25.0) << phase;
    }
}

TEST(KsRGGBEngineTest, CheckAndRestoreCfaValues)
{
    const KsRawInfo info = bayerPhase(2);
    const KsRGGBEngine engine = engineFor(info, 1);
    const Plane image = planesOf(3, 12, 10, scene);
    // An image compared with itself passes at any origin, odd offsets included.
    EXPECT_NO_THROW(engine.checkCfaValues(image, image, 0, 0));
    EXPECT_NO_THROW(engine.checkCfaValues(image, image, 3, 5));
    // Red at (1, 0): (4, 3) samples red, (5, 3) green.
    const struct
    {
        int x, y, channel;
        float value;
        bool differs;
    } cases[] = {{4, 3, 0, 1.0f, true},
                 {4, 3, 1, 1.0f, false},
                 {5, 3, 1, std::numeric_limits<float>::quiet_NaN(), true},
                 {5, 3, 0, std::numeric_limits<float>::quiet_NaN(), false},
                 {5, 2, 2, -4.0f, true}};
    for (const auto& c : cases) {
        Plane other = planesOf(3, 12, 10, scene);
        other->row(c.channel, c.y)[c.x] += c.value;
        if (c.differs) {
            try {
                engine.checkCfaValues(image, other, 0, 0);
                ADD_FAILURE() << c.x << "," << c.y;
            } catch (const KsEx& e) {
                EXPECT_STREQ(e.what(), "KsRGGBEngine: CFA values differ");
            }
        } else {
            EXPECT_NO_THROW(engine.checkCfaValues(image, other, 0, 0)) << c.x << "," << c.y;
        }
        // A shifted origin moves the sampled channel.
        if (c.differs && c.channel != 1) {
            // With the origin moved one column, the red and blue sites of these cases fall on
            // green, so the changed channel is no longer looked at.
            EXPECT_NO_THROW(engine.checkCfaValues(image, other, 1, 0));
        }
        // Writes the sampled values of the first image into the second. The check must pass
        // afterwards in each case, also where the sample had become NaN.
        engine.restoreCfaValues(image, other, 0, 0);
        EXPECT_NO_THROW(engine.checkCfaValues(image, other, 0, 0));
    }
    // The second image is two rows shorter, which is refused before any value could match.
    EXPECT_THROW(engine.checkCfaValues(image, planesOf(3, 12, 8, scene), 0, 0), KsEx);
}

TEST(KsRGGBEngineTest, FlatRawComesBackFlatInEveryQuality)
{
    const KsRawInfo info = bayerPhase(1);
    // Red, green and blue have different levels, so a mix-up of planes shows as well as an
    // interpolation error. Both green planes have to be 64, or the picture would not be flat.
    const Plane raw = planesOf(4, 40, 40, [](int p, int, int) { return p == 0 ? 90.0f : (p == 3 ? 40.0f : 64.0f); });
    const float expected[3] = {90.0f, 64.0f, 40.0f};
    for (int quality : {0, 1, 2})
        for (int direction : {0, 1, 3}) {
            const Plane out = engineFor(info, quality, direction).demosaic(raw);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < out->height; ++y)
                    for (int x = 0; x < out->width; ++x)
                        ASSERT_NEAR(out->row(p, y)[x], expected[p], 1e-3f)
                            << quality << " " << direction << " " << p << " " << x << "," << y;
        }
}

TEST(KsRGGBEngineTest, DemosaicFollowsThePictureInEveryPhase)
{
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        const Plane image = planesOf(3, 96, 96, scene);
        const Plane raw = mosaicOf(image, info);
        // The fixed row direction at quality 0 is the baseline for this phase; the automatic
        // choice has to beat it and 30 dB as well.
        const double rows = psnr(engineFor(info, 0, 1).demosaic(raw), image, 8);
        for (int quality : {0, 1, 2}) {
            const Plane out = engineFor(info, quality).demosaic(raw);
            // The automatic choice beats a fixed direction.
            EXPECT_GT(psnr(out, image, 8), std::max(30.0, rows)) << phase << " " << quality;
        }
    }
}

// The chroma medians take a spike's colour from its neighbours and keep
// its intensity unless that exceeds 1.25 times the neighbours' (on the
// square-root scale, so 1.5625 times their sum).
TEST(KsRGGBEngineTest, PostFilterTakesChromaFromNeighboursAndLimitsIntensity)
{
    const struct
    {
        float spike[3];
        float sumRatio;
    } cases[] = {{{120.0f, 60.0f, 70.0f}, 250.0f / 180.0f}, {{150.0f, 180.0f, 210.0f}, 1.5625f}};
    for (const auto& c : cases) {
        Plane image = planesOf(3, 9, 9, [](int p, int, int) { return 50.0f + 10.0f * float(p); });
        for (int p = 0; p < 3; ++p)
            image->row(p, 4)[4] = c.spike[p];
        KsRGGBEngine().postFilter(image);
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(image->row(p, 4)[4], (50.0f + 10.0f * float(p)) * c.sumRatio, 0.05f) << p;
        // The corner is far from the spike and must keep its value, so the filter leaves flat
        // areas alone.
        EXPECT_NEAR(image->row(1, 0)[0], 60.0f, 1e-3f);
    }
    Plane single = KsPlanarData::createSinglePlane(4, 4);
    EXPECT_THROW(KsRGGBEngine().postFilter(single), KsEx);
}

TEST(KsRGGBEngineTest, TinyPlanesInEveryQualityAndDirection)
{
    for (int size = 1; size <= 30; ++size)
        for (int quality : {0, 1, 2})
            for (int direction : {0, 1, 2, 3}) {
                // One row more than columns, so exchanged dimensions would fail the size checks
                // below.
                const Plane raw = planesOf(4, size, size + 1, noiseAt);
                const Plane out = engineFor(bayerPhase(size % 4), quality, direction).demosaic(raw);
                ASSERT_EQ(out->width, 2 * size);
                ASSERT_EQ(out->height, 2 * size + 2);
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < out->height; ++y)
                        for (int x = 0; x < out->width; ++x)
                            ASSERT_TRUE(std::isfinite(out->row(p, y)[x])) << size << " " << quality;
            }
    EXPECT_THROW(KsRGGBEngine().demosaic(KsPlanarData::create(3, 4, 4)), KsEx);
    EXPECT_THROW(KsRGGBEngine().demosaic(KsPlanarData::create(4, 0, 4)), KsEx);
}

TEST(KsRGGBEngineTest, SmallRoutines)
{
    const float even[3] = {1, 2, 3}, odd[3] = {10, 20, 30};
    float row[5];
    // An odd count ends with a value from the even row: five outputs take three even and two odd
    // values, and the 30 is left over.
    KsRGGBEngine::interleaveRows(even, odd, row, 5);
    const float interleaved[5] = {1, 10, 2, 20, 3};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(row[x], interleaved[x]);

    EXPECT_EQ(KsRGGBEngine::squaredDifference(3.0f, -1.0f), 16.0f);
    EXPECT_EQ(KsRGGBEngine::squaredDistance(0, 0, 3, 4), 25.0f);
    // The arguments are two points of three coordinates, (1, 2, 3) and (2, 4, 6), which gives 1 +
    // 4 + 9 = 14.
    EXPECT_EQ(KsRGGBEngine::squaredDistance(1, 2, 3, 2, 4, 6), 14.0f);
    const std::vector<KsPointF> points = {KsPointF(0, 0), KsPointF(5, 5)};
    EXPECT_TRUE(KsRGGBEngine::anyWithin(points, KsPointF(6, 5), 2.0f));
    // (2, 2) is about 2.8 from the first point and 4.2 from the second, both beyond 2. An empty
    // list below has nothing within reach and gives false.
    EXPECT_FALSE(KsRGGBEngine::anyWithin(points, KsPointF(2, 2), 2.0f));
    EXPECT_FALSE(KsRGGBEngine::anyWithin({}, KsPointF(0, 0), 1.0f));

    // t / (s^3 + t): 1 for equal patches, a half where (s / 256)^3 = t.
    EXPECT_EQ(KsRGGBEngine::voteWeight(0.0f), 1.0f);
    // The scaled patch difference cubed equals 0.075 squared, so both terms of the denominator are
    // equal. At 512 the cube is 8 and the weight drops to about 0.0007.
    EXPECT_NEAR(KsRGGBEngine::voteWeight(256.0f * std::cbrt(0.075f * 0.075f)), 0.5f, 1e-5f);
    EXPECT_LT(KsRGGBEngine::voteWeight(512.0f), 0.001f);

    Plane p = planesOf(1, 4, 3, [](int, int x, int y) { return float(x + 4 * y); });
    EXPECT_TRUE(KsRGGBEngine::isClass(p, 1, 1, 5.0f));
    // A position outside the plane belongs to no class and is not zero either, so neighbour tests
    // need no bounds check of their own.
    EXPECT_FALSE(KsRGGBEngine::isClass(p, 4, 1, 5.0f));
    EXPECT_TRUE(KsRGGBEngine::isZero(p, 0, 0));
    EXPECT_FALSE(KsRGGBEngine::isZero(p, -1, 0));
    // The point (9, 9) lies outside the 4 x 3 plane and has to be skipped without a write.
    KsRGGBEngine::setAt(p, {KsPoint(2, 2), KsPoint(9, 9)}, -1.0f);
    EXPECT_EQ(p->row(0, 2)[2], -1.0f);

    // Sites of one lattice take their four neighbours' mean; the other
    // lattice keeps its values.
    Plane lattice = planesOf(1, 5, 5, [](int, int x, int y) { return ((x + y) & 1) ? 8.0f : float(x * y); });
    // The odd lattice holds 8 throughout, so each site of the even one becomes 8, whatever x * y
    // it held before. The corners are included, so sites with missing neighbours must still
    // average correctly.
    KsRGGBEngine::latticeMean(lattice, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(lattice->row(0, y)[x], 8.0f) << x << "," << y;

    Plane image = planesOf(3, 4, 4, [](int c, int x, int y) { return float(100 * c + 10 * y + x); });
    float n[27];
    // The 27 values are three planes of nine, row by row, so plane 1 starts at index 9. Positions
    // outside the image take the nearest sample inside.
    KsRGGBEngine::gatherNeighbourhood(image, 0, 3, n);
    EXPECT_EQ(n[0], 20.0f);       // (-1, 2) clamped to (0, 2)
    EXPECT_EQ(n[4], 30.0f);       // the centre
    EXPECT_EQ(n[9 + 8], 131.0f);  // (1, 4) clamped to (1, 3), plane 1
    Plane copy = planesOf(3, 4, 4, [](int, int, int) { return 0.0f; });
    // Copies all three planes at the first point, where plane 2 holds 200 + 20 + 1 = 221, and
    // skips the point at -1.
    KsRGGBEngine::copyAt(image, {KsPoint(1, 2), KsPoint(-1, 0)}, copy);
    EXPECT_EQ(copy->row(2, 2)[1], 221.0f);
    EXPECT_EQ(copy->row(2, 2)[2], 0.0f);

    Plane mask = planesOf(1, 4, 4, [](int, int x, int y) { return x == 2 && y == 1 ? 1.0f : 0.0f; });
    KsRGGBEngine::markMask(mask, image);
    EXPECT_EQ(image->row(0, 1)[2], 192.0f);
    EXPECT_EQ(image->row(1, 1)[2], 0.0f);
    EXPECT_EQ(image->row(0, 1)[1], 11.0f);
}

TEST(KsRGGBEngineTest, FourDirectionEstimateFollowsTheEdge)
{
    // A vertical edge: red and green step together at column 5. Red is
    // missing at the green sites of the even rows; the pair that does not
    // cross the edge gives it back.
    const KsRGGBEngine engine = engineFor(bayerPhase(0), 1);
    // The channels keep a constant distance of 10, so the colour differences are the same on both
    // sides of the edge.
    auto edge = [](int c, int x, int) { return (x >= 5 ? 100.0f : 20.0f) + 10.0f * float(c); };
    Plane image = planesOf(3, 10, 10, edge);
    const Plane truth = planesOf(3, 10, 10, edge);
    // In phase 0 the even rows hold red at even columns and green at odd ones. The -1 marks the
    // red values to be estimated.
    for (int y = 0; y < 10; y += 2)
        for (int x = 1; x < 10; x += 2)
            image->row(0, y)[x] = -1.0f;
    // A second marker in an odd row, different from the first, shows whether the routine touches
    // rows it should leave.
    image->row(0, 3)[3] = -2.0f;
    engine.interpolateFourDirections(image, 0, 0);
    // At x = 5 the mean of the reds to the left and right would be (20 + 100) / 2 = 60, while the
    // truth is 100. The narrow tolerance rejects any estimate that mixes the two sides.
    for (int x = 1; x < 9; x += 2)
        EXPECT_NEAR(image->row(0, 4)[x], truth->row(0, 4)[x], 1e-4f) << x;
    EXPECT_EQ(image->row(0, 3)[3], -2.0f);  // rows of the other parity stay
}

// Runs the vote between the two candidates, then the texture and direction maps behind it, on
// patterns small enough to count by hand.
TEST(KsRGGBEngineTest, VoteTextureAndDirectionMaps)
{
    // The masked site lies on the left of an edge; the row result there is
    // the left colour, the column result the right one.
    Plane result = planesOf(3, 24, 24, [](int c, int x, int) { return x < 12 ? 20.0f + float(c) : 200.0f; });
    const Plane hi = planesOf(3, 24, 24, [](int c, int, int) { return 20.0f + float(c); });
    const Plane vi = planesOf(3, 24, 24, [](int, int, int) { return 200.0f; });
    Plane mask = planesOf(1, 24, 24, [](int, int x, int y) { return x == 6 && y == 10 ? 1.0f : 0.0f; });
    // The -1 is no valid choice here, so it shows which sites the vote has decided.
    Plane choice = planesOf(1, 24, 24, [](int, int, int) { return -1.0f; });
    KsRGGBEngine::voteColours(hi, vi, mask, result, choice);
    EXPECT_EQ(choice->row(0, 10)[6], 1.0f);
    EXPECT_EQ(choice->row(0, 10)[7], -1.0f);
    // The vote takes the row candidate's colour, 20 + 2 in plane 2, since it matches the
    // surroundings left of the edge; the column candidate offers 200.
    EXPECT_EQ(result->row(2, 10)[6], 22.0f);

    // Flat: one colour and no second differences; a vertical stripe of
    // three colours has texture only if both directions vary.
    const Plane flat = planesOf(3, 6, 6, [](int, int, int) { return 5.0f; });
    // Plane 0 is constant in both patterns, so the counts come from the other two planes alone.
    const Plane stripe = planesOf(3, 6, 6, [](int c, int x, int) { return c == 0 ? 50.0f : float((x % 3) * 20); });
    const Plane checker = planesOf(3, 6, 6, [](int c, int x, int y) { return c == 0 ? 50.0f : float(((x + y) & 1) * 20); });
    EXPECT_EQ(KsRGGBEngine::textureMap(flat)->row(0, 2)[2], 0.0f);
    // The stripe varies along the rows but not along the columns. The smaller of the two sums is
    // therefore 0, and the number of colours no longer matters.
    EXPECT_EQ(KsRGGBEngine::textureMap(stripe)->row(0, 2)[2], 0.0f);
    // Two distinct a*b* values times min(2 * 40, 2 * 40).
    EXPECT_EQ(KsRGGBEngine::textureMap(checker)->row(0, 2)[2], 2.0f * 80.0f);

    // Against a flat neighbourhood every non-zero difference counts.
    Plane votesA = planesOf(1, 6, 6, [](int, int, int) { return 0.0f; });
    Plane votesB = planesOf(1, 6, 6, [](int, int, int) { return 0.0f; });
    const Plane ramp = planesOf(3, 6, 6, [](int, int x, int) { return float(x); });
    // Adds to the vote planes, which is why they start at 0. The ramp rises along x only, so it
    // differs from its row neighbours and not from those above and below.
    KsRGGBEngine::directionVote(ramp, flat, votesA, votesB);
    EXPECT_EQ(votesA->row(0, 2)[2], 18.0f);  // the row differences of three planes
    EXPECT_EQ(votesB->row(0, 2)[2], 0.0f);
    // The mask is 24 x 24 and the other planes 6 x 6. The call below has the same mismatch, with a
    // small column candidate among large planes.
    EXPECT_THROW(KsRGGBEngine::directionVote(ramp, flat, votesA, mask), KsEx);
    EXPECT_THROW(KsRGGBEngine::voteColours(hi, flat, mask, result, choice), KsEx);
}

} // namespace
