/*
 * Turns a table into one cubic per grid interval and evaluates many samples with them. build
 * stores four coefficients per piece with the grid's origin, inverse step and last index; it has
 * to run before apply, which reads those arrays unchecked. apply takes four samples at a time and
 * leaves the remainder to evaluate, which does the same steps in the same order.
 */
#include "processing/profiles/KsCurvePieces.h"

#include "numerics/KsLUT.h"

#include <emmintrin.h>

#include <algorithm>

void KsCurvePieces::build(const KsLUT& table)
{
    const int n = table.size();
    if (n < 2) {
        // A single zero piece with m_invStep 0 sends every input to index 0, so the evaluators
        // need no special case.
        m_coefficients.assign(4, 0.0f);
        m_x0 = 0.0f;
        m_invStep = 0.0f;
        m_last = 0.0f;
        return;
    }
    m_x0 = table.firstX();
    const double step = (double(table.lastX()) - double(table.firstX())) / double(n - 1);
    m_invStep = float(1.0 / step);
    m_last = float(n - 1);
    m_coefficients.assign(size_t(n) * 4, 0.0f);
    for (int i = 0; i + 1 < n; ++i) {
        // The cubic through the values at thirds of the interval, by
        // forward differences in u = 3 f.
        double v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = table(float(double(table.x(i)) + step * k / 3.0));
        // The stored entries replace the computed end values, so each piece starts from exactly
        // the table's number.
        v[3] = table.y(i + 1);
        v[0] = table.y(i);
        const double d1 = v[1] - v[0], d2 = v[2] - 2.0 * v[1] + v[0], d3 = v[3] - 3.0 * v[2] + 3.0 * v[1] - v[0];
        float* c = &m_coefficients[size_t(i) * 4];
        // Values 0, 1, 8, 27 give d1 = 1, d2 = 6, d3 = 6 and so the coefficients 0, 0, 0, 27.
        c[0] = float(v[0]);
        c[1] = float(3.0 * (d1 - d2 / 2.0 + d3 / 3.0));
        c[2] = float(9.0 * (d2 / 2.0 - d3 / 2.0));
        c[3] = float(27.0 * (d3 / 6.0));
    }
    // Beyond the top: the last interval's straight line.
    float* c = &m_coefficients[size_t(n - 1) * 4];
    c[0] = table.y(n - 1);
    c[1] = table.y(n - 1) - table.y(n - 2);
}

float KsCurvePieces::evaluate(float x) const
{
    float p = (x - m_x0) * m_invStep;
    p = p > 0.0f ? p : 0.0f;
    // Only the index is capped, not p, so f may pass 1 in the last piece: origin 0, step 0.25, n =
    // 5 and x = 1.5 give p = 6, i = 4, f = 2.
    const int i = int(std::min(p, m_last));
    const float f = p - float(i);
    const float* c = &m_coefficients[size_t(i) * 4];
    return c[0] + f * (c[1] + f * (c[2] + f * c[3]));
}

void KsCurvePieces::apply(const float* in, float* out, int n) const
{
    const __m128 x0 = _mm_set1_ps(m_x0), inv = _mm_set1_ps(m_invStep);
    const __m128 last = _mm_set1_ps(m_last), zero = _mm_setzero_ps();
    const float* table = m_coefficients.data();
    alignas(16) int index[4];
    const int blocks = n & ~3;
    for (int k = 0; k < blocks; k += 4) {
        // maxps returns its second operand for a NaN lane: 0.
        const __m128 p = _mm_max_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(in + k), x0), inv), zero);
        const __m128i i = _mm_cvttps_epi32(_mm_min_ps(p, last));
        const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
        _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
        // Each load fetches one sample's four coefficients; the transpose then gathers the same
        // coefficient of all four samples in one register.
        __m128 c0 = _mm_loadu_ps(table + 4 * index[0]);
        __m128 c1 = _mm_loadu_ps(table + 4 * index[1]);
        __m128 c2 = _mm_loadu_ps(table + 4 * index[2]);
        __m128 c3 = _mm_loadu_ps(table + 4 * index[3]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 v = _mm_add_ps(
            c0, _mm_mul_ps(f, _mm_add_ps(c1, _mm_mul_ps(f, _mm_add_ps(c2, _mm_mul_ps(f, c3))))));
        _mm_storeu_ps(out + k, v);
    }
    for (int k = blocks; k < n; ++k)
        out[k] = evaluate(in[k]);
}
