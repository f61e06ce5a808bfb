/*
 * Converts a white point between as-shot gains, a camera-RGB colour, a temperature with tint, and
 * an estimate from pixels. The way to a temperature is linearise, camera to XYZ, XYZ to
 * temperature; the way back applies the inverse steps in reverse order. ksAutoWhite averages in
 * linear camera space, joins the first route after its linearising step and then calls
 * ksTemperatureToWhite for the second. The functions share no state beyond constants.
 */
#include "processing/profiles/KsWhiteBalance.h"

#include "numerics/KsHistogram.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsColorTemperature.h"
#include "processing/profiles/KsCameraProfile.h"
#include "raster/KsImageCore.h"

#include <cmath>

namespace {

const KsPixel kGrey(128.0f, 128.0f, 128.0f, 256.0f);

bool usableGain(float g) { return std::isfinite(g) && g > 0.0f; }

// Expects a colour that is already linear. Fixing the mean at 256 first leaves only the channel
// ratios to matter, so a bright and a dim version of one white give the same XYZ.
KsPixelXYZ toXYZ(const KsCameraProfile& profile, const KsPixel& linear)
{
    const KsPixel xyz = profile.cameraToXYZ(linear.scaledToMean(256.0f));
    return KsPixelXYZ(xyz.r, xyz.g, xyz.b, xyz.a);
}

bool finiteColor(const KsPixel& p) { return std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b); }

struct Unclipped
{
    const KsSensorProfile& sensor;
    float clip[3];

    // The linearised pixel, when it is finite and below the clip levels.
    bool operator()(const KsPixel& p, KsPixel& linear) const
    {
        // Tested before linearising, so linear keeps its previous value when a channel is not
        // finite.
        if (!finiteColor(p))
            return false;
        linear = sensor.linearisePixel(p);
        return linear.r < clip[0] && linear.g < clip[1] && linear.b < clip[2];
    }
};

} // namespace

KsPixel ksAsShotWhite(KsImageCore& image, KsReadLocker& locker)
{
    float gains[4] = {2.0f, 1.0f, 1.4f, 1.0f};
    image.asShotColorEstimate(locker, gains);
    if (!usableGain(gains[0]) || !usableGain(gains[1]) || !usableGain(gains[2])) {
        gains[0] = 2.0f;
        gains[1] = 1.0f;
        gains[2] = 1.4f;
    }
    // A larger gain means a weaker channel in the white, hence the division. The default gains
    // give 128 * 1 / 2 = 64 for red, 128 for green and 128 / 1.4, about 91.4, for blue.
    return KsPixel(128.0f * gains[1] / gains[0], 128.0f, 128.0f * gains[1] / gains[2], 256.0f);
}

void ksWhiteToTemperature(const KsCameraProfile* profile, const KsPixel& white, float& temperature, float& tint)
{
    // Set before the null check, so a missing profile still leaves defined outputs.
    temperature = 5000.0f;
    tint = 0.0f;
    if (!profile)
        return;
    const KsPixel linear = profile->sensorProfile().linearisePixel(white.scaledToMean(128.0f));
    ksXYZToTemperatureTint(toXYZ(*profile, linear), temperature, tint);
}

KsPixel ksTemperatureToWhite(const KsCameraProfile* profile, float temperature, float tint)
{
    if (!profile)
        return kGrey;
    const KsPixelXYZ xyz = ksTemperatureTintToXYZ(temperature, tint);
    const KsPixel camera = profile->xyzToCamera(KsPixel(xyz.X, xyz.Y, xyz.Z, 256.0f));
    return profile->sensorProfile().delinearisePixel(camera.scaledToMean(128.0f));
}

// The brightest unclipped percent is averaged in linear camera space; the
// mean is already linear, so it goes to XYZ without a second pass through
// the sensor response.
KsPixel ksAutoWhite(const KsChunkyData& data, const KsCameraProfile* profile)
{
    if (!profile)
        return kGrey;
    const KsSensorProfile& sensor = profile->sensorProfile();
    const Unclipped unclipped{sensor,
                              {0.96f * sensor.linearClipLevel(0), 0.96f * sensor.linearClipLevel(1),
                               0.96f * sensor.linearClipLevel(2)}};
    KsHistogram histogram;
    histogram.setRange(4096, 0.0f, 512.0f);
    KsPixel linear;
    for (int32_t y = 0; y < data.height; ++y) {
        const KsPixel* row = data.pixelAt(y, 0);
        for (int32_t x = 0; x < data.width; ++x)
            if (unclipped(row[x], linear))
                histogram.add(linear.average());
    }
    // The threshold is known only once the whole image has been counted, so the pixels are walked
    // twice with the same clip test.
    const float threshold = histogram.valueAtFraction(0.99f);
    double sum[3] = {0.0, 0.0, 0.0};
    int64_t passed = 0;
    for (int32_t y = 0; y < data.height; ++y) {
        const KsPixel* row = data.pixelAt(y, 0);
        for (int32_t x = 0; x < data.width; ++x) {
            if (!unclipped(row[x], linear) || linear.average() < threshold)
                continue;
            sum[0] += linear.r;
            sum[1] += linear.g;
            sum[2] += linear.b;
            ++passed;
        }
    }
    if (passed == 0)
        return kGrey;
    const double n = 1e-6 + double(passed);
    const KsPixel mean(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n), 256.0f);
    float temperature = 5000.0f, tint = 0.0f;
    ksXYZToTemperatureTint(toXYZ(*profile, mean.scaledToMean(128.0f)), temperature, tint);
    // Only the temperature is carried on. Delinearising can move the mean away from 128, so the
    // result is scaled again.
    return ksTemperatureToWhite(profile, temperature, 0.0f).scaledToMean(128.0f);
}
