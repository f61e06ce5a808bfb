#pragma once

// Row kernels and the radial edge weight behind the gradient estimator.
// Each row kernel has a vector form (four floats per operation, SSE2) and
// a scalar form that give identical values; the plain name runs the
// vector form when the processor has SSE2. Rows hold count floats; the
// kernels read and write nothing outside them.

#include "core/KsRefPtr.h"
#include "numerics/KsPointF.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// out(0) = in(0); out(k) = 0.275 (in(k - 1) + in(k + 1)) + 0.45 in(k) for
// k = 1 .. count - 2; out(count - 1) = out(count - 2).
void ksSmoothRow3(const float* in, float* out, int32_t count);
void ksSmoothRow3Vector(const float* in, float* out, int32_t count);
void ksSmoothRow3Scalar(const float* in, float* out, int32_t count);

// out = 0.275 (above + below) + 0.45 row.
void ksSmoothRows3(const float* above, const float* row, const float* below, float* out, int32_t count);
void ksSmoothRows3Vector(const float* above, const float* row, const float* below, float* out, int32_t count);
void ksSmoothRows3Scalar(const float* above, const float* row, const float* below, float* out, int32_t count);

// out(k) = in(k + 1) - in(k) for k = 0 .. count - 2; out(count - 1) =
// out(count - 2). A single sample has no neighbour: its difference is 0.
void ksDiffRow(const float* in, float* out, int32_t count);
void ksDiffRowVector(const float* in, float* out, int32_t count);
void ksDiffRowScalar(const float* in, float* out, int32_t count);

// out = second - first.
void ksDiffRows(const float* first, const float* second, float* out, int32_t count);
void ksDiffRowsVector(const float* first, const float* second, float* out, int32_t count);
void ksDiffRowsScalar(const float* first, const float* second, float* out, int32_t count);

// out = (first + second) x 0.5.
void ksMeanRows(const float* first, const float* second, float* out, int32_t count);
void ksMeanRowsVector(const float* first, const float* second, float* out, int32_t count);
void ksMeanRowsScalar(const float* first, const float* second, float* out, int32_t count);

// For every pixel of plane 0: |g|^2 |c|^3, with g the gradient (gx, gy)
// and c the cosine between g and the vector from the pixel to the centre.
// origin is the position of the planes' pixel (0, 0) in the centre's
// coordinates. Edges that run across the radius weigh most, edges along
// it nothing. The three planes have the size of gx.
void ksRadialEdgeWeight(const KsPlanarRef& gx, const KsPlanarRef& gy, const KsPointF& origin, const KsPointF& centre,
                        KsPlanarRef& out);
