#pragma once

#include "core/KsAlignedArray.h"
#include "processing/color/KsLutGrid.h"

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
    // The fourth lane of the argument is ignored.
    __m128 tetrahedralPacked(__m128 point) const;
    __m128 trilinearPacked(__m128 point) const;

    const KsAlignedArray<KsFloat4>& array() const { return m_array; }

private:
    int32_t index(int32_t i, int32_t j, int32_t k) const { return (i * m_n + j) * m_n + k; }

    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n;
    float m_scale;
    float m_limit;
    int32_t m_corner[8];
};

// Which of the six tetrahedra of a cell holds the fractions (0 to 5, in
// the order of the comparisons fx >= fy >= fz, fx >= fz >= fy, fz >= fx >=
// fy, fy >= fx >= fz, fy >= fz >= fx, fz >= fy >= fx), or 6 when none
// holds (only with non-numbers).
int ksTetrahedron(float fx, float fy, float fz);

// Per tetrahedron, the corner pairs (minuend, subtrahend) of the three
// differences along x, y and z; corners are numbered x 4 + y 2 + z.
extern const int ksTetrahedronCorners[6][6];
