#include "processing/raw/KsBayer.h"

#include "RawTestUtil.h"
#include "core/KsEx.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsXYZTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

Plane rowPlane(std::initializer_list<float> values)
{
    Plane p = KsPlanarData::createSinglePlane(int(values.size()), 1);
    std::copy(values.begin(), values.end(), p->row(0, 0));
    return p;
}

TEST(KsBayerTest, InitRefusesOtherDataAndPlaneCounts)
{
    struct Case
    {
        int kind, planes;
        const char* message;
    };
    const Case cases[] = {{0, 3, "KsBayer::init: Wrong number of raw image planes"},
                          {1, 4, "KsBayer::init: Incompatible raw image data"},
                          {1, 3, "KsBayer::init: Incompatible raw image data"}};
    for (const Case& c : cases) {
        KsRawInfo info;
        info.type = c.kind;
        info.planes = c.planes;
        KsBayer bayer;
        try {
            bayer.init(info);
            ADD_FAILURE() << c.kind << " " << c.planes;
        } catch (const KsEx& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(KsBayerTest, SitesAndThresholds)
{
    KsBayer bayer;
    EXPECT_EQ(bayer.colourThreshold(), 256.0f);
    EXPECT_EQ(bayer.greenThreshold(), 256.0f);
    bayer.init(bayerPhase(3));
    EXPECT_EQ(bayer.siteColumn(0), 1);
    EXPECT_EQ(bayer.siteRow(0), 1);
    EXPECT_EQ(bayer.siteColumn(3), 0);
    EXPECT_EQ(bayer.siteRow(3), 0);
    bayer.setClipLevels(100.0f, 200.0f, 5.0f);
    EXPECT_NEAR(bayer.colourThreshold(), 16.0f * std::sqrt(83.7f), 1e-3f);
    EXPECT_NEAR(bayer.greenThreshold(), 16.0f * std::sqrt(167.4f), 1e-3f);
}

// A flat field comes back flat in both directions, in every phase and for
// planes down to one sample.
TEST(KsBayerTest, FlatFieldStaysFlat)
{
    for (int phase = 0; phase < 4; ++phase)
        for (int size : {1, 2, 3, 9}) {
            KsBayer bayer;
            bayer.init(bayerPhase(phase));
            Plane raw = planesOf(4, size, size + 1, [](int, int, int) { return 37.5f; });
            Plane h = KsPlanarData::create(3, 2 * size, 2 * size + 2);
            Plane v = KsPlanarData::create(3, 2 * size, 2 * size + 2);
            bayer.interpolate(raw, h, v);
            for (const Plane& out : {h, v})
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < out->height; ++y)
                        for (int x = 0; x < out->width; ++x)
                            ASSERT_NEAR(out->row(p, y)[x], 37.5f, 1e-3f) << phase << " " << size;
        }
}

// The caller's planes keep their samples, negative ones included, and the
// known samples come back in their places.
TEST(KsBayerTest, RawPlanesUnchangedAndKnownSamplesKept)
{
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        KsBayer bayer;
        bayer.init(info);
        Plane raw = planesOf(4, 6, 5, [](int p, int x, int y) { return noiseAt(p, x, y) - 20.0f; });
        Plane copy = planesOf(4, 6, 5, [](int p, int x, int y) { return noiseAt(p, x, y) - 20.0f; });
        Plane h = KsPlanarData::create(3, 12, 10);
        Plane v = KsPlanarData::create(3, 12, 10);
        bayer.interpolate(raw, h, v);
        const int channel[4] = {0, 1, 1, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    const float s = raw->row(p, y)[x];
                    ASSERT_EQ(s, copy->row(p, y)[x]);
                    const int fx = 2 * x + info.columns[4 * p], fy = 2 * y + info.rowParity[p];
                    ASSERT_NEAR(h->row(channel[p], fy)[fx], std::max(s, 0.0f), 2e-3f * std::max(1.0f, s));
                    ASSERT_NEAR(v->row(channel[p], fy)[fx], std::max(s, 0.0f), 2e-3f * std::max(1.0f, s));
                }
    }
}

TEST(KsBayerTest, MosaicPlacesEverySampleAtItsSite)
{
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        KsBayer bayer;
        bayer.init(info);
        // Five columns: a whole vector and a tail.
        Plane raw = planesOf(4, 5, 2, [](int p, int x, int y) { return float(100 * p + 10 * y + x) - 5.0f; });
        Plane m = KsPlanarData::createSinglePlane(10, 4);
        m->fill(-1000.0f);
        bayer.mosaic(raw, m);
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(m->row(0, 2 * y + info.rowParity[p])[2 * x + info.columns[4 * p]], raw->row(p, y)[x]);
    }
}

// Green estimates stay between their two greens; with the greens at the
// threshold the correction is off and the mean remains.
TEST(KsBayerTest, GreenAlongRowBoundsAndClipping)
{
    KsBayer bayer;
    const Plane g = rowPlane({10, 40, 12, 80, 20, 60});
    const Plane c = rowPlane({90, 1, 70, 0, 95, 3});
    Plane out = KsPlanarData::createSinglePlane(6, 1);
    for (int column : {0, 1}) {
        bayer.greenAlongRow(*g, *c, column, *out);
        for (int k = 1; k < 5; ++k) {
            const float a = g->row(0, 0)[k - 1 + column], b = g->row(0, 0)[k + column];
            EXPECT_GE(out->row(0, 0)[k], std::min(a, b));
            EXPECT_LE(out->row(0, 0)[k], std::max(a, b));
        }
    }
    bayer.setClipLevels(256.0f, 40.0f * 40.0f / 256.0f / 0.837f, 256.0f);  // green threshold 40
    const Plane high = rowPlane({40, 40, 50, 60});
    const Plane col = rowPlane({1, 30, 2, 3});
    bayer.greenAlongRow(*high, *col, 1, *out);
    EXPECT_NEAR(out->row(0, 0)[1], 45.0f, 1e-4f);
    EXPECT_NEAR(out->row(0, 0)[2], 55.0f, 1e-4f);
    // Below the threshold the colour's second difference moves the estimate.
    const Plane low = rowPlane({30, 30, 35, 39});
    bayer.greenAlongRow(*low, *col, 1, *out);
    EXPECT_NE(out->row(0, 0)[1], 32.5f);
    // All colour samples 0: no division by zero, the plain mean.
    const Plane zero = rowPlane({0, 0, 0, 0});
    bayer.greenAlongRow(*low, *zero, 1, *out);
    EXPECT_EQ(out->row(0, 0)[1], 32.5f);
}

TEST(KsBayerTest, NegativeColourEstimateStoredAsZero)
{
    KsBayer bayer;
    const Plane x = rowPlane({0, 0, 0, 0});
    const Plane y = rowPlane({50, 50, 50, 50});
    const Plane z = rowPlane({5, 5, 5, 5});
    Plane out = KsPlanarData::createSinglePlane(4, 1);
    bayer.colorAlongRow(*x, *y, *z, 1, *out);
    EXPECT_EQ(out->row(0, 0)[1], 0.0f);
    EXPECT_EQ(out->row(0, 0)[2], 0.0f);
}

// Row ends take the mean of their two known neighbours or the nearest one;
// at W = 2 and W = 1 every site is an end.
TEST(KsBayerTest, RowEndRules)
{
    KsBayer bayer;
    struct Case
    {
        int width, column;
        float first, last;
    };
    const Case cases[] = {{2, 1, 15, 20}, {2, 0, 10, 15}, {1, 1, 10, 10}, {1, 0, 10, 10}};
    for (const Case& c : cases) {
        const Plane g = c.width == 2 ? rowPlane({10, 20}) : rowPlane({10});
        const Plane col = c.width == 2 ? rowPlane({3, 90}) : rowPlane({3});
        Plane out = KsPlanarData::createSinglePlane(c.width, 1);
        bayer.greenAlongRow(*g, *col, c.column, *out);
        EXPECT_EQ(out->row(0, 0)[0], c.first) << c.width << " " << c.column;
        EXPECT_EQ(out->row(0, 0)[c.width - 1], c.last) << c.width << " " << c.column;
        bayer.colorAlongRow(*col, *col, *g, c.column, *out);
        EXPECT_EQ(out->row(0, 0)[0], c.first) << c.width << " " << c.column;
        EXPECT_EQ(out->row(0, 0)[c.width - 1], c.last) << c.width << " " << c.column;
    }
}

// The column steps copy the first and last rows of the known plane.
TEST(KsBayerTest, ColumnStepsCopyFirstAndLastRows)
{
    KsBayer bayer;
    for (int h : {1, 2, 5}) {
        const Plane g = planesOf(1, 3, h, [](int, int x, int y) { return float(10 * y + x + 1); });
        const Plane c = planesOf(1, 3, h, [](int, int x, int y) { return float(7 * x + 3 * y); });
        Plane out = KsPlanarData::createSinglePlane(3, h);
        for (int row : {0, 1}) {
            bayer.greenAlongColumn(*g, *c, row, *out);
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(out->row(0, 0)[x], g->row(0, 0)[x]);
                EXPECT_EQ(out->row(0, h - 1)[x], g->row(0, h - 1)[x]);
            }
            bayer.colorAlongColumn(*c, *c, *g, row, *out);
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(out->row(0, 0)[x], g->row(0, 0)[x]);
                EXPECT_EQ(out->row(0, h - 1)[x], g->row(0, h - 1)[x]);
            }
        }
    }
}

// Green across a vertical edge is reproduced by the column pass and
// blurred by the row pass: the greens follow their own axes.
TEST(KsBayerTest, PassesInterpolateAlongTheirAxis)
{
    const Plane image = planesOf(3, 16, 16, [](int, int x, int) { return x < 7 ? 20.0f : 200.0f; });
    const KsRawInfo info = bayerPhase(0);
    Plane raw = mosaicOf(image, info);
    KsBayer bayer;
    bayer.init(info);
    Plane h = KsPlanarData::create(3, 16, 16);
    Plane v = KsPlanarData::create(3, 16, 16);
    bayer.interpolate(raw, h, v);
    double errH = 0, errV = 0;
    for (int y = 2; y < 14; ++y)
        for (int x = 0; x < 16; ++x) {
            errV += std::fabs(v->row(1, y)[x] - image->row(1, y)[x]);
            errH += std::fabs(h->row(1, y)[x] - image->row(1, y)[x]);
        }
    EXPECT_LT(errV, 1.0);
    EXPECT_GT(errH, 100.0);
}

// Outputs of exactly twice the raw size are decoded as they are assembled,
// larger ones afterwards over the whole plane: the shared area agrees bit
// for bit with each pass followed by the plane decoding, for widths that
// end inside and on a whole vector.
TEST(KsBayerTest, DecodedAssemblyMatchesThePlaneDecoding)
{
    for (const int w : {5, 8, 13}) {
        const int h = 7;
        const Plane image = planesOf(3, 2 * w, 2 * h, [](int p, int x, int y) {
            return 30.0f + 20.0f * float((x * 5 + y * 3 + p) % 7) + noiseAt(p, x, y);
        });
        const KsRawInfo info = bayerPhase(w % 4);
        const Plane raw = mosaicOf(image, info);
        KsBayer bayer;
        bayer.init(info);
        bayer.setClipLevels(200.0f, 200.0f, 200.0f);
        Plane h1 = KsPlanarData::create(3, 2 * w, 2 * h), v1 = KsPlanarData::create(3, 2 * w, 2 * h);
        bayer.interpolate(raw, h1, v1);
        Plane h2 = KsPlanarData::create(3, 2 * w + 3, 2 * h + 1), v2 = KsPlanarData::create(3, 2 * w + 3, 2 * h + 1);
        h2->fill(0.0f);
        v2->fill(0.0f);
        bayer.interpolate(raw, h2, v2);
        Plane encoded = KsPlanarData::create(4, w, h);
        ksSqrt16Planar(raw, encoded);
        Plane h3 = KsPlanarData::create(3, 2 * w, 2 * h), v3 = KsPlanarData::create(3, 2 * w, 2 * h);
        bayer.interpolateHorizontal(encoded, h3);
        bayer.interpolateVertical(encoded, v3);
        ksSquare16Planar(h3, h3);
        ksSquare16Planar(v3, v3);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 2 * h; ++y)
                for (int x = 0; x < 2 * w; ++x) {
                    ASSERT_EQ(h1->row(p, y)[x], h3->row(p, y)[x]) << w << " " << p << " " << x << " " << y;
                    ASSERT_EQ(v1->row(p, y)[x], v3->row(p, y)[x]) << w << " " << p << " " << x << " " << y;
                    ASSERT_EQ(h2->row(p, y)[x], h3->row(p, y)[x]) << w << " " << p << " " << x << " " << y;
                    ASSERT_EQ(v2->row(p, y)[x], v3->row(p, y)[x]) << w << " " << p << " " << x << " " << y;
                }
    }
}

// Candidates converted to L*a*b* row by row as they are assembled hold the
// bits of the candidates converted whole afterwards, for exact and larger
// outputs, odd widths, groups of eight with and without a tail, all four
// CFA phases and clipped samples, NaN and infinity included.
TEST(KsBayerTest, CandidatesConvertedWhileAssembledMatchTheWholeConversion)
{
    const float m[9] = {0.9f, 0.15f, -0.05f, 0.05f, 1.1f, -0.15f, 0.02f, -0.2f, 1.18f};
    const int widths[] = {5, 8, 13, 19};
    for (int k = 0; k < 16; ++k) {
        const int w = widths[k / 4], phase = k % 4;
        const int h = 7;
        Plane image = planesOf(3, 2 * w, 2 * h, [](int p, int x, int y) {
            return 30.0f + 20.0f * float((x * 5 + y * 3 + p) % 7) + noiseAt(p, x, y);
        });
        image->row(1, 3)[2] = std::numeric_limits<float>::quiet_NaN();
        image->row(0, 5)[w] = std::numeric_limits<float>::infinity();
        image->row(2, 2)[1] = 0.0f;
        image->row(0, 1)[3] = 400.0f;
        const KsRawInfo info = bayerPhase(phase);
        const Plane raw = mosaicOf(image, info);
        for (const int extra : {0, 3}) {
            KsBayer bayer;
            bayer.init(info);
            bayer.setClipLevels(200.0f, 200.0f, 200.0f);
            KsXYZTransform lab(KsMatrix(m, 3, 3)), whole(KsMatrix(m, 3, 3));
            lab.setLimit(256.0f);
            whole.setLimit(256.0f);
            const int ow = 2 * w + extra, oh = 2 * h + (extra ? 1 : 0);
            Plane h1 = KsPlanarData::create(3, ow, oh), v1 = KsPlanarData::create(3, ow, oh);
            Plane h2 = KsPlanarData::create(3, ow, oh), v2 = KsPlanarData::create(3, ow, oh);
            for (Plane* p : {&h1, &v1, &h2, &v2})
                (*p)->fill(0.0f);
            bayer.interpolate(raw, h1, v1, &lab);
            bayer.interpolate(raw, h2, v2);
            whole.toLab(h2, h2);
            whole.toLab(v2, v2);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < oh; ++y) {
                    const size_t bytes = sizeof(float) * size_t(ow);
                    ASSERT_EQ(std::memcmp(h1->row(p, y), h2->row(p, y), bytes), 0)
                        << w << " " << phase << " " << p << " " << y;
                    ASSERT_EQ(std::memcmp(v1->row(p, y), v2->row(p, y), bytes), 0)
                        << w << " " << phase << " " << p << " " << y;
                }
        }
    }
}

// Equal bits, or both NaN: which NaN an operation passes on depends on
// its operand order, which the compiler may swap in the scalar form.
bool sameBits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
}

// The four estimate kernels and both passes give the scalar form's bits on
// every kernel path: widths around the vector steps, both sites of the
// target colour, samples at and beside the clip thresholds, zeros of both
// signs, negatives, NaN and infinity, in all four CFA phases.
TEST(KsBayerTest, KernelPathsGiveTheScalarBits)
{
    struct PathRestore
    {
        KsKernelPath path = ksKernelPath();
        ~PathRestore() { ksSetKernelPath(path); }
    } restore;
    const float special[] = {0.0f, -0.0f, -3.0f, 40.0f, 40.5f, 39.9999f, 60.0f, 1e-9f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f};
    const int nSpecial = int(sizeof(special) / sizeof(special[0]));
    auto value = [&](int p, int x, int y) {
        const int k = (x * 7 + y * 13 + p * 5) % 41;
        return k < nSpecial ? special[k] : 20.0f + 2.5f * float(k) + noiseAt(p, x, y);
    };
    auto run = [&](KsKernelPath path, int w, int h, int phase, std::vector<Plane>& out) {
        ksSetKernelPath(path);
        KsBayer bayer;
        bayer.init(bayerPhase(phase));
        bayer.setClipLevels(40.0f * 40.0f / 256.0f / 0.837f, 40.5f * 40.5f / 256.0f / 0.837f, 256.0f);
        const Plane g = planesOf(1, w, h, [&](int, int x, int y) { return value(0, x, y); });
        const Plane c = planesOf(1, w, h, [&](int, int x, int y) { return value(1, x, y); });
        const Plane z = planesOf(1, w, h, [&](int, int x, int y) { return value(2, x, y); });
        out.clear();
        for (int site : {0, 1}) {
            for (int k = 0; k < 4; ++k)
                out.push_back(KsPlanarData::createSinglePlane(w, h));
            bayer.greenAlongRow(*g, *c, site, *out[out.size() - 4]);
            bayer.greenAlongColumn(*g, *c, site, *out[out.size() - 3]);
            bayer.colorAlongRow(*g, *c, *z, site, *out[out.size() - 2]);
            bayer.colorAlongColumn(*g, *c, *z, site, *out[out.size() - 1]);
        }
        const Plane raw = planesOf(4, w, h, [&](int p, int x, int y) { return 16.0f * value(p, x, y); });
        out.push_back(KsPlanarData::create(3, 2 * w, 2 * h));
        out.push_back(KsPlanarData::create(3, 2 * w, 2 * h));
        bayer.interpolate(raw, out[out.size() - 2], out[out.size() - 1]);
    };
    for (const int w : {1, 2, 3, 9, 10, 11, 17, 26})
        for (const int phase : {0, 1, 2, 3}) {
            const int h = 3 + phase;
            std::vector<Plane> scalar, vector;
            run(KsKernelPath::Scalar, w, h, phase, scalar);
            for (const KsKernelPath path : {KsKernelPath::Sse2, KsKernelPath::Avx2}) {
                run(path, w, h, phase, vector);
                for (size_t i = 0; i < scalar.size(); ++i)
                    for (int p = 0; p < scalar[i]->planes; ++p)
                        for (int y = 0; y < scalar[i]->height; ++y)
                            for (int x = 0; x < scalar[i]->width; ++x)
                                ASSERT_TRUE(sameBits(scalar[i]->row(p, y)[x], vector[i]->row(p, y)[x]))
                                    << scalar[i]->row(p, y)[x] << " " << vector[i]->row(p, y)[x] << " width " << w
                                    << " phase " << phase << " output " << i << " plane " << p << " row " << y
                                    << " column " << x << " path " << int(path);
            }
        }
}

} // namespace
