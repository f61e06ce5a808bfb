#pragma once

// Intensity and chromaticity planes of RGB, for median clean-up of colour
// ratios. Per pixel, with S = R + G + B:
//   I  = 256 sqrt(max(S / 768, 0))
//   cR = 256 (R / max(S, 1e-4))^2,  cB = 256 (B / max(S, 1e-4))^2
// and back: S = (I / 256)^2 768, R = sqrt(cR / 256) S, B = sqrt(cB / 256) S,
// G = S - R - B. Filtering cR and cB and converting back keeps every
// pixel's intensity. Reciprocals and square roots come from the
// processor's estimates refined by one Newton step, so results agree with
// exact arithmetic only to about 1e-6 relative.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Planes 0 to 2 of src (R, G, B) into planes 0 to 2 of dst (I, cR, cB), and
// back. dst may be src. Throws KsEx unless both have at least three planes
// of the same size.
void ksToIntensityChroma(const KsPlanarRef& src, KsPlanarRef& dst);
void ksFromIntensityChroma(const KsPlanarRef& src, KsPlanarRef& dst);

// Row kernels over three input and three output rows: four samples, one
// sample, and the dispatcher that runs the four-sample kernel over the
// largest multiple of four when the vector path is on and the one-sample
// kernel over the rest. Outputs may be the inputs.
void ksToIntensityChroma4(const float* r, const float* g, const float* b, float* i, float* cr, float* cb);
void ksToIntensityChroma1(const float* r, const float* g, const float* b, float* i, float* cr, float* cb);
void ksToIntensityChromaRow(const float* r, const float* g, const float* b, float* i, float* cr, float* cb, int n);
void ksFromIntensityChroma4(const float* i, const float* cr, const float* cb, float* r, float* g, float* b);
void ksFromIntensityChroma1(const float* i, const float* cr, const float* cb, float* r, float* g, float* b);
void ksFromIntensityChromaRow(const float* i, const float* cr, const float* cb, float* r, float* g, float* b,
                              int n);
