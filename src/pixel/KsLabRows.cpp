#include "pixel/KsLabRows.h"

#include "core/KsProcessorInfo.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRowKernels.h"

namespace
{
void labOne(const float* m, float r, float g, float b, float& l, float& a, float& bb)
{
    const float x = m[0] * r + m[1] * g + m[2] * b;
    const float y = m[3] * r + m[4] * g + m[5] * b;
    const float z = m[6] * r + m[7] * g + m[8] * b;
    const float fx = ksLabRootApprox(x);
    const float fy = ksLabRootApprox(y);
    const float fz = ksLabRootApprox(z);
    // There is no 116 f - 16 here: the approximate root runs from about 0 at 0 to about 1 at 1, so
    // scaling by 100 is enough.
    l = 100.0f * fy;
    a = 500.0f * (fx - fy);
    bb = 200.0f * (fy - fz);
}

__m128 row4(const float* m, __m128 r, __m128 g, __m128 b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[0]), r), _mm_mul_ps(_mm_set1_ps(m[1]), g)),
                      _mm_mul_ps(_mm_set1_ps(m[2]), b));
}
} // namespace

// Averages the square root and the fourth root of t, which lie on either side of the cube root for
// t between 0 and 1. For t = 0.5 they are about 0.707 and 0.841, with mean 0.774 against a true
// cube root of 0.794. The curve has no linear part near 0.
float ksLabRootApprox(float t)
{
    const float s = ksFastSqrtEstimate(t);
    return 0.5f * s + 0.5f * ksFastSqrtEstimate(s);
}

__m128 ksLabRootApprox4(__m128 t)
{
    const __m128 s = ksFastSqrtEstimate4(t);
    const __m128 half = _mm_set1_ps(0.5f);
    return _mm_add_ps(_mm_mul_ps(half, s), _mm_mul_ps(half, ksFastSqrtEstimate4(s)));
}

void ksRgbToLabRow(const float* r, const float* g, const float* b, float* outL, float* outA, float* outB, int count,
                   const KsMatrix& matrix)
{
    const float* m = matrix.data();
    int i = 0;
    // Tests the processor flag directly, so ksSetKernelPath has no effect on this loop.
    if (ksCpuFeatures().sse2) {
        for (; i + 4 <= count; i += 4) {
            const __m128 vr = _mm_loadu_ps(r + i);
            const __m128 vg = _mm_loadu_ps(g + i);
            const __m128 vb = _mm_loadu_ps(b + i);
            const __m128 fx = ksLabRootApprox4(row4(m, vr, vg, vb));
            const __m128 fy = ksLabRootApprox4(row4(m + 3, vr, vg, vb));
            const __m128 fz = ksLabRootApprox4(row4(m + 6, vr, vg, vb));
            _mm_storeu_ps(outL + i, _mm_mul_ps(_mm_set1_ps(100.0f), fy));
            _mm_storeu_ps(outA + i, _mm_mul_ps(_mm_set1_ps(500.0f), _mm_sub_ps(fx, fy)));
            _mm_storeu_ps(outB + i, _mm_mul_ps(_mm_set1_ps(200.0f), _mm_sub_ps(fy, fz)));
        }
    }
    for (; i < count; ++i)
        labOne(m, r[i], g[i], b[i], outL[i], outA[i], outB[i]);
}

void ksRgbToLabRow(const KsPlanarData& in, KsPlanarData& out, const KsMatrix& m)
{
    // A mismatch returns silently with out untouched; the caller gets no error.
    if (in.planes < 3 || out.planes < 3 || in.width != out.width || in.height != out.height)
        return;
    for (int32_t y = 0; y < in.height; ++y)
        ksRgbToLabRow(in.row(0, y), in.row(1, y), in.row(2, y), out.row(0, y), out.row(1, y), out.row(2, y), in.width,
                      m);
}

void ksRgbToLabChunky(const KsPixel* in, KsPixel* out, int count, const KsMatrix& matrix)
{
    const float* m = matrix.data();
    for (int i = 0; i < count; ++i) {
        // The results go to locals first, so out may be the same array as in; alpha is passed
        // through unchanged.
        float l, a, b;
        labOne(m, in[i].r, in[i].g, in[i].b, l, a, b);
        out[i] = KsPixel(l, a, b, in[i].a);
    }
}
