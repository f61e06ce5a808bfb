#pragma once

// Gaussian smoothing of float planes at a cost that does not grow with
// sigma: the third-order recursive filter of Young and van Vliet (1995), a
// causal recursion followed by an anticausal one, first along each row and
// then down each column. The recursion approximates a Gaussian: its
// impulse response is somewhat wider than sigma (a variance of about
// 1.2 sigma^2 from sigma 2.5 up, 1.6 sigma^2 at 0.6).
//
// Coefficients (c1, c2, c3) are the normalised feedback weights; the input
// gain is B = 1 - (c1 + c2 + c3), so a constant stays constant. Each
// recursion starts from its edge sample replicated three times.
//
// The coefficients and the recursion's state are doubles, while inputs and
// outputs are floats: the poles lie close to 1 for large sigma (B is about
// 1.4e-4 at sigma 30), and the feedback amplifies every rounding of the
// state by about 1 / B, which in float would cost some 4e-4 of the peak.
//
// Planes are read and written on plane 0. Every blur accepts the same
// plane as source and destination: each source row is read before the
// destination row of the same index is written. Scratch rows come from
// KsScratchRows. Denormal results are flushed to zero while a blur runs,
// so the tails of a spike cost no more than any other sample.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsChunkyRef = KsRefPtr<KsChunkyData>;

// Fills c with (c1, c2, c3) for sigma and returns c2. Sigmas of 2.5 and
// more take the linear form of q, smaller ones the square-root form (sigma
// taken as at least 0.5).
double ksGaussianCoefficients(float sigma, double c[3]);

// Both horizontal passes over count floats: the causal result into
// scratch, the final one into dst (which may be src).
void ksGaussianRow(const float* src, float* scratch, float* dst, const double c[3], int count);
// ksGaussianRow on four rows at once, two to a vector register; each row
// gets exactly what ksGaussianRow gives it.
void ksGaussianRows4(const float* const src[4], float* const scratch[4], float* const dst[4], const double c[3],
                     int count);
// The same on eight rows on AVX2, four to a register. The scratch rows
// hold the causal pass in an order of the function's own; they may be the
// destination rows (each block of four columns of the rows is read before
// it is written).
void ksGaussianRows8Avx2(const float* const src[8], float* const scratch[8], float* const dst[8], const double c[3],
                         int count);
// One step of a vertical recursion over a whole row, with a history of
// three double rows: out = B in + c1 p1 + c2 p2 + c3 p3, also stored in p3,
// which the caller then rotates to the front of its history. out may be
// in.
void ksGaussianColumnStep(const float* in, const double* p1, const double* p2, double* p3, const double c[3],
                          float* out, int count);
// The whole groups of four of ksGaussianColumnStep on AVX2; returns the
// first column left over.
int ksGaussianColumnStepAvx2(const float* in, const double* p1, const double* p2, double* p3, const double c[3],
                             float* out, int count);
// Both vertical passes in place over eight columns from top down height
// rows stride floats apart on AVX2, the recursion's history in registers;
// each column gets exactly what the column steps give it.
void ksGaussianColumns8Avx2(float* top, int64_t stride, int height, const double c[3]);
// The same over sixteen columns: four columns' recursions in flight
// instead of two, and whole cache lines of the rows.
void ksGaussianColumns16Avx2(float* top, int64_t stride, int height, const double c[3]);
// The same on rows of four-float pixels, each component on its own; the
// history rows hold four doubles per pixel.
void ksGaussianRowChunky(const KsPixel* src, KsPixel* scratch, KsPixel* dst, const double c[3], int count);
void ksGaussianColumnStepChunky(const KsPixel* in, const double* p1, const double* p2, double* p3,
                                const double c[3], KsPixel* out, int count);

// The two-dimensional blur. A sigma of 0.5 or less goes to the fixed
// kernels of ksSmoothPlanes.
void ksGaussianBlurPlane(const KsPlanarRef& src, KsPlanarRef& dst, float sigma);
// The vertical passes over the rectangle's columns and rows only (sigma at
// least 0.5); nothing outside the rectangle is read or written. Throws KsEx
// when the rectangle does not lie inside both planes.
void ksGaussianBlurColumnsRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, float sigma);
// ksGaussianBlurPlane on every plane index present in both buffers.
void ksGaussianBlurPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float sigma);
// The horizontal passes, or the vertical passes, alone over the whole
// plane (sigma at least 0.5).
void ksGaussianBlurRows(const KsPlanarRef& src, KsPlanarRef& dst, float sigma);
void ksGaussianBlurColumns(const KsPlanarRef& src, KsPlanarRef& dst, float sigma);
// The two-dimensional blur of four-float pixels; a sigma below 0.5 goes to
// the three-tap smoothing with centre weight 1 - 2.5 sigma^3.
void ksGaussianBlurChunky(const KsChunkyRef& src, KsChunkyRef& dst, float sigma);
