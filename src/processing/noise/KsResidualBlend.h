#pragma once

// The residual blend of the noise engines: gives back part of the residual
// R that a luminance filter removed. With h the residual strength (0 to
// 100), t = min(h, 50) 0.02 and o = max(h - 50, 0) 0.02, and gR the residual
// gain (strength 0.75, noise factor 2.5) of R by the energy E and the noise
// n at the same sample:
//   R' = t gR + o (R - t gR)
// so that h = 50 gives gR and h = 100 all of R. Only samples inside the
// rectangle are written; the rest of out keeps what it holds. out may be
// one of the inputs.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Throws KsEx when the rectangle does not lie inside every plane.
void ksBlendResidual(const KsPlanarRef& residual, const KsPlanarRef& energy, const KsPlanarRef& noise, float strength,
                     const KsRect& rect, KsPlanarRef& out);
