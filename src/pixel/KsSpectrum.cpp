#include "pixel/KsSpectrum.h"

#include "pixel/KsSpectrumTables.h"

KsSpectrum::KsSpectrum(const float* values, int count, float firstNm, float stepNm)
{
    for (int i = 0; i < count; ++i)
        m_table.addPoint(firstNm + stepNm * float(i), values[i]);
    m_table.setSpline(true);
}

// x_D and y_D of the CIE daylight locus, then the weights M1 and M2 of the
// two characteristic vectors.
void KsSpectrum::setDaylight(float kelvin)
{
    const double t = kelvin;
    const double xd = t <= 7000.0 ? 0.244063 + 0.09911e3 / t + 2.9678e6 / (t * t) - 4.6070e9 / (t * t * t)
                                  : 0.23704 + 0.24748e3 / t + 1.9018e6 / (t * t) - 2.0064e9 / (t * t * t);
    const double yd = -3.0 * xd * xd + 2.87 * xd - 0.275;
    const double d = 0.0241 + 0.2562 * xd - 0.7341 * yd;
    const double m1 = (-1.3515 - 1.7703 * xd + 5.9114 * yd) / d;
    const double m2 = (0.03 - 31.4424 * xd + 30.0717 * yd) / d;
    const KsVLUT& s0 = daylightS0().table();
    const KsVLUT& s1 = daylightS1().table();
    const KsVLUT& s2 = daylightS2().table();
    m_table.clear();
    for (int i = 0; i < s0.size(); ++i)
        m_table.addPoint(s0.x(i), float(s0.y(i) + m1 * s1.y(i) + m2 * s2.y(i)));
    m_table.setSpline(true);
}

KsPixelXYZ KsSpectrum::toXYZ(const KsSpectrum& xBar, const KsSpectrum& yBar, const KsSpectrum& zBar,
                             const KsSpectrum& illuminant) const
{
    if (isEmpty() || xBar.isEmpty())
        return KsPixelXYZ(0.0f, 0.0f, 0.0f, 256.0f);
    double x = 0.0, y = 0.0, z = 0.0, norm = 0.0;
    const KsVLUT& nodes = xBar.table();
    for (int i = 0; i < nodes.size(); ++i) {
        const float nm = nodes.x(i);
        const double s = illuminant(nm);
        const double r = (*this)(nm) * s;
        x += nodes.y(i) * r;
        y += yBar(nm) * r;
        z += zBar(nm) * r;
        norm += yBar(nm) * s;
    }
    if (norm == 0.0)
        return KsPixelXYZ(0.0f, 0.0f, 0.0f, 256.0f);
    return KsPixelXYZ(float(x / norm), float(y / norm), float(z / norm), 256.0f);
}

const KsSpectrum& KsSpectrum::cie1931X()
{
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
    static const KsSpectrum s(ones, 6, 300.0f, 100.0f);
    return s;
}

namespace {

KsSpectrum makeDaylight(float kelvin)
{
    KsSpectrum s;
    s.setDaylight(kelvin);
    return s;
}

} // namespace

const KsSpectrum& ksDaylightSpectrumD50()
{
    static const KsSpectrum s = makeDaylight(5003.0f);
    return s;
}

const KsSpectrum& ksDaylightSpectrum5200K()
{
    static const KsSpectrum s = makeDaylight(5200.0f);
    return s;
}

const KsSpectrum& ksDaylightSpectrumD65()
{
    static const KsSpectrum s = makeDaylight(6504.0f);
    return s;
}

const KsSpectrum& ksIlluminantASpectrum()
{
    static const KsSpectrum s(kKsIlluminantA, kKsIlluminantACount, 300.0f, 5.0f);
    return s;
}

KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant)
{
    return KsSpectrum::flat().toXYZ(KsSpectrum::cie1931X(), KsSpectrum::cie1931Y(), KsSpectrum::cie1931Z(),
                                    illuminant);
}
