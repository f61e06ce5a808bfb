#include "processing/raw/KsLateralCAEstimation.h"

#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "processing/raw/KsPixmapRaster.h"
#include "processing/raw/LateralCATestUtil.h"
#include "processing/raw/RawTestUtil.h"
#include "raster/KsImageCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace catest;

namespace {

const float kCx = (float(kWidth) - 1.0f) * 0.5f;
const float kCy = (float(kHeight) - 1.0f) * 0.5f;

// The aberrated image measured once, through a pixel raster.
struct Measured
{
    KsLateralCAFeatures red;
    KsLateralCAFeatures blue;
};

const Measured& measuredFromPixels()
{
    static const Measured m = [] {
        Measured r;
        KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
        PlanesRaster raster(lock.get(), aberrated());
        KsReadLocker locker(lock);
        ksMeasureLateralCAFromPixels(raster, r.red, r.blue, locker);
        return r;
    }();
    return m;
}

// Red enlarged by 0.2 percent lies 0.002 r outward; blue shrunk by 0.1
// percent 0.001 r inward. The corner radius is 999.3.
void expectRecovered(const KsLateralCAFeatures& red, const KsLateralCAFeatures& blue, float cx, float cy,
                     const char* what)
{
    const float corner = std::hypot(cx, cy);
    float out[3];
    const float r = ksFitLateralCA(red, cx, cy, out);
    EXPECT_LT(r, 0.75f) << what;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], 0.002f * corner * float(k + 1) / 3.0f, 0.15f) << what << " red " << k;
    const float b = ksFitLateralCA(blue, cx, cy, out);
    EXPECT_LT(b, 0.85f) << what;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], -0.001f * corner * float(k + 1) / 3.0f, 0.15f) << what << " blue " << k;
}

int negativeShare(const KsLateralCAFeatures& list, float minRadius, float cx, float cy, bool negative)
{
    int count = 0, matching = 0;
    for (const KsLateralCAFeature& f : list) {
        if (std::hypot(f.position.x - cx, f.position.y - cy) < minRadius)
            continue;
        ++count;
        if (negative ? f.shift < 0.0f : f.shift > 0.0f)
            ++matching;
    }
    return count ? 100 * matching / count : 0;
}

KsLateralCAFeature featureAt(float x, float y, float shift)
{
    KsLateralCAFeature f;
    f.score = 1.0f;
    f.position = KsPointF(x, y);
    f.shift = shift;
    return f;
}

// Records the progress calls; cancels itself at step cancelAt (0: never).
class RecordingStatus : public KsStatus
{
public:
    explicit RecordingStatus(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    void setRange(int, int max) override { ranges.push_back(max); }
    void showMessage(const QString&) override {}
    void showProgress(int value, const QString&) override
    {
        steps.push_back(value);
        if (value == m_cancelAt)
            setCancelled(true);
    }
    void end() override { ++ends; }

    std::vector<int> ranges;
    std::vector<int> steps;
    int ends = 0;

private:
    int m_cancelAt;
};

// The aberrated image as the pixels of a raster of the image.
struct PixmapImage
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsPixmapRaster> raster;

    explicit PixmapImage(const Plane& planes)
    {
        KsWriteLocker locker(image->lock());
        raster = new KsPixmapRaster(chunkyOf(planes), image.get(), locker);
    }
};

// Pixels of one image that develops the mosaic of another: measured, it
// must read the mosaic.
class DevelopingRaster : public KsPixmapRaster
{
public:
    DevelopingRaster(const Plane& pixels, KsRaster* mosaic, const KsRawInfo& info, KsImageCore* image,
                     KsReadLocker& lock)
        : KsPixmapRaster(chunkyOf(pixels), image, lock), m_mosaic(mosaic), m_info(info)
    {
    }
    KsRaster* developedMosaic(KsCFAPattern& pattern) const override
    {
        pattern = m_info;
        return m_mosaic;
    }

private:
    KsRaster* m_mosaic;
    KsRawInfo m_info;
};

void expectSameFeatures(const KsLateralCAFeatures& a, const KsLateralCAFeatures& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position) << what << " " << i;
        EXPECT_EQ(a[i].shift, b[i].shift) << what << " " << i;
    }
}

} // namespace

TEST(KsLateralCAEstimationTest, PixelRasterRecoversTheShifts)
{
    const Measured& m = measuredFromPixels();
    ASSERT_GT(m.red.size(), 50);
    ASSERT_GT(m.blue.size(), 50);
    // Away from the centre, where the shift exceeds the search step, the
    // red content lies outward (s < 0) and the blue inward.
    EXPECT_GE(negativeShare(m.red, 300.0f, kCx, kCy, true), 90);
    EXPECT_GE(negativeShare(m.blue, 500.0f, kCx, kCy, false), 80);
    for (const KsLateralCAFeature& f : m.red) {
        EXPECT_NEAR(std::hypot(f.direction.x, f.direction.y), 1.0f, 1e-3f);
        EXPECT_GE(f.bestCorrelation, f.worstCorrelation);
    }
    expectRecovered(m.red, m.blue, kCx, kCy, "pixels");
}

TEST(KsLateralCAEstimationTest, RasterEntryMeasuresTheSameAsThePixelRaster)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsRefPtr<KsPixmapRaster> raster;
    {
        KsWriteLocker locker(image->lock());
        raster = new KsPixmapRaster(chunkyOf(aberrated()), image.get(), locker);
    }
    KsLateralCAFeatures red, blue;
    red.append(featureAt(1.0f, 1.0f, 9.0f)); // emptied first
    {
        KsReadLocker locker(image->lock());
        ksMeasureLateralCA(raster.get(), red, blue, nullptr, locker);
    }
    const Measured& m = measuredFromPixels();
    ASSERT_EQ(red.size(), m.red.size());
    ASSERT_EQ(blue.size(), m.blue.size());
    for (int i = 0; i < red.size(); ++i) {
        EXPECT_EQ(red[i].position, m.red[i].position);
        EXPECT_EQ(red[i].shift, m.red[i].shift);
    }
}

TEST(KsLateralCAEstimationTest, RawEntryRecoversTheShiftsInEveryPhase)
{
    const Plane image = aberrated();
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        const Plane raw = mosaicOf(image, info);
        KsRefPtr<KsImageCore> core(new KsImageCore);
        KsRefPtr<KsPixmapRaster> raster;
        {
            KsWriteLocker locker(core->lock());
            raster = new KsPixmapRaster(chunkyOf(raw), core.get(), locker);
        }
        KsLateralCAFeatures red, blue;
        {
            KsReadLocker locker(core->lock());
            ksMeasureLateralCARaw(raster.get(), info, red, blue, nullptr, locker);
        }
        ASSERT_GT(red.size(), 20) << phase;
        const std::string what = "phase " + std::to_string(phase);
        expectRecovered(red, blue, kCx, kCy, what.c_str());
    }
}

// Progress runs over the 4 x 3 collection tiles of the 1600 x 1200 image
// and then the measured features, within the caller's run; a cancel stops
// at the step it came with and leaves nothing half measured.
TEST(KsLateralCAEstimationTest, ProgressRunsOverTilesThenFeaturesAndACancelStops)
{
    PixmapImage pixmap(aberrated());
    const Measured& m = measuredFromPixels();
    const int tiles = 12;
    const int total = tiles + m.red.size() + m.blue.size();
    {
        RecordingStatus status;
        KsLateralCAFeatures red, blue;
        KsReadLocker locker(pixmap.image->lock());
        ksMeasureLateralCA(pixmap.raster.get(), red, blue, &status, locker);
        expectSameFeatures(red, m.red, "red");
        expectSameFeatures(blue, m.blue, "blue");
        EXPECT_EQ(status.ranges, (std::vector<int>{tiles, total}));
        ASSERT_EQ(int(status.steps.size()), total);
        for (int i = 0; i < total; ++i)
            EXPECT_EQ(status.steps[size_t(i)], i + 1);
        EXPECT_EQ(status.ends, 0);
    }
    // During the collection, among the red patches, at the last blue one.
    for (int cancelAt : {1, tiles + 2, total}) {
        RecordingStatus status(cancelAt);
        KsLateralCAFeatures red, blue;
        KsReadLocker locker(pixmap.image->lock());
        ksMeasureLateralCA(pixmap.raster.get(), red, blue, &status, locker);
        EXPECT_TRUE(status.isCancelled()) << cancelAt;
        EXPECT_EQ(int(status.steps.size()), cancelAt);
        EXPECT_TRUE(red.isEmpty()) << cancelAt;
        EXPECT_TRUE(blue.isEmpty()) << cancelAt;
    }
}

// A raster that develops a sensor mosaic is measured on the mosaic (raw
// planes, scale 2), not on its own pixels.
TEST(KsLateralCAEstimationTest, ADevelopingRasterIsMeasuredOnItsMosaic)
{
    const KsRawInfo info = bayerPhase(0);
    PixmapImage mosaic(mosaicOf(aberrated(), info));
    KsLateralCAFeatures rawRed, rawBlue;
    {
        KsReadLocker locker(mosaic.image->lock());
        ksMeasureLateralCARaw(mosaic.raster.get(), info, rawRed, rawBlue, nullptr, locker);
    }
    ASSERT_GT(rawRed.size(), 20);
    // Its own pixels are flat: measured as pixels they give nothing.
    const Plane flat = planesOf(4, kWidth, kHeight, [](int, int, int) { return 100.0f; });
    KsRefPtr<DevelopingRaster> developing;
    {
        KsWriteLocker locker(mosaic.image->lock());
        developing = new DevelopingRaster(flat, mosaic.raster.get(), info, mosaic.image.get(), locker);
    }
    KsLateralCAFeatures red, blue;
    {
        KsReadLocker locker(mosaic.image->lock());
        ksMeasureLateralCA(developing.get(), red, blue, nullptr, locker);
    }
    expectSameFeatures(red, rawRed, "red");
    expectSameFeatures(blue, rawBlue, "blue");
}

TEST(KsLateralCAEstimationTest, RawEntryRefusesOtherDescriptors)
{
    KsRefPtr<KsImageCore> core(new KsImageCore);
    KsRefPtr<KsPixmapRaster> raster;
    {
        KsWriteLocker locker(core->lock());
        raster = new KsPixmapRaster(chunkyOf(KsPlanarData::create(4, 64, 64)), core.get(), locker);
    }
    KsRawInfo otherKind = bayerPhase(0);
    otherKind.setType(1);
    KsRawInfo threePlanes = bayerPhase(0);
    threePlanes.planes = 3;
    KsLateralCAFeatures red, blue;
    KsReadLocker locker(core->lock());
    for (const KsRawInfo& info : {otherKind, threePlanes})
        EXPECT_THROW(ksMeasureLateralCARaw(raster.get(), info, red, blue, nullptr, locker), KsEx);
}

TEST(KsLateralCAEstimationTest, FlatAndTinyImagesGiveNoFeatures)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsReadLocker locker(lock);
    const Plane flat = planesOf(4, 300, 200, [](int, int, int) { return 100.0f; });
    const Plane tiny = planesOf(4, 16, 40, [](int p, int x, int y) { return noiseAt(p, x, y); });
    for (const Plane& planes : {flat, tiny}) {
        PlanesRaster raster(lock.get(), planes);
        KsLateralCAFeatures red, blue;
        ksMeasureLateralCAFromPixels(raster, red, blue, locker);
        EXPECT_TRUE(red.isEmpty());
        EXPECT_TRUE(blue.isEmpty());
        float out[3] = {7.0f, 7.0f, 7.0f};
        EXPECT_EQ(ksFitLateralCA(red, 150.0f, 100.0f, out), 0.0f);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(KsLateralCAEstimationTest, SelectionKeepsTheStrongestNinetyNinePercent)
{
    KsLateralCAFeatures list;
    for (float s : {1.0f, 50.0f, 0.0f, 40.0f, 9.0f, 0.5f})
        list.append(featureAt(s, 0.0f, 0.0f)), list.back().score = s;
    ksSelectStrongFeatures(list);
    // 50 + 40 = 90 and + 9 = 99 of 100.5: the running total before 1.0 is
    // 99 < 99.495, before 0.5 it is 100 and no longer below.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].score, 50.0f);
    EXPECT_EQ(list[3].score, 1.0f);

    KsLateralCAFeatures zeros;
    zeros.append(featureAt(0.0f, 0.0f, 0.0f)), zeros.back().score = 0.0f;
    ksSelectStrongFeatures(zeros);
    EXPECT_TRUE(zeros.isEmpty());
}

// The colour plane is the negated green ramp: every shift of the ramp
// correlates at -1.
TEST(KsLateralCAEstimationTest, AnticorrelatedFeatureKeepsShiftZeroAndTakesPart)
{
    Plane strength = KsPlanarData::create(3, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float g = 3.0f * float(x) + 5.0f * float(y);
            strength->row(0, y)[x] = -g;
            strength->row(1, y)[x] = g;
            strength->row(2, y)[x] = g;
        }
    KsLateralCAFeature f = featureAt(900.0f, 100.0f, 2.0f);
    f.direction = KsPointF(0.6f, -0.8f);
    ksMeasureFeatureShift(f, strength, 0);
    EXPECT_EQ(f.shift, 0.0f);
    EXPECT_EQ(f.bestCorrelation, 0.0f);
    EXPECT_LT(f.worstCorrelation, 0.0f);
    // Blue is green one pixel to the right: it matches green at p + 1 x
    // direction along (1, 0).
    Plane noise = KsPlanarData::create(3, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            noise->row(1, y)[x] = noiseAt(1, x, y);
            noise->row(2, y)[x] = noiseAt(1, std::min(x + 1, 31), y);
            noise->row(0, y)[x] = 0.0f;
        }
    KsLateralCAFeature g = f;
    g.direction = KsPointF(1.0f, 0.0f);
    ksMeasureFeatureShift(g, noise, 2);
    EXPECT_NEAR(g.shift, 1.0f, 1e-4f);
    EXPECT_NEAR(g.bestCorrelation, 1.0f, 1e-3f);

    // The zero shift enters the fit: with it, a line through the others
    // no longer fits exactly.
    KsLateralCAFeatures line;
    for (float r : {100.0f, 200.0f, 300.0f, 400.0f})
        line.append(featureAt(r, 0.0f, -0.002f * r));
    float out[3];
    EXPECT_LT(ksFitLateralCAModel(line, 0.0f, 0.0f, false, out), 1e-3f);
    line.append(featureAt(350.0f, 0.0f, f.shift));
    EXPECT_GT(ksFitLateralCAModel(line, 0.0f, 0.0f, false, out), 1e-3f);
}

TEST(KsLateralCAEstimationTest, AllShiftsZeroGiveTheCubicZeros)
{
    KsLateralCAFeatures list;
    for (int i = 0; i < 12; ++i)
        list.append(featureAt(100.0f + 60.0f * float(i), 50.0f + 30.0f * float(i % 4), 0.0f));
    float out[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(ksFitLateralCA(list, 800.0f, 600.0f, out), 0.0f);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(KsLateralCAEstimationTest, ModelChoiceTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lin[3] = {0.1f, 0.2f, 0.3f};
    const float cub[3] = {0.4f, 0.5f, 0.6f};
    const float big[3] = {1.0f, 2.0f, 5.0f};
    const float over[3] = {1.0f, 2.0f, 5.01f};
    const float under[3] = {-5.01f, 2.0f, 3.0f};
    const float notFinite[3] = {0.1f, nan, 0.3f};
    struct Case
    {
        float l;
        const float* lo;
        float c;
        const float* co;
        float result;
        const float* expected; // null: all zero
    };
    const Case cases[] = {
        {0.6f, lin, 0.5f, cub, 0.5f, cub},      // 0.5 / 0.6 < 0.95: cubic
        {0.6f, lin, 0.58f, cub, 0.6f, lin},     // 0.58 / 0.6 >= 0.95: linear
        {0.93f, lin, 0.93f, cub, 0.93f, lin},   // not strictly above 0.93
        {0.94f, lin, 0.931f, cub, 1.0f, nullptr},
        {0.5f, big, 0.9f, cub, 0.5f, big},      // 5.0 passes
        {0.5f, over, 0.9f, cub, 1.0f, nullptr}, // 5.01 cancels
        {0.9f, lin, 0.2f, under, 1.0f, nullptr},
        {0.5f, notFinite, 0.9f, cub, 1.0f, nullptr},
        {0.9f, lin, nan, cub, 0.9f, lin},       // a NaN cubic ratio never wins
        {nan, lin, 0.2f, cub, 1.0f, nullptr},
    };
    for (const Case& t : cases) {
        float out[3] = {9.0f, 9.0f, 9.0f};
        const float r = ksChooseLateralCAModel(t.l, t.lo, t.c, t.co, out);
        EXPECT_EQ(r, t.result) << t.l << " " << t.c;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[k], t.expected ? t.expected[k] : 0.0f) << t.l << " " << t.c << " " << k;
    }
}

// Features all at one radius leave the cubic design degenerate; what comes
// out must still be finite.
TEST(KsLateralCAEstimationTest, DegenerateDesignGivesFiniteOutputs)
{
    KsLateralCAFeatures ring;
    for (int i = 0; i < 16; ++i) {
        const float a = 0.39f * float(i);
        ring.append(featureAt(800.0f + 300.0f * std::cos(a), 600.0f + 300.0f * std::sin(a), i % 2 ? -0.5f : -0.7f));
    }
    float out[3];
    const float r = ksFitLateralCA(ring, 800.0f, 600.0f, out);
    EXPECT_TRUE(std::isfinite(r));
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}
