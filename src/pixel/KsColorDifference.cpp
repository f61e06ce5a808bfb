/*
 * Rates how far apart two Lab colours are, by CIEDE2000 in double precision and by the simpler
 * CIE94 formula in float. The CIEDE2000 path relies on helpers that keep hues in degrees and
 * handle greys and the wrap at 360. The self test sends known pairs through that path and logs
 * expected and computed values without comparing them.
 */
#include "pixel/KsColorDifference.h"

#include "core/KsMessageLog.h"
#include "pixel/KsPixelFunctions.h"

#include <QString>

#include <cmath>

// CIEDE2000 is evaluated in double precision: several of the published
// pairs put the two hues exactly 180 degrees apart, where single-precision
// hue angles fall on either side of the branch of the mean hue and miss
// the published differences by up to 0.06.
namespace {

constexpr double kPi = 3.14159265358979323846;

double pow25To7()
{
    static const double v = std::pow(25.0, 7.0);
    return v;
}

// sqrt(c^7 / (c^7 + 25^7)), the chroma term of the a-axis correction and
// of the rotation.
double chromaRatio(double c)
{
    const double c7 = std::pow(c, 7.0);
    return std::sqrt(c7 / (c7 + pow25To7()));
}

double hueAngle(double a, double b)
{
    // A grey has no hue, and atan2 could give 180 degrees for a = -0.0; meanHue counts on the 0
    // set here.
    if (a == 0.0 && b == 0.0)
        return 0.0;
    double h = std::atan2(b, a);
    if (h < 0.0)
        h += 2.0 * kPi;
    return h * (180.0 / kPi);
}

double hueDifference(double h1, double h2, double chromaProduct)
{
    if (chromaProduct == 0.0)
        return 0.0;
    // Takes the shorter way round and keeps the sign: from 350 to 10 the raw -340 becomes 20, and
    // from 10 to 350 the result is -20.
    double dh = h2 - h1;
    if (dh > 180.0)
        dh -= 360.0;
    else if (dh < -180.0)
        dh += 360.0;
    return dh;
}

double meanHue(double h1, double h2, double chromaProduct)
{
    // A grey has hue 0, so the sum is the other colour's hue; halving it would give a hue that
    // neither has.
    if (chromaProduct == 0.0)
        return h1 + h2;
    if (std::fabs(h1 - h2) <= 180.0)
        return (h1 + h2) / 2.0;
    // Hues more than half a turn apart average across 0: 350 and 20 sum to 370 and give 5, while
    // 200 and 10 sum to 210 and give 285.
    return h1 + h2 < 360.0 ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
}

double radians(double degrees) { return degrees * (kPi / 180.0); }
double cosDeg(double degrees) { return std::cos(radians(degrees)); }

} // namespace

float ksHueAngle(float a, float b)
{
    if (a == 0.0f && b == 0.0f)
        return 0.0f;
    float h = std::atan2(b, a);
    if (h < 0.0f)
        h += 2.0f * kKsPi;
    return ksRadToDeg(h);
}

float ksDeltaE2000(const KsPixelLab& lab1, const KsPixelLab& lab2)
{
    const double l1 = lab1.L, l2 = lab2.L, b1 = lab1.b, b2 = lab2.b;
    const double c1 = std::sqrt(double(lab1.a) * lab1.a + b1 * b1);
    const double c2 = std::sqrt(double(lab2.a) * lab2.a + b2 * b2);
    // Lies between 1 and 1.5, stretching a most for greyish colours; a mean chroma of 25 gives
    // about 1.146. Chroma and hue are then taken from the stretched a, so c1 and c2 serve only
    // this step.
    const double g = 1.0 + 0.5 * (1.0 - chromaRatio((c1 + c2) / 2.0));
    const double a1 = lab1.a * g, a2 = lab2.a * g;
    const double c1p = std::sqrt(a1 * a1 + b1 * b1), c2p = std::sqrt(a2 * a2 + b2 * b2);
    const double h1 = hueAngle(a1, b1), h2 = hueAngle(a2, b2);
    const double chromaProduct = c1p * c2p;

    const double dL = l2 - l1;
    const double dC = c2p - c1p;
    // A length, not an angle: two chromas of 10 with hues 60 degrees apart give 2 * 10 * sin(30) =
    // 10. The sign matters because the rotation term multiplies this by dC.
    const double dH = 2.0 * std::sqrt(chromaProduct) * std::sin(radians(hueDifference(h1, h2, chromaProduct)) / 2.0);

    const double lMean = (l1 + l2) / 2.0;
    const double cMean = (c1p + c2p) / 2.0;
    const double hMean = meanHue(h1, h2, chromaProduct);
    const double t = 1.0 - 0.17 * cosDeg(hMean - 30.0) + 0.24 * cosDeg(2.0 * hMean) +
                     0.32 * cosDeg(3.0 * hMean + 6.0) - 0.20 * cosDeg(4.0 * hMean - 63.0);
    const double l50 = (lMean - 50.0) * (lMean - 50.0);
    const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sC = 1.0 + 0.045 * cMean;
    const double sH = 1.0 + 0.015 * cMean * t;
    // A bell around hue 275, 30 degrees high and about 11 at 25 degrees to either side. It keeps
    // rT below 1.74 in size, and as that is under 2, the sum under the last root cannot turn
    // negative.
    const double dTheta = 30.0 * std::exp(-((hMean - 275.0) / 25.0) * ((hMean - 275.0) / 25.0));
    const double rT = -std::sin(radians(2.0 * dTheta)) * 2.0 * chromaRatio(cMean);

    const double l = dL / sL, c = dC / sC, h = dH / sH;
    return float(std::sqrt(l * l + c * c + h * h + rT * c * h));
}

// Not symmetric: both weights use the reference's chroma, so swapping the colours can change the
// result. kL divides the lightness difference and must not be 0.
float ksDeltaE94(const KsPixelLab& reference, const KsPixelLab& sample, float kL)
{
    const float c1 = std::sqrt(reference.a * reference.a + reference.b * reference.b);
    const float c2 = std::sqrt(sample.a * sample.a + sample.b * sample.b);
    const float dC = c1 - c2;
    const float da = reference.a - sample.a, db = reference.b - sample.b;
    // The squared a, b distance without its chroma part: (3, 4) and (0, 5) both have chroma 5, so
    // all of 9 + 1 = 10 is hue. Rounding can push it just below 0, hence the clamp before the
    // root.
    float dH2 = da * da + db * db - dC * dC;
    if (!(dH2 > 0.0f))
        dH2 = 0.0f;
    const float dL = (reference.L - sample.L) / kL;
    const float c = dC / (1.0f + 0.045f * c1);
    const float h = std::sqrt(dH2) / (1.0f + 0.015f * c1);
    return std::sqrt(dL * dL + c * c + h * h);
}

namespace {

struct DeltaEPair
{
    float l1, a1, b1, l2, a2, b2, expected;
};

// The CIEDE2000 test data of Sharma, Wu and Dalal (2005), ended by an
// entry whose first L is 0.
const DeltaEPair* selfTestTable()
{
    // In the pairs starting at a = 2.4900, b = -0.0010, a step of 0.0001 in the second b lifts the
    // result from 7.1792 to 7.2195: the hue gap passes 180 degrees and the mean hue jumps from
    // about 270 to about 90.
    static const DeltaEPair table[] = {
        {50.0000f, 2.6772f, -79.7751f, 50.0000f, 0.0000f, -82.7485f, 2.0425f},
        {50.0000f, 3.1571f, -77.2803f, 50.0000f, 0.0000f, -82.7485f, 2.8615f},
        {50.0000f, 2.8361f, -74.0200f, 50.0000f, 0.0000f, -82.7485f, 3.4412f},
        {50.0000f, -1.3802f, -84.2814f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, -1.1848f, -84.8006f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, -0.9009f, -85.5211f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, 0.0000f, 0.0000f, 50.0000f, -1.0000f, 2.0000f, 2.3669f},
        {50.0000f, -1.0000f, 2.0000f, 50.0000f, 0.0000f, 0.0000f, 2.3669f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0009f, 7.1792f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0010f, 7.1792f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0011f, 7.2195f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0012f, 7.2195f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0009f, -2.4900f, 4.8045f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0010f, -2.4900f, 4.8045f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0011f, -2.4900f, 4.7461f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 0.0000f, -2.5000f, 4.3065f},
        {50.0000f, 2.5000f, 0.0000f, 73.0000f, 25.0000f, -18.0000f, 27.1492f},
        {50.0000f, 2.5000f, 0.0000f, 61.0000f, -5.0000f, 29.0000f, 22.8977f},
        {50.0000f, 2.5000f, 0.0000f, 56.0000f, -27.0000f, -3.0000f, 31.9030f},
        {50.0000f, 2.5000f, 0.0000f, 58.0000f, 24.0000f, 15.0000f, 19.4535f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.1736f, 0.5854f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.2972f, 0.0000f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 1.8634f, 0.5757f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.2592f, 0.3350f, 1.0000f},
        {60.2574f, -34.0099f, 36.2677f, 60.4626f, -34.1751f, 39.4387f, 1.2644f},
        {63.0109f, -31.0961f, -5.8663f, 62.8187f, -29.7946f, -4.0864f, 1.2630f},
        {61.2901f, 3.7196f, -5.3901f, 61.4292f, 2.2480f, -4.9620f, 1.8731f},
        {35.0831f, -44.1164f, 3.7933f, 35.0232f, -40.0716f, 1.5901f, 1.8645f},
        {22.7233f, 20.0904f, -46.6940f, 23.0331f, 14.9730f, -42.5619f, 2.0373f},
        {36.4612f, 47.8580f, 18.3852f, 36.2715f, 50.5065f, 21.2231f, 1.4146f},
        {90.8027f, -2.0831f, 1.4410f, 91.1528f, -1.6435f, 0.0447f, 1.4441f},
        {90.9257f, -0.5406f, -0.9208f, 88.6381f, -0.8985f, -0.7239f, 1.5381f},
        {6.7747f, -0.2908f, -2.4247f, 5.8714f, -0.0985f, -2.2286f, 0.6377f},
        {2.0776f, 0.0795f, -1.1350f, 0.9033f, -0.0636f, -0.5514f, 0.9082f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    return table;
}

} // namespace

void ksDeltaE2000SelfTest()
{
    QString text = QStringLiteral("DeltaE2000 test results:<br>\n");
    int i = 0;
    // A pair whose first L is 0 would end the loop early, so a new pair needs a nonzero first L
    // and a place before the last entry.
    for (const DeltaEPair* p = selfTestTable(); p->l1 != 0.0f; ++p, ++i) {
        const float computed = ksDeltaE2000(KsPixelLab(p->l1, p->a1, p->b1), KsPixelLab(p->l2, p->a2, p->b2));
        text += QStringLiteral("%1: %2 %3<br>\n")
                    .arg(i)
                    .arg(double(p->expected), 0, 'f', 4)
                    .arg(double(computed), 0, 'f', 4);
    }
    KsMessageLog::info(text);
}
