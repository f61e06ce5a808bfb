/*
 * Checks the white points, the adaptation matrices between them and the conversion between
 * chromaticity and colour temperature with tint. The round trips go from Kelvin and tint to XYZ or
 * RGB and back, which would miss an error mirrored in both directions; the fixed coordinates at
 * single temperatures cover that case. The tests share no state and can run in any order.
 */
#include "pixel/KsColorTemperature.h"
#include "pixel/KsWhitePoint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectChromaticity(const KsPixelXYZ& w, float x, float y, float tolerance)
{
    float cx, cy;
    w.chromaticity(cx, cy);
    EXPECT_NEAR(cx, x, tolerance);
    EXPECT_NEAR(cy, y, tolerance);
}

} // namespace

TEST(KsWhitePoint, SpectralWhitesMatchTheCieValues)
{
    // Chromaticities of the CIE 1931 observer's D50 and D65 whites.
    expectChromaticity(whitePointD50(), 0.34567f, 0.35850f, 1e-4f);
    expectChromaticity(whitePointD65(), 0.31271f, 0.32902f, 1e-4f);
    // The XYZ that 5 nm sums of the computed daylight spectra give.
    struct Case
    {
        KsPixelXYZ white;
        float x, z;
    } cases[] = {{whitePointA(), 1.09850f, 0.35585f},
                 {whitePointD50(), 0.96421f, 0.82537f},
                 {whitePoint5200K(), 0.96082f, 0.86425f},
                 {whitePointD65(), 0.95046f, 1.08914f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.white.X, c.x, 1e-5);
        EXPECT_EQ(c.white.Y, 1.0f);
        EXPECT_NEAR(c.white.Z, c.z, 1e-5);
        EXPECT_EQ(c.white.alpha, 256.0f);
    }
    // These rounded table values differ from the 5 nm sums above by about 1e-5, hence the wider
    // tolerance.
    EXPECT_NEAR(whitePointD50().X, 0.96422f, 1e-4);
    EXPECT_NEAR(whitePointD65().X, 0.95047f, 1e-4);
    EXPECT_EQ(whitePointF11(), KsPixelXYZ(1.00962f, 1, 0.64350f, 256));
    expectChromaticity(whitePointF1(), 0.3131f, 0.3371f, 1e-6f);
}

TEST(KsWhitePoint, BradfordAdaptation)
{
    const KsMatrix m = ksAdaptationMatrix(whitePointD65(), whitePointD50());
    const KsPixelXYZ d65 = whitePointD65(), d50 = whitePointD50();
    float out[3];
    // map3 reads X, Y and Z as three consecutive floats starting at the address of X. The matrix
    // leads from the white of its first argument to that of its second.
    m.map3(&d65.X, out);
    EXPECT_NEAR(out[0], d50.X, 2e-6);
    EXPECT_NEAR(out[1], d50.Y, 2e-6);
    EXPECT_NEAR(out[2], d50.Z, 2e-6);

    const KsMatrix same = ksChromaticAdaptationMatrix(whitePointA(), whitePointA());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(same(i, j), i == j ? 1.0f : 0.0f, 2e-6) << i << j;
    // The published Bradford D65-to-D50 matrix.
    EXPECT_NEAR(m(0, 0), 1.0478f, 2e-4);
    EXPECT_NEAR(m(0, 1), 0.0229f, 2e-4);
    EXPECT_NEAR(m(2, 2), 0.7521f, 2e-4);
}

TEST(KsColorTemperature, CurveEndsAndNodes)
{
    float x, y, x2, y2;
    ksTemperatureToXY(500, x, y);
    ksTemperatureToXY(1000, x2, y2);
    // 500 K gives the very coordinates of 1000 K, so the temperature is held at the curve's lower
    // end, not extrapolated.
    EXPECT_EQ(x, x2);
    EXPECT_EQ(y, y2);
    EXPECT_EQ(x, 0.652756f);
    ksTemperatureToXY(30000, x, y);
    EXPECT_EQ(x, 0.249854f);
    EXPECT_EQ(y, 0.254799f);
    ksTemperatureToXY(5000, x, y);
    EXPECT_EQ(x, 0.345741f);
    EXPECT_EQ(y, 0.358666f);
}

TEST(KsColorTemperature, TemperatureAndTintRoundTrip)
{
    for (float kelvin = 2000; kelvin <= 25000; kelvin *= 1.13f)
        for (float tint : {-20.0f, 0.0f, 15.0f}) {
            float x, y;
            ksTemperatureToXY(kelvin, x, y);
            const float t = tint / 100.0f;
            // Tint moves the point on the line through the pivot (0.5, 0.18), one hundredth of its
            // distance per unit: positive away from it, negative toward it. At 5000 K, tint 15
            // turns x = 0.345741 into 0.345741 - 0.154259 * 0.15 = 0.322602.
            const KsPixelXYZ xyz = ksXYZFromChromaticity(x + (x - 0.5f) * t, y + (y - 0.18f) * t);
            float k, back;
            ksXYZToTemperatureTint(xyz, k, back);
            // The tolerance is 0.5 K up to 2500 K and grows in proportion above that, to 4 K at
            // 20000 K.
            EXPECT_NEAR(k, kelvin, std::max(0.5f, kelvin * 2e-4f)) << kelvin << " " << tint;
            EXPECT_NEAR(back, tint, 0.05f) << kelvin << " " << tint;
        }
    float k, tint;
    ksRGBToTemperatureTint(ksTemperatureTintToRGB(6000, 10), k, tint);
    EXPECT_NEAR(k, 6000, 3);
    EXPECT_NEAR(tint, 10, 0.1);
}

TEST(KsColorTemperature, TintIsClampedAndRgbFloored)
{
    float k, tint;
    ksXYZToTemperatureTint(ksXYZFromChromaticity(0.2f, 0.7f), k, tint);
    EXPECT_EQ(tint, 100.0f);
    ksXYZToTemperatureTint(ksXYZFromChromaticity(0.5f, 0.18f), k, tint); // the pivot
    EXPECT_EQ(tint, -100.0f);
    for (float kelvin : {1000.0f, 3000.0f, 25000.0f}) {
        // Tint -100 covers the full distance to the pivot, whatever the temperature; even there no
        // channel may fall below 16.
        const KsPixel rgb = ksTemperatureTintToRGB(kelvin, -100);
        EXPECT_GE(rgb.r, 16.0f);
        EXPECT_GE(rgb.g, 16.0f);
        EXPECT_GE(rgb.b, 16.0f);
        EXPECT_EQ(rgb.a, 256.0f);
    }
    const KsPixelXYZ onCurve = ksTemperatureTintToXYZ(5000, 0);
    expectChromaticity(onCurve, 0.345741f, 0.358666f, 1e-5f);
}
