#pragma once

// Sample-by-sample arithmetic on planes. The source (first buffer) sets
// the width and height; every other buffer has at least that many rows and
// samples per row, and only the samples inside the width are touched.
// Plane-level names work on plane 0; names ending in Planar on every plane
// of the source into the same plane of the destination. Two-operand
// functions that go through a scratch row accept a destination that is
// either source; the others write the destination directly and accept it
// as the source only where the formula is sample by sample. Nothing here
// reports errors: sizes are the caller's responsibility.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

class KsMatrix;

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Unary forms: d := f(p).
void ksScalePlane(const KsPlanarRef& src, float x, KsPlanarRef& dst);                  // p x
void ksOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst);                 // p + x
void ksScaleOffsetPlane(const KsPlanarRef& src, float a, float b, KsPlanarRef& dst);   // p a + b
void ksClampPlane(const KsPlanarRef& src, float a, float b, KsPlanarRef& dst);         // min(b, max(a, p))
void ksAbsPlane(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCubePlane(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCbrtPlane(const KsPlanarRef& src, KsPlanarRef& dst);                            // ksFastCbrt(p)
void ksSqrtPlaneFast(const KsPlanarRef& src, KsPlanarRef& dst);                        // sqrt(max(p, 0)), estimate

// Logarithmic encodings (ksFastLog, ksFastExp) and their inverses; the
// Planar forms repeat them on every plane.
void ksLogPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst);         // ln max(x, p)
void ksLogPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst);
void ksLogOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst);   // ln max(x, p + x)
void ksLogOffsetPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst);
void ksExpPlane(const KsPlanarRef& src, KsPlanarRef& dst);                  // e^p
void ksExpPlanar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksExpOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst);   // max(0, e^p - x)
void ksExpOffsetPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst);

// The noise encodings and their inverses.
void ksSqrt16Plane(const KsPlanarRef& src, KsPlanarRef& dst);       // 16 sqrt(max(p, 0)), refined
void ksSqrt16Planar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksSquare16Plane(const KsPlanarRef& src, KsPlanarRef& dst);     // (p / 16)^2
void ksSquare16Planar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCbrt256Plane(const KsPlanarRef& src, KsPlanarRef& dst);      // 256 cbrt(p / 256)
void ksCbrt256Planar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksCube256Plane(const KsPlanarRef& src, KsPlanarRef& dst);      // 256 (p / 256)^3
void ksCube256Planar(const KsPlanarRef& src, KsPlanarRef& dst);
void ksSqrt16PlaneFast(const KsPlanarRef& src, KsPlanarRef& dst);   // 16 sqrt(max(p, 0)), estimate
void ksSqrt16PlanarFast(const KsPlanarRef& src, KsPlanarRef& dst);
// 256 f(p / 256) with the CIE lightness curve f, and its inverse.
void ksLabCurve256Plane(const KsPlanarRef& src, KsPlanarRef& dst);
void ksLabCurveInverse256Plane(const KsPlanarRef& src, KsPlanarRef& dst);

// Two- and three-operand forms.
void ksAddPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksSubtractPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksMultiplyPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksSquaredDifference(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksAbsDifference(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
// p rcp(max(q, 1e-10)) with the unrefined reciprocal estimate.
void ksDividePlanesFast(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksDividePlanesRectFast(const KsPlanarRef& p, const KsPlanarRef& q, const KsRect& rect, KsPlanarRef& dst);
// p / max(q, x) with the refined reciprocal.
void ksDivideClamped(const KsPlanarRef& p, const KsPlanarRef& q, float x, KsPlanarRef& dst);
void ksThresholdPlane(const KsPlanarRef& p, float x, KsPlanarRef& dst);        // p < x ? 1 : 0
void ksLerpPlanes(const KsPlanarRef& p, const KsPlanarRef& q, float x, KsPlanarRef& dst);  // x p + (1 - x) q
void ksAdd3Planes(const KsPlanarRef& p, const KsPlanarRef& q, const KsPlanarRef& r, KsPlanarRef& dst);
void ksMaxPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
void ksMinPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst);
// Plane k of dst := plane k of p times r / max(q, 1e-10), k = 0, 1, 2;
// q and r are read from plane 0.
void ksTransferRatio(const KsPlanarRef& p, const KsPlanarRef& q, const KsPlanarRef& r, KsPlanarRef& dst);

// Across planes. Plane k of dst := sum over j of m(k, j) x plane j of src,
// k = 0, 1, 2, with a 3 x 3 or a 3 x 4 matrix. Each pixel's planes are
// read before any is written, so dst may be src.
void ksTransform3x3(const KsPlanarRef& src, KsPlanarRef& dst, const KsMatrix& m);
void ksTransform4to3(const KsPlanarRef& src, KsPlanarRef& dst, const KsMatrix& m);
// Plane 0 of dst := the mean, or the largest, of planes 0 to 2 of src.
void ksMeanOf3Planes(const KsPlanarRef& src, KsPlanarRef& dst);
void ksMaxOf3Planes(const KsPlanarRef& src, KsPlanarRef& dst);

// Weighted sums of the source's planes into plane 0 of the destination.
void ksWeightedSum3(const KsPlanarRef& src, KsPlanarRef& dst, float w0, float w1, float w2);
void ksWeightedSum4(const KsPlanarRef& src, KsPlanarRef& dst, float w0, float w1, float w2, float w3);

// Statistics of plane 0. The minimum of a plane without rows is 1e38 and
// the maximum -1e38.
float ksMeanPlane(const KsPlanarRef& src);
float ksMinPlane(const KsPlanarRef& src);
float ksMaxPlane(const KsPlanarRef& src);
// (mean of ksFastCbrt(sample))^3.
float ksMeanCbrtCubed(const KsPlanarRef& src);
