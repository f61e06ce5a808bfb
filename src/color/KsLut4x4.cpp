/*
 * Interpolates four-float nodes on a four-dimensional grid from the 16 corners of the cell around
 * a point. The constructor works out the corner offsets once; a lookup finds the cell, gathers the
 * corners and halves their number axis by axis until one value is left. The scalar form does this
 * per channel, the packed form for four channels together.
 */
#include "color/KsLut4x4.h"

#include "pixel/KsRowKernels.h"

KsLut4x4::KsLut4x4(int32_t n) : m_n(n), m_scale(float(n - 1)), m_limit(ksGridLimit(n))
{
    const int32_t steps[4] = {n * n * n, n * n, n, 1};
    // Bit 8 of the corner number stands for the first axis and bit 1 for the fourth. Corner 10 is
    // 8 + 2, so its offset is n * n * n + n.
    for (int c = 0; c < 16; ++c) {
        m_corner[c] = 0;
        for (int axis = 0; axis < 4; ++axis)
            if (c & (8 >> axis))
                m_corner[c] += steps[axis];
    }
    m_array.resize(n * n * n * n, false);
    m_array.fill(KsFloat4{});
}

void KsLut4x4::nodeCoord(int32_t i, int32_t j, int32_t k, int32_t l, float out[4]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    out[2] = float(k) * r;
    out[3] = float(l) * r;
}

// Only the node accessors need this clamping; the lookups use index() directly, as the grid limit
// already bounds their cells.
int32_t KsLut4x4::clampedIndex(int32_t i, int32_t j, int32_t k, int32_t l) const
{
    return index(ksClampIndex(i, m_n), ksClampIndex(j, m_n), ksClampIndex(k, m_n), ksClampIndex(l, m_n));
}

void KsLut4x4::setNode(int32_t i, int32_t j, int32_t k, int32_t l, const float value[4])
{
    KsFloat4* e = m_array.at(clampedIndex(i, j, k, l));
    for (int c = 0; c < 4; ++c)
        e->v[c] = value[c];
}

const float* KsLut4x4::node(int32_t i, int32_t j, int32_t k, int32_t l) const
{
    return m_array.at(clampedIndex(i, j, k, l))->v;
}

// Along the fourth axis on the eight edges of the cell, then the third,
// the second and the first.
void KsLut4x4::lookup(const float point[4], float out[4]) const
{
    int32_t cell[4];
    float f[4];
    for (int a = 0; a < 4; ++a)
        ksGridPosition(point[a], m_scale, m_limit, cell[a], f[a]);
    const KsFloat4* base = m_array.at(index(cell[0], cell[1], cell[2], cell[3]));
    for (int c = 0; c < 4; ++c) {
        float v[16];
        for (int corner = 0; corner < 16; ++corner)
            v[corner] = base[m_corner[corner]].v[c];
        // Neighbouring entries differ only in the lowest remaining bit, hence the fourth axis goes
        // first. The reduction can run in place, since entry e is written after 2 e and 2 e + 1
        // are read and later steps read only higher entries.
        for (int width = 8, axis = 3; width >= 1; width /= 2, --axis)
            for (int e = 0; e < width; ++e)
                v[e] = ksLerp1(v[2 * e], v[2 * e + 1], f[axis]);
        out[c] = v[0];
    }
}

__m128 KsLut4x4::lookupPacked(__m128 point) const
{
    __m128i cells;
    __m128 fractions;
    ksGridPosition4(point, m_scale, m_limit, cells, fractions);
    alignas(16) int32_t cell[4];
    alignas(16) float f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), cells);
    _mm_store_ps(f, fractions);
    const KsFloat4* base = m_array.at(index(cell[0], cell[1], cell[2], cell[3]));
    __m128 v[16];
    for (int corner = 0; corner < 16; ++corner)
        v[corner] = ksLoad4(base + m_corner[corner]);
    // The axes must go in the same order as in lookup() for both forms to round alike.
    for (int width = 8, axis = 3; width >= 1; width /= 2, --axis) {
        const __m128 fa = _mm_set1_ps(f[axis]);
        for (int e = 0; e < width; ++e)
            v[e] = ksLerp4(v[2 * e], v[2 * e + 1], fa);
    }
    return v[0];
}
