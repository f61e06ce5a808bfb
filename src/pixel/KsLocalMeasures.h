#pragma once

// Local statistics and differences of plane 0: mean square and root mean
// square over a dilated window, variance and mean absolute deviation over
// a square window, forward differences and the gradient magnitude. The
// source sets the size; destinations are other buffers of at least that
// size.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Mean of the squares of the (2r + 1)^2 samples at offsets -r s .. r s in
// steps of s in both directions; rows are clamped, columns reflected
// about the first and last sample.
void ksLocalMeanSquare(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst);
// Its square root from the reciprocal-square-root estimate.
void ksLocalRms(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst);
// (sum x^2 - (sum x)^2 / n) / n and sum |x - mean| / n over the window of
// n = (2r + 1)^2 samples; the border of width r repeats the nearest
// computed sample.
void ksLocalVariance(const KsPlanarRef& src, KsPlanarRef& dst, int r);
void ksLocalMeanAbsDeviation(const KsPlanarRef& src, KsPlanarRef& dst, int r);
// sqrt(dy^2 + dx^2) of the forward differences; dx := p(x + 1, y) - p(x, y),
// dy := p(x, y + 1) - p(x, y). The last column takes its horizontal
// difference from column w - 2 (0 for a one-column plane) and the last row
// is a copy of row h - 2 (a one-row plane has dy = 0).
void ksGradientMagnitude(const KsPlanarRef& src, KsPlanarRef& dst);
void ksForwardDifferencesPlane(const KsPlanarRef& src, KsPlanarRef& dx, KsPlanarRef& dy);
