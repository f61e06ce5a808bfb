#pragma once

// The scaled eight-point DCT of Arai, Agui and Nakajima in floating point,
// the scale factors folded into the forward outputs and the inverse
// inputs. A template over the lane type of KsDctLanes.h; internal to the
// DCT units (the sixteen-point transform builds on it).

#include "pixel/KsDct.h"

namespace ksdct {

template <class T>
void dct8Core(const T* x, T* X)
{
    const T t0 = x[0] + x[7], t7 = x[0] - x[7], t1 = x[1] + x[6], t6 = x[1] - x[6];
    const T t2 = x[2] + x[5], t5 = x[2] - x[5], t3 = x[3] + x[4], t4 = x[3] - x[4];
    // Even part.
    const T u10 = t0 + t3, u13 = t0 - t3, u11 = t1 + t2, u12 = t1 - t2;
    T Y[8];
    Y[0] = u10 + u11;
    Y[4] = u10 - u11;
    const T z1 = (u12 + u13) * 0.70710677f;
    Y[2] = u13 + z1;
    Y[6] = u13 - z1;
    // Odd part.
    const T o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const T z5 = (o10 - o12) * 0.38268343f;
    const T z2 = 0.5411961f * o10 + z5;
    const T z4 = 1.306563f * o12 + z5;
    const T z3 = o11 * 0.70710677f;
    const T z11 = t7 + z3, z13 = t7 - z3;
    Y[5] = z13 + z2;
    Y[3] = z13 - z2;
    Y[1] = z11 + z4;
    Y[7] = z11 - z4;
    for (int k = 0; k < 8; ++k)
        X[k] = Y[k] * ksDct8Scale[8 + k];
}

template <class T>
void idct8Core(const T* X, T* x)
{
    static constexpr float kInputScale[8] = {0.35355338f, 0.49039266f, 0.46193978f, 0.41573477f,
                                             0.35355338f, 0.27778512f, 0.19134171f, 0.09754516f};
    T w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = X[k] * kInputScale[k];
    // Even part.
    const T e10 = w[0] + w[4], e11 = w[0] - w[4], e13 = w[2] + w[6];
    const T e12 = (w[2] - w[6]) * 1.4142135f - e13;
    const T f0 = e10 + e13, f3 = e10 - e13, f1 = e11 + e12, f2 = e11 - e12;
    // Odd part.
    const T z13 = w[5] + w[3], z10 = w[5] - w[3], z11 = w[1] + w[7], z12 = w[1] - w[7];
    const T g7 = z11 + z13;
    const T g11 = (z11 - z13) * 1.4142135f;
    const T z5 = (z10 + z12) * 1.847759f;
    const T g10 = z5 - z12 * 1.0823922f;
    const T g12 = z5 - z10 * 2.613126f;
    const T g6 = g12 - g7;
    const T g5 = g11 - g6;
    const T g4 = g10 - g5;
    x[0] = f0 + g7;
    x[7] = f0 - g7;
    x[1] = f1 + g6;
    x[6] = f1 - g6;
    x[2] = f2 + g5;
    x[5] = f2 - g5;
    x[3] = f3 + g4;
    x[4] = f3 - g4;
}

} // namespace ksdct
