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
    for (const auto& c : cases) {
        KsRGGBEngine engine;
        engine.setPixelAspectRatio(c.in);
        EXPECT_EQ(engine.pixelAspectRatio(), c.stored) << c.in;
    }
}

TEST(KsRGGBEngineTest, InitRefusesOtherDataAndTakesThePhase)
{
    const struct
    {
        int kind, planes;
        const char* message;
    } cases[] = {{1, 4, "KsRGGBEngine::init: Incompatible raw image data"},
                 {0, 3, "KsRGGBEngine::init: Wrong number of raw image planes"}};
    for (const auto& c : cases) {
        KsRawInfo info;
        info.pattern.type = c.kind;
        info.planeCount = c.planes;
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
    const int site[KsRGGBEngine::kWorkPlanes] = {0, 1, 2, 3, 0, 0, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 0, 0};
    const KsRawInfo info = bayerPhase(3);
    for (int p = 0; p < KsRGGBEngine::kWorkPlanes; ++p) {
        EXPECT_EQ(engine.planeRow(p), info.rowParity[site[p]]) << p;
        EXPECT_EQ(engine.planeColumn(p), info.column[site[p]]) << p;
    }
}

TEST(KsRGGBEngineTest, SourceRectMarginByQuality)
{
    for (int quality : {0, 1, 2, 3}) {
        KsRGGBEngine engine;
        engine.setQuality(quality);
        const int m = quality == 2 || quality == 3 ? 12 : 4;
        KsRect inner;
        const KsRect s = engine.sourceRect(KsRect(101, 40, 300, 163), &inner);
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
        Plane encoded = KsPlanarData::create(4, raw->width, raw->height);
        for (int p = 0; p < 4; ++p)
            ksClampToNeighbours(raw, p, encoded, p, 0.5f, 8.0f);
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < raw->height; ++y)
                for (int x = 0; x < raw->width; ++x)
                    encoded->row(p, y)[x] = 16.0f * std::sqrt(encoded->row(p, y)[x]);
        const KsRGGBEngine reference = engineFor(info, 0);
        const Plane work = reference.interpolatePlanes(encoded);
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
        if (c.differs && c.channel != 1)
            EXPECT_NO_THROW(engine.checkCfaValues(image, other, 1, 0));
        engine.restoreCfaValues(image, other, 0, 0);
        EXPECT_NO_THROW(engine.checkCfaValues(image, other, 0, 0));
    }
    EXPECT_THROW(engine.checkCfaValues(image, planesOf(3, 12, 8, scene), 0, 0), KsEx);
}

TEST(KsRGGBEngineTest, FlatRawComesBackFlatInEveryQuality)
{
    const KsRawInfo info = bayerPhase(1);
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
        const double rows = psnr(engineFor(info, 0, 1).demosaic(raw), image, 8);
        for (int quality : {0, 1, 2}) {
            const Plane out = engineFor(info, quality).demosaic(raw);
            // The automatic choice beats a fixed direction.
            EXPECT_GT(psnr(out, image, 8), std::max(30.0, rows)) << phase << " " << quality;
        }
    }
}

TEST(KsRGGBEngineTest, PostFilterRemovesAChromaSpike)
{
    Plane image = planesOf(3, 9, 9, [](int p, int, int) { return 50.0f + 10.0f * float(p); });
    image->row(0, 4)[4] = 120.0f;
    KsRGGBEngine().postFilter(image);
    for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(image->row(p, 4)[4], 50.0f + 10.0f * float(p), 0.5f) << p;
    EXPECT_THROW(KsRGGBEngine().postFilter(image = KsPlanarData::createSinglePlane(4, 4)), KsEx);
}

TEST(KsRGGBEngineTest, TinyPlanesInEveryQualityAndDirection)
{
    for (int size = 1; size <= 30; size += (size < 6 ? 1 : 7))
        for (int quality : {0, 1, 2})
            for (int direction : {0, 1, 2, 3}) {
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

} // namespace
