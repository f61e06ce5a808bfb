/*
 * Checks automatic exposure on small synthetic scenes, where the expected white, black, level and
 * strength can be worked out or bounded. A fake image supplies what the algorithm asks for besides
 * pixels: the raw flag, the preview histogram, the sensor clip levels and the exposure bias. Each
 * case sets these up, calls run and then reads the results from the same object. Further tests
 * compare the banded histogram with a plain count, check the strength formula, labels and
 * logarithm, and load preview histograms from files.
 */
#include "processing/stages/KsAutoExposure.h"
#include "SampleFolder.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorProfile.h"
#include "raster/KsImageCore.h"

#include "formats/imageio/DngFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// What automatic exposure sees of an image, set by the test.
class FakeImage : public KsImageCore
{
public:
    explicit FakeImage(bool raw = true) : m_raw(raw) { setMetadataRecord(&record); }
    // Members are destroyed before the base class destructor runs, so the base's pointer to the
    // record is cleared while the record still exists.
    ~FakeImage() override { setMetadataRecord(nullptr); }

    bool isRaw() const override { return m_raw; }
    bool previewHistogram(KsHistogram& histogram) override
    {
        // Without a preview the caller's histogram is left untouched and false is returned.
        if (!preview)
            return false;
        histogram = *preview;
        return true;
    }
    KsPixel sensorClipLevels() const override { return clip; }

    // Until this is called the record holds no bias that the test has set, which
    // CompensationPolicy uses as its case of a missing value.
    void setExposureBias(float ev) { record.exif.ExposureBiasValue.set(ev, 0); }

    KsMetadata record;
    std::optional<KsHistogram> preview;
    KsPixel clip{256.0f, 256.0f, 256.0f, 256.0f};

private:
    bool m_raw;
};

using PixelFunc = std::function<KsPixel(int x, int y)>;

KsRefPtr<KsChunkyData> scene(int width, int height, const PixelFunc& f)
{
    KsRefPtr<KsChunkyData> rows = KsChunkyData::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *rows->pixelAt(y, x) = f(x, y);
    return rows;
}

KsPixel grey(float v) { return KsPixel(v, v, v, 256.0f); }

// A preview histogram with every sample at one 8-bit brightness.
KsHistogram previewAt(float value, int count = 10000)
{
    KsHistogram h;
    // Bins are one unit wide, so a value of 200 puts all 10000 samples into a single bin.
    h.setRange(256, 0.0f, 256.0f);
    h.add(value, count);
    return h;
}

// Mostly mid-dark, with a gradient so the percentiles spread.
KsRefPtr<KsChunkyData> ordinaryScene()
{
    // Red is the largest channel of every pixel and runs from 5 at the top left to 204.3 at the
    // bottom right (5 + 0.6 * 299 + 0.1 * 199).
    return scene(300, 200, [](int x, int y) {
        const float v = 5.0f + 0.6f * static_cast<float>(x) + 0.1f * static_cast<float>(y);
        return KsPixel(v, 0.8f * v, 0.6f * v, 256.0f);
    });
}

void expectFinite(const KsAutoExposure& ae, const std::string& what)
{
    // Non-fatal expectations report every bad result of a run, not just the first.
    for (float v : {ae.white(), ae.black(), ae.exposureShift(), ae.strength(), ae.level(), ae.highlight(),
                    ae.shoulder(), ae.upper(), ae.mean()})
        EXPECT_TRUE(std::isfinite(v)) << what;
}

} // namespace

TEST(KsAutoExposure, NonRawOrAbsoluteGetsTheNeutralResults)
{
    const KsRefPtr<KsChunkyData> rows = ordinaryScene();
    const struct
    {
        bool raw;
        int mode;
    } cases[] = {{false, KsAutoExposure::SmartLighting}, {false, KsAutoExposure::Unadjusted},
                 {false, KsAutoExposure::AsShot}, {true, KsAutoExposure::Absolute}};
    for (const auto& c : cases) {
        FakeImage image(c.raw);
        image.preview = previewAt(200.0f);
        KsAutoExposure ae;
        ae.setMode(c.mode);
        // Level, shift and black start away from their neutral values, so the checks below show
        // that run resets them. The bright preview must have no influence either.
        ae.setLevel(12.0f);
        ae.setExposureShift(1.0f);
        ae.setBlack(3.0f);
        ae.run(*rows, image);
        EXPECT_EQ(ae.white(), 256.0f) << c.mode;
        EXPECT_EQ(ae.black(), 0.0f) << c.mode;
        EXPECT_EQ(ae.level(), 0.0f) << c.mode;
        EXPECT_EQ(ae.exposureShift(), 0.0f) << c.mode;
        EXPECT_EQ(ae.strength(), 0.0f) << c.mode;
    }
}

TEST(KsAutoExposure, UnadjustedTakesTheStartOfTheBrightestBin)
{
    // The brightest maximum channel is 128: code 203.2, in the bin 202..204.
    const KsRefPtr<KsChunkyData> rows = scene(64, 48, [](int x, int y) {
        // One pixel in 3072 carries the maximum, so white must follow the true peak and not a
        // percentile that would skip it.
        return x == 10 && y == 20 ? KsPixel(40.0f, 128.0f, 90.0f, 256.0f) : KsPixel(30.0f, 20.0f, 10.0f, 256.0f);
    });
    FakeImage image;
    KsAutoExposure ae;
    ae.setMode(KsAutoExposure::Unadjusted);
    ae.run(*rows, image);
    // White is the start of the bin and so lies a little below the peak of 128. A cube-root code
    // reproduces the figures: 256 * cbrt(128 / 256) is 203.2, and 256 * (202 / 256)^3 is 125.77,
    // within the tolerance.
    EXPECT_NEAR(ae.white(), 125.78f, 0.02f);
    EXPECT_EQ(ae.level(), 0.0f);
    EXPECT_EQ(ae.strength(), 0.0f);
    // The 10 is the blue of the ground, the lowest channel value in the scene, so black is
    // expected near 8.
    EXPECT_NEAR(ae.black(), 10.0f / 1.25f, 0.05f);

    // A black frame keeps a usable white.
    const KsRefPtr<KsChunkyData> black = scene(64, 48, [](int, int) { return grey(0.0f); });
    // The same object is run again, so nothing of the first scene's white may remain. White stops
    // at 1 and does not fall to 0.
    ae.run(*black, image);
    EXPECT_EQ(ae.white(), 1.0f);
}

TEST(KsAutoExposure, CompensationPolicy)
{
    const KsRefPtr<KsChunkyData> rows = ordinaryScene();
    // Each call builds a new image and a new exposure object, so only the policy and the bias
    // differ between two results.
    const auto whiteFor = [&](int policy, std::optional<float> bias) {
        FakeImage image;
        image.preview = previewAt(120.0f);
        if (bias)
            image.setExposureBias(*bias);
        KsAutoExposure ae;
        ae.setMode(KsAutoExposure::AsShot); // the white is the reference white 256 / gain
        ae.setCompPolicy(policy);
        ae.run(*rows, image);
        return ae.white();
    };
    const float asShot = whiteFor(KsAutoExposure::KeepCompensation, 1.0f);
    // With no bias in the record there is nothing to reverse, so the result equals the
    // uncompensated white.
    EXPECT_FLOAT_EQ(whiteFor(KsAutoExposure::Reverse, std::nullopt), asShot);
    // When the policy applies, the factor is 2^bias: a bias of 1 doubles the white and -2 gives a
    // quarter. When the sign of the bias does not fit the policy the factor stays 1. The tolerance
    // below is relative to the baseline white.
    const struct
    {
        int policy;
        float bias;
        float factor;
    } cases[] = {{KsAutoExposure::ReverseIfPositive, 1.0f, 2.0f},  {KsAutoExposure::ReverseIfPositive, -1.0f, 1.0f},
                 {KsAutoExposure::ReverseIfNegative, -1.0f, 0.5f}, {KsAutoExposure::ReverseIfNegative, 1.0f, 1.0f},
                 {KsAutoExposure::Reverse, 1.0f, 2.0f},            {KsAutoExposure::Reverse, -2.0f, 0.25f},
                 {KsAutoExposure::KeepCompensation, -1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(whiteFor(c.policy, c.bias), asShot * c.factor, 1e-4f * asShot) << c.policy << " " << c.bias;
}

TEST(KsAutoExposure, LevelSearchStopsAtOnceWhenHighlightsNeedStrongCompression)
{
    // Dim ground with isolated bright pixels: a high 99.995th percentile and
    // a low shoulder; the sensor clips early, so the sensor white follows the
    // shoulder, and a bright preview keeps the reference white low.
    const KsRefPtr<KsChunkyData> rows = scene(200, 200, [](int x, int y) {
        // One pixel in 100 is bright, 400 of 40000. The 99.995th percentile leaves out only about
        // 2 pixels, so it falls among the bright ones.
        return x % 10 == 0 && y % 10 == 0 ? grey(250.0f) : grey(20.0f);
    });
    FakeImage image;
    image.clip = KsPixel(20.0f, 30.0f, 40.0f, 256.0f);
    image.preview = previewAt(200.0f);
    KsAutoExposure ae;
    ae.setMode(KsAutoExposure::SmartLighting);
    ae.run(*rows, image);
    const float b = ae.white();
    // Rebuilds the white the search starts from: the larger of the reference white and the sensor
    // white. The sensor white is asked for after run because it depends on what run measured in
    // the scene.
    const float first = std::max(b, ae.whiteFromSensor(image));
    // This is a precondition of the scene, hence the assertion: if the first step did not already
    // need this much strength, the search would go on and the values below would not apply.
    ASSERT_GE(KsAutoExposure::highlightStrength(first, ae.highlight(), ae.upper()), 0.74f);
    // With no further steps the shift is log2(b / first), which is zero or negative because first
    // is at least b.
    EXPECT_FLOAT_EQ(ae.exposureShift(), ksLog2(b) - ksLog2(first));
    // The reported strength is held at 0.5 although the formula gave at least 0.74.
    EXPECT_EQ(ae.strength(), 0.5f);
}

TEST(KsAutoExposure, FlatSceneEndsTheSearchWhereWhiteMeetsTheMean)
{
    // White sinks toward the mean while highlights stay easy; once it is
    // no longer above the mean, the search stops with level 0.
    const KsRefPtr<KsChunkyData> rows = scene(120, 80, [](int, int) { return grey(100.0f); });
    // No mode is set here, so the test runs in the mode a new object starts with.
    FakeImage image;
    image.preview = previewAt(255.0f);
    KsAutoExposure ae;
    ae.run(*rows, image);
    EXPECT_EQ(ae.level(), 0.0f);
    expectFinite(ae, "flat");
    // The remaining shift must stay below one stop in either direction.
    EXPECT_LT(std::fabs(ae.exposureShift()), 1.0f);
}

TEST(KsAutoExposure, SyntheticScenesStayWithinTheirLimits)
{
    // The scenes cover the awkward inputs: all zero, values between 0.5 and 1.49, no spread at
    // all, samples of 600 above the nominal 256, and a negative channel.
    const struct
    {
        const char* name;
        PixelFunc f;
    } scenes[] = {
        {"black", [](int, int) { return grey(0.0f); }},
        {"dark", [](int x, int y) { return grey(0.5f + 0.01f * static_cast<float>((x * 7 + y * 3) % 100)); }},
        {"flat", [](int, int) { return grey(64.0f); }},
        {"high key", [](int x, int) { return x % 5 ? grey(200.0f) : KsPixel(250.0f, 240.0f, 255.0f, 256.0f); }},
        {"clipped", [](int x, int y) { return (x + y) % 2 ? grey(600.0f) : KsPixel(50.0f, 20.0f, 5.0f, 256.0f); }},
        {"negative", [](int x, int) { return KsPixel(-5.0f, 10.0f + static_cast<float>(x), 3.0f, 256.0f); }},
        {"ordinary", [](int x, int y) { return KsPixel(0.7f * x, 0.3f * y, 12.0f, 256.0f); }},
    };
    // A negative entry means that the image has no preview at all; 0 is a real preview that is
    // entirely black.
    const float previews[] = {-1.0f, 0.0f, 30.0f, 128.0f, 255.0f};
    for (const auto& s : scenes) {
        const KsRefPtr<KsChunkyData> rows = scene(160, 100, s.f);
        // Seven scenes, four modes and five previews give 140 runs, each with its own image and
        // exposure object.
        for (int mode = 0; mode <= 3; ++mode) {
            for (float p : previews) {
                FakeImage image;
                if (p >= 0.0f)
                    image.preview = previewAt(p);
                image.clip = KsPixel(200.0f, 180.0f, 220.0f, 256.0f);
                // Together with the Reverse policy below, this bias brings a factor of 2^0.7,
                // about 1.62, into the modes that use compensation.
                image.setExposureBias(0.7f);
                KsAutoExposure ae;
                ae.setMode(mode);
                ae.setCompPolicy(KsAutoExposure::Reverse);
                ae.run(*rows, image);
                // The label names the scene, mode and preview, since one failing line serves all
                // the combinations.
                const std::string what = std::string(s.name) + " mode " + std::to_string(mode) + " preview " +
                                         std::to_string(p);
                EXPECT_LE(ae.strength(), 0.5f) << what;
                EXPECT_LE(ae.level(), 35.0f) << what;
                EXPECT_GT(ae.white(), 0.0f) << what;
                expectFinite(ae, what);
            }
        }
    }
}

TEST(KsAutoExposure, EmptyRowsGetTheNeutralResults)
{
    // With no pixels there are no percentiles or mean to take; the expected values are those a
    // non-raw image gets.
    const KsRefPtr<KsChunkyData> rows = KsChunkyData::create(0, 0);
    FakeImage image;
    KsAutoExposure ae;
    ae.run(*rows, image);
    EXPECT_EQ(ae.white(), 256.0f);
    EXPECT_EQ(ae.black(), 0.0f);
}

// A tall plane is counted in bands of rows: every bin and the total are
// those of adding the samples one by one, the values below, above and
// outside the range (NaN, infinities) included.
TEST(KsAutoExposure, BandedHistogramCountsAsOnePass)
{
    // 1031 is prime, so any band height from 2 to 1030 rows leaves a shorter last band, where a
    // missed or doubled row would show.
    const int w = 37, h = 1031;
    KsRefPtr<KsPlanarData> plane = KsPlanarData::createSinglePlane(w, h);
    uint32_t state = 12345u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same samples on
            // every run.
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly and give a fraction below 1, so values span
            // about -40 to 560. The range is 0 to 512, so some fall on each side of it.
            float v = float(state >> 8) / float(1u << 24) * 600.0f - 40.0f;
            if (state % 97u == 0u)
                v = std::nanf("");
            else if (state % 89u == 0u)
                v = (state & 1u) ? INFINITY : -INFINITY;
            // About one sample in 97 is NaN, and about one in 89 of the others is infinite, with
            // the sign taken from the lowest bit.
            plane->row(0, y)[x] = v;
        }
    KsHistogram banded, single;
    banded.setRange(256, 0.0f, 512.0f);
    single.setRange(256, 0.0f, 512.0f);
    KsAutoExposure::addPlaneToHistogram(*plane, banded);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            single.add(plane->row(0, y)[x], 1);
    // All 38147 samples must be in the total, NaN and infinities too. Comparing bins afterwards
    // shows that they also landed where single adds put them.
    ASSERT_EQ(banded.total(), w * h);
    for (int i = 0; i < single.binCount(); ++i)
        EXPECT_EQ(banded.count(i), single.count(i)) << i;
}

// A highlight equal to white already counts as not above it and gives 0. Once it is above, the
// cases run from the floor of 0.1 to the ceiling of 1, so 0 is a separate result and not the low
// end of the scale.
TEST(KsAutoExposure, HighlightStrength)
{
    const struct
    {
        float white, highlight, upper, expected;
    } cases[] = {
        {100.0f, 100.0f, 90.0f, 0.0f},       // highlight not above white
        {100.0f, 120.0f, 110.0f, 0.500775f}, // ((d1 - d2 / 2) / 0.75) * 1.5
        {100.0f, 101.0f, 200.0f, 0.466187f}, // d2 not below 0
        {100.0f, 101.0f, 50.0f, 0.1f},       // floor
        {100.0f, 400.0f, 150.0f, 1.0f},      // ceiling
    };
    for (const auto& c : cases)
        EXPECT_NEAR(KsAutoExposure::highlightStrength(c.white, c.highlight, c.upper), c.expected, 1e-5f)
            << c.highlight;
}

TEST(KsAutoExposure, LabelsAndLog2)
{
    EXPECT_EQ(KsAutoExposure::modeLabel(0), QStringLiteral("As shot"));
    EXPECT_EQ(KsAutoExposure::modeLabel(1), QStringLiteral("Smart lighting"));
    EXPECT_EQ(KsAutoExposure::modeLabel(2), QStringLiteral("Unadjusted"));
    EXPECT_EQ(KsAutoExposure::modeLabel(3), QStringLiteral("Absolute"));
    EXPECT_EQ(KsAutoExposure::compPolicyLabel(0), QStringLiteral("As shot"));
    EXPECT_EQ(KsAutoExposure::compPolicyLabel(1), QStringLiteral("Reverse"));
    EXPECT_EQ(KsAutoExposure::compPolicyLabel(2), QStringLiteral("Reverse if positive"));
    EXPECT_EQ(KsAutoExposure::compPolicyLabel(3), QStringLiteral("Reverse if negative"));
    // The values just past either end, and one far outside, must give the placeholder text instead
    // of reading beyond the known labels.
    for (int other : {4, -1, 99}) {
        EXPECT_EQ(KsAutoExposure::modeLabel(other), QStringLiteral("???"));
        EXPECT_EQ(KsAutoExposure::compPolicyLabel(other), QStringLiteral("???"));
    }
    EXPECT_FLOAT_EQ(ksLog2(256.0f), 8.0f);
    // Zero and negative arguments are treated as 1e-6, giving about -19.93, so a black scene
    // cannot bring an infinity or NaN into later sums.
    EXPECT_NEAR(ksLog2(0.0f), std::log2(1e-6f), 1e-5f);
    EXPECT_NEAR(ksLog2(-3.0f), std::log2(1e-6f), 1e-5f);
}

class KsAutoExposurePreviewTest : public ::testing::Test
{
protected:
    // The toolkit is started once for the whole suite and stopped after its last test, while the
    // parsers are registered before each test.
    static void SetUpTestSuite() { initXmpToolkit(); }
    static void TearDownTestSuite() { terminateXmpToolkit(); }
    void SetUp() override { ksRegisterFileParsers(); }
};

TEST_F(KsAutoExposurePreviewTest, PreviewHistogramOfASampleFile)
{
    const QString path = ksSamplePath(QStringLiteral("raw/Canon/EOS_6D_reduced_linear.dng"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "sample " << path.toStdString() << " is missing";
    KsMetadata record;
    record.load(path, 0);
    KsHistogram h;
    ASSERT_TRUE(KsAutoExposure::loadPreviewHistogram(record, h));
    const QImage preview = loadEmbeddedPreview(record, path, 512, KsColorProfile::internalLinearRGB());
    EXPECT_EQ(h.binCount(), 256);
    EXPECT_EQ(h.rangeMax(), 256.0f);
    // The total equals the pixel count of the preview loaded separately, so each pixel contributes
    // one sample and not one per channel.
    EXPECT_EQ(h.total(), preview.width() * preview.height());
    EXPECT_GT(h.total(), 0);
}

TEST_F(KsAutoExposurePreviewTest, NoPathOrNoPreviewGivesFalse)
{
    KsMetadata empty;
    KsHistogram h;
    // Seven samples are put in first, to show that a failed load still leaves an empty histogram
    // of 256 bins and not the old counts.
    h.add(0.5f, 7);
    EXPECT_FALSE(KsAutoExposure::loadPreviewHistogram(empty, h));
    EXPECT_EQ(h.binCount(), 256);
    EXPECT_EQ(h.total(), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plain.dng"));
    // This record has a valid path, unlike the empty one above, so the false result must come from
    // the file's lack of a preview. Samples follow 1000 + 10 * r + c, for example 1023 at row 2,
    // column 3.
    DngFixture dng;
    dng.value = [](int r, int c, int) { return uint16_t(1000 + r * 10 + c); };
    ASSERT_TRUE(dng.write(path));
    KsMetadata record;
    record.load(path, 0);
    EXPECT_FALSE(KsAutoExposure::loadPreviewHistogram(record, h));
}
