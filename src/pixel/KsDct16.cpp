/*
 * Computes the sixteen-point transform by folding the input about its middle, which splits it into
 * an eight-point DCT for the even coefficients and an 8 x 8 matrix product for the odd ones. The
 * inverse runs the same steps backwards. One template serves single columns and groups of four,
 * and the block functions choose between them by the current kernel path.
 */
#include "pixel/KsDct.h"
#include "pixel/KsDct8Core.h"
#include "pixel/KsDctLanes.h"
#include "pixel/KsRowKernels.h"

#include <cmath>

using namespace ksdct;

namespace {

// The odd half of the sixteen-point transform is an eight-point DCT-IV:
// O[m][n] = cos((2n + 1)(2m + 1) pi / 32) / (2 sqrt(2)), from the cosines
// cos(k pi / 32), k = 1..15. The matrix is symmetric.
struct Dct16Tables
{
    float odd[8][8];

    Dct16Tables()
    {
        float c[17];
        c[0] = 1.0f;
        for (int k = 1; k < 16; ++k)
            c[k] = std::cos(float(k) * 0.09817477f);
        c[16] = 0.0f;
        for (int m = 0; m < 8; ++m)
            for (int n = 0; n < 8; ++n) {
                // The angle is j pi / 32 and 64 steps make a full turn, so the remainder loses
                // nothing, and the branches fold it into the first quadrant. For m = 1, n = 7, j
                // is 45 and the value is -c[13].
                const int j = ((2 * n + 1) * (2 * m + 1)) % 64;
                float v;
                if (j <= 16)
                    v = c[j];
                else if (j <= 32)
                    v = -c[32 - j];
                else if (j <= 48)
                    v = -c[j - 32];
                else
                    v = c[64 - j];
                odd[m][n] = v * 0.35355338f;
            }
    }

    static const Dct16Tables& instance()
    {
        // A local static is built once on the first call, even when several threads arrive
        // together.
        static const Dct16Tables tables;
        return tables;
    }
};

// Turns the eight-point factor sqrt(2/8) into the sixteen-point factor sqrt(2/16).
constexpr float kHalfSqrt2 = 0.70710677f;

// Sums u_n = x_n + x_(15 - n) give the even coefficients through the
// eight-point transform (scaled by 1/sqrt(2)); differences v_n give the
// odd ones through the DCT-IV.
template <class T>
void forward16(const float* src, int srcStride, float* dst, int dstStride)
{
    const Dct16Tables& t = Dct16Tables::instance();
    T x[16], u[8], v[8], Y[8], X[16];
    loadColumn<T, 16>(src, srcStride, x);
    for (int n = 0; n < 8; ++n) {
        u[n] = x[n] + x[15 - n];
        v[n] = x[n] - x[15 - n];
    }
    dct8Core(u, Y);
    for (int m = 0; m < 8; ++m) {
        // For sixteen ones each u is 2, the eight-point DC is 5.65685, and this gives 4, which is
        // sqrt(16).
        X[2 * m] = Y[m] * kHalfSqrt2;
        T acc = v[0] * t.odd[m][0];
        for (int n = 1; n < 8; ++n)
            acc = acc + v[n] * t.odd[m][n];
        X[2 * m + 1] = acc;
    }
    storeColumn<T, 16>(X, dst, dstStride);
}

// The transform is orthonormal, so its inverse is its transpose: the factors stay the same and the
// odd table is summed over its other index.
template <class T>
void inverse16(const float* src, int srcStride, float* dst, int dstStride)
{
    const Dct16Tables& t = Dct16Tables::instance();
    T X[16], even[8], u[8], x[16];
    loadColumn<T, 16>(src, srcStride, X);
    for (int m = 0; m < 8; ++m)
        even[m] = X[2 * m] * kHalfSqrt2;
    idct8Core(even, u);
    for (int n = 0; n < 8; ++n) {
        T acc = X[1] * t.odd[0][n];
        for (int m = 1; m < 8; ++m)
            acc = acc + X[2 * m + 1] * t.odd[m][n];
        // Even cosines are symmetric about the middle of the block and odd ones change sign there,
        // so one pair of sums yields both mirrored samples.
        x[n] = u[n] + acc;
        x[15 - n] = u[n] - acc;
    }
    storeColumn<T, 16>(x, dst, dstStride);
}

} // namespace

void ksDct16(const float* src, int srcStride, float* dst, int dstStride)
{
    forward16<float>(src, srcStride, dst, dstStride);
}
void ksIdct16(const float* src, int srcStride, float* dst, int dstStride)
{
    inverse16<float>(src, srcStride, dst, dstStride);
}
void ksDct16Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    forward16<Lane4>(src, srcStride, dst, dstStride);
}
void ksIdct16Quad(const float* src, int srcStride, float* dst, int dstStride)
{
    inverse16<Lane4>(src, srcStride, dst, dstStride);
}

void ksDct16x16(const float* src, int srcStride, float* dst, int dstStride)
{
    // The scalar form transforms rows first and the quad form columns first, so the two paths may
    // round differently in the last bits.
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<16>(ksDct16, src, srcStride, dst, dstStride);
    else
        blockByQuads<16>(ksDct16Quad, src, srcStride, dst, dstStride);
}

void ksIdct16x16(const float* src, int srcStride, float* dst, int dstStride)
{
    if (ksKernelPath() == KsKernelPath::Scalar)
        blockByRows<16>(ksIdct16, src, srcStride, dst, dstStride);
    else
        blockByQuads<16>(ksIdct16Quad, src, srcStride, dst, dstStride);
}
