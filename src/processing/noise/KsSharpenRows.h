#pragma once

// Row and plane helpers of the deconvolution sharpener. Row forms work
// four samples at a time with a one-sample tail; plane forms work on
// plane 0 and accept the same buffer as input and output.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// out = num / den where den > threshold, else 0 (the reciprocal estimate
// refined by one Newton step).
void ksRatioRow(const float* num, const float* den, float threshold, float* out, int count);
void ksRatioPlane(const KsPlanarRef& num, const KsPlanarRef& den, float threshold, KsPlanarRef& out);
// out = min(max(value, low ref), high ref).
void ksClampRatioRow(const float* value, const float* ref, float low, float high, float* out, int count);
void ksClampRatioPlane(const KsPlanarRef& value, const KsPlanarRef& ref, float low, float high, KsPlanarRef& out);
// Every interior sample limited to the range of its 8 neighbours; the
// border samples are copied.
void ksClampToNeighboursPlane(const KsPlanarRef& in, KsPlanarRef& out);
// The fixed-kernel smoothing for sigma <= 2, the recursive Gaussian above.
void ksBlurAuto(const KsPlanarRef& in, KsPlanarRef& out, float sigma);
