#pragma once

// A Gaussian noise texture correlated along rows and down columns, for
// dithering and grain. Deviates are a + b (sum of twelve uniform draws -
// 6); along a row each sample leans on the previous one by c, and every
// row after the first is mixed with the row above by c.

#include "core/KsRandom.h"
#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Fills plane 0 drawing from the caller's generator, which advances.
void ksFillCorrelatedNoise(KsPlanarRef& planar, float a, float b, float c, KsRandom& random);
// The same from a generator of this call alone with the standard seeds,
// so equal arguments always give the same texture and concurrent calls
// share nothing.
void ksFillCorrelatedNoise(KsPlanarRef& planar, float a, float b, float c);
