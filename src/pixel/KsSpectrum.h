#pragma once

#include "numerics/KsVLUT.h"
#include "pixel/KsPixelXYZ.h"

// A spectral curve (power, reflectance or colour-matching function) over
// wavelength in nm, held as a spline table on its nodes.
class KsSpectrum
{
public:
    KsSpectrum() = default;
    // count values at first, first + step, ... nm.
    KsSpectrum(const float* values, int count, float firstNm, float stepNm);

    // The CIE daylight power distribution of a correlated colour
    // temperature, on the nodes of the daylight components.
    void setDaylight(float kelvin);

    float operator()(float nm) const { return m_table(nm); }
    const KsVLUT& table() const { return m_table; }
    bool isEmpty() const { return m_table.size() == 0; }

    // This spectrum as a reflectance lit by the illuminant and seen by the
    // observer, over the observer's x-bar wavelengths, normalised so that
    // a perfect reflector has Y = 1; alpha 256. All zero when empty.
    KsPixelXYZ toXYZ(const KsSpectrum& xBar, const KsSpectrum& yBar, const KsSpectrum& zBar,
                     const KsSpectrum& illuminant) const;

    // Process-wide tables, made on first use.
    static const KsSpectrum& cie1931X();
    static const KsSpectrum& cie1931Y();
    static const KsSpectrum& cie1931Z();
    static const KsSpectrum& daylightS0();
    static const KsSpectrum& daylightS1();
    static const KsSpectrum& daylightS2();
    // Value 1 on the nodes 300, 400, ..., 800 nm.
    static const KsSpectrum& flat();

private:
    KsVLUT m_table;
};

const KsSpectrum& ksDaylightSpectrumD50();   // 5003 K
const KsSpectrum& ksDaylightSpectrum5200K(); // 5200 K
const KsSpectrum& ksDaylightSpectrumD65();   // 6504 K
// CIE illuminant A, 300 to 780 nm; longer wavelengths take its last value.
const KsSpectrum& ksIlluminantASpectrum();
// The white point (Y = 1) of an illuminant under the CIE 1931 observer.
KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant);
