#pragma once

#include "pixel/KsRGBA16.h"

class KsPixelXYZ;
struct KsPixel;

// CIE 1976 L*a*b*, relative to a white point that each conversion names
// (D50 for the conversions from and to KsPixel).
class KsPixelLab
{
public:
    KsPixelLab() = default;
    constexpr KsPixelLab(float l, float a, float b) : L(l), a(a), b(b) {}
    KsPixelLab(const KsPixelXYZ& xyz, const KsPixelXYZ& white);

    KsPixelXYZ toXYZ(const KsPixelXYZ& white) const; // alpha 256
    KsPixel toPixel() const;                         // alpha 256

    // From and to 16-bit sRGB: Lab relative to D65, or (with d50) relative
    // to D50 with the XYZ adapted between the two whites.
    static KsPixelLab fromSRGB16(const KsRGBA16& rgba, bool d50 = false);
    KsRGBA16 toSRGB16(bool d50 = false) const;

    // Re-expresses the colour relative to the other white, in place.
    void d65ToD50();
    void d50ToD65();
    // Lab relative to D65 to XYZ adapted to D50.
    KsPixelXYZ d65ToXYZD50() const;

    bool operator==(const KsPixelLab& o) const { return L == o.L && a == o.a && b == o.b; }
    bool operator!=(const KsPixelLab& o) const { return !(*this == o); }

    float L = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

KsPixelLab ksXYZToLab(const KsPixelXYZ& xyz, const KsPixelXYZ& white);

// The constants of the L*a*b* curve.
constexpr float kKsLabEpsilon = 0.008856452f; // 216 / 24389
constexpr float kKsLabKappa = 903.2963f;      // 24389 / 27
constexpr float kKsLabKappaEpsilon = 8.000001f;
