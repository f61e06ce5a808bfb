/*
 * Interpolates four-float nodes on a cube, either from the four corners of a tetrahedron or from
 * all eight corners of the cell. The constructor turns the corner numbers into element offsets,
 * and for the packed tetrahedral form also a table from comparison outcomes straight to offsets.
 * The scalar functions here and the packed ones must keep the same tie-breaking and order of
 * operations, because their results are meant to agree bit for bit.
 */
#include "color/KsLut3x4.h"

#include "pixel/KsRowKernels.h"

// Each row walks from corner 0 to corner 7 along the cell's edges, the axis with the largest
// fraction first. In the first row the path is 0, 4, 6, 7; fractions 0.7, 0.5, 0.2 then weight
// those corners by 0.3, 0.2, 0.3 and 0.2.
const int ksTetrahedronCorners[6][6] = {
    {4, 0, 6, 4, 7, 6}, // fx >= fy >= fz
    {4, 0, 7, 5, 5, 4}, // fx >= fz >= fy
    {5, 1, 7, 5, 1, 0}, // fz >= fx >= fy
    {6, 2, 2, 0, 7, 6}, // fy >= fx >= fz
    {7, 3, 2, 0, 3, 2}, // fy >= fz >= fx
    {7, 3, 3, 1, 1, 0}, // fz >= fy >= fx
};

// With equal fractions several tests hold and the first wins. KsTetrahedronTable resolves ties in
// the same order, so reordering the tests here would make the two forms choose different
// tetrahedra.
int ksTetrahedron(float fx, float fy, float fz)
{
    if (fx >= fy && fy >= fz)
        return 0;
    if (fx >= fz && fz >= fy)
        return 1;
    if (fz >= fx && fx >= fy)
        return 2;
    if (fy >= fx && fx >= fz)
        return 3;
    if (fy >= fz && fz >= fx)
        return 4;
    if (fz >= fy && fy >= fx)
        return 5;
    return 6;
}


KsLut3x4::KsLut3x4(int32_t n) : m_n(n), m_scale(float(n - 1)), m_limit(ksGridLimit(n))
{
    const int32_t n2 = n * n;
    const int32_t offsets[8] = {0, 1, n, n + 1, n2, n2 + 1, n2 + n, n2 + n + 1};
    for (int c = 0; c < 8; ++c)
        m_corner[c] = offsets[c];
    // For distinct fractions with fx > fy > fz, bits 0, 1 and 5 are set, so entry 35 holds the
    // offsets of tetrahedron 0. Contradictory outcomes get -1, which tetrahedralPacked() looks for
    // in the first offset.
    for (int m = 0; m < 64; ++m) {
        const int t = ksTetrahedronOfComparisons.t[m];
        for (int k = 0; k < 6; ++k)
            m_comparisonOffsets[m][k] = t == 6 ? -1 : offsets[ksTetrahedronCorners[t][k]];
    }
    m_array.resize(n2 * n, false);
    m_array.fill(KsFloat4{});
}

void KsLut3x4::nodeCoord(int32_t i, int32_t j, int32_t k, float out[3]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    out[2] = float(k) * r;
}

void KsLut3x4::setNode(int32_t i, int32_t j, int32_t k, const float value[4])
{
    KsFloat4* e = m_array.at(index(ksClampIndex(i, m_n), ksClampIndex(j, m_n), ksClampIndex(k, m_n)));
    for (int c = 0; c < 4; ++c)
        e->v[c] = value[c];
}

const float* KsLut3x4::node(int32_t i, int32_t j, int32_t k) const
{
    return m_array.at(index(ksClampIndex(i, m_n), ksClampIndex(j, m_n), ksClampIndex(k, m_n)))->v;
}

void KsLut3x4::tetrahedral(const float point[3], float out[4]) const
{
    int32_t ci, cj, ck;
    float fx, fy, fz;
    ksGridPosition(point[0], m_scale, m_limit, ci, fx);
    ksGridPosition(point[1], m_scale, m_limit, cj, fy);
    ksGridPosition(point[2], m_scale, m_limit, ck, fz);
    const KsFloat4* base = m_array.at(index(ci, cj, ck));
    const int t = ksTetrahedron(fx, fy, fz);
    for (int c = 0; c < 4; ++c) {
        const float c000 = base->v[c];
        if (t == 6) {
            out[c] = c000;
            continue;
        }
        const int* p = ksTetrahedronCorners[t];
        const float dx = base[m_corner[p[0]]].v[c] - base[m_corner[p[1]]].v[c];
        const float dy = base[m_corner[p[2]]].v[c] - base[m_corner[p[3]]].v[c];
        const float dz = base[m_corner[p[4]]].v[c] - base[m_corner[p[5]]].v[c];
        // The terms are added from left to right as in tetrahedralPacked(); another grouping could
        // round differently.
        out[c] = c000 + fx * dx + fy * dy + fz * dz;
    }
}

void KsLut3x4::trilinear(const float point[3], float out[4]) const
{
    int32_t ci, cj, ck;
    float fi, fj, fk;
    ksGridPosition(point[0], m_scale, m_limit, ci, fi);
    ksGridPosition(point[1], m_scale, m_limit, cj, fj);
    ksGridPosition(point[2], m_scale, m_limit, ck, fk);
    const KsFloat4* base = m_array.at(index(ci, cj, ck));
    for (int c = 0; c < 4; ++c) {
        auto e = [&](int corner) { return base[m_corner[corner]].v[c]; };
        // Blends along z first, then y, then x, the same nesting as trilinearPacked().
        const float a = ksLerp1(e(0), e(1), fk);
        const float b = ksLerp1(e(2), e(3), fk);
        const float cc = ksLerp1(e(4), e(5), fk);
        const float d = ksLerp1(e(6), e(7), fk);
        out[c] = ksLerp1(ksLerp1(a, b, fj), ksLerp1(cc, d, fj), fi);
    }
}

__m128 KsLut3x4::trilinearPacked(__m128 point) const
{
    __m128i cells;
    __m128 fractions;
    ksGridPosition4(point, m_scale, m_limit, cells, fractions);
    alignas(16) int32_t c[4];
    alignas(16) float f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), cells);
    _mm_store_ps(f, fractions);
    const KsFloat4* base = m_array.at(index(c[0], c[1], c[2]));
    // Each load brings a whole node, so all four channels are blended at once with the same
    // fractions.
    auto e = [&](int corner) { return ksLoad4(base + m_corner[corner]); };
    const __m128 fk = _mm_set1_ps(f[2]);
    const __m128 fj = _mm_set1_ps(f[1]);
    const __m128 a = ksLerp4(e(0), e(1), fk);
    const __m128 b = ksLerp4(e(2), e(3), fk);
    const __m128 cc = ksLerp4(e(4), e(5), fk);
    const __m128 d = ksLerp4(e(6), e(7), fk);
    return ksLerp4(ksLerp4(a, b, fj), ksLerp4(cc, d, fj), _mm_set1_ps(f[0]));
}
