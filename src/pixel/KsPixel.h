#pragma once

class KsPixelLab;
class KsPixelLCH;
class KsPixelXYZ;

// One pixel of the internal linear RGB space (ROMM primaries, D50 white):
// r, g, b and alpha on the 0 to 256 scale, alpha 256 opaque. The same four
// floats in the same order form one pixel of a chunky buffer, so the
// default constructor leaves them uninitialised.
struct KsPixel
{
    KsPixel() = default;
    constexpr KsPixel(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    // wR r + wG g + wB b with the luminance weights of the internal space.
    float luminance() const { return luminance(r, g, b); }
    static float luminance(float r, float g, float b);
    float average() const { return (r + g + b) / 3.0f; }
    // r, g, b scaled so that the luminance (or the mean) becomes target;
    // the divisor is floored at 1e-10, so black stays black. Alpha kept.
    KsPixel scaledToLuminance(float target) const;
    KsPixel scaledToMean(float target) const;

    // CIE XYZ (the white 256, 256, 256 at Y = 1); alpha copied.
    KsPixelXYZ rgbToXyz() const;
    // Internal RGB of an XYZ colour; alpha copied.
    static KsPixel xyzToRgb(const KsPixelXYZ& xyz);
    // L*a*b* relative to the D50 white.
    KsPixelLab toLab() const;
    void toLab(KsPixelLab& lab) const;
    KsPixelLCH toLCH() const;

    float r;
    float g;
    float b;
    float a;
};

static_assert(sizeof(KsPixel) == 16, "a chunky pixel is four floats");

// Luminance weights of the internal space (the Y row of its matrix).
constexpr float kKsLumaR = 0.28804f;
constexpr float kKsLumaB = 0.000086f;
constexpr float kKsLumaG = 1.0f - kKsLumaR - kKsLumaB;
