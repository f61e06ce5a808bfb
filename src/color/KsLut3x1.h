#pragma once

#include "core/KsAlignedArray.h"
#include "color/KsLutGrid.h"

// Three-dimensional table of one float per node over the unit cube,
// looked up by trilinear interpolation.
class KsLut3x1
{
public:
    explicit KsLut3x1(int32_t n);

    int32_t size() const { return m_n; }
    void nodeCoord(int32_t i, int32_t j, int32_t k, float out[3]) const;
    void setNode(int32_t i, int32_t j, int32_t k, float value);
    float node(int32_t i, int32_t j, int32_t k) const;

    float lookup(const float point[3]) const;
    // The fourth lane of the argument is ignored.
    float lookupPacked(__m128 point) const;

    const KsAlignedArray<float>& array() const { return m_array; }

private:
    int32_t index(int32_t i, int32_t j, int32_t k) const { return (i * m_n + j) * m_n + k; }
    float interpolate(const int32_t cell[3], const float f[3]) const;

    KsAlignedArray<float> m_array;
    int32_t m_n;
    float m_scale;
    float m_limit;
    int32_t m_corner[8];
};
