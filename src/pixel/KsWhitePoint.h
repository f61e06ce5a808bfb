#pragma once

#include "numerics/KsMatrix.h"
#include "pixel/KsPixelXYZ.h"

// White points of the CIE illuminants as XYZ with Y = 1 and alpha 256.
// The spectral ones are computed once, from the illuminant's spectrum and
// the CIE 1931 observer, and then kept.
KsPixelXYZ whitePointA();
KsPixelXYZ whitePointD50();
KsPixelXYZ whitePoint5200K();
KsPixelXYZ whitePointD65();

KsPixelXYZ whitePointB();
KsPixelXYZ whitePointC();
KsPixelXYZ whitePointE();
KsPixelXYZ whitePointD55();
KsPixelXYZ whitePointD75();
KsPixelXYZ whitePointF2();
KsPixelXYZ whitePointF7();
KsPixelXYZ whitePointF11();

KsPixelXYZ whitePointF1();
KsPixelXYZ whitePointF3();
KsPixelXYZ whitePointF4();
KsPixelXYZ whitePointF5();
KsPixelXYZ whitePointF6();
KsPixelXYZ whitePointF8();
KsPixelXYZ whitePointF9();
KsPixelXYZ whitePointF10();
KsPixelXYZ whitePointF12();

// The Bradford transform from one white to another: B^-1 diag(Bd / Bs) B,
// to be multiplied onto XYZ column vectors (KsMatrix::map3). The alpha of
// the whites is not used.
KsMatrix ksAdaptationMatrix(const KsPixelXYZ& sourceWhite, const KsPixelXYZ& destinationWhite);
// The same matrix under the name the pixel conversions use.
KsMatrix ksChromaticAdaptationMatrix(const KsPixelXYZ& sourceWhite, const KsPixelXYZ& destinationWhite);
