#pragma once

// Row and plane helpers of the deconvolution sharpener. Row forms work
// eight or four samples at a time with a one-sample tail; plane forms work
// on plane 0 and accept the same buffer as input and output.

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

// The fused rows of the sharpener for the fixed kernels of 2k + 1 taps
// (k = 1 .. 4, weights centre first as ksSmoothKernelFor gives them) over
// rows of w >= 2k + 1 samples. Each gives the bits of the plane steps
// above on the same row.
// The column pass of the smoothing: the 2k + 1 rows around out, top to
// bottom.
void ksSharpenColumns(int k, const float* const* rows, const float* weights, float* out, int w);
// The row pass of the smoothing over col, whose k spare floats on each
// side this fills (mirrored for three taps, else replicated), then
// ksRatioRow of num by the smoothed row.
void ksSharpenRowRatio(int k, float* col, const float* weights, const float* num, float threshold, float* out,
                       int w);
// The row pass, then the estimate times the smoothed row.
void ksSharpenRowProduct(int k, float* col, const float* weights, const float* estimate, float* out, int w);
// Row here limited as ksClampToNeighbours(lo, hi) limits it between the
// rows above and below, then x source + (1 - x) limited. out may be source.
void ksSharpenLimitBlendRow(const float* above, const float* here, const float* below, const float* source, float lo,
                            float hi, float x, float* out, int w);
