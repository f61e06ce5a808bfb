#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// The multi-scale smoothing of one plane (plane 0 of src into plane 0 of
// dst, which may be src): a Laplacian pyramid of up to three levels
// (ksPyramidReduce and ksPyramidExpand with the kernel parameter 0.375)
// whose band-pass details d are cored to d^3 / (d^2 + threshold^2) before
// the plane is put together again. Small ripples (noise, speckle) fade,
// strong edges keep nearly all of their contrast. Levels stop while a side
// of the next one would be below 5 samples; a plane too small for any
// level is copied. Throws KsEx when the planes differ in size. With
// inBands the rows of every step run in parallel bands on the band helpers
// (for whole-image passes); the result is the same.
void ksNoiseMultiScaleFilter(const KsPlanarRef& src, KsPlanarRef& dst, float threshold = 0.05f,
                             bool inBands = false);

// ksNoiseMultiScaleFilter of planes first .. last of data, each in place,
// one after the other: the pyramid's planes of one serve the next. Throws
// KsEx when the planes are not in data.
void ksNoiseMultiScaleFilterPlanes(KsPlanarData& data, int first, int last, float threshold = 0.05f,
                                   bool inBands = false);
