/*
 * Computes the four-point transforms in closed form from sums and differences of mirrored samples,
 * without tables. The same templates handle one column or four at once, and the block functions
 * pick the variant by kernel path.
 */
#include "pixel/KsDct.h"
#include "pixel/KsDctLanes.h"
#include "pixel/KsRowKernels.h"

using namespace ksdct;

namespace {

constexpr float kP = 0.6532815f;   // sqrt(1/2) cos(pi/8)
constexpr float kQ = 0.27059805f;  // sqrt(1/2) cos(3 pi/8)

// Sums of mirrored samples give coefficients 0 and 2, differences give 1 and 3. For 1, 2, 3, 4 the
// sums are 5 and 5 and the differences -3 and -1, so the result is 5, -2.2304, 0, -0.1585.
template <class T>
void forward4(const float* src, int srcStride, float* dst, int dstStride)
{
    T x[4];
    loadColumn<T, 4>(src, srcStride, x);
    const T s03 = x[3] + x[0], s12 = x[2] + x[1], d03 = x[0] - x[3], d12 = x[1] - x[2];
    const T X[4] = {0.5f * (s12 + s03), kP * d03 + kQ * d12, 0.5f * (s03 - s12), kQ * d03 - kP * d12};
    storeColumn<T, 4>(X, dst, dstStride);
}

// Applies the transpose of the forward matrix. For 5, -2.2304, 0, -0.1585 the terms are e = -1.5,
// f = 2.5, g = -0.5 and h = 2.5, which give back 1, 2, 3, 4.
template <class T>
void inverse4(const float* src, int srcStride, float* dst, int dstStride)
{
    T X[4];
    loadColumn<T, 4>(src, srcStride, X);
    const T e = kP * X[1] + kQ * X[3];
    const T f = 0.5f * (X[2] + X[0]);
    const T g = kQ * X[1] - kP * X[3];
    const T h = 0.5f * (X[0] - X[2]);
    const T x[4] = {e + f, g + h, h - g, f - e};
    storeColumn<T, 4>(x, dst, dstStride);
}

} // namespace

void ksDct4(const float* src, int srcStride, float* dst, int dstStride) { forward4<float>(src, srcStride, dst, dstStride); }
void ksIdct4(const float* src, int srcStride, float* dst, int dstStride) { inverse4<float>(src, srcStride, dst, dstStride); }
void ksDct4Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    forward4<Lane4>(src, srcStride, dst, dstStride);
}
void ksIdct4Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    inverse4<Lane4>(src, srcStride, dst, dstStride);
}

void ksDct4x4(const float* src, int srcStride, float* dst, int dstStride)
{
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<4>(ksDct4, src, srcStride, dst, dstStride);
    else
        blockByQuads<4>(ksDct4Quad, src, srcStride, dst, dstStride);
}

void ksIdct4x4(const float* src, int srcStride, float* dst, int dstStride)
{
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<4>(ksIdct4, src, srcStride, dst, dstStride);
    else
        blockByQuads<4>(ksIdct4Quad, src, srcStride, dst, dstStride);
}
