/*
 * Converts between working-space pixels, XYZ, chromaticity and 16-bit sRGB. Colours go through 3x3
 * matrices, while alpha is carried separately on the 0 to 256 scale.
 */
#include "pixel/KsPixelXYZ.h"

#include "numerics/KsPointF.h"
#include "pixel/KsColorMatrices.h"

#include <cmath>

void KsPixelXYZ::assign(const KsPixel& pixel)
{
    const float rgb[3] = {pixel.r, pixel.g, pixel.b};
    // Writes three floats starting at X, so X, Y and Z must stay adjacent and in that order.
    ksWorkingToXYZ().map3(rgb, &X);
    alpha = pixel.a;
}

KsPixel KsPixelXYZ::toPixel() const
{
    KsPixel p(X, Y, Z, alpha);
    ksApplyMatrix3(ksXYZToWorking(), p);
    return p;
}

void KsPixelXYZ::chromaticity(float& x, float& y) const
{
    const float s = X + Y + Z;
    if (s <= 0.0f) {
        x = y = 0.0f;
        return;
    }
    x = X / s;
    y = Y / s;
}

void KsPixelXYZ::chromaticity(float& x, float& y, float& luminance) const
{
    chromaticity(x, y);
    luminance = Y;
}

namespace {

float decodeSRGB(uint16_t value)
{
    const float v = float(value) / 65535.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

uint16_t encodeSRGB(float v)
{
    // Negative input takes the linear branch, so pow gets no negative base; the clamp then bounds
    // the result before the cast.
    v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return uint16_t(std::floor(v * 65535.0f + 0.5f));
}

} // namespace

KsPixelXYZ KsPixelXYZ::fromSRGB16(const KsRGBA16& rgba)
{
    KsPixelXYZ xyz(decodeSRGB(rgba.R), decodeSRGB(rgba.G), decodeSRGB(rgba.B), float(rgba.A) * 0.00390625f);
    ksApplyMatrix3(ksLinearSRGBToXYZ(), xyz);
    return xyz;
}

KsRGBA16 KsPixelXYZ::toSRGB16() const
{
    KsPixelXYZ rgb(*this);
    ksApplyMatrix3(ksXYZToLinearSRGB(), rgb);
    // Alpha 255.99609375 returns to 65535, while 256 gives 65536 and must be capped to fit 16
    // bits.
    const float a = std::floor(alpha * 256.0f + 0.5f);
    const uint16_t alpha16 = a <= 0.0f ? 0 : (a >= 65535.0f ? 65535 : uint16_t(a));
    return KsRGBA16(encodeSRGB(rgb.X), encodeSRGB(rgb.Y), encodeSRGB(rgb.Z), alpha16);
}

KsPixelXYZ ksXYZFromChromaticity(float x, float y, float luminance)
{
    // The negated test also catches a NaN y, giving opaque black.
    if (!(y > 0.0f))
        return KsPixelXYZ(0.0f, 0.0f, 0.0f, 256.0f);
    // For x 0.25, y 0.5 and luminance 1 this gives X 0.5, Y 1, Z 0.5.
    return KsPixelXYZ(x * luminance / y, luminance, (1.0f - x - y) * luminance / y, 256.0f);
}

KsPixelXYZ ksXYZFromChromaticity(const KsPointF& xy, float luminance)
{
    return ksXYZFromChromaticity(xy.x, xy.y, luminance);
}
