#pragma once

// Edge-aware smoothing of plane 0 from overlapping boxes: every a x a box
// that lies inside the plane gives its mean and variance, and each pixel
// combines the boxes that contain it, each weighted by 1 / (0.000001 +
// the box's variance), divided by the summed weights. Flat boxes dominate,
// so a pixel next to an edge takes its value from its own side. A box
// larger than the plane is narrowed to the plane's smaller side; a < 1
// throws KsEx. Destinations have at least the source's size.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

void ksWeightedBoxMean(const KsPlanarRef& src, KsPlanarRef& mean, int a);
void ksWeightedBoxVariance(const KsPlanarRef& src, KsPlanarRef& variance, int a);
void ksWeightedBoxMeanVariance(const KsPlanarRef& src, KsPlanarRef& mean, KsPlanarRef& variance, int a);
