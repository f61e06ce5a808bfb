#pragma once

// Fixed-factor reductions: means of 2 x 2 and n x n blocks of a source
// rectangle into a destination at a point, and nearest-neighbour scaling
// of a chunky image. Plane 0 is read and written.

#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsChunkyRef = KsRefPtr<KsChunkyData>;

// dst(at + (x, y)) := mean of the 2 x 2 block at (L + 2x, T + 2y), for
// x below half the rectangle's width and while T + 2y < B and at.y + y is
// inside the destination. The last row of a rectangle of odd height
// pairs with itself: nothing below the rectangle is read.
void ksMean2x2Decimate(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at);
// dst(at + (x, y)) := mean of the n x n block at (L + n x, T + n y), for
// every whole block inside the rectangle (one that ends exactly on the
// right or bottom edge included) that lands inside the destination.
void ksBlockMeanDecimate(int n, const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at);

// dst(L + u, T + v) := src(trunc(min(u / f + x0, xmax)), trunc(min(v / f + y0, ymax)))
// over the destination rectangle; (xmax, ymax) lies inside the source.
void ksScaleChunkyNearest(float f, const KsChunkyRef& src, float x0, float y0, float xmax, float ymax,
                          KsChunkyRef& dst, const KsRect& rect);
