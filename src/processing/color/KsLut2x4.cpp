/*
 * Interpolates four-float values from a square grid, either between the four nodes around a point
 * or over a 4 by 4 neighbourhood with cubic weights. Each coordinate becomes a cell index and a
 * fraction, and the fractions weight the nodes read. After init and the last setNode, fillBorder
 * has to run before a bicubic lookup, because it derives the ring from the interior nodes. The
 * packed lookups take the same steps as the scalar ones, with four floats in one register.
 */
#include "processing/color/KsLut2x4.h"

#include "pixel/KsRowKernels.h"
#include "processing/color/KsLutCubic.h"

KsLut2x4::KsLut2x4(int32_t n) { init(n); }

void KsLut2x4::init(int32_t n)
{
    m_n = n;
    m_scale = float(n - 1);
    // Indices run from -1 to n, hence n + 2 per axis: for n = 5 the stride is 7, the array has 49
    // elements and node (0, 0) is element 8.
    m_stride = n + 2;
    m_limit = ksGridLimit(n);
    m_array.resize(m_stride * m_stride, false);
    m_array.fill(KsFloat4{});
}

float KsLut2x4::nodeCoord(int32_t i, int32_t j, float out[2]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    return r;
}

void KsLut2x4::setNode(int32_t i, int32_t j, const float value[4])
{
    // Only the node itself changes; ring values derived from it stay stale until fillBorder runs
    // again.
    KsFloat4* e = at(ksClampIndex(i, m_n), ksClampIndex(j, m_n));
    for (int k = 0; k < 4; ++k)
        e->v[k] = value[k];
}

const float* KsLut2x4::node(int32_t i, int32_t j) const
{
    return at(ksClampIndex(i, m_n), ksClampIndex(j, m_n))->v;
}

void KsLut2x4::lookup(float a, float b, float out[4]) const
{
    int32_t ca, cb;
    float fa, fb;
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    // Interpolates along b within rows ca and ca + 1, then along a between them. With n = 5, a =
    // 0.3 scales to 1.2: rows 1 and 2, with weight 0.2 on row 2.
    for (int k = 0; k < 4; ++k) {
        const float top = ksLerp1(at(ca, cb)->v[k], at(ca, cb + 1)->v[k], fb);
        const float bottom = ksLerp1(at(ca + 1, cb)->v[k], at(ca + 1, cb + 1)->v[k], fb);
        out[k] = ksLerp1(top, bottom, fa);
    }
}

__m128 KsLut2x4::lookupPacked(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb;
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    const __m128 f = _mm_set1_ps(fb);
    const __m128 top = ksLerp4(ksLoad4(at(ca, cb)), ksLoad4(at(ca, cb + 1)), f);
    const __m128 bottom = ksLerp4(ksLoad4(at(ca + 1, cb)), ksLoad4(at(ca + 1, cb + 1)), f);
    return ksLerp4(top, bottom, _mm_set1_ps(fa));
}

void KsLut2x4::lookupCubic(float a, float b, float out[4]) const
{
    int32_t ca, cb;
    float fa, fb, wa[4], wb[4];
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    ksCubicWeights(fa, wa);
    ksCubicWeights(fb, wb);
    for (int k = 0; k < 4; ++k) {
        float sum = 0.0f;
        // Covers offsets -1 to 2 around the cell, so cell 0 reads ring index -1 and cell n - 2
        // reads ring index n. Before fillBorder those are the zeros from init, which would distort
        // results near the edges.
        for (int r = 0; r < 4; ++r) {
            float row = 0.0f;
            for (int s = 0; s < 4; ++s)
                row += wb[s] * at(ca + r - 1, cb + s - 1)->v[k];
            sum += wa[r] * row;
        }
        out[k] = sum;
    }
}

__m128 KsLut2x4::lookupCubicPacked(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb, wa[4], wb[4];
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    ksCubicWeights(fa, wa);
    ksCubicWeights(fb, wb);
    __m128 sum = _mm_setzero_ps();
    for (int r = 0; r < 4; ++r) {
        __m128 row = _mm_setzero_ps();
        for (int s = 0; s < 4; ++s)
            row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(wb[s]), ksLoad4(at(ca + r - 1, cb + s - 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wa[r]), row));
    }
    return sum;
}

// Needs n of at least 2, so that every source is an interior node; the order of the steps is then
// free and a repeated call just refreshes the ring.
void KsLut2x4::fillBorder()
{
    const int32_t n = m_n;
    auto extend = [](const KsFloat4* edge, const KsFloat4* inner, KsFloat4* ring) {
        // An edge value of 3 with an inner value of 5 gives 1 in the ring.
        for (int k = 0; k < 4; ++k)
            ring->v[k] = 2.0f * edge->v[k] - inner->v[k];
    };
    auto mean = [](const KsFloat4* p, const KsFloat4* q, KsFloat4* ring) {
        for (int k = 0; k < 4; ++k)
            ring->v[k] = (p->v[k] + q->v[k]) / 2.0f;
    };
    for (int32_t j = 0; j < n; ++j) {
        extend(at(0, j), at(1, j), at(-1, j));
        extend(at(n - 1, j), at(n - 2, j), at(n, j));
    }
    for (int32_t i = 0; i < n; ++i) {
        extend(at(i, 0), at(i, 1), at(i, -1));
        extend(at(i, n - 1), at(i, n - 2), at(i, n));
    }
    // The loops skip the four corners, yet a bicubic lookup in cell (0, 0) reads (-1, -1).
    mean(at(1, 1), at(0, 0), at(-1, -1));
    mean(at(1, n - 2), at(0, n - 1), at(-1, n));
    mean(at(n - 2, 1), at(n - 1, 0), at(n, -1));
    mean(at(n - 2, n - 2), at(n - 1, n - 1), at(n, n));
}

// Each pixel is loaded before its result is stored, so out may be the same pointer as a or b; no
// alignment is required.
void ksBlendPixels(const float* a, const float* b, float* out, int count, float w)
{
    const __m128 wa = _mm_set1_ps(w);
    const __m128 wb = _mm_set1_ps(1.0f - w);
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(a + 4 * i);
        const __m128 y = _mm_loadu_ps(b + 4 * i);
        _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_mul_ps(wa, x), _mm_mul_ps(wb, y)));
    }
}
