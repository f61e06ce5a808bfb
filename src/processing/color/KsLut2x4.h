#pragma once

#include "core/KsAlignedArray.h"
#include "processing/color/KsLutGrid.h"

// Two-dimensional table of four-float nodes over the unit square, with a
// ring of one extra node on every side that only the bicubic lookups read
// (filled by fillBorder). Node (i, j) is element (i + 1) stride + j + 1.
class KsLut2x4
{
public:
    explicit KsLut2x4(int32_t n);
    // Starts over with n nodes per axis, every node and the ring zero.
    void init(int32_t n);

    int32_t size() const { return m_n; }
    // Writes the two coordinates of node (i, j) and returns 1 / (n - 1).
    float nodeCoord(int32_t i, int32_t j, float out[2]) const;
    void setNode(int32_t i, int32_t j, const float value[4]);
    const float* node(int32_t i, int32_t j) const;

    void lookup(float a, float b, float out[4]) const;
    void lookupCubic(float a, float b, float out[4]) const;
    __m128 lookupPacked(float a, float b) const;
    __m128 lookupCubicPacked(float a, float b) const;

    // Extends the interior linearly into the ring; corners take the mean
    // of the corner node and its diagonal neighbour.
    void fillBorder();

    // The whole array, ring included (for the tagged form).
    KsAlignedArray<KsFloat4>& array() { return m_array; }
    const KsAlignedArray<KsFloat4>& array() const { return m_array; }
    int32_t stride() const { return m_stride; }

private:
    KsFloat4* at(int32_t i, int32_t j) { return m_array.at((i + 1) * m_stride + j + 1); }
    const KsFloat4* at(int32_t i, int32_t j) const { return m_array.at((i + 1) * m_stride + j + 1); }

    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n = 0;
    float m_scale = 0.0f;
    int32_t m_stride = 0;
    float m_limit = 0.0f;
};

// out = w a + (1 - w) b for count four-float values, four lanes at a time.
void ksBlendPixels(const float* a, const float* b, float* out, int count, float w);
