#pragma once

// Whole-image lateral chromatic-aberration correction: the red and blue
// displacements are measured from the image itself and, when both fits
// are convincing, the red and blue planes are resampled onto green in
// blocks of 128 x 256 pixels.

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"

class KsPixelRaster;
class KsReadLocker;
class KsStatus;

// Whether fits of residual ratios r (red) and b (blue) are good enough to
// correct: r below 0.75 and b below 0.85 or exactly 1 (no blue model).
bool ksLateralCAFitsConvincing(float redRatio, float blueRatio);

// Measures the source and writes the corrected image to the destination,
// or an exact copy of the source when no correction is made. Both have the
// same size; lock is the hold under which both are read and written.
void ksCorrectLateralCA(const KsPixelRaster& source, KsPixelRaster& destination, const KsReadLocker& lock,
                        KsStatus* status);

// The same in place on a buffer of pixels, which is only written at the
// very end: left as it is when no correction is made or a step fails.
void ksCorrectLateralCA(const KsRefPtr<KsChunkyData>& buffer);
