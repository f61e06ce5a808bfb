// The vertical recursion step four doubles at a time. Compiled with
// -mavx2 -mfma; contraction stays off, so every lane computes what the
// two-lane and the scalar forms compute.

#include "pixel/KsRecursiveGaussian.h"

#include <immintrin.h>

int ksGaussianColumnStepAvx2(const float* in, const double* p1, const double* p2, double* p3, const double c[3],
                             float* out, int count)
{
    const __m256d b = _mm256_set1_pd(1.0 - ((c[0] + c[1]) + c[2]));
    const __m256d c0 = _mm256_set1_pd(c[0]), c1 = _mm256_set1_pd(c[1]), c2 = _mm256_set1_pd(c[2]);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(in + x));
        const __m256d y = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b, v), _mm256_mul_pd(c2, _mm256_loadu_pd(p3 + x))),
                          _mm256_mul_pd(c1, _mm256_loadu_pd(p2 + x))),
            _mm256_mul_pd(c0, _mm256_loadu_pd(p1 + x)));
        _mm256_storeu_pd(p3 + x, y);
        _mm_storeu_ps(out + x, _mm256_cvtpd_ps(y));
    }
    return x;
}

namespace {

// Rows 0-3 and rows 4-7 of a sample as four doubles each.
struct Lanes8
{
    __m256d lo, hi;
};

struct Recursion8
{
    __m256d b, c0, c1, c2;
    Lanes8 y1, y2, y3;

    static __m256d step(__m256d b, __m256d x, __m256d c0, __m256d c1, __m256d c2, __m256d y1, __m256d y2,
                        __m256d y3)
    {
        return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b, x), _mm256_mul_pd(c2, y3)),
                                           _mm256_mul_pd(c1, y2)),
                             _mm256_mul_pd(c0, y1));
    }
    // One sample of each of the eight rows in, its output out (as floats).
    void next(__m128 xlo, __m128 xhi, __m128& outLo, __m128& outHi)
    {
        const Lanes8 y{step(b, _mm256_cvtps_pd(xlo), c0, c1, c2, y1.lo, y2.lo, y3.lo),
                       step(b, _mm256_cvtps_pd(xhi), c0, c1, c2, y1.hi, y2.hi, y3.hi)};
        y3 = y2;
        y2 = y1;
        y1 = y;
        outLo = _mm256_cvtpd_ps(y.lo);
        outHi = _mm256_cvtpd_ps(y.hi);
    }
};

// Column k of rows r[0..3] as one register, and back.
inline __m128 column4(const float* const r[4], int k) { return _mm_set_ps(r[3][k], r[2][k], r[1][k], r[0][k]); }
inline void storeColumn4(float* const r[4], int k, __m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    for (int i = 0; i < 4; ++i)
        r[i][k] = f[i];
}

// Four columns k .. k + 3 of rows r[0..3], transposed: c[j] holds column
// k + j.
inline void loadBlock4(const float* const r[4], int k, __m128 c[4])
{
    c[0] = _mm_loadu_ps(r[0] + k);
    c[1] = _mm_loadu_ps(r[1] + k);
    c[2] = _mm_loadu_ps(r[2] + k);
    c[3] = _mm_loadu_ps(r[3] + k);
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
}
inline void storeBlock4(float* const r[4], int k, __m128 c[4])
{
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    _mm_storeu_ps(r[0] + k, c[0]);
    _mm_storeu_ps(r[1] + k, c[1]);
    _mm_storeu_ps(r[2] + k, c[2]);
    _mm_storeu_ps(r[3] + k, c[3]);
}

// The recursion's gain and weights and a history of the eight rows'
// sample k replicated.
Recursion8 startRecursion(const double c[3], const float* const a[4], const float* const b[4], int k)
{
    Recursion8 r;
    r.b = _mm256_set1_pd(1.0 - ((c[0] + c[1]) + c[2]));
    r.c0 = _mm256_set1_pd(c[0]);
    r.c1 = _mm256_set1_pd(c[1]);
    r.c2 = _mm256_set1_pd(c[2]);
    r.y1 = Lanes8{_mm256_cvtps_pd(column4(a, k)), _mm256_cvtps_pd(column4(b, k))};
    r.y2 = r.y3 = r.y1;
    return r;
}

// The causal pass over eight rows from column 0. The scratch rows keep
// its output in the order the anticausal pass reads it: in the whole
// blocks of four columns, column k + j of rows 0-3 (4-7) as four floats
// at scratch[j] (scratch[4 + j]) + k; in the columns left over, each
// row's own samples in its own row.
void causalRows8(const float* const from[8], float* const scratch[8], const double c[3], int count)
{
    const float* const fa[4] = {from[0], from[1], from[2], from[3]};
    const float* const fb[4] = {from[4], from[5], from[6], from[7]};
    Recursion8 r = startRecursion(c, fa, fb, 0);
    const int blocks = count & ~3;
    for (int k = 0; k < blocks; k += 4) {
        __m128 a[4], b[4];
        loadBlock4(fa, k, a);
        loadBlock4(fb, k, b);
        for (int j = 0; j < 4; ++j) {
            r.next(a[j], b[j], a[j], b[j]);
            _mm_storeu_ps(scratch[j] + k, a[j]);
            _mm_storeu_ps(scratch[4 + j] + k, b[j]);
        }
    }
    float* const ta[4] = {scratch[0], scratch[1], scratch[2], scratch[3]};
    float* const tb[4] = {scratch[4], scratch[5], scratch[6], scratch[7]};
    for (int k = blocks; k < count; ++k) {
        __m128 lo, hi;
        r.next(column4(fa, k), column4(fb, k), lo, hi);
        storeColumn4(ta, k, lo);
        storeColumn4(tb, k, hi);
    }
}

// The anticausal pass from column count - 1 over the causal output in
// causalRows8's order, into to[i].
void anticausalRows8(const float* const scratch[8], float* const to[8], const double c[3], int count)
{
    const float* const sa[4] = {scratch[0], scratch[1], scratch[2], scratch[3]};
    const float* const sb[4] = {scratch[4], scratch[5], scratch[6], scratch[7]};
    float* const ta[4] = {to[0], to[1], to[2], to[3]};
    float* const tb[4] = {to[4], to[5], to[6], to[7]};
    const int blocks = count & ~3;
    Recursion8 r;
    if (blocks < count) {
        r = startRecursion(c, sa, sb, count - 1);
    } else {
        // The last column is column 3 of the last block.
        const float* const la[4] = {scratch[3] + (count - 4), scratch[3] + (count - 3), scratch[3] + (count - 2),
                                    scratch[3] + (count - 1)};
        const float* const lb[4] = {scratch[7] + (count - 4), scratch[7] + (count - 3), scratch[7] + (count - 2),
                                    scratch[7] + (count - 1)};
        r = startRecursion(c, la, lb, 0);
    }
    for (int k = count - 1; k >= blocks; --k) {
        __m128 lo, hi;
        r.next(column4(sa, k), column4(sb, k), lo, hi);
        storeColumn4(ta, k, lo);
        storeColumn4(tb, k, hi);
    }
    for (int k = blocks - 4; k >= 0; k -= 4) {
        __m128 a[4], b[4];
        for (int j = 3; j >= 0; --j)
            r.next(_mm_loadu_ps(scratch[j] + k), _mm_loadu_ps(scratch[4 + j] + k), a[j], b[j]);
        storeBlock4(ta, k, a);
        storeBlock4(tb, k, b);
    }
}

} // namespace

void ksGaussianRows8Avx2(const float* const src[8], float* const scratch[8], float* const dst[8], const double c[3],
                         int count)
{
    if (count <= 0)
        return;
    causalRows8(src, scratch, c, count);
    const float* const causal[8] = {scratch[0], scratch[1], scratch[2], scratch[3],
                                    scratch[4], scratch[5], scratch[6], scratch[7]};
    anticausalRows8(causal, dst, c, count);
}

namespace {

// One step of the vertical recursion for kGroups groups of four columns
// of a row, in place: y1 holds the newest outputs, y3 the oldest, and the
// new outputs replace y3, which so becomes the newest. Three steps with
// the roles rotated bring the history back to its first order, so the
// history moves between no registers.
template <int kGroups>
[[gnu::always_inline]] inline void columnStep(float* row, const __m256d (&y1)[kGroups], const __m256d (&y2)[kGroups],
                       __m256d (&y3)[kGroups], __m256d b, __m256d c0, __m256d c1, __m256d c2)
{
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        y3[g] = Recursion8::step(b, _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * g)), c0, c1, c2, y1[g], y2[g], y3[g]);
        _mm_storeu_ps(row + 4 * g, _mm256_cvtpd_ps(y3[g]));
    }
}

// Both passes over kGroups groups of four columns.
template <int kGroups>
void columnPasses(float* top, int64_t stride, int height, const double c[3])
{
    const __m256d b = _mm256_set1_pd(1.0 - ((c[0] + c[1]) + c[2]));
    const __m256d c0 = _mm256_set1_pd(c[0]), c1 = _mm256_set1_pd(c[1]), c2 = _mm256_set1_pd(c[2]);
    __m256d y1[kGroups], y2[kGroups], y3[kGroups];
    // Inline, so that the history stays in registers.
    auto fill = [&](const float* row) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g)
            y1[g] = y2[g] = y3[g] = _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * g));
    };
    // Rows first, first + delta, ... for count rows.
    auto pass = [&](int first, int64_t delta, int count) __attribute__((always_inline)) {
        float* row = top + first * stride;
        int n = 0;
        for (; n + 3 <= count; n += 3, row += 3 * delta) {
            columnStep(row, y1, y2, y3, b, c0, c1, c2);
            columnStep(row + delta, y3, y1, y2, b, c0, c1, c2);
            columnStep(row + 2 * delta, y2, y3, y1, b, c0, c1, c2);
        }
        if (n < count)
            columnStep(row, y1, y2, y3, b, c0, c1, c2);
        if (n + 1 < count)
            columnStep(row + delta, y3, y1, y2, b, c0, c1, c2);
    };
    fill(top);
    pass(0, stride, height);
    fill(top + (height - 1) * stride);
    pass(height - 1, -stride, height);
}

} // namespace

void ksGaussianColumns8Avx2(float* top, int64_t stride, int height, const double c[3])
{
    if (height <= 0)
        return;
    columnPasses<2>(top, stride, height, c);
}

void ksGaussianColumns16Avx2(float* top, int64_t stride, int height, const double c[3])
{
    if (height <= 0)
        return;
    columnPasses<4>(top, stride, height, c);
}
