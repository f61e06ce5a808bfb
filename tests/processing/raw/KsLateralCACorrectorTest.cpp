#include "processing/raw/KsLateralCACorrector.h"

#include "core/KsEx.h"
#include "processing/raw/KsPlaneInterpolation.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;
using Map = KsLateralCACorrector::Map;

const float kNoShift[3] = {0.0f, 0.0f, 0.0f};

KsLateralCACorrector corrector(float w, float h, const float red[3], const float blue[3], int redZones = 1,
                               int blueZones = 1)
{
    KsLateralCACorrector c = KsLateralCACorrector::create();
    c.setSize(w, h);
    c.setShifts(red, blue);
    c.setMultizoned(redZones, blueZones);
    return c;
}

void expectIdentity(const Map& m, const char* what)
{
    EXPECT_EQ(m.c0, 1.0f) << what;
    EXPECT_EQ(m.c1, 0.0f) << what;
    EXPECT_EQ(m.c2, 0.0f) << what;
}

TEST(KsLateralCACorrectorTest, NoShiftReproducesTheSourceThroughTheOrigins)
{
    KsLateralCACorrector c = corrector(64, 48, kNoShift, kNoShift);
    const Plane src = planesOf(3, 64, 48, noiseAt);
    Plane dst = KsPlanarData::create(4, 56, 40);
    // Destination pixel (x, y) is source pixel (x + 4, y + 3).
    c.correct(src, KsPoint(-3, -2), dst, KsPoint(1, 1), KsRect(4, 4, 50, 36), 1);
    expectIdentity(c.redSampling(), "red");
    expectIdentity(c.blueForward(), "blue");
    EXPECT_EQ(c.greenForwardScale(), 1.0f);
    EXPECT_EQ(c.greenSamplingScale(), 1.0f);
    for (int p = 0; p < 3; ++p)
        for (int y = 4; y < 36; ++y)
            for (int x = 4; x < 50; ++x)
                ASSERT_EQ(dst->row(p, y)[x], src->row(p, y + 3)[x + 4]) << p << " at " << x << "," << y;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 56; ++x)
            ASSERT_EQ(dst->row(3, y)[x], 256.0f);
}

TEST(KsLateralCACorrectorTest, UniformAndCubicMaps)
{
    // A 1600 x 1200 image has the half diagonal 1000.
    const struct
    {
        float red[3];
        int zones;
        float forward, sampling, e;
    } cases[] = {
        {{0, 0, 2}, 0, 1.002f, 1.0f / 1.002f, 1.0f},
        // Red would be sampled beyond the frame: everything is enlarged
        // by E and red itself is sampled unchanged.
        {{0, 0, -2}, 0, 1.0f, 1.0f, 1000.0f / 998.0f},
    };
    for (const auto& t : cases) {
        KsLateralCACorrector c = corrector(1600, 1200, t.red, kNoShift, t.zones, 1);
        c.update();
        EXPECT_NEAR(c.redForward().c0, t.forward, 1e-6f) << t.red[2];
        EXPECT_NEAR(c.redSampling().c0, t.sampling, 1e-6f) << t.red[2];
        EXPECT_EQ(c.redSampling().c1, 0.0f);
        EXPECT_NEAR(c.greenForwardScale(), t.e, 1e-6f) << t.red[2];
        EXPECT_NEAR(c.greenSamplingScale(), 1.0f / t.e, 1e-6f) << t.red[2];
        EXPECT_NEAR(c.blueSampling().c0, 1.0f / t.e, 1e-6f) << t.red[2];
    }

    // The cubic maps pass through the three shifted radii, both ways.
    const float red[3] = {1.0f, -2.0f, 3.0f};
    const float blue[3] = {-0.5f, 1.5f, -2.5f};
    KsLateralCACorrector c = corrector(1600, 1200, red, blue);
    c.update();
    const float e = c.greenForwardScale();
    EXPECT_GT(e, 1.0f);
    for (int k = 0; k < 3; ++k) {
        const float r = 1000.0f * float(k + 1) / 3.0f;
        for (const auto& colour : {std::make_pair(c.redForward(), red[k]), std::make_pair(c.blueForward(), blue[k])})
            EXPECT_NEAR(r * colour.first.at(r) / e, r + colour.second, 0.01f) << k;
        const float rr = r + red[k];
        const float rb = r + blue[k];
        EXPECT_NEAR(rr * c.redSampling().at(rr) * e, r, 0.01f) << k;
        EXPECT_NEAR(rb * c.blueSampling().at(rb) * e, r, 0.01f) << k;
    }
}

TEST(KsLateralCACorrectorTest, UnsoundSettingsGiveTheIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float w, h;
        float red[3];
        int zones;
    } cases[] = {
        {0, 0, {1, 2, 3}, 1},          // no size: R = 0
        {0, 0, {1, 2, 3}, 0},
        {1600, 1200, {0, 0, -1000}, 0},  // R + v = 0
        {1600, 1200, {-400, 0, 0}, 1},   // R / 3 + v below 0
        {1600, 1200, {nan, 0, 1}, 1},
        {1600, 1200, {0, 0, inf}, 0},
    };
    const Plane src = planesOf(3, 32, 24, noiseAt);
    for (const auto& t : cases) {
        KsLateralCACorrector c = corrector(t.w, t.h, t.red, kNoShift, t.zones, 1);
        Plane dst = KsPlanarData::create(3, 32, 24);
        c.correct(src, KsPoint(), dst, KsPoint(), KsRect(0, 0, 32, 24), 1);
        expectIdentity(c.redForward(), "forward");
        expectIdentity(c.redSampling(), "sampling");
        EXPECT_EQ(c.greenForwardScale(), 1.0f);
        // The first group of four is clamped at the border as a whole.
        for (int y = 2; y < 21; ++y)
            for (int x = 4; x < 26; ++x)
                ASSERT_EQ(dst->row(0, y)[x], src->row(0, y)[x]) << t.w << " " << t.red[0] << " " << t.red[2] << " z" << t.zones << " at " << x << "," << y;
    }
}

TEST(KsLateralCACorrectorTest, OnlyRealChangesMarkTheMapsStale)
{
    const float red[3] = {1, 2, 3};
    const float nanShift[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    const struct
    {
        const char* what;
        void (*change)(KsLateralCACorrector&);
        bool stale;
    } cases[] = {
        {"same size", [](KsLateralCACorrector& c) { c.setSize(1600, 1200); }, false},
        {"new height", [](KsLateralCACorrector& c) { c.setSize(1600, 1201); }, true},
        {"same shifts", [](KsLateralCACorrector& c) { const float r[3] = {1, 2, 3}; c.setShifts(r, r); }, false},
        {"new blue", [](KsLateralCACorrector& c) { const float r[3] = {1, 2, 3}, b[3] = {1, 2, 4}; c.setShifts(r, b); }, true},
        {"same zones", [](KsLateralCACorrector& c) { c.setMultizoned(1, 1); }, false},
        {"new zones", [](KsLateralCACorrector& c) { c.setMultizoned(1, 0); }, true},
        {"fill", [](KsLateralCACorrector& c) { c.setFillPixel(KsPixel(1, 2, 3, 4)); }, false},
    };
    for (const auto& t : cases) {
        KsLateralCACorrector c = corrector(1600, 1200, red, red);
        EXPECT_TRUE(c.isStale());
        c.update();
        t.change(c);
        EXPECT_EQ(c.isStale(), t.stale) << t.what;
    }
    // A NaN stored once is no change when it comes again.
    KsLateralCACorrector c = corrector(1600, 1200, nanShift, red);
    c.update();
    c.setShifts(nanShift, red);
    EXPECT_FALSE(c.isStale());
}

TEST(KsLateralCACorrectorTest, ChangingTheZonesAloneRefits)
{
    const float red[3] = {1, 2, 3};
    KsLateralCACorrector c = corrector(1600, 1200, red, kNoShift);
    // Half-way out, where the cubic and the uniform map differ most.
    const KsPoint origin(1000, 300);
    const Plane src = planesOf(3, 64, 64, noiseAt);
    Plane cubic = KsPlanarData::create(3, 64, 64);
    Plane uniform = KsPlanarData::create(3, 64, 64);
    c.correct(src, origin, cubic, origin, KsRect(0, 0, 64, 64), 1);
    EXPECT_NE(c.redSampling().c2, 0.0f);
    c.setMultizoned(0, 1);
    c.correct(src, origin, uniform, origin, KsRect(0, 0, 64, 64), 1);
    EXPECT_FALSE(c.isStale());
    EXPECT_EQ(c.redSampling().c1, 0.0f);
    EXPECT_EQ(c.redSampling().c2, 0.0f);
    EXPECT_NEAR(c.redSampling().c0 * c.greenForwardScale(), 1000.0f / 1003.0f, 1e-6f);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += cubic->row(0, y)[x] != uniform->row(0, y)[x];
    EXPECT_GT(differing, 0);
}

TEST(KsLateralCACorrectorTest, NarrowRectanglesYieldExactlyTheirPixels)
{
    const Plane src = planesOf(4, 24, 16, noiseAt);
    for (int width : {1, 3}) {
        KsLateralCACorrector c = corrector(24, 16, kNoShift, kNoShift);
        c.setFillPixel(KsPixel(10, 20, 60, 256));
        Plane dst = KsPlanarData::create(4, 24, 16);
        dst->fill(-1.0f);
        const KsRect rect(10, 5, 10 + width, 9);
        c.correct(src, KsPoint(), dst, KsPoint(), rect, 1);
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const bool inside = rect.contains(x, y);
                    // The fourth plane is only copied inside the rectangle.
                    const float outside = p == 3 ? -1.0f : 30.0f;
                    ASSERT_EQ(dst->row(p, y)[x], inside ? src->row(p, y)[x] : outside)
                        << width << " plane " << p << " at " << x << "," << y;
                }
    }
}

TEST(KsLateralCACorrectorTest, SourceRectangles)
{
    const struct
    {
        KsRect rect;
        int scale;
        KsRect source;
    } cases[] = {
        {KsRect(0, 0, 128, 256), 1, KsRect(-16, -16, 144, 272)},
        {KsRect(0, 0, 128, 256), 4, KsRect(-6, -6, 132, 260)},
        {KsRect(1, 3, 3, 5), 2, KsRect(-8, -6, 12, 14)},
    };
    KsLateralCACorrector c = corrector(1600, 1200, kNoShift, kNoShift);
    for (const auto& t : cases) {
        const KsRect s = c.sourceRect(t.rect, t.scale);
        EXPECT_EQ(s.left, t.source.left) << t.scale;
        EXPECT_EQ(s.top, t.source.top) << t.scale;
        EXPECT_EQ(s.right, t.source.right) << t.scale;
        EXPECT_EQ(s.bottom, t.source.bottom) << t.scale;
    }
}

TEST(KsLateralCACorrectorTest, BadBuffersAreRefusedBeforeAnythingIsWritten)
{
    KsLateralCACorrector c = corrector(64, 64, kNoShift, kNoShift);
    const Plane src = planesOf(3, 32, 32, noiseAt);
    Plane dst = KsPlanarData::create(3, 32, 32);
    dst->fill(-1.0f);
    const KsRect all(0, 0, 32, 32);
    EXPECT_THROW(c.correct(planesOf(2, 32, 32, noiseAt), KsPoint(), dst, KsPoint(), all, 1), KsEx);
    Plane two = KsPlanarData::create(2, 32, 32);
    EXPECT_THROW(c.correct(src, KsPoint(), two, KsPoint(), all, 1), KsEx);
    EXPECT_THROW(c.correct(src, KsPoint(), dst, KsPoint(), KsRect(0, 0, 33, 32), 1), KsEx);
    EXPECT_THROW(c.correct(src, KsPoint(), dst, KsPoint(), KsRect(-1, 0, 8, 8), 1), KsEx);
    EXPECT_THROW(c.correct(src, KsPoint(), dst, KsPoint(), all, 0), KsEx);
    // Too small to hold the 4 x 4 kernel of a group of four.
    EXPECT_THROW(c.correct(planesOf(3, 6, 32, noiseAt), KsPoint(), dst, KsPoint(), all, 1), KsEx);
    EXPECT_THROW(c.correct(planesOf(3, 32, 3, noiseAt), KsPoint(), dst, KsPoint(), all, 1), KsEx);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(dst->row(p, y)[x], -1.0f);

    Plane raw = planesOf(4, 16, 16, noiseAt);
    Plane rawDst = KsPlanarData::create(4, 16, 16);
    rawDst->fill(-1.0f);
    KsRawInfo fourColour = bayerPhase(0);
    fourColour.setType(1);
    KsRawInfo threePlanes = bayerPhase(1);
    threePlanes.planes = 3;
    KsRawInfo sameSite = bayerPhase(2);
    sameSite.columns[0] = sameSite.columns[12];
    const KsRect rawAll(0, 0, 16, 16);
    for (const KsRawInfo& info : {fourColour, threePlanes, sameSite})
        EXPECT_THROW(c.correctRaw(raw, KsPoint(), info, rawDst, KsPoint(), rawAll), KsEx);
    Plane threeRaw = planesOf(3, 16, 16, noiseAt);
    EXPECT_THROW(c.correctRaw(threeRaw, KsPoint(), bayerPhase(0), rawDst, KsPoint(), rawAll), KsEx);
    EXPECT_THROW(c.correctRaw(raw, KsPoint(), bayerPhase(0), rawDst, KsPoint(), KsRect(0, 0, 17, 16)), KsEx);
    Plane tiny = planesOf(4, 3, 16, noiseAt);
    EXPECT_THROW(c.correctRaw(tiny, KsPoint(), bayerPhase(0), rawDst, KsPoint(), rawAll), KsEx);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(rawDst->row(p, y)[x], -1.0f);
                ASSERT_EQ(raw->row(p, y)[x], noiseAt(p, x, y)) << "the source stays linear";
            }
}

TEST(KsLateralCACorrectorTest, RawWithoutShiftReproducesTheMosaicInEveryPhase)
{
    for (int phase = 0; phase < 4; ++phase) {
        KsLateralCACorrector c = corrector(200, 160, kNoShift, kNoShift);
        const Plane original = planesOf(4, 40, 32, noiseAt);
        Plane src = planesOf(4, 40, 32, noiseAt);
        Plane dst = KsPlanarData::create(4, 30, 24);
        // Destination pixel (x, y) is source pixel (x + 3, y + 2).
        const KsRect rect(3, 3, 25, 20);
        c.correctRaw(src, KsPoint(10, 8), bayerPhase(phase), dst, KsPoint(13, 10), rect);
        for (int p = 0; p < 4; ++p) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 30; ++x) {
                    const float want = rect.contains(x, y) ? original->row(p, y + 2)[x + 3] : 32.0f;
                    ASSERT_NEAR(dst->row(p, y)[x], want, 1e-3f * std::max(1.0f, want))
                        << "phase " << phase << " plane " << p << " at " << x << "," << y;
                }
            // The source is left in the cube-root scale.
            const float v = original->row(p, 5)[7];
            EXPECT_NEAR(src->row(p, 5)[7], 256.0f * std::cbrt(v / 256.0f), 1e-3f);
        }
    }
}

TEST(KsLateralCACorrectorTest, FourthPlaneFollowsTheImagePositions)
{
    KsLateralCACorrector c = corrector(64, 64, kNoShift, kNoShift);
    const Plane src = planesOf(4, 32, 32, noiseAt);
    Plane dst = KsPlanarData::create(4, 24, 24);
    c.correct(src, KsPoint(2, 3), dst, KsPoint(5, 4), KsRect(2, 2, 20, 20), 1);
    for (int y = 2; y < 20; ++y)
        for (int x = 2; x < 20; ++x)
            ASSERT_EQ(dst->row(3, y)[x], src->row(3, y + 1)[x + 3]) << x << "," << y;
    // Past the source's sides and rows, its nearest sample.
    const Plane narrow = planesOf(4, 12, 10, noiseAt);
    c.correct(narrow, KsPoint(8, 6), dst, KsPoint(2, 2), KsRect(1, 1, 23, 22), 1);
    for (int y = 1; y < 22; ++y)
        for (int x = 1; x < 23; ++x)
            ASSERT_EQ(dst->row(3, y)[x], narrow->row(3, std::clamp(y - 4, 0, 9))[std::clamp(x - 6, 0, 11)])
                << x << "," << y;
}

TEST(KsLateralCACorrectorTest, CopiesKeepTheirMaps)
{
    const float red[3] = {1, 2, 3};
    const float other[3] = {-3, -2, -1};
    KsLateralCACorrector a = corrector(1600, 1200, red, red);
    a.update();
    const KsLateralCACorrector b = a;
    const Map before = b.redSampling();
    a.setShifts(other, other);
    a.update();
    EXPECT_NE(a.redSampling().c0, before.c0);
    EXPECT_EQ(b.redSampling().c0, before.c0);
    EXPECT_EQ(b.redSampling().c2, before.c2);
    EXPECT_FALSE(b.isStale());
    // A stale copy refitting through its own handle leaves the other alone.
    KsLateralCACorrector d = b;
    d.setSize(800, 600);
    EXPECT_TRUE(d.isStale());
    EXPECT_FALSE(b.isStale());
    d.update();
    EXPECT_EQ(b.redSampling().c0, before.c0);
}

TEST(KsLateralCACorrectorTest, ThreadsCorrectThroughTheirOwnHandles)
{
    const float red[3] = {0.5f, 1.0f, 2.0f};
    const float blue[3] = {-0.5f, -1.0f, -1.5f};
    const KsLateralCACorrector shared = corrector(256, 256, red, blue);
    const Plane src = planesOf(3, 128, 128, noiseAt);
    const int threads = 4;
    std::vector<Plane> results;
    for (int i = 0; i < threads; ++i)
        results.push_back(KsPlanarData::create(3, 128, 128));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            KsLateralCACorrector own = shared;
            own.correct(src, KsPoint(64, 64), results[size_t(i)], KsPoint(64, 64), KsRect(0, 0, 128, 128), 1);
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_TRUE(shared.isStale());
    KsLateralCACorrector reference = shared;
    Plane expected = KsPlanarData::create(3, 128, 128);
    reference.correct(src, KsPoint(64, 64), expected, KsPoint(64, 64), KsRect(0, 0, 128, 128), 1);
    for (const Plane& r : results)
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    ASSERT_EQ(r->row(p, y)[x], expected->row(p, y)[x]);
}

} // namespace

// The colour planes are interpolated only where the resampling of the
// rectangle reads them: a part of the rectangle (at the same column
// phase, so its groups of four fall on the same columns) comes out bit for
// bit as the same pixels of the whole, for small and for the largest
// shifts, one zone or three, and at every edge of the source.
TEST(KsLateralCACorrectorTest, RawPartsEqualTheSamePixelsOfTheWhole)
{
    struct Case
    {
        float red[3];
        float blue[3];
        int zones;
    };
    const Case cases[] = {{{1.0f, 1.5f, 2.0f}, {-1.0f, -1.2f, -1.6f}, 1},
                          {{5.0f, -5.0f, 5.0f}, {-5.0f, 5.0f, -5.0f}, 1},
                          {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 5.0f}, 0}};
    const KsRect parts[] = {KsRect(0, 0, 9, 7), KsRect(2, 3, 21, 17), KsRect(40, 30, 80, 60), KsRect(16, 10, 51, 45),
                            KsRect(78, 0, 80, 60)};
    auto image = [](int p, int x, int y) { return 20.0f + float((x / 3 + y / 5 + p) % 4) * 50.0f + noiseAt(p, x, y); };
    for (const Case& k : cases) {
        for (int phase = 0; phase < 4; ++phase) {
            KsLateralCACorrector c = corrector(400, 300, k.red, k.blue, k.zones, k.zones);
            auto run = [&](const KsRect& rect) {
                Plane src = planesOf(4, 80, 60, image);
                Plane dst = KsPlanarData::create(4, 80, 60);
                c.correctRaw(src, KsPoint(30, 20), bayerPhase(phase), dst, KsPoint(30, 20), rect);
                return dst;
            };
            const Plane whole = run(KsRect(0, 0, 80, 60));
            for (const KsRect& part : parts) {
                const Plane some = run(part);
                for (int p = 0; p < 4; ++p)
                    for (int y = part.top; y < part.bottom; ++y)
                        ASSERT_EQ(std::memcmp(some->row(p, y) + part.left, whole->row(p, y) + part.left,
                                              sizeof(float) * size_t(part.width())),
                                  0)
                            << "case " << (&k - cases) << " phase " << phase << " plane " << p << " row " << y
                            << " of part " << part.left << "," << part.top;
            }
        }
    }
}

namespace {

// One correction of a 400 x 300 image: its shifts, the scale, the source
// and destination buffers' origins and sizes, the rectangle, and planes.
struct BlockCase
{
    const char* name;
    float red[3];
    float blue[3];
    int zones;
    int scale;
    KsPoint srcOrigin;
    int srcW, srcH;
    KsPoint dstOrigin;
    int dstW, dstH;
    KsRect rect;
    int planes;
};

const BlockCase kBlocks[] = {
    {"cubic, corner", {2.0f, 3.5f, 5.0f}, {-2.0f, -3.5f, -5.0f}, 1, 1, {-30, -30}, 120, 110, {-8, -8}, 72, 64,
     {8, 8, 70, 60}, 4},
    {"cubic, far corner", {5.0f, -5.0f, 5.0f}, {-5.0f, 5.0f, -5.0f}, 1, 1, {310, 210}, 120, 120, {336, 236}, 64, 64,
     {0, 0, 64, 64}, 4},
    {"uniform, centre", {0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, -4.0f}, 0, 1, {170, 120}, 70, 70, {180, 130}, 50, 50,
     {3, 2, 47, 49}, 3},
    {"level 1, edge", {2.0f, 3.0f, 5.0f}, {-2.0f, -3.0f, -5.0f}, 1, 2, {140, -10}, 80, 50, {160, -4}, 40, 30,
     {0, 4, 37, 30}, 4},
};

KsLateralCACorrector blockCorrector(const BlockCase& b)
{
    return corrector(400, 300, b.red, b.blue, b.zones, b.zones);
}

} // namespace

// The interleaved form gives the planar form's pixels inside the
// rectangle and the fill pixel outside it.
TEST(KsLateralCACorrectorTest, InterleavedResultsAreThePlanarOnes)
{
    for (const BlockCase& b : kBlocks) {
        KsLateralCACorrector c = blockCorrector(b);
        const Plane src = planesOf(b.planes, b.srcW, b.srcH, noiseAt);
        Plane planar = KsPlanarData::create(4, b.dstW, b.dstH);
        c.correct(src, b.srcOrigin, planar, b.dstOrigin, b.rect, b.scale);
        KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(b.dstW, b.dstH);
        c.correct(src, b.srcOrigin, chunky, b.dstOrigin, b.rect, b.scale);
        const KsPixel fill = c.fillPixel();
        const float f = fill.average();
        for (int y = 0; y < b.dstH; ++y)
            for (int x = 0; x < b.dstW; ++x) {
                const KsPixel& px = *chunky->pixelAt(y, x);
                const float* got = &px.r;
                const bool inside = b.rect.contains(KsPoint(x, y));
                for (int p = 0; p < 4; ++p) {
                    const float want = !inside ? (p < 3 ? f : fill.a) : planar->row(p, y)[x];
                    ASSERT_EQ(got[p], want) << b.name << ": plane " << p << " at " << x << "," << y;
                }
            }
    }
}

// Every source pixel that the resampling reads lies inside readRect: with
// NaN everywhere else the results are unchanged, at both of the
// rectangle's sides and whatever the shifts.
TEST(KsLateralCACorrectorTest, TheReadRectangleHoldsEverySamplePixel)
{
    for (const BlockCase& b : kBlocks) {
        KsLateralCACorrector c = blockCorrector(b);
        const Plane src = planesOf(b.planes, b.srcW, b.srcH, noiseAt);
        const KsRect reads = c.readRect(b.rect + b.dstOrigin, b.scale) - b.srcOrigin;
        // Inside the source, so that no position is held in by its edges.
        EXPECT_TRUE(KsRect(0, 0, b.srcW, b.srcH).contains(reads)) << b.name;
        const Plane poisoned = planesOf(b.planes, b.srcW, b.srcH, [&](int p, int x, int y) {
            return reads.contains(KsPoint(x, y)) || p == 3 ? noiseAt(p, x, y)
                                                          : std::numeric_limits<float>::quiet_NaN();
        });
        KsRefPtr<KsChunkyData> want = KsChunkyData::create(b.dstW, b.dstH);
        KsRefPtr<KsChunkyData> got = KsChunkyData::create(b.dstW, b.dstH);
        c.correct(src, b.srcOrigin, want, b.dstOrigin, b.rect, b.scale);
        c.correct(poisoned, b.srcOrigin, got, b.dstOrigin, b.rect, b.scale);
        for (int y = b.rect.top; y < b.rect.bottom; ++y)
            for (int x = b.rect.left; x < b.rect.right; ++x)
                ASSERT_EQ(std::memcmp(got->pixelAt(y, x), want->pixelAt(y, x), sizeof(KsPixel)), 0)
                    << b.name << " at " << x << "," << y;
    }
    KsLateralCACorrector c = corrector(400, 300, kNoShift, kNoShift);
    EXPECT_TRUE(c.readRect(KsRect(5, 5, 5, 9), 1).isEmpty());
}

// A source cut down to the read rectangle, its origin moved right and down
// but not below 0, gives the pixels of the whole source: positions relative
// to either origin are exact, so the groups take the same samples and
// weights.
TEST(KsLateralCACorrectorTest, ASourceCutToTheReadRectangleGivesTheSamePixels)
{
    for (const BlockCase& b : kBlocks) {
        KsLateralCACorrector c = blockCorrector(b);
        const Plane whole = planesOf(b.planes, b.srcW, b.srcH, noiseAt);
        const KsRect reads = c.readRect(b.rect + b.dstOrigin, b.scale);
        const KsRect frame(b.srcOrigin.x, b.srcOrigin.y, b.srcOrigin.x + b.srcW, b.srcOrigin.y + b.srcH);
        KsRect cut = KsRect::intersected(frame, reads);
        if (frame.left < 0)
            cut.left = frame.left;
        if (frame.top < 0)
            cut.top = frame.top;
        ASSERT_LT(cut.width() * cut.height(), b.srcW * b.srcH) << b.name;
        const Plane part = planesOf(b.planes, cut.width(), cut.height(), [&](int p, int x, int y) {
            return noiseAt(p, x + cut.left - frame.left, y + cut.top - frame.top);
        });
        KsRefPtr<KsChunkyData> want = KsChunkyData::create(b.dstW, b.dstH);
        KsRefPtr<KsChunkyData> got = KsChunkyData::create(b.dstW, b.dstH);
        c.correct(whole, b.srcOrigin, want, b.dstOrigin, b.rect, b.scale);
        c.correct(part, KsPoint(cut.left, cut.top), got, b.dstOrigin, b.rect, b.scale);
        for (int y = b.rect.top; y < b.rect.bottom; ++y)
            for (int x = b.rect.left; x < b.rect.right; ++x)
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ((&got->pixelAt(y, x)->r)[p], (&want->pixelAt(y, x)->r)[p])
                        << b.name << ": plane " << p << " at " << x << "," << y;
    }
}
