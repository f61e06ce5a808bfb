#pragma once

#include "core/KsAlignedArray.h"
#include "color/KsLutGrid.h"

// Two-dimensional table of one float per node over the unit square, with
// the same one-node ring as KsLut2x4 for the bicubic lookup.
class KsLut2x1
{
public:
    explicit KsLut2x1(int32_t n);
    void init(int32_t n);

    int32_t size() const { return m_n; }
    float nodeCoord(int32_t i, int32_t j, float out[2]) const;
    void setNode(int32_t i, int32_t j, float value);
    float node(int32_t i, int32_t j) const;

    float lookup(float a, float b) const;
    float lookupCubic(float a, float b) const;
    void fillBorder();

    const KsAlignedArray<float>& array() const { return m_array; }
    int32_t stride() const { return m_stride; }

private:
    float& at(int32_t i, int32_t j) { return *m_array.at((i + 1) * m_stride + j + 1); }
    float at(int32_t i, int32_t j) const { return *m_array.at((i + 1) * m_stride + j + 1); }

    KsAlignedArray<float> m_array;
    int32_t m_n = 0;
    float m_scale = 0.0f;
    int32_t m_stride = 0;
    float m_limit = 0.0f;
};
