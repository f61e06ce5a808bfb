/*
 * Supplies white points in three ways, integrated from a spectrum, as stored XYZ or from
 * chromaticity coordinates, and builds the matrix that adapts colours from one white to another.
 * The spectral whites call into the spectrum code on first use and keep the result, and the matrix
 * code accepts a white from any of these sources.
 */
#include "pixel/KsWhitePoint.h"

#include "pixel/KsSpectrum.h"

KsPixelXYZ whitePointA()
{
    // The sum over the observer grid runs once; later calls copy the kept value.
    static const KsPixelXYZ w = ksIlluminantWhite(ksIlluminantASpectrum());
    return w;
}

KsPixelXYZ whitePointD50()
{
    static const KsPixelXYZ w = ksIlluminantWhite(ksDaylightSpectrumD50());
    return w;
}

KsPixelXYZ whitePoint5200K()
{
    static const KsPixelXYZ w = ksIlluminantWhite(ksDaylightSpectrum5200K());
    return w;
}

KsPixelXYZ whitePointD65()
{
    static const KsPixelXYZ w = ksIlluminantWhite(ksDaylightSpectrumD65());
    return w;
}

KsPixelXYZ whitePointB() { return KsPixelXYZ(0.99072f, 1.0f, 0.85223f); }
KsPixelXYZ whitePointC() { return KsPixelXYZ(0.98074f, 1.0f, 1.18232f); }
KsPixelXYZ whitePointE() { return KsPixelXYZ(1.0f, 1.0f, 1.0f); }
KsPixelXYZ whitePointD55() { return KsPixelXYZ(0.95682f, 1.0f, 0.92149f); }
KsPixelXYZ whitePointD75() { return KsPixelXYZ(0.94972f, 1.0f, 1.22638f); }
KsPixelXYZ whitePointF2() { return KsPixelXYZ(0.99186f, 1.0f, 0.67393f); }
KsPixelXYZ whitePointF7() { return KsPixelXYZ(0.95041f, 1.0f, 1.08747f); }
KsPixelXYZ whitePointF11() { return KsPixelXYZ(1.00962f, 1.0f, 0.64350f); }

// These start from x and y. For Y = 1, the pair (0.3131, 0.3371) corresponds to X = 0.3131 /
// 0.3371 = 0.9288 and Z = 0.3498 / 0.3371 = 1.0377.
KsPixelXYZ whitePointF1() { return ksXYZFromChromaticity(0.3131f, 0.3371f); }
KsPixelXYZ whitePointF3() { return ksXYZFromChromaticity(0.4091f, 0.3941f); }
KsPixelXYZ whitePointF4() { return ksXYZFromChromaticity(0.4402f, 0.4031f); }
KsPixelXYZ whitePointF5() { return ksXYZFromChromaticity(0.3138f, 0.3452f); }
KsPixelXYZ whitePointF6() { return ksXYZFromChromaticity(0.3779f, 0.3882f); }
KsPixelXYZ whitePointF8() { return ksXYZFromChromaticity(0.3458f, 0.3586f); }
KsPixelXYZ whitePointF9() { return ksXYZFromChromaticity(0.3741f, 0.3727f); }
KsPixelXYZ whitePointF10() { return ksXYZFromChromaticity(0.3458f, 0.3588f); }
KsPixelXYZ whitePointF12() { return ksXYZFromChromaticity(0.437f, 0.4042f); }

namespace {

const KsMatrix& bradford()
{
    // Each row sums to about 1, so the equal-energy white maps to cone responses of about (1, 1,
    // 1).
    static const float m[] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
    static const KsMatrix matrix(m, 3, 3);
    return matrix;
}

const KsMatrix& bradfordInverse()
{
    // Rounded to six decimals, so adapting a white to itself gives the identity only
    // approximately. It must be changed together with the matrix above.
    static const float m[] = {0.986993f,  -0.147054f, 0.159963f, 0.432305f, 0.518360f,
                              0.049291f,  -0.008529f, 0.040043f, 0.968487f};
    static const KsMatrix matrix(m, 3, 3);
    return matrix;
}

} // namespace

KsMatrix ksAdaptationMatrix(const KsPixelXYZ& sourceWhite, const KsPixelXYZ& destinationWhite)
{
    const float src[3] = {sourceWhite.X, sourceWhite.Y, sourceWhite.Z};
    const float dst[3] = {destinationWhite.X, destinationWhite.Y, destinationWhite.Z};
    float coneSrc[3], coneDst[3];
    bradford().map3(src, coneSrc);
    bradford().map3(dst, coneDst);
    KsMatrix diagonal = KsMatrix::identity(3, 3);
    for (int i = 0; i < 3; ++i)
        diagonal(i, i) = coneDst[i] / coneSrc[i];
    // Applied to a column vector from right to left: into cone responses, scale each, back to XYZ.
    // Another order would scale the wrong quantities.
    return bradfordInverse() * diagonal * bradford();
}

KsMatrix ksChromaticAdaptationMatrix(const KsPixelXYZ& sourceWhite, const KsPixelXYZ& destinationWhite)
{
    return ksAdaptationMatrix(sourceWhite, destinationWhite);
}
