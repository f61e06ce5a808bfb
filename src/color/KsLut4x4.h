#pragma once

#include "core/KsAlignedArray.h"
#include "color/KsLutGrid.h"

// Four-dimensional table of four-float nodes over the unit hypercube;
// node (i, j, k, l) is element ((i n + j) n + k) n + l. Looked up by
// quadrilinear interpolation.
class KsLut4x4
{
public:
    explicit KsLut4x4(int32_t n);

    int32_t size() const { return m_n; }
    void nodeCoord(int32_t i, int32_t j, int32_t k, int32_t l, float out[4]) const;
    void setNode(int32_t i, int32_t j, int32_t k, int32_t l, const float value[4]);
    const float* node(int32_t i, int32_t j, int32_t k, int32_t l) const;

    void lookup(const float point[4], float out[4]) const;
    __m128 lookupPacked(__m128 point) const;

    const KsAlignedArray<KsFloat4>& array() const { return m_array; }

private:
    int32_t index(int32_t i, int32_t j, int32_t k, int32_t l) const { return ((i * m_n + j) * m_n + k) * m_n + l; }
    int32_t clampedIndex(int32_t i, int32_t j, int32_t k, int32_t l) const;

    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n;
    float m_scale;
    float m_limit;
    int32_t m_corner[16];
};
