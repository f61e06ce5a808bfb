#pragma once

// Doubling a plane's size (plane 0) by linear, edge-directed, cubic or
// guided interpolation, and completing a checkerboard plane under a
// guide. The destination's width and height decide how much is written;
// it is sized by the caller (twice the source) and is another buffer than
// the source. Source rows beyond the last are clamped.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// d[2k] := s[k], d[2k + 1] := (s[k] + s[k + 1]) / 2 for m outputs; for
// even m the last output repeats the one before it.
void ksUpsampleRowLinear2x(const float* src, float* dst, int m);
void ksUpsampleLinear2x(const KsPlanarRef& src, KsPlanarRef& dst);
// New samples between four known ones take the mean of the diagonal pair
// that differs less. Columns and rows beyond those the interpolation
// reaches repeat the nearest written sample.
void ksUpsampleEdgeDirected2x(const KsPlanarRef& src, KsPlanarRef& dst);
// Keys' cubic with parameter a, separable, the row ends reflected.
void ksUpsampleCubic2x(const KsPlanarRef& src, KsPlanarRef& dst, float a);
// Each new sample interpolates its two known neighbours at the position
// the full-resolution guide gives it (the guide's fraction between them,
// clamped to 0..1).
void ksUpsampleGuided2x(const KsPlanarRef& src, const KsPlanarRef& guide, KsPlanarRef& dst);
// Completes a checkerboard: row y of `known` holds the samples of the
// columns x with x + y even at half width (entry k is column
// 2k + (y mod 2)); every other sample becomes the mean of its known
// neighbours along the direction in which the guide varies less.
void ksInterpolateQuincunx(const KsPlanarRef& known, const KsPlanarRef& guide, KsPlanarRef& dst);
