#pragma once

// Separable symmetric smoothing of float planes (plane 0, or chosen
// planes) and of chunky four-float buffers, and the Gaussian smoothing
// chosen by a scale. Weights of a filter of length 2k + 1 are given centre
// first: out(x) = w0 s(x) + sum over d = 1..k of wd (s(x - d) + s(x + d)),
// with no normalisation. Rows shorter than the filter are copied
// unchanged; the three-tap filters mirror the row ends, the longer ones
// replicate them. Every function here works in place (the same row or the
// same buffer as source and destination).

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsChunkyRef = KsRefPtr<KsChunkyData>;

// One row, horizontally. Nothing outside the n samples of either row is
// read or written.
void ksFilterRow3(const float* src, float* dst, int n, const float* weights);
void ksFilterRow5(const float* src, float* dst, int n, const float* weights);
void ksFilterRow7(const float* src, float* dst, int n, const float* weights);
void ksFilterRow9(const float* src, float* dst, int n, const float* weights);

// One row from the 2k + 1 rows around it, given top to bottom.
void ksFilterColumns3(const float* const* rows, float* dst, int n, const float* weights);
void ksFilterColumns5(const float* const* rows, float* dst, int n, const float* weights);
void ksFilterColumns7(const float* const* rows, float* dst, int n, const float* weights);
void ksFilterColumns9(const float* const* rows, float* dst, int n, const float* weights);

// Plane 0 into plane 0, rows clamped at the top and bottom. A plane with
// fewer rows than taps is copied unchanged.
void ksFilterPlane3(const KsPlanarRef& src, KsPlanarRef& dst, const float* weights);
void ksFilterPlane5(const KsPlanarRef& src, KsPlanarRef& dst, const float* weights);
void ksFilterPlane7(const KsPlanarRef& src, KsPlanarRef& dst, const float* weights);
void ksFilterPlane9(const KsPlanarRef& src, KsPlanarRef& dst, const float* weights);

// Weights x, (1 - x) / 2.
void ksBlurPlane3(const KsPlanarRef& src, KsPlanarRef& dst, float x);
void ksBlurPlane3(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float x);
void ksBlurAllPlanes3(const KsPlanarRef& src, KsPlanarRef& dst, float x);
// Weights a, 0.25, 0.25 - a / 2.
void ksBlurPlane5(const KsPlanarRef& src, KsPlanarRef& dst, float a);
// dst may be src (the same plane): a row is written only once no later
// row reads it.
void ksBlurPlane5(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float a);
void ksBlurAllPlanes5(const KsPlanarRef& src, KsPlanarRef& dst, float a);
// The same in place over one plane of planes, in bands of rows on the band
// helpers; the result equals the one-pass form's.
void ksBlurPlane5InBands(KsPlanarRef& planes, int plane, float a);
// Row y of the one-pass form's result for one plane of src, into dst (the
// plane's width in floats); src is only read.
void ksBlurPlane5Row(const KsPlanarData& src, int plane, int y, float a, float* dst);

// One row of the Gaussian table: scales 0.2, 0.3, ... 2.0.
struct KsSmoothKernel
{
    float scale;
    int length;
    float weights[5];
};

// The table row for a scale: clamped to [0.2, 2], then the nearest tenth.
const KsSmoothKernel& ksSmoothKernelFor(float scale);
void ksSmoothPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float scale);
void ksSmoothPlaneAt(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float scale);
// Every plane index present in both buffers.
void ksSmoothAllPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float scale);

// Three-tap filters of four-float pixels (each float on its own).
void ksFilterChunkyRow3(const KsPixel* src, KsPixel* dst, int count, const float* weights);
void ksFilterChunkyColumns3(const KsPixel* const* rows, KsPixel* dst, int count, const float* weights);
void ksFilterChunky3(const KsChunkyRef& src, KsChunkyRef& dst, const float* weights);
void ksBlurChunky3(const KsChunkyRef& src, KsChunkyRef& dst, float x);
