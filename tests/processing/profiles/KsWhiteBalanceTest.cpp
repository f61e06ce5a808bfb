/*
 * Checks the white balance functions from both ends: as-shot gains to a white, temperature to
 * white and back, and a white found in image data. The helpers build the inputs: an image with
 * chosen gains, a profile from the camera table, a sensor with scaled red, and a synthetic scene.
 * Scenes are rendered through the same profile that later analyses them, so the temperature put in
 * is the one expected back. Results without a usable input are compared with fixed fallback
 * values.
 */
#include "processing/profiles/KsWhiteBalance.h"

#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsLUT.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsColorTemperature.h"
#include "processing/profiles/KsCameraProfile.h"
#include "raster/KsImageCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

class GainsImage : public KsImageCore
{
public:
    // The parameter is really a pointer, so it must point to four floats; they are copied and need
    // not outlive the call.
    explicit GainsImage(const float gains[4]) { std::copy(gains, gains + 4, m_gains); }
    // Reports success even for zero, negative or non-finite gains, which leaves it to
    // ksAsShotWhite to judge the values.
    bool asShotColorEstimate(KsReadLocker&, float gains[4]) override
    {
        std::copy(m_gains, m_gains + 4, gains);
        return true;
    }

private:
    float m_gains[4];
};

// Borrows the pointer: the caller keeps its own reference for the length of the call.
KsPixel asShotOf(KsImageCore* image)
{
    KsReadLocker locker(image->lock());
    return ksAsShotWhite(*image, locker);
}

void expectPixel(const KsPixel& p, float r, float g, float b, float a, float tolerance)
{
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
    EXPECT_NEAR(p.a, a, tolerance);
}

// A profile whose matrices come from the built-in camera table.
void makeTableProfile(KsCameraProfile& profile)
{
    KsMetadata raw;
    raw.output.formatKey = QStringLiteral("DNG");
    raw.tiff.Make.set(QStringLiteral("Canon"), 1);
    raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
    // ASSERT_TRUE needs a function returning void, hence the output parameter. On failure it
    // leaves this helper only; the calling test goes on.
    ASSERT_TRUE(profile.addIllumProfile(raw));
}

// A sensor part whose red response is gain times the plain one.
KsSensorProfile redScaledSensor(float gain)
{
    // Each curve is a square law: at x = 0.5 the plain one gives 256 * 0.25 = 64, and red with
    // gain 1.3 gives 83.2.
    KsSensorProfile s;
    for (int c = 0; c < 3; ++c) {
        KsLUT curve;
        curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
        for (int i = 0; i < curve.size(); ++i)
            curve.setY(i, (c == 0 ? gain : 1.0f) * 256.0f * curve.x(i) * curve.x(i));
        s.setResponseCurve(c, curve);
    }
    s.setIso(100);
    s.setCurvesValid(true);
    return s;
}

// A scene under light of the given temperature, in raw camera values: 2 %
// white patches at mean 100, a few clipped and non-finite pixels, and
// darker surfaces of random colour.
KsRefPtr<KsChunkyData> sceneUnder(const KsCameraProfile& profile, float kelvin)
{
    const KsSensorProfile& sensor = profile.sensorProfile();
    const KsPixelXYZ white = ksTemperatureTintToXYZ(kelvin, 0.0f);
    const KsPixel cameraWhite = profile.xyzToCamera(KsPixel(white.X, white.Y, white.Z, 256)).scaledToMean(100.0f);
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(100, 100);
    // Seeded from the temperature, so each temperature repeats its own sequence of draws.
    std::mt19937 rng{unsigned(kelvin)};
    std::uniform_real_distribution<float> u(0.05f, 0.6f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Factors of 0.05 to 0.6 keep each surface below the white patch in all channels.
            KsPixel linear(cameraWhite.r * u(rng), cameraWhite.g * u(rng), cameraWhite.b * u(rng), 256);
            // Two rows of 100 give 200 white pixels out of 10000, the 2 %.
            if (y == 0 || y == 1)
                linear = cameraWhite;
            KsPixel raw = sensor.delinearisePixel(linear);
            if (y == 2 && x < 10)
                raw = KsPixel(255, 255, 255, 256);
            // Red alternates between infinity at even x and NaN at odd x.
            if (y == 3 && x < 10)
                raw = KsPixel(x % 2 ? NAN : INFINITY, 1000, 1000, 256);
            raw.a = 256;
            *data->pixelAt(y, x) = raw;
        }
    return data;
}

float temperatureOf(const KsCameraProfile& profile, const KsPixel& white)
{
    float t = 0, tint = 0;
    ksWhiteToTemperature(&profile, white, t, tint);
    return t;
}

} // namespace

TEST(KsWhiteBalanceTest, AsShotWhite)
{
    KsRefPtr<KsImageCore> plain(new KsImageCore);
    expectPixel(asShotOf(plain.get()), 64.0f, 128.0f, 91.43f, 256.0f, 0.005f);

    // Gains divide 128: 2, 1, 1.6 give 64, 128, 80. A zero, infinite, NaN or negative gain in any
    // one colour drops the whole set for the default white, whose blue is 128 / 1.4 = 91.43.
    const float gains[][4] = {{2, 1, 1.6f, 1}, {0, 1, 1.4f, 1}, {2, 1, INFINITY, 1}, {NAN, 1, 1, 1}, {2, -1, 1, 1}};
    const float expected[][3] = {{64, 128, 80}, {64, 128, 91.43f}, {64, 128, 91.43f}, {64, 128, 91.43f},
                                 {64, 128, 91.43f}};
    for (size_t i = 0; i < sizeof(gains) / sizeof(gains[0]); ++i) {
        KsRefPtr<KsImageCore> image(new GainsImage(gains[i]));
        expectPixel(asShotOf(image.get()), expected[i][0], expected[i][1], expected[i][2], 256.0f, 0.005f);
    }
}

TEST(KsWhiteBalanceTest, WithoutProfile)
{
    // Start values differ from the expected results, so both outputs must really be written.
    float t = 0, tint = 1;
    ksWhiteToTemperature(nullptr, KsPixel(10, 200, 30, 256), t, tint);
    EXPECT_EQ(t, 5000.0f);
    EXPECT_EQ(tint, 0.0f);
    // A tolerance of 0 demands exact grey.
    expectPixel(ksTemperatureToWhite(nullptr, 3000, 10), 128, 128, 128, 256, 0);
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(4, 4);
    data->fill(KsPixel(10, 20, 30, 256));
    expectPixel(ksAutoWhite(*data, nullptr), 128, 128, 128, 256, 0);
}

TEST(KsWhiteBalanceTest, TemperatureRoundTrip)
{
    KsCameraProfile profile;
    makeTableProfile(profile);
    for (float kelvin = 2500; kelvin <= 12000; kelvin += 500) {
        const KsPixel white = ksTemperatureToWhite(&profile, kelvin, 0.0f);
        // The white is scaled to a channel mean of 128, whatever the temperature.
        EXPECT_NEAR((white.r + white.g + white.b) / 3, 128.0f, 0.5f);
        EXPECT_NEAR(temperatureOf(profile, white), kelvin, 50.0f) << kelvin;
    }
}

TEST(KsWhiteBalanceTest, AutoWhiteFindsTheLight)
{
    KsCameraProfile profile;
    makeTableProfile(profile);
    KsCameraProfile scaled;
    makeTableProfile(scaled);
    // Scene and estimate both use this sensor, so the extra red must cancel out; if it were left
    // in, the white would look too warm.
    scaled.adoptSensorProfile(redScaledSensor(1.3f));
    for (const KsCameraProfile* p : {&profile, &scaled})
        for (float kelvin : {3200.0f, 6500.0f}) {
            KsRefPtr<KsChunkyData> scene = sceneUnder(*p, kelvin);
            const KsPixel white = ksAutoWhite(*scene, p);
            // One NaN or infinite channel makes the sum non-finite, so a single check covers all
            // three.
            EXPECT_TRUE(std::isfinite(white.r + white.g + white.b));
            EXPECT_NEAR(temperatureOf(*p, white), kelvin, 150.0f) << kelvin << (p == &scaled ? " scaled" : "");
        }
}

TEST(KsWhiteBalanceTest, AutoWhiteWithoutUsablePixelsIsGrey)
{
    KsCameraProfile profile;
    makeTableProfile(profile);
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(8, 8);
    // One bad channel is enough to rule a pixel out, though the other two hold ordinary values.
    data->fill(KsPixel(NAN, 10, 10, 256));
    *data->pixelAt(3, 3) = KsPixel(10, INFINITY, 10, 256);
    *data->pixelAt(4, 4) = KsPixel(255, 255, 255, 256); // clipped
    expectPixel(ksAutoWhite(*data, &profile), 128, 128, 128, 256, 0);
    // An image with no pixels must take the same grey fallback.
    KsRefPtr<KsChunkyData> empty = KsChunkyData::create(0, 0);
    expectPixel(ksAutoWhite(*empty, &profile), 128, 128, 128, 256, 0);
}
