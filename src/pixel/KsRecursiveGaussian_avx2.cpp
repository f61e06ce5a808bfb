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
