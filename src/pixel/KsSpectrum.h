#pragma once

#include "numerics/KsVLUT.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsPixelXYZ.h"

class KsByteStream;

// The two CIE standard observers.
enum class KsObserver
{
    Cie1931, // 2 degrees
    Cie1964, // 10 degrees
};

// A spectral curve (power, reflectance or colour-matching function) over
// wavelength in nm, held as a table of samples with strictly increasing
// wavelengths. A spectrum is in spline mode when made or cleared; reading
// restores the stored mode. Inside the sampled range it is evaluated by
// the table's interpolation, outside it along the straight line through
// the two end samples, so an extrapolated reflectance can leave 0..1. A
// single sample is the value everywhere; an empty spectrum is 0.
class KsSpectrum
{
public:
    KsSpectrum();
    // count values at first, first + step, ... nm.
    KsSpectrum(const float* values, int count, float firstNm, float stepNm);

    void clear();
    // Keeps the wavelengths increasing.
    void addSample(float nm, float value);
    int count() const { return m_table.size(); }
    bool isEmpty() const { return m_table.size() == 0; }
    float wavelength(int i) const { return m_table.x(i); }
    float value(int i) const { return m_table.y(i); }
    const KsVLUT& table() const { return m_table; }

    // The CIE daylight power distribution of a correlated colour
    // temperature clamped into 4000..25000 K, on the nodes of the daylight
    // components (300 to 830 nm), in single precision.
    void setDaylight(float kelvin);

    float operator()(float nm) const;

    // This spectrum as a reflectance lit by the illuminant and seen by the
    // observer, summed over the x-bar samples, normalised so that a
    // perfect reflector has Y = 1; alpha 256. All zero when empty.
    KsPixelXYZ toXYZ(const KsSpectrum& xBar, const KsSpectrum& yBar, const KsSpectrum& zBar,
                     const KsSpectrum& illuminant) const;
    KsPixelXYZ toXYZ(const KsSpectrum& illuminant, KsObserver observer) const;
    // L*a*b* under the illuminant against that illuminant's white for the
    // same observer.
    KsPixelLab toLab(const KsSpectrum& illuminant, KsObserver observer) const;
    // L*a*b* under daylight 5003 K and the 1931 observer, against the D50
    // white point.
    KsPixelLab toLabD50() const;

    // Sum over this spectrum's samples of value * a(nm) * b(nm).
    float weightedSum(const KsSpectrum& a, const KsSpectrum& b) const;
    // Sum of the products of the samples with equal index (as many as the
    // shorter of the two has).
    float dot(const KsSpectrum& other) const;
    // a(nm) * b(nm) at count evenly spaced wavelengths from first to last
    // (first alone when count is 1).
    static KsSpectrum product(const KsSpectrum& a, const KsSpectrum& b, int count, float firstNm, float lastNm);

    // Tagged object form: type 10021, tag 1 the table as a nested KsVLUT
    // record. Reading empties the spectrum first.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

    // Process-wide tables, made on first use and read-only afterwards.
    static const KsSpectrum& cie1931X();
    static const KsSpectrum& cie1931Y();
    static const KsSpectrum& cie1931Z();
    static const KsSpectrum& cie1964X();
    static const KsSpectrum& cie1964Y();
    static const KsSpectrum& cie1964Z();
    static const KsSpectrum& daylightS0();
    static const KsSpectrum& daylightS1();
    static const KsSpectrum& daylightS2();
    // Value 1 on the nodes 300, 400, ..., 800 nm.
    static const KsSpectrum& flat();
    // CIE illuminant A, 300 to 780 nm (100 at 560 nm).
    static const KsSpectrum& illuminantA();

private:
    KsVLUT m_table;
};

// Daylight at 5003 K, 5200 K and 6504 K, made once.
const KsSpectrum& ksDaylightD50();
const KsSpectrum& ksDaylight5200();
const KsSpectrum& ksDaylightD65();
// The same objects under the names the white points use.
inline const KsSpectrum& ksDaylightSpectrumD50() { return ksDaylightD50(); }
inline const KsSpectrum& ksDaylightSpectrum5200K() { return ksDaylight5200(); }
inline const KsSpectrum& ksDaylightSpectrumD65() { return ksDaylightD65(); }
inline const KsSpectrum& ksIlluminantASpectrum() { return KsSpectrum::illuminantA(); }

// The white point (Y = 1) of an illuminant: the flat spectrum under it,
// with the 1931 observer, or with the one given.
KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant);
KsPixelXYZ ksIlluminantWhite(const KsSpectrum& illuminant, KsObserver observer);
