#pragma once

// Full-resolution planes from the four half-size planes of a Bayer mosaic.
// A half-size plane is w x h; its full-resolution plane is 2w x 2h, and a
// colour with row parity r and column c has its samples at
// (r + 2i, c + 2k). Missing samples are filled locally, row by row:
// greens by edge-directed means, red and blue by means (the plain forms)
// or by means of their differences to a guide green (the guided forms).
// Single-plane routines use plane 0 of their buffers. Rows outside a
// plane read the nearest row inside it; a rule that needs the rows above
// and below uses the one inside for both at the first and last row.
// Buffers of the wrong size or plane count give a KsEx before anything is
// written.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"

#include <cstdint>


using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Writes half-plane sample (i, k) to (r + 2i, c + 2k) of the full plane;
// nothing else of the full plane is touched.
void ksScatterPlane(const KsPlanarRef& half, int32_t r, int32_t c, KsPlanarRef& full);

// Row routines on one full-resolution row of width samples, filling the
// columns s, s + 2, ... (the others hold samples).
// Each missing sample is the mean of its neighbours; a missing first
// sample copies the second and a missing last one the one before it.
void ksFillRowMean(float* row, int32_t width, int32_t s);
// Each missing sample is the guide plus the mean difference of its two
// neighbours to the guide; at the first and last column the one neighbour.
void ksFillRowGuided(float* row, const float* guide, int32_t width, int32_t s);

// Column routines on a missing row, at the columns s, s + 2, ...: the mean
// of the rows above and below, or the guide plus their mean difference to
// the guide.
void ksFillColumnMean(const float* up, const float* down, float* row, int32_t width, int32_t s);
void ksFillColumnGuided(const float* up, const float* down, const float* guideUp, const float* guideDown,
                        const float* guide, float* row, int32_t width, int32_t s);

// Full green from the greens of the even rows (at columns of parity cg)
// and of the odd rows (parity 1 - cg): an edge-directed first pass from
// squared gradients and a second pass from local activities.
void ksInterpolateGreenFull(const KsPlanarRef& evenGreen, const KsPlanarRef& oddGreen, int32_t cg,
                            KsPlanarRef& full);
// Its two passes over rows 1 to H - 2 of a full green whose samples and
// first and last rows are in place, each row in place and in order.
void ksGreenFirstPass(KsPlanarData& full, int32_t cg);
void ksGreenSecondPass(KsPlanarData& full, int32_t cg);
// Red or blue without a guide: row means, column means, then the diagonal
// with the smaller difference.
void ksInterpolatePlaneFull(const KsPlanarRef& half, int32_t r, int32_t c, KsPlanarRef& full);
// The same on the differences to a guide green of the full size.
void ksInterpolatePlaneGuided(const KsPlanarRef& half, int32_t r, int32_t c, const KsPlanarRef& guide,
                              KsPlanarRef& full);
// The same inside box only, with the same values there; outside the box
// grown by 2 the full plane is left as it was. The guide is read within
// the box grown by 2.
void ksInterpolatePlaneGuidedIn(const KsPlanarRef& half, int32_t r, int32_t c, const KsPlanarRef& guide,
                                KsPlanarRef& full, const KsRect& box);
// The half-plane samples (columns and rows of the half plane) that it
// reads for box on a full plane of the size given; empty when the box
// misses the plane.
KsRect ksGuidedInSampleRect(int32_t r, int32_t c, const KsRect& box, int32_t fullWidth, int32_t fullHeight);

// Three full planes (red, green, blue) from the four raw planes (red, green
// of the even rows, green of the odd rows, blue) of a four-plane Bayer
// descriptor: green first, then red and blue plain or along that green.
void ksInterpolateRGBFull(const KsPlanarRef& raw, const KsRawInfo& info, KsPlanarRef& out);
void ksInterpolateRGBGuided(const KsPlanarRef& raw, const KsRawInfo& info, KsPlanarRef& out);
