/*
 * Tests the correction of lateral colour shifts in both its forms, from raster to raster and in
 * place on a chunky buffer. Synthetic planes are corrected and then measured and fitted again; a
 * good result leaves fit coefficients near zero and weaker colour fringes against green. Other
 * cases cover the decision whether the fits are good enough, the unchanged result when they are
 * not, and a source that fails. The raster form runs under a read lock on the lock its rasters
 * were built with.
 */
#include "processing/raw/KsLateralCACorrection.h"

#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/raw/LateralCATestUtil.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace catest;

namespace {

// Keeps what the correction reports so that a test can compare it afterwards. beginMax starts at
// -1, so a begin that never came shows up.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        beginMax = max;
        (void)min;
        (void)canCancel;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { message = msg; }
    void showProgress(int val, const QString&) override { progress.push_back(val); }
    void end() override { ended = true; }

    int beginMax = -1;
    QString message;
    std::vector<int> progress;
    bool ended = false;
};

// The red and blue outputs of measuring and fitting an image.
struct Fit
{
    float red[3];
    float blue[3];
    float r;
    float b;
};

// Measures red and blue through a raster of its own, with its own lock, so it can be used on
// source and result alike. The coefficients are fitted around the image centre, (799.5, 599.5) for
// 1600 x 1200; r and b are the values ksLateralCAFitsConvincing judges.
Fit fitOf(const Plane& image)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster raster(lock.get(), image);
    KsReadLocker locker(lock);
    KsLateralCAFeatures red, blue;
    ksMeasureLateralCAFromPixels(raster, red, blue, locker);
    const float cx = (float(image->width) - 1.0f) * 0.5f;
    const float cy = (float(image->height) - 1.0f) * 0.5f;
    Fit f;
    f.r = ksFitLateralCA(red, cx, cy, f.red);
    f.b = ksFitLateralCA(blue, cx, cy, f.blue);
    return f;
}

void expectNoCA(const Plane& image, const char* what)
{
    const Fit f = fitOf(image);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.red[k], 0.0f, 0.2f) << what << " red " << k;
        EXPECT_NEAR(f.blue[k], 0.0f, 0.2f) << what << " blue " << k;
    }
}

// Takes the size from a, so b must be at least as large. A NaN makes the planes unequal, even
// against another NaN.
bool equalPlanes(const Plane& a, const Plane& b)
{
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                if (!(a->row(p, y)[x] == b->row(p, y)[x]))
                    return false;
    return true;
}

// RMS difference of a colour plane to green, 40 pixels from the border:
// the colour fringes.
float fringe(const Plane& b, int plane)
{
    double sum = 0.0;
    long n = 0;
    for (int y = 40; y < b->height - 40; ++y)
        for (int x = 40; x < b->width - 40; ++x) {
            const double d = double(b->row(plane, y)[x]) - double(b->row(1, y)[x]);
            sum += d * d;
            ++n;
        }
    return float(std::sqrt(sum / double(n)));
}

// Red and blue unrelated to green: the fits find no radial model.
Plane unrelatedColours()
{
    return planesOf(4, 700, 520, [](int p, int x, int y) {
        if (p == 3)
            return 256.0f;
        if (p == 1)
            return rings(float(x), float(y));
        // Swaps and stretches the axes, so that the rings of red and blue do not line up with
        // those of green; blue is also shifted by 100 against red.
        return rings(float(y) * 1.3f + 50.0f * float(p), float(x) * 0.7f);
    });
}

} // namespace

// Pins the limits from both sides: red passes at 0.749 and fails at 0.75, blue passes at 0.849 and
// fails at 0.85. A blue of exactly 1.0 passes again while 0.999 does not, but it does not make up
// for a red of 1.0.
TEST(KsLateralCACorrectionTest, DecisionTable)
{
    const struct
    {
        float r;
        float b;
        bool corrects;
    } cases[] = {
        {0.1f, 0.1f, true},   {0.749f, 0.849f, true}, {0.5f, 1.0f, true},  {0.0f, 0.0f, true},
        {0.75f, 0.1f, false}, {1.0f, 0.1f, false},    {0.5f, 0.85f, false}, {0.5f, 0.9f, false},
        {0.5f, 0.999f, false}, {1.0f, 1.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ksLateralCAFitsConvincing(c.r, c.b), c.corrects) << c.r << " " << c.b;
}

// The synthetic image is 1600 x 1200: neither a multiple of 128 nor of
// 256, so the last blocks are narrower and lower.
TEST(KsLateralCACorrectionTest, RasterFormCorrectsTheWholeImage)
{
    const Plane image = aberrated();
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), image);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Filled with NaN so that a sample the correction fails to write can be counted below.
    PlanesRaster destination(lock.get(), planesOf(4, kWidth, kHeight, [nan](int, int, int) { return nan; }));
    RecordingStatus status;
    {
        KsReadLocker locker(lock);
        ksCorrectLateralCA(source, destination, locker, &status);
    }
    EXPECT_EQ(status.beginMax, kHeight);
    EXPECT_EQ(status.message, QString("Correcting lateral CA..."));
    // One report for each row of blocks, giving its nominal end: 1200 rows need five steps of 256,
    // and the last report is 1280, not cut to the image height.
    EXPECT_EQ(status.progress, (std::vector<int>{256, 512, 768, 1024, 1280}));
    EXPECT_TRUE(status.ended);
    int unwritten = 0;
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                unwritten += std::isnan(destination.data->row(p, y)[x]) ? 1 : 0;
    EXPECT_EQ(unwritten, 0);
    expectNoCA(destination.data, "raster form");
    EXPECT_LT(fringe(destination.data, 0), 0.5f * fringe(image, 0));
    EXPECT_LT(fringe(destination.data, 2), 0.5f * fringe(image, 2));
    // The last pixel of the fourth plane lies in the narrower, lower corner block and must keep
    // its constant 256.
    EXPECT_EQ(destination.data->row(3, 1199)[1599], 256.0f);
}

TEST(KsLateralCACorrectionTest, BufferFormCorrectsInPlace)
{
    const KsRefPtr<KsChunkyData> buffer = chunkyOf(aberrated());
    ksCorrectLateralCA(buffer);
    expectNoCA(planesOfChunky(buffer), "buffer form");
}

// The raster form must still fill its destination when it corrects nothing: the planes start at -5
// and have to end as a copy of the source. It also runs here without a status object.
TEST(KsLateralCACorrectionTest, WithoutACorrectionNothingChanges)
{
    const Plane image = unrelatedColours();
    const Fit f = fitOf(image);
    // Checks the premise first; with convincing fits the comparisons below would test the wrong
    // path.
    ASSERT_FALSE(ksLateralCAFitsConvincing(f.r, f.b)) << f.r << " " << f.b;

    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), image);
    PlanesRaster destination(lock.get(), planesOf(4, 700, 520, [](int, int, int) { return -5.0f; }));
    {
        KsReadLocker locker(lock);
        ksCorrectLateralCA(source, destination, locker, nullptr);
    }
    EXPECT_TRUE(equalPlanes(destination.data, image));

    const KsRefPtr<KsChunkyData> buffer = chunkyOf(image);
    ksCorrectLateralCA(buffer);
    EXPECT_TRUE(equalPlanes(planesOfChunky(buffer), image));
}

// The exception must arrive with the message of the failing raster, neither swallowed nor
// replaced. FAIL covers the case that the call returns normally.
TEST(KsLateralCACorrectionTest, SourceFailurePassesToTheCaller)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), aberrated(400, 300));
    source.failing = true;
    PlanesRaster destination(lock.get(), KsPlanarData::create(4, 400, 300));
    KsReadLocker locker(lock);
    try {
        ksCorrectLateralCA(source, destination, locker, nullptr);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QString("PlanesRaster: read failed"));
    }
}
