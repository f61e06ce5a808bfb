/*
 * Converts L*a*b* to and from XYZ, 16-bit sRGB and pixels, with XYZ as the hub between them. A
 * change of white goes to XYZ under the old white, through an adaptation matrix, and back to Lab
 * under the new one. The matrices are function-local statics, built on first use and shared from
 * then on.
 */
#include "pixel/KsPixelLab.h"

#include "numerics/KsMathMedian.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelXYZ.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsWhitePoint.h"

namespace {

// The line and the cube root meet at the epsilon: (903.2963 * 0.008856452 + 16) / 116 = 0.2069,
// which is also its cube root.
float labCurve(float t) { return t > kKsLabEpsilon ? ksFastCbrt(t) : (kKsLabKappa * t + 16.0f) / 116.0f; }

float labCurveInverse(float f)
{
    const float f3 = f * f * f;
    // Tests the cube and not f, so that both directions switch branches at the same ratio.
    return f3 > kKsLabEpsilon ? f3 : (116.0f * f - 16.0f) / kKsLabKappa;
}

// Each conversion between the two whites keeps its own matrix.
const KsMatrix& d65ToD50Matrix()
{
    static const KsMatrix m = ksChromaticAdaptationMatrix(whitePointD65(), whitePointD50());
    return m;
}

const KsMatrix& d50ToD65Matrix()
{
    static const KsMatrix m = ksChromaticAdaptationMatrix(whitePointD50(), whitePointD65());
    return m;
}

const KsMatrix& fromSRGBMatrix()
{
    static const KsMatrix m = ksChromaticAdaptationMatrix(whitePointD65(), whitePointD50());
    return m;
}

const KsMatrix& toSRGBMatrix()
{
    static const KsMatrix m = ksChromaticAdaptationMatrix(whitePointD50(), whitePointD65());
    return m;
}

const KsMatrix& toXYZD50Matrix()
{
    static const KsMatrix m = ksChromaticAdaptationMatrix(whitePointD65(), whitePointD50());
    return m;
}

KsPixelXYZ adapted(KsPixelXYZ xyz, const KsMatrix& m)
{
    const float in[3] = {xyz.X, xyz.Y, xyz.Z};
    // The output pointer relies on X, Y and Z being consecutive floats.
    m.map3(in, &xyz.X);
    return xyz;
}

} // namespace

KsPixelLab ksXYZToLab(const KsPixelXYZ& xyz, const KsPixelXYZ& white)
{
    const float fx = labCurve(xyz.X * ksFastReciprocal(white.X));
    const float fy = labCurve(xyz.Y * ksFastReciprocal(white.Y));
    const float fz = labCurve(xyz.Z * ksFastReciprocal(white.Z));
    return KsPixelLab(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

KsPixelLab::KsPixelLab(const KsPixelXYZ& xyz, const KsPixelXYZ& white) : KsPixelLab(ksXYZToLab(xyz, white)) {}

KsPixelXYZ KsPixelLab::toXYZ(const KsPixelXYZ& white) const
{
    const float l16 = (L + 16.0f) / 116.0f;
    const float yr = L > kKsLabKappaEpsilon ? l16 * l16 * l16 : L / kKsLabKappa;
    // Avoids a cube root: above the epsilon fy follows from L itself, below it kappa * yr gives L
    // back. For L = 50, yr is (66 / 116)^3 = 0.184 and fy is 0.569.
    const float fy = ((yr > kKsLabEpsilon ? L : kKsLabKappa * yr) + 16.0f) / 116.0f;
    const float xr = labCurveInverse(a / 500.0f + fy);
    const float zr = labCurveInverse(fy - b / 200.0f);
    return KsPixelXYZ(xr * white.X, yr * white.Y, zr * white.Z, 256.0f);
}

KsPixel KsPixelLab::toPixel() const { return toXYZ(whitePointD50()).toPixel(); }

KsPixelLab KsPixelLab::fromSRGB16(const KsRGBA16& rgba, bool d50)
{
    const KsPixelXYZ xyz = KsPixelXYZ::fromSRGB16(rgba);
    if (!d50)
        return ksXYZToLab(xyz, whitePointD65());
    return ksXYZToLab(adapted(xyz, fromSRGBMatrix()), whitePointD50());
}

KsRGBA16 KsPixelLab::toSRGB16(bool d50) const
{
    if (!d50)
        return toXYZ(whitePointD65()).toSRGB16();
    return adapted(toXYZ(whitePointD50()), toSRGBMatrix()).toSRGB16();
}

void KsPixelLab::d65ToD50() { *this = ksXYZToLab(adapted(toXYZ(whitePointD65()), d65ToD50Matrix()), whitePointD50()); }

void KsPixelLab::d50ToD65() { *this = ksXYZToLab(adapted(toXYZ(whitePointD50()), d50ToD65Matrix()), whitePointD65()); }

KsPixelXYZ KsPixelLab::d65ToXYZD50() const { return adapted(toXYZ(whitePointD65()), toXYZD50Matrix()); }
