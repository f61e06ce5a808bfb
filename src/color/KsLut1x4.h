#pragma once

#include "core/KsAlignedArray.h"
#include "color/KsLutGrid.h"

// One-dimensional table of four-float entries over 0..1: entry i sits at
// i / (n - 1); looked up by linear interpolation.
class KsLut1x4
{
public:
    explicit KsLut1x4(int32_t n);

    int32_t size() const { return m_n; }
    float nodeCoord(int32_t i) const;
    void setNode(int32_t i, const float value[4]);
    const float* node(int32_t i) const { return m_array.at(ksClampIndex(i, m_n))->v; }

    void lookup(float x, float out[4]) const;
    __m128 lookupPacked(float x) const;

    const KsAlignedArray<KsFloat4>& array() const { return m_array; }

private:
    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n;
    float m_scale;
    float m_limit;
};
