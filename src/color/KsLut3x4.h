#pragma once

#include "core/KsAlignedArray.h"
#include "color/KsLutGrid.h"

// Three-dimensional table of four-float nodes over the unit cube; node
// (i, j, k) is element (i n + j) n + k. Looked up by tetrahedral or
// trilinear interpolation, in scalar and packed forms that give the same
// values.
class KsLut3x4
{
public:
    explicit KsLut3x4(int32_t n);

    int32_t size() const { return m_n; }
    void nodeCoord(int32_t i, int32_t j, int32_t k, float out[3]) const;
    void setNode(int32_t i, int32_t j, int32_t k, const float value[4]);
    const float* node(int32_t i, int32_t j, int32_t k) const;

    void tetrahedral(const float point[3], float out[4]) const;
    void trilinear(const float point[3], float out[4]) const;
    // The fourth lane of the argument is ignored. Defined below, so that
    // the converters' loops inline it and keep the table's constants in
    // registers.
    inline __m128 tetrahedralPacked(__m128 point) const;
    __m128 trilinearPacked(__m128 point) const;

    const KsAlignedArray<KsFloat4>& array() const { return m_array; }
    // The packed form's constants, for converters that run its steps on
    // several pixels at once: the grid scale and limit of
    // ksGridPosition4, and the node offsets per outcome of its six
    // comparisons (-1 first where no tetrahedron holds).
    float gridScale() const { return m_scale; }
    float gridLimit() const { return m_limit; }
    const int32_t* comparisonOffsets(int outcome) const { return m_comparisonOffsets[outcome]; }

private:
    int32_t index(int32_t i, int32_t j, int32_t k) const { return (i * m_n + j) * m_n + k; }

    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n;
    float m_scale;
    float m_limit;
    int32_t m_corner[8];
    // Per outcome of the packed form's six comparisons, the node offsets
    // of its tetrahedron's corner pairs (ksTetrahedronCorners), or -1 first
    // where no tetrahedron holds: one load from the comparisons to the
    // offsets.
    int32_t m_comparisonOffsets[64][6];
};

// Which of the six tetrahedra of a cell holds the fractions (0 to 5, in
// the order of the comparisons fx >= fy >= fz, fx >= fz >= fy, fz >= fx >=
// fy, fy >= fx >= fz, fy >= fz >= fx, fz >= fy >= fx), or 6 when none
// holds (only with non-numbers).
int ksTetrahedron(float fx, float fy, float fz);

// Per tetrahedron, the corner pairs (minuend, subtrahend) of the three
// differences along x, y and z; corners are numbered x 4 + y 2 + z.
extern const int ksTetrahedronCorners[6][6];

// ksTetrahedron's choice for every outcome of its six comparisons: bits 0
// to 2 are fx >= fy, fy >= fz, fz >= fx, bits 3 to 5 fy >= fx, fz >= fy,
// fx >= fz; the first tetrahedron whose two comparisons hold, in the same
// order, or 6.
struct KsTetrahedronTable
{
    int t[64];
    constexpr KsTetrahedronTable() : t()
    {
        for (int m = 0; m < 64; ++m) {
            auto bit = [m](int k) { return (m >> k & 1) != 0; };
            const bool holds[6] = {bit(0) && bit(1), bit(5) && bit(4), bit(2) && bit(0),
                                   bit(3) && bit(5), bit(1) && bit(2), bit(4) && bit(3)};
            t[m] = 6;
            for (int k = 5; k >= 0; --k)
                if (holds[k])
                    t[m] = k;
        }
    }
};
inline constexpr KsTetrahedronTable ksTetrahedronOfComparisons;

// The packed form picks the tetrahedron by the same comparisons as the
// scalar form, so that both give the same bits also where two fractions
// are equal.
inline __m128 KsLut3x4::tetrahedralPacked(__m128 point) const
{
    __m128i cells;
    __m128 fractions;
    ksGridPosition4(point, m_scale, m_limit, cells, fractions);
    const int32_t ci = _mm_cvtsi128_si32(cells);
    const int32_t cj = _mm_cvtsi128_si32(_mm_shuffle_epi32(cells, _MM_SHUFFLE(1, 1, 1, 1)));
    const int32_t ck = _mm_cvtsi128_si32(_mm_shuffle_epi32(cells, _MM_SHUFFLE(2, 2, 2, 2)));
    const KsFloat4* base = m_array.at(index(ci, cj, ck));
    const __m128 c000 = ksLoad4(base);
    // The six comparisons at once, the tetrahedron from a table: no branch
    // to mispredict where neighbouring pixels fall in different tetrahedra.
    const __m128 rotated = _mm_shuffle_ps(fractions, fractions, _MM_SHUFFLE(3, 0, 2, 1));
    const int ge = _mm_movemask_ps(_mm_cmpge_ps(fractions, rotated)) & 7;
    const int le = _mm_movemask_ps(_mm_cmpge_ps(rotated, fractions)) & 7;
    const int32_t* o = m_comparisonOffsets[ge | le << 3];
    if (o[0] < 0)
        return c000;
    const __m128 dx = _mm_sub_ps(ksLoad4(base + o[0]), ksLoad4(base + o[1]));
    const __m128 dy = _mm_sub_ps(ksLoad4(base + o[2]), ksLoad4(base + o[3]));
    const __m128 dz = _mm_sub_ps(ksLoad4(base + o[4]), ksLoad4(base + o[5]));
    __m128 out = _mm_add_ps(c000, _mm_mul_ps(_mm_shuffle_ps(fractions, fractions, _MM_SHUFFLE(0, 0, 0, 0)), dx));
    out = _mm_add_ps(out, _mm_mul_ps(_mm_shuffle_ps(fractions, fractions, _MM_SHUFFLE(1, 1, 1, 1)), dy));
    return _mm_add_ps(out, _mm_mul_ps(_mm_shuffle_ps(fractions, fractions, _MM_SHUFFLE(2, 2, 2, 2)), dz));
}
