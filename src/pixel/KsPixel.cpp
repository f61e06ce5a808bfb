/*
 * Computes a pixel's luminance, rescales its colour to a wanted luminance or mean, and hands
 * colour space conversions to the XYZ, Lab and LCH types, with LCH reached through Lab.
 */
#include "pixel/KsPixel.h"

#include "pixel/KsPixelLCH.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsPixelXYZ.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsWhitePoint.h"

namespace {

KsPixel scaledBy(const KsPixel& p, float measure, float target)
{
    // One common factor keeps the ratios of r, g and b: (50, 100, 150) with mean 100 and target
    // 200 becomes (100, 200, 300).
    const float f = ksFastReciprocal(ksMaxf(measure, 1e-10f)) * target;
    return KsPixel(p.r * f, p.g * f, p.b * f, p.a);
}

} // namespace

float KsPixel::luminance(float r, float g, float b) { return kKsLumaR * r + kKsLumaG * g + kKsLumaB * b; }

KsPixel KsPixel::scaledToLuminance(float target) const { return scaledBy(*this, luminance(), target); }

KsPixel KsPixel::scaledToMean(float target) const { return scaledBy(*this, average(), target); }

KsPixelXYZ KsPixel::rgbToXyz() const { return KsPixelXYZ(*this); }

KsPixel KsPixel::xyzToRgb(const KsPixelXYZ& xyz) { return xyz.toPixel(); }

KsPixelLab KsPixel::toLab() const { return ksXYZToLab(KsPixelXYZ(*this), whitePointD50()); }

void KsPixel::toLab(KsPixelLab& lab) const { lab = toLab(); }

KsPixelLCH KsPixel::toLCH() const { return KsPixelLCH(toLab()); }
