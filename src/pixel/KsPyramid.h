#pragma once

// The two steps of a Burt-Adelson Laplacian pyramid on plane 0, with the
// generating kernel of parameter a: weights a, 1/4, 1/4 - a/2 (centre
// first). REDUCE smooths and keeps every second row and column; EXPAND
// doubles a plane by the same kernel's interpolation.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <functional>

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Rows 0, 2, 4, ... of the smoothed source below min(2 x destination
// height, source height) into the destination; rows after the last one
// computed repeat it. Fewer than 5 such rows: nothing is written. With
// inBands the rows are computed in parallel bands on the band helpers (for
// whole-image passes, not for tiles on the work pool); the result is the
// same.
void ksPyramidReduce(const KsPlanarRef& src, KsPlanarRef& dst, float a, bool inBands = false);
// Every second sample of the first min(2 dstLength, srcLength) samples;
// the rest of the destination repeats the last value written.
void ksDecimateRow(const float* src, int srcLength, float* dst, int dstLength);

// Doubles the source into the destination (rows from twice the source
// height on repeat the last one computed). inBands as for the reduction.
void ksPyramidExpand(const KsPlanarRef& src, KsPlanarRef& dst, float a, bool inBands = false);
// The rows of ksPyramidExpand(src, a plane of width x height, a, inBands),
// each handed to use(y, row) as soon as it is made (on the thread that
// made it; rows in any order): written into the rows of dst (that size)
// when dst is given, else into rows of scratch that live until use returns.
// For a pass that reads the expanded plane row by row, without another
// pass over it.
void ksPyramidExpandEach(const KsPlanarData& src, KsPlanarData* dst, int width, int height, float a, bool inBands,
                         const std::function<void(int y, const float* row)>& use);
// v holds n samples with one readable sample before and after them:
// out(2t) := (1/2 - a)(v(t - 1) + v(t + 1)) + 2a v(t), out(2t + 1) :=
// (v(t) + v(t + 1)) / 2 for t below min(m / 2, n); the rest of the m
// outputs repeat the last value written.
void ksExpandRow(const float* v, int n, float* out, int m, float a);
// The vertical step of one row pair: even := (1/2 - a)(prev + next) +
// 2a cur, odd := (cur + next) / 2.
void ksExpandColumns(const float* prev, const float* cur, const float* next, float* even, float* odd, int n,
                     float a);
