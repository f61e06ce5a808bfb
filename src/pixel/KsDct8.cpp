/*
 * Wraps the shared eight-point core for strided columns, one or four at a time, and builds the 8 x
 * 8 block transforms on top. Each wrapper gathers the column into a local array, runs the core and
 * scatters the result.
 */
#include "pixel/KsDct.h"
#include "pixel/KsDct8Core.h"
#include "pixel/KsDctLanes.h"
#include "pixel/KsRowKernels.h"

using namespace ksdct;

// dct8Core multiplies by entries 8 to 15: eight ones sum to 8, and 8 * 0.35355338 gives 2.828,
// which is sqrt(8).
const float ksDct8Scale[16] = {2.8284271f,  3.9231412f,  3.6955183f,  3.3258781f,  2.8284271f,  2.2222810f,
                               1.5307337f,  0.7803613f,  0.35355338f, 0.25489777f, 0.27059805f, 0.30067247f,
                               0.35355338f, 0.44998810f, 0.65328151f, 1.2814577f};

namespace {

template <class T>
void forward8(const float* src, int srcStride, float* dst, int dstStride)
{
    T x[8], X[8];
    loadColumn<T, 8>(src, srcStride, x);
    dct8Core(x, X);
    storeColumn<T, 8>(X, dst, dstStride);
}

// idct8Core has its own input factors, equal to s_k / 8 (3.9231412 / 8 = 0.4903927 for k = 1), so
// a change to ksDct8Scale alone would break the round trip.
template <class T>
void inverse8(const float* src, int srcStride, float* dst, int dstStride)
{
    T X[8], x[8];
    loadColumn<T, 8>(src, srcStride, X);
    idct8Core(X, x);
    storeColumn<T, 8>(x, dst, dstStride);
}

} // namespace

void ksDct8(const float* src, int srcStride, float* dst, int dstStride) { forward8<float>(src, srcStride, dst, dstStride); }
void ksIdct8(const float* src, int srcStride, float* dst, int dstStride) { inverse8<float>(src, srcStride, dst, dstStride); }
void ksDct8Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    // Each of the eight steps reads and writes four adjacent floats, so three more columns must
    // exist beside the first.
    forward8<Lane4>(src, srcStride, dst, dstStride);
}
void ksIdct8Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    inverse8<Lane4>(src, srcStride, dst, dstStride);
}

void ksDct8x8(const float* src, int srcStride, float* dst, int dstStride)
{
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<8>(ksDct8, src, srcStride, dst, dstStride);
    else
        blockByQuads<8>(ksDct8Quad, src, srcStride, dst, dstStride);
}

void ksIdct8x8(const float* src, int srcStride, float* dst, int dstStride)
{
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<8>(ksIdct8, src, srcStride, dst, dstStride);
    else
        blockByQuads<8>(ksIdct8Quad, src, srcStride, dst, dstStride);
}
