#pragma once

// Filters that compute each sample of plane 0 from a square window of
// (2r + 1) x (2r + 1) samples around it: clamps to the range of the eight
// neighbours, box means, grey dilation and erosion. The source sets the
// width and height; the destination has at least that size and is a
// different buffer from the source. A radius too large for the plane is
// narrowed to the largest window that fits.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Each sample of columns 1 .. w - 2 := max(lo min(N), min(hi max(N), c))
// with N its eight neighbours (rows clamped at the top and bottom);
// columns 0 and w - 1 are copied.
void ksClampToNeighbours(const KsPlanarRef& src, KsPlanarRef& dst, float lo, float hi);
void ksClampToNeighbours(const KsPlanarRef& src, int planeA, KsPlanarRef& dst, int planeB, float lo, float hi);
// The same with offsets: max(min(N) + lo, min(max(N) + hi, c)).
void ksClampToNeighboursOffset(const KsPlanarRef& src, KsPlanarRef& dst, float lo, float hi);
void ksClampToNeighboursOffset(const KsPlanarRef& src, int planeA, KsPlanarRef& dst, int planeB, float lo,
                               float hi);
// The offset form in place on one plane, row by row from the top: each
// row is limited by the row above as already limited, its own original
// samples and the original row below.
void ksClampToNeighboursOffsetInPlace(KsPlanarRef& buffer, int plane, float lo, float hi);

// Mean over the window by running sums; rows and columns within r of a
// border take the nearest full-window result. r = 0 copies.
void ksBoxMean(const KsPlanarRef& src, KsPlanarRef& dst, int r);
// Mean over the part of the window inside the plane.
void ksBoxMeanShrinking(const KsPlanarRef& src, KsPlanarRef& dst, int r);
// Maximum (minimum) over the window; borders as ksBoxMean.
void ksDilate(const KsPlanarRef& src, KsPlanarRef& dst, int r);
void ksErode(const KsPlanarRef& src, KsPlanarRef& dst, int r);
