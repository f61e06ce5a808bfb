// The Lab conversion rows eight samples at a time, each row in one pass
// (clamp, matrix, curve and the L, a, b combination, or back), so the
// intermediate rows never go through memory. Compiled with -mavx2 -mfma;
// contraction stays off, and every operation is the one of the row
// functions the scalar path chains, in the same order, so every lane gives
// the bits of that path.

#include "pixel/KsXYZTransform.h"

#include "pixel/KsLabCurveConstants.h"

#include <immintrin.h>

namespace {

using namespace ksLabCurveConstants;

// mask ? a : b
inline __m256 pick(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }

// ksFastCbrt's iteration, operation for operation, for the lanes above
// the curve's threshold, the only ones whose root is used: there its
// floor of the input at 1e-37 changes nothing and is left out.
inline __m256 cbrt8(__m256 x)
{
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 r = _mm256_rsqrt_ps(x);
    __m256 y = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(_mm256_rcp_ps(r), _mm256_rsqrt_ps(r)));
    const __m256 twoX = _mm256_mul_ps(two, x);
    __m256 y3 = _mm256_mul_ps(_mm256_mul_ps(y, y), y);
    __m256 den = _mm256_add_ps(_mm256_mul_ps(two, y3), x);
    y = _mm256_mul_ps(_mm256_mul_ps(y, _mm256_add_ps(twoX, y3)), _mm256_rcp_ps(den));
    y3 = _mm256_mul_ps(_mm256_mul_ps(y, y), y);
    den = _mm256_add_ps(_mm256_mul_ps(two, y3), x);
    __m256 e = _mm256_rcp_ps(den);
    e = _mm256_sub_ps(_mm256_mul_ps(two, e), _mm256_mul_ps(_mm256_mul_ps(e, den), e));
    return _mm256_mul_ps(_mm256_mul_ps(y, _mm256_add_ps(twoX, y3)), e);
}

// t > epsilon ? cbrt(t) : slope t + offset; a NaN takes the linear part.
// The choice by logic operations rather than a blend: they run in any of
// the four vector pipes, where the blend takes one of the two that the
// root's multiplications and estimates keep busy.
inline __m256 labCurve8(__m256 t)
{
    const __m256 above = _mm256_cmp_ps(t, _mm256_set1_ps(kEpsilon), _CMP_GT_OQ);
    const __m256 linear = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kKappaSlope), t), _mm256_set1_ps(kOffset));
    return _mm256_or_ps(_mm256_and_ps(above, cbrt8(t)), _mm256_andnot_ps(above, linear));
}

// v >= threshold ? v^3 : (v - offset) slope; a NaN takes the linear part.
inline __m256 labCurveInverse8(__m256 v)
{
    const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(kInverseThreshold), _CMP_GE_OQ);
    const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(v, v), v);
    const __m256 linear = _mm256_mul_ps(_mm256_sub_ps(v, _mm256_set1_ps(kOffset)), _mm256_set1_ps(kInverseSlope));
    return pick(above, cube, linear);
}

struct Matrix8
{
    __m256 c[9];
    explicit Matrix8(const float* m)
    {
        for (int i = 0; i < 9; ++i)
            c[i] = _mm256_set1_ps(m[i]);
    }
    // (c0 x0 + c1 x1) + c2 x2 of row r.
    __m256 row(int r, __m256 x0, __m256 x1, __m256 x2) const
    {
        const __m256* k = c + 3 * r;
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k[0], x0), _mm256_mul_ps(k[1], x1)), _mm256_mul_ps(k[2], x2));
    }
};

struct Lab8
{
    __m256 L, a, b;
};

// One group of eight: clamp (a NaN becoming the limit), matrix, curves and
// the L, a, b combination.
inline Lab8 toLab8(const Matrix8& mat, __m256 lim, __m256 c0, __m256 c1, __m256 c2)
{
    const __m256 x0 = _mm256_min_ps(c0, lim), x1 = _mm256_min_ps(c1, lim), x2 = _mm256_min_ps(c2, lim);
    const __m256 fx = labCurve8(mat.row(0, x0, x1, x2));
    const __m256 fy = labCurve8(mat.row(1, x0, x1, x2));
    const __m256 fz = labCurve8(mat.row(2, x0, x1, x2));
    return {_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(116.0f), fy), _mm256_set1_ps(16.0f)),
            _mm256_mul_ps(_mm256_set1_ps(500.0f), _mm256_sub_ps(fx, fy)),
            _mm256_mul_ps(_mm256_set1_ps(200.0f), _mm256_sub_ps(fy, fz))};
}

// (v * 0.0625)^2, as ksSqrtDecodeFloats.
inline __m256 decode8(const float* p)
{
    const __m256 t = _mm256_mul_ps(_mm256_loadu_ps(p), _mm256_set1_ps(0.0625f));
    return _mm256_mul_ps(t, t);
}

// e0 o0 e1 o1 ... e7 o7 into o. The in-lane unpacks put samples 0, 1, 4, 5
// and 2, 3, 6, 7 together; two lane permutes make whole 256-bit stores of
// them, half as many stores as 128-bit halves would take.
inline void storeInterleaved(float* o, __m256 e, __m256 d)
{
    const __m256 lo = _mm256_unpacklo_ps(e, d), hi = _mm256_unpackhi_ps(e, d);
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

} // namespace

int ksToLabRowAvx2(const float* c0, const float* c1, const float* c2, float limit, const float* m, float* L,
                   float* a, float* b, int n)
{
    const Matrix8 mat(m);
    const __m256 lim = _mm256_set1_ps(limit);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const Lab8 r = toLab8(mat, lim, _mm256_loadu_ps(c0 + i), _mm256_loadu_ps(c1 + i), _mm256_loadu_ps(c2 + i));
        _mm256_storeu_ps(L + i, r.L);
        _mm256_storeu_ps(a + i, r.a);
        _mm256_storeu_ps(b + i, r.b);
    }
    return i;
}

int ksToLabSqrt16PairsAvx2(const float* const even[3], const float* const odd[3], float limit, const float* m,
                           float* L, float* a, float* b, int n)
{
    const Matrix8 mat(m);
    const __m256 lim = _mm256_set1_ps(limit);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const Lab8 e = toLab8(mat, lim, decode8(even[0] + i), decode8(even[1] + i), decode8(even[2] + i));
        const Lab8 d = toLab8(mat, lim, decode8(odd[0] + i), decode8(odd[1] + i), decode8(odd[2] + i));
        storeInterleaved(L + 2 * i, e.L, d.L);
        storeInterleaved(a + 2 * i, e.a, d.a);
        storeInterleaved(b + 2 * i, e.b, d.b);
    }
    return i;
}

int ksFromLabRowAvx2(const float* L, const float* a, const float* b, const float* m, float* c0, float* c1, float* c2,
                     int n)
{
    const Matrix8 mat(m);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 fy = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(L + i), _mm256_set1_ps(16.0f)),
                                        _mm256_set1_ps(0.00862069f));
        const __m256 fx = _mm256_add_ps(fy, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_set1_ps(0.002f)));
        const __m256 fz = _mm256_sub_ps(fy, _mm256_mul_ps(_mm256_loadu_ps(b + i), _mm256_set1_ps(0.005f)));
        const __m256 x = labCurveInverse8(fx), y = labCurveInverse8(fy), z = labCurveInverse8(fz);
        _mm256_storeu_ps(c0 + i, mat.row(0, x, y, z));
        _mm256_storeu_ps(c1 + i, mat.row(1, x, y, z));
        _mm256_storeu_ps(c2 + i, mat.row(2, x, y, z));
    }
    return i;
}
