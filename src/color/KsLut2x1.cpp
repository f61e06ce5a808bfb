/*
 * Holds one float per node in a square array of (n + 2) by (n + 2), whose outer ring lies at
 * indices -1 and n. init sets size, scale, stride and limit together and zeroes every value. Once
 * the nodes are set, fillBorder must run before lookupCubic, which reads the ring in the edge
 * cells; lookup needs interior nodes only.
 */
#include "color/KsLut2x1.h"

#include "pixel/KsRowKernels.h"
#include "color/KsLutCubic.h"

KsLut2x1::KsLut2x1(int32_t n) { init(n); }

void KsLut2x1::init(int32_t n)
{
    m_n = n;
    m_scale = float(n - 1);
    m_stride = n + 2;
    m_limit = ksGridLimit(n);
    m_array.resize(m_stride * m_stride, false);
    m_array.fill(0.0f);
}

float KsLut2x1::nodeCoord(int32_t i, int32_t j, float out[2]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    return r;
}

void KsLut2x1::setNode(int32_t i, int32_t j, float value) { at(ksClampIndex(i, m_n), ksClampIndex(j, m_n)) = value; }

float KsLut2x1::node(int32_t i, int32_t j) const { return at(ksClampIndex(i, m_n), ksClampIndex(j, m_n)); }

float KsLut2x1::lookup(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb;
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    const float top = ksLerp1(at(ca, cb), at(ca, cb + 1), fb);
    const float bottom = ksLerp1(at(ca + 1, cb), at(ca + 1, cb + 1), fb);
    return ksLerp1(top, bottom, fa);
}

float KsLut2x1::lookupCubic(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb, wa[4], wb[4];
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    ksCubicWeights(fa, wa);
    ksCubicWeights(fb, wb);
    float sum = 0.0f;
    // The 4 x 4 nodes run from ca - 1 to ca + 2, so cell 0 reaches ring index -1 and cell n - 2
    // reaches n.
    for (int r = 0; r < 4; ++r) {
        float row = 0.0f;
        for (int s = 0; s < 4; ++s)
            row += wb[s] * at(ca + r - 1, cb + s - 1);
        sum += wa[r] * row;
    }
    return sum;
}

void KsLut2x1::fillBorder()
{
    const int32_t n = m_n;
    // Continues the slope past the edge: an edge value of 3 with 5 inside it gives 2 * 3 - 5 = 1.
    // This needs n >= 2.
    for (int32_t j = 0; j < n; ++j) {
        at(-1, j) = 2.0f * at(0, j) - at(1, j);
        at(n, j) = 2.0f * at(n - 1, j) - at(n - 2, j);
    }
    for (int32_t i = 0; i < n; ++i) {
        at(i, -1) = 2.0f * at(i, 0) - at(i, 1);
        at(i, n) = 2.0f * at(i, n - 1) - at(i, n - 2);
    }
    at(-1, -1) = (at(1, 1) + at(0, 0)) / 2.0f;
    at(-1, n) = (at(1, n - 2) + at(0, n - 1)) / 2.0f;
    at(n, -1) = (at(n - 2, 1) + at(n - 1, 0)) / 2.0f;
    at(n, n) = (at(n - 2, n - 2) + at(n - 1, n - 1)) / 2.0f;
}
