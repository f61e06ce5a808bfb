#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

// Bicubic resize of plane 0 of the source to the width and height of plane
// 0 of the destination (a different buffer), separable, with Keys' kernel
// of the given shape. Output column x samples the source at x * ws / wd
// (and rows alike): the origins stay aligned, so a plane halved by taking
// samples 0, 2, 4 ... comes back at its own positions. Samples beyond the
// edges repeat the edge sample. Empty planes do nothing.
void ksResamplePlanes(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst, float shape);
