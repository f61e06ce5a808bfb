/*
 * Evaluates the 32-point transforms directly as matrix products, 32 multiplications for each
 * output, with cosine tables built on first use. The block forms run these one-column kernels over
 * the rows and then the columns, whatever the kernel path.
 */
#include "pixel/KsDct.h"
#include "pixel/KsDctLanes.h"

#include <cmath>

using namespace ksdct;

namespace {

// C[k][n] = cos((n + 0.5) k pi / 32) and D[n][k] = cos(k pi / 32 (n + 0.5)),
// in single precision from the float pi / 32.
struct Dct32Tables
{
    float forward[32][32];
    float inverse[32][32];

    Dct32Tables()
    {
        const float step = 3.14159265f / 32.0f;
        for (int k = 0; k < 32; ++k)
            for (int n = 0; n < 32; ++n) {
                forward[k][n] = std::cos((float(n) + 0.5f) * float(k) * step);
                // Mathematically this is the transpose of the forward table, but the factors are
                // multiplied in another order, so entries may differ in the last bit.
                inverse[n][k] = std::cos(float(k) * step * (float(n) + 0.5f));
            }
    }

    static const Dct32Tables& instance()
    {
        static const Dct32Tables tables;
        return tables;
    }
};

} // namespace

void ksDct32(const float* src, int srcStride, float* dst, int dstStride)
{
    const Dct32Tables& t = Dct32Tables::instance();
    float x[32];
    loadColumn<float, 32>(src, srcStride, x);
    for (int k = 0; k < 32; ++k) {
        float sum = 0.0f;
        for (int n = 0; n < 32; ++n)
            sum += t.forward[k][n] * x[n];
        // 0.25 is sqrt(2/32), the orthonormal factor for every k but 0.
        dst[k * dstStride] = 0.25f * sum;
    }
    // Coefficient 0 needs a further 1/sqrt(2): 32 ones sum to 32, become 8 and end as 5.657, which
    // is sqrt(32).
    dst[0] = dst[0] / 1.4142135f;
}

void ksIdct32(const float* src, int srcStride, float* dst, int dstStride)
{
    const Dct32Tables& t = Dct32Tables::instance();
    float X[32];
    loadColumn<float, 32>(src, srcStride, X);
    // The DC term is the same for every sample, so it starts each sum and the loop begins at k =
    // 1; 5.657 becomes 4, and 0.25 restores 1.
    const float dc = X[0] * 0.5f * 1.4142135f;
    for (int n = 0; n < 32; ++n) {
        float sum = dc;
        for (int k = 1; k < 32; ++k)
            sum += t.inverse[n][k] * X[k];
        dst[n * dstStride] = 0.25f * sum;
    }
}

void ksDct32x32(const float* src, int srcStride, float* dst, int dstStride)
{
    blockByRows<32>(ksDct32, src, srcStride, dst, dstStride);
}

void ksIdct32x32(const float* src, int srcStride, float* dst, int dstStride)
{
    blockByRows<32>(ksIdct32, src, srcStride, dst, dstStride);
}
