#pragma once

// Edge-aware smoothing of a chroma plane steered by the luminance. For
// every sample a weighted least-squares plane (value and two slopes) is
// fitted to 13 samples of the fitted plane: the 3 x 3 neighbourhood
// dilated by the step s plus the four direct neighbours; the plane's value
// at the centre is the output. The weights multiply two edge-stopping
// factors, one from the guide's differences and one from the fitted
// plane's own, each against a per-sample tolerance, so that neighbours
// across a luminance or colour edge count little.
//
// Neighbourhood numbering: i = 0 .. 8 the dilated 3 x 3 row by row from
// (-s, -s), centre 4; 9 (0, -1), 10 (-1, 0), 11 (+1, 0), 12 (0, +1).
//
// A plain record: build it on the stack, call init and the setters, then
// hand it to one pass at a time (the row windows of a running pass live in
// it; it is not to be copied after init). Planes use plane 0; every plane
// of a pass has the size of its first plane, and output rows have room for
// the width rounded up to four samples, as KsPlanarData rows do. Borders
// repeat the edge rows and samples. Every division is the processor's
// approximate reciprocal; the four-lane kernels run unless the scalar
// kernel path is forced (ksSetKernelPath).

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>
#include <xmmintrin.h>

class KsGuidedFitFilter
{
public:
    using Plane = KsRefPtr<KsPlanarData>;

    // Step 1, iterations 3, scales 1 and 1, robust off, floor 1, minimum
    // tolerance 0; the row windows point into the record.
    void init();
    void setStep(int s) { step = s; }
    void setIterations(int n) { iterations = n; }
    void setScales(float guideScale, float fittedScale);
    void setMinTolerance(float t) { minTolerance = t; }
    void setRobust(int on) { robust = on; }
    void setFloor(float f) { floor = f; }

    // The fit of the fitted plane under the weights of both planes into
    // out. Throws KsEx for a missing plane, a plane of another size, or an
    // output that shares memory with an input. A guide without samples or
    // a step below 1 computes nothing.
    void filterGuided(const Plane& guide, const Plane& fitted, const Plane& guideTolerance,
                      const Plane& fittedTolerance, Plane& out);
    // The 13-point fit of one plane under its own weights (first scale, no
    // minimum tolerance) into out, and values - out into residual.
    void filterWithResidual(const Plane& values, const Plane& tolerance, Plane& out, Plane& residual);
    // The same over the plain 3 x 3 neighbourhood at spacing 1.
    void filter3x3WithResidual(const Plane& values, const Plane& tolerance, Plane& out, Plane& residual);

    // Kernels: the four-lane forms compute samples x .. x + 3 of the row,
    // the one-sample forms sample x; tol points at the tolerance samples at
    // x (guide first where there are two).
    void filterGuidedX4(int x, const float* guideTol, const float* fittedTol, float* out) const;
    void filterGuidedPixel(int x, const float* guideTol, const float* fittedTol, float* out) const;
    void filterWithResidualX4(int x, const float* tol, float* out) const;
    void filterWithResidualPixel(int x, const float* tol, float* out) const;
    void filter3x3WithResidualX4(int x, const float* tol, float* out) const;
    void filter3x3WithResidualPixel(int x, const float* tol, float* out) const;

    int32_t step = 1;
    int32_t iterations = 3;
    float scales[2] = {1, 1};
    int32_t robust = 0;
    float floor = 1;
    float minTolerance = 0;
    // Rows y - s, y - 1, y, y + 1 and y + s of the guide (0) and the fitted
    // plane (1) during a pass; the 3 x 3 pass uses slots 1 to 3.
    const float* rows[2][5] = {};

private:
    template <class L>
    void guided(int x, const float* guideTol, const float* fittedTol, float* out) const;
    template <class L>
    void single(int x, const float* tol, float* out) const;
    template <class L>
    void single3x3(int x, const float* tol, float* out) const;
};

// Fitted centre value of 13 (9) values under their weights with n relaxed
// rounds; the direct neighbours sit at offsets +-1/s in units of the step.
float ksPlaneFit13(const float* v, const float* w, int n, int s);
__m128 ksPlaneFit13X4(const __m128* v, const __m128* w, int n, int s);
float ksPlaneFit9(const float* v, const float* w, int n, int s);
__m128 ksPlaneFit9X4(const __m128* v, const __m128* w, int n, int s);

// Copies n samples and repeats the first and last pad times on each side
// of dst (which has room for them).
void ksCopyRowReplicate(const float* src, float* dst, int n, int pad);
void ksCopyRowPad1(const float* src, float* dst, int n);
