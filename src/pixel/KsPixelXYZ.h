#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsRGBA16.h"

class KsPointF;

// CIE XYZ scaled so that the white of the internal space has Y = 1, with
// the alpha of the pixel it was made from (256 for records made from Lab
// or from a chromaticity). White points are records with Y = 1, alpha 256.
class KsPixelXYZ
{
public:
    KsPixelXYZ() = default;
    constexpr KsPixelXYZ(float x, float y, float z, float a = 256.0f) : X(x), Y(y), Z(z), alpha(a) {}
    // The internal-RGB-to-XYZ matrix on (r, g, b); alpha copied.
    explicit KsPixelXYZ(const KsPixel& pixel) { assign(pixel); }
    void assign(const KsPixel& pixel);

    KsPixel toPixel() const;

    // x = X / s, y = Y / s with s = X + Y + Z; both 0 when s <= 0.
    void chromaticity(float& x, float& y) const;
    void chromaticity(float& x, float& y, float& luminance) const;

    // sRGB (D65) decoding and encoding with 16-bit quantisation.
    static KsPixelXYZ fromSRGB16(const KsRGBA16& rgba);
    KsRGBA16 toSRGB16() const;

    bool operator==(const KsPixelXYZ& o) const { return X == o.X && Y == o.Y && Z == o.Z && alpha == o.alpha; }
    bool operator!=(const KsPixelXYZ& o) const { return !(*this == o); }

    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float alpha = 256.0f;
};

// X = x Y / y, Z = (1 - x - y) Y / y, alpha 256; all zero when y <= 0.
KsPixelXYZ ksXYZFromChromaticity(float x, float y, float luminance = 1.0f);
KsPixelXYZ ksXYZFromChromaticity(const KsPointF& xy, float luminance = 1.0f);
