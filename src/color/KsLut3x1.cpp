/*
 * Stores one float per node of a cube and interpolates between the eight nodes around a point.
 * Both lookups turn the point into a cell and three fractions, then share interpolate(), so they
 * differ only in how the grid position is computed. The constructor prepares the scale, the limit
 * and the corner offsets they rely on.
 */
#include "color/KsLut3x1.h"

#include "pixel/KsRowKernels.h"

KsLut3x1::KsLut3x1(int32_t n) : m_n(n), m_scale(float(n - 1)), m_limit(ksGridLimit(n))
{
    const int32_t n2 = n * n;
    // Corner c is numbered x 4 + y 2 + z, so corner 5 is one step along x and one along z: n2 + 1.
    const int32_t offsets[8] = {0, 1, n, n + 1, n2, n2 + 1, n2 + n, n2 + n + 1};
    for (int c = 0; c < 8; ++c)
        m_corner[c] = offsets[c];
    m_array.resize(n2 * n, false);
    m_array.fill(0.0f);
}

void KsLut3x1::nodeCoord(int32_t i, int32_t j, int32_t k, float out[3]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    out[2] = float(k) * r;
}

// Indices outside the table are clamped, so such a write lands on the nearest edge node.
void KsLut3x1::setNode(int32_t i, int32_t j, int32_t k, float value)
{
    *m_array.at(index(ksClampIndex(i, m_n), ksClampIndex(j, m_n), ksClampIndex(k, m_n))) = value;
}

float KsLut3x1::node(int32_t i, int32_t j, int32_t k) const
{
    return *m_array.at(index(ksClampIndex(i, m_n), ksClampIndex(j, m_n), ksClampIndex(k, m_n)));
}

float KsLut3x1::interpolate(const int32_t cell[3], const float f[3]) const
{
    // The cell is not clamped here: the grid limit has already kept it at n - 2 or below, so all
    // eight corners exist.
    const float* base = m_array.at(index(cell[0], cell[1], cell[2]));
    auto e = [&](int corner) { return base[m_corner[corner]]; };
    const float a = ksLerp1(e(0), e(1), f[2]);
    const float b = ksLerp1(e(2), e(3), f[2]);
    const float c = ksLerp1(e(4), e(5), f[2]);
    const float d = ksLerp1(e(6), e(7), f[2]);
    return ksLerp1(ksLerp1(a, b, f[1]), ksLerp1(c, d, f[1]), f[0]);
}

float KsLut3x1::lookup(const float point[3]) const
{
    int32_t cell[3];
    float f[3];
    for (int a = 0; a < 3; ++a)
        ksGridPosition(point[a], m_scale, m_limit, cell[a], f[a]);
    return interpolate(cell, f);
}

float KsLut3x1::lookupPacked(__m128 point) const
{
    __m128i cells;
    __m128 fractions;
    ksGridPosition4(point, m_scale, m_limit, cells, fractions);
    alignas(16) int32_t cell[4];
    alignas(16) float f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), cells);
    _mm_store_ps(f, fractions);
    return interpolate(cell, f);
}
