/*
 * Converts between temperature with tint and a white colour, using one table of chromaticities
 * interpolated by two splines. The forward path clamps the temperature, reads x and y from the
 * curves, and for a tint moves that point along its line through the pivot. The reverse path has
 * no formula: it searches the same curve for the temperature nearest the line through the colour
 * and the pivot, then takes the tint from a ratio of distances.
 */
#include "pixel/KsColorTemperature.h"

#include "numerics/KsPointF.h"
#include "numerics/KsVLUT.h"
#include "pixel/KsWhitePoint.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinKelvin = 1000.0f;
constexpr float kMaxKelvin = 25000.0f;
const KsPointF kTintPivot(0.5f, 0.18f);

// White chromaticities: blackbody below 4000 K, CIE daylight from 4000 K.
struct TemperatureRow
{
    float kelvin, x, y;
};
const TemperatureRow kTemperatureTable[] = {
    {1000, 0.652756f, 0.344456f},  {1250, 0.618306f, 0.372489f},  {1500, 0.585725f, 0.393117f},
    {1750, 0.555120f, 0.406373f},  {2000, 0.526685f, 0.413295f},  {2500, 0.477003f, 0.413676f},
    {3000, 0.436939f, 0.404076f},  {4000, 0.382344f, 0.383766f},  {5000, 0.345741f, 0.358666f},
    {6000, 0.321692f, 0.337798f},  {6500, 0.312779f, 0.329183f},  {7500, 0.299091f, 0.315025f},
    {9000, 0.285265f, 0.299582f},  {12000, 0.269709f, 0.280836f}, {16000, 0.259447f, 0.267674f},
    {20000, 0.253918f, 0.260321f}, {25000, 0.249854f, 0.254799f},
};

struct TemperatureCurves
{
    TemperatureCurves()
    {
        for (const TemperatureRow& row : kTemperatureTable) {
            x.addPoint(row.kelvin, row.x);
            y.addPoint(row.kelvin, row.y);
        }
        x.setSpline(true);
        y.setSpline(true);
    }
    KsVLUT x;
    KsVLUT y;
};

const TemperatureCurves& curves()
{
    static const TemperatureCurves c;
    return c;
}

KsPointF temperatureXY(float kelvin)
{
    float x, y;
    ksTemperatureToXY(kelvin, x, y);
    return KsPointF(x, y);
}

// Distance of the curve at kelvin from the line through xy and the pivot.
float curveDistance(const KsPointF& xy, float kelvin)
{
    const KsPointF p = temperatureXY(kelvin);
    // When the colour lies on the pivot the two points define no line, so the plain distance to
    // that point is compared instead.
    if (xy == kTintPivot)
        return p.distanceTo(xy);
    return ksDistanceToLine(p, xy, kTintPivot);
}

float coarseSearch(const KsPointF& xy)
{
    float best = kMinKelvin;
    float bestDistance = curveDistance(xy, best);
    // Besides 1000 K this tries 1500, 2250, 3375, 5062.5, 7593.75, 11390.6 and 17085.9 K; the next
    // step would pass 25000 K, a value the refinement can still approach.
    for (float t = 1500.0f; t < kMaxKelvin; t *= 1.5f) {
        const float d = curveDistance(xy, t);
        if (d < bestDistance) {
            best = t;
            bestDistance = d;
        }
    }
    return best;
}

float refineSearch(const KsPointF& xy, float best)
{
    // The bracket reaches half and double the coarse result, wider than the 1.5 step between
    // candidates. For 5062.5 K it is 2531.25 to 10125 K, and the first probe is 3796.875 K.
    float lo = std::max(best / 2.0f, kMinKelvin);
    float hi = std::min(best * 2.0f, kMaxKelvin);
    float bestDistance = curveDistance(xy, best);
    // lo <= best <= hi holds throughout, and a probe replaces best only when strictly closer, so a
    // tie narrows the bracket instead of moving it.
    while (hi - lo > 0.05f) {
        const float t1 = (lo + best) / 2.0f;
        const float d1 = curveDistance(xy, t1);
        if (d1 < bestDistance) {
            hi = best;
            best = t1;
            bestDistance = d1;
        } else {
            lo = t1;
        }
        // The upper probe must follow the lower one, because it uses the best and hi that the
        // first half may just have changed.
        const float t2 = (hi + best) / 2.0f;
        const float d2 = curveDistance(xy, t2);
        if (d2 < bestDistance) {
            lo = best;
            best = t2;
            bestDistance = d2;
        } else {
            hi = t2;
        }
    }
    return best;
}

// Worker threads only read the curves and white points: make them now.
const bool kMadeAtStartUp = [] {
    float x, y;
    ksTemperatureToXY(5000.0f, x, y);
    whitePointA();
    whitePointD50();
    whitePoint5200K();
    whitePointD65();
    return true;
}();

} // namespace

void ksTemperatureToXY(float kelvin, float& x, float& y)
{
    const float t = std::min(std::max(kelvin, kMinKelvin), kMaxKelvin);
    x = curves().x(t);
    y = curves().y(t);
}

KsPixelXYZ ksTemperatureToXYZ(float kelvin)
{
    float x, y;
    ksTemperatureToXY(kelvin, x, y);
    return ksXYZFromChromaticity(x, y);
}

KsPixel ksTemperatureTintToRGB(float kelvin, float tint)
{
    float x, y;
    ksTemperatureToXY(kelvin, x, y);
    const float t = tint / 100.0f;
    // The offset from the pivot is scaled by 1 + t: tint -100 lands on the pivot and 100 doubles
    // the distance. From the 5000 K table point, tint 10 gives x = 0.345741 - 0.0154259 =
    // 0.330315.
    const float xt = std::min(std::max(x + (x - kTintPivot.x) * t, 0.0f), 1.0f);
    const float yt = std::min(std::max(y + (y - kTintPivot.y) * t, 0.0f), 1.0f);
    KsPixel rgb = KsPixel::xyzToRgb(ksXYZFromChromaticity(xt, yt));
    // Chromaticities outside the working gamut give negative components. The floor keeps each one
    // positive, at the price that such colours do not convert back to the same temperature and
    // tint.
    rgb.r = std::max(rgb.r, 16.0f);
    rgb.g = std::max(rgb.g, 16.0f);
    rgb.b = std::max(rgb.b, 16.0f);
    rgb.a = 256.0f;
    return rgb;
}

KsPixelXYZ ksTemperatureTintToXYZ(float kelvin, float tint)
{
    // Going through RGB applies the floor of 16 here too, so tint 0 need not equal
    // ksTemperatureToXYZ.
    return ksTemperatureTintToRGB(kelvin, tint).rgbToXyz();
}

void ksXYZToTemperatureTint(const KsPixelXYZ& xyz, float& kelvin, float& tint)
{
    KsPointF xy;
    xyz.chromaticity(xy.x, xy.y);
    const float best = refineSearch(xy, coarseSearch(xy));
    kelvin = best;
    // The lower bound keeps the division below from dividing by zero.
    const float onCurve = std::max(temperatureXY(best).distanceTo(kTintPivot), 0.000001f);
    // Undoes the 1 + t scaling: a colour 1.1 times as far from the pivot as the curve point gets
    // tint 10.
    tint = std::min(std::max(100.0f * (xy.distanceTo(kTintPivot) / onCurve - 1.0f), -100.0f), 100.0f);
}

void ksRGBToTemperatureTint(const KsPixel& rgb, float& kelvin, float& tint)
{
    ksXYZToTemperatureTint(rgb.scaledToMean(256.0f).rgbToXyz(), kelvin, tint);
}
