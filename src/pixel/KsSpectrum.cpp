/*
 * Holds sampled curves over wavelength and integrates them into colour values. Curves come from
 * static arrays, added samples, a daylight temperature or a tagged stream, and end up in the one
 * table member. The colour path runs from toLab through toXYZ, which multiplies this curve, the
 * illuminant and the matching functions node by node and divides by the illuminant's own luminance
 * sum. White points take the same path with the flat curve as reflectance, so colour and white
 * share one normalisation.
 */
#include "pixel/KsSpectrum.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsSpectrumTables.h"
#include "pixel/KsWhitePoint.h"

#include <algorithm>

namespace {

constexpr uint32_t kTypeId = 10021;
constexpr int kTableTag = 1;

struct ObserverTables
{
    // These refer to function-local statics that last until program exit, so the struct can be
    // returned by value without copying a table.
    const KsSpectrum& x;
    const KsSpectrum& y;
    const KsSpectrum& z;
};

ObserverTables observerTables(KsObserver observer)
{
    if (observer == KsObserver::Cie1964)
        return {KsSpectrum::cie1964X(), KsSpectrum::cie1964Y(), KsSpectrum::cie1964Z()};
    return {KsSpectrum::cie1931X(), KsSpectrum::cie1931Y(), KsSpectrum::cie1931Z()};
}

// The i-th sample of a matching function on the x-bar grid; evaluated at
// the wavelength when the two do not share the grid.
float gridValue(const KsSpectrum& s, const KsVLUT& grid, int i)
{
    const KsVLUT& t = s.table();
    // The wavelengths are compared exactly. This works for the built-in tables because their nodes
    // come from the same expression, 360 + 5 * i, so equal indices give equal floats and no
    // interpolation is needed. A table of equal size with shifted nodes fails the second test and
    // is evaluated instead.
    if (t.size() == grid.size() && t.x(i) == grid.x(i))
        return t.y(i);
    return s(grid.x(i));
}

KsSpectrum makeDaylight(float kelvin)
{
    KsSpectrum s;
    s.setDaylight(kelvin);
    return s;
}

} // namespace

KsSpectrum::KsSpectrum()
{
    m_table.setSpline(true);
}

// Delegating to the default constructor turns spline mode on before the first point goes in. A
// count of zero leaves the spectrum empty.
KsSpectrum::KsSpectrum(const float* values, int count, float firstNm, float stepNm) : KsSpectrum()
{
    for (int i = 0; i < count; ++i)
        m_table.addPoint(firstNm + stepNm * float(i), values[i]);
}

void KsSpectrum::clear()
{
    m_table.clear();
    // Set again because read can have replaced the table with one stored in another mode.
    m_table.setSpline(true);
}

void KsSpectrum::addSample(float nm, float value)
{
    m_table.addPoint(nm, value);
}

float KsSpectrum::operator()(float nm) const
{
    // A straight line needs two samples, so sizes 0 and 1 are answered here and do not reach
    // evalExtrapolated.
    switch (m_table.size()) {
    case 0: return 0.0f;
    case 1: return m_table.y(0);
    default: return m_table.evalExtrapolated(nm);
    }
}

// x_D and y_D of the CIE daylight locus, then the weights M1 and M2 of the
// two characteristic vectors.
void KsSpectrum::setDaylight(float kelvin)
{
    // The clamp keeps t in the range of the two polynomials below. They meet at 7000 K, where both
    // give about 0.3054; 7000 itself takes the first.
    const float t = std::min(std::max(kelvin, 4000.0f), 25000.0f);
    const float t2 = t * t, t3 = t2 * t;
    const float xd = t <= 7000.0f ? -4.6070e9f / t3 + 2.9678e6f / t2 + 99.11f / t + 0.244063f
                                  : -2.0064e9f / t3 + 1.9018e6f / t2 + 247.48f / t + 0.23704f;
    const float yd = -3.0f * xd * xd + 2.870f * xd - 0.275f;
    // At 5000 K, xd is about 0.3457 and yd 0.3587, which gives m = -0.1506, m1 = -1.040 and m2 =
    // 0.367.
    const float m = 0.0241f + 0.2562f * xd - 0.7341f * yd;
    const float m1 = (-1.3515f - 1.7703f * xd + 5.9114f * yd) / m;
    const float m2 = (0.0300f - 31.4424f * xd + 30.0717f * yd) / m;
    const KsVLUT& s0 = daylightS0().table();
    const KsVLUT& s1 = daylightS1().table();
    const KsVLUT& s2 = daylightS2().table();
    clear();
    // One index serves all three components because they are built with the same count, start and
    // step.
    for (int i = 0; i < s0.size(); ++i)
        m_table.addPoint(s0.x(i), s0.y(i) + m1 * s1.y(i) + m2 * s2.y(i));
}

KsPixelXYZ KsSpectrum::toXYZ(const KsSpectrum& xBar, const KsSpectrum& yBar, const KsSpectrum& zBar,
                             const KsSpectrum& illuminant) const
{
    if (isEmpty() || xBar.isEmpty())
        return KsPixelXYZ(0.0f, 0.0f, 0.0f, 256.0f);
    double x = 0.0, y = 0.0, z = 0.0, norm = 0.0;
    // The x-bar nodes are the integration grid. The sums carry no step width: on an evenly spaced
    // grid it would cancel in the final division.
    const KsVLUT& grid = xBar.table();
    for (int i = 0; i < grid.size(); ++i) {
        const float nm = grid.x(i);
        // The illuminant may end before the grid does: illuminant A stops at 780 nm and the
        // observer tables at 830 nm, so its last ten factors are extrapolated.
        const double e = illuminant(nm);
        const double re = double((*this)(nm)) * e;
        const double yi = gridValue(yBar, grid, i);
        x += grid.y(i) * re;
        y += yi * re;
        z += gridValue(zBar, grid, i) * re;
        // The reflectance is left out of norm, so a constant curve of 0.5 ends with Y = 0.5.
        norm += yi * e;
    }
    // An empty illuminant is 0 at each node and ends here, before the divisions.
    if (norm == 0.0)
        return KsPixelXYZ(0.0f, 0.0f, 0.0f, 256.0f);
    return KsPixelXYZ(float(x / norm), float(y / norm), float(z / norm), 256.0f);
}

KsPixelXYZ KsSpectrum::toXYZ(const KsSpectrum& illuminant, KsObserver observer) const
{
    const ObserverTables o = observerTables(observer);
    return toXYZ(o.x, o.y, o.z, illuminant);
}

KsPixelLab KsSpectrum::toLab(const KsSpectrum& illuminant, KsObserver observer) const
{
    // Colour and white must use the same illuminant and observer, or neutral samples would get a
    // tint. The flat curve equals its own white and so has L* 100 and a* = b* = 0.
    return ksXYZToLab(toXYZ(illuminant, observer), ksIlluminantWhite(illuminant, observer));
}

KsPixelLab KsSpectrum::toLabD50() const
{
    // whitePointD50 is computed from this same daylight curve and observer and then kept, so the
    // white is not summed again on each call.
    return ksXYZToLab(toXYZ(ksDaylightD50(), KsObserver::Cie1931), whitePointD50());
}

float KsSpectrum::weightedSum(const KsSpectrum& a, const KsSpectrum& b) const
{
    // The sum is neither normalised nor scaled by the sample spacing, so a finer grid gives a
    // larger result.
    double sum = 0.0;
    for (int i = 0; i < m_table.size(); ++i) {
        const float nm = m_table.x(i);
        sum += double(m_table.y(i)) * a(nm) * b(nm);
    }
    return float(sum);
}

// Wavelengths are not compared: for curves starting at 300 nm and 360 nm the two first samples are
// multiplied together. weightedSum goes by wavelength instead.
float KsSpectrum::dot(const KsSpectrum& other) const
{
    const int n = std::min(count(), other.count());
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(m_table.y(i)) * other.m_table.y(i);
    return float(sum);
}

KsSpectrum KsSpectrum::product(const KsSpectrum& a, const KsSpectrum& b, int count, float firstNm, float lastNm)
{
    KsSpectrum s;
    // Six samples from 300 to 800 nm give a step of 500 / 5 = 100. The test keeps a count of 1
    // from dividing by zero.
    const float step = count > 1 ? (lastNm - firstNm) / float(count - 1) : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float nm = firstNm + step * float(i);
        s.addSample(nm, a(nm) * b(nm));
    }
    return s;
}

void KsSpectrum::write(KsByteStream& stream) const
{
    KsMemoryStream nested;
    m_table.write(nested);
    KsTaggedWriter writer(stream, kTypeId, 1);
    writer.putObject(kTableTag, nested, false);
}

void KsSpectrum::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsSpectrum"));
    // Without a table in the record the spectrum stays empty instead of keeping its old curve.
    clear();
    while (reader.next()) {
        // Other tags are passed over. If the table tag occurs twice, the later table replaces the
        // earlier one.
        if (reader.tag() != kTableTag)
            continue;
        KsVLUT table;
        table.readFromStream(reader.getObject());
        m_table = table;
    }
}

const KsSpectrum& KsSpectrum::cie1931X()
{
    // A local static is initialised on the first call, which also makes it usable from
    // initialisers in other source files.
    static const KsSpectrum s(kKsCie1931X, kKsCie1931Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::cie1931Y()
{
    static const KsSpectrum s(kKsCie1931Y, kKsCie1931Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::cie1931Z()
{
    static const KsSpectrum s(kKsCie1931Z, kKsCie1931Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::cie1964X()
{
    static const KsSpectrum s(kKsCie1964X, kKsCie1964Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::cie1964Y()
{
    static const KsSpectrum s(kKsCie1964Y, kKsCie1964Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::cie1964Z()
{
    static const KsSpectrum s(kKsCie1964Z, kKsCie1964Count, 360.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::daylightS0()
{
    static const KsSpectrum s(kKsDaylightS0, kKsDaylightCount, 300.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::daylightS1()
{
    static const KsSpectrum s(kKsDaylightS1, kKsDaylightCount, 300.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::daylightS2()
{
    static const KsSpectrum s(kKsDaylightS2, kKsDaylightCount, 300.0f, 5.0f);
    return s;
}

const KsSpectrum& KsSpectrum::flat()
{
    static const float ones[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Beyond 800 nm the line through two end samples of 1 is still 1, so the observer nodes up to
    // 830 nm also see a perfect reflector.
    static const KsSpectrum s(ones, 6, 300.0f, 100.0f);
    return s;
}

const KsSpectrum& KsSpectrum::illuminantA()
{
    static const KsSpectrum s(kKsIlluminantA, kKsIlluminantACount, 300.0f, 5.0f);
    return s;
}

const KsSpectrum& ksDaylightD50()
{
    // The first call also builds the three daylight components. They do not depend on this curve,
    // so the nested initialisations cannot loop.
    static const KsSpectrum s = makeDaylight(5003.0f);
    return s;
}

const KsSpectrum& ksDaylight5200()
{
    static const KsSpectrum s = makeDaylight(5200.0f);
    return s;
}

const KsSpectrum& ksDaylightD65()
{
    static const KsSpectrum s = makeDaylight(6504.0f);
    return s;
}

KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant)
{
    return ksIlluminantWhite(illuminant, KsObserver::Cie1931);
}

KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant, KsObserver observer)
{
    return KsSpectrum::flat().toXYZ(illuminant, observer);
}
