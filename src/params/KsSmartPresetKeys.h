#pragma once

#include "numerics/KsVector.h"

// The scale on which the trained-preset stores compare optical values:
// log2(max(x, 0.01)) in single precision. Below 0.01 and NaN count as 0.01;
// +infinity stays +infinity.
float ksClampedLog2(float x);

// A focus distance as the keys use it: 100 m where it is infinite or NaN.
float ksKeyFocusDistance(float metres);

// Squared distance of two vignetting keys (focal length mm, f-number,
// focus distance m): focal length on the log scale over 0.15, the
// aperture linearly, the focus distance on the log scale.
float ksVignettingKeyDistance(const KsVector& a, const KsVector& b);
// Squared distance of two distortion keys (focal length mm, focus
// distance m).
float ksDistortionKeyDistance(const KsVector& a, const KsVector& b);

float ksScaledLog2DiffSq(float a, float b);
float ksLog2DiffSq(float a, float b);
float ksDiffSq(float a, float b);
