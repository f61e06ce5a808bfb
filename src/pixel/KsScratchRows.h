#pragma once

#include <cstdint>

// Scratch rows of one call: `count` rows of `width` floats, each with room
// for `pad` floats before and after it and one spare vector beyond, every
// row start on the SIMD boundary. Small sets live inside the object (on
// the caller's stack); larger ones in one aligned heap block. Released
// with the object, also when the call leaves by an exception. Contents
// start undefined.
class KsScratchRows
{
public:
    KsScratchRows(int count, int width, int pad = 0);
    ~KsScratchRows();
    KsScratchRows(const KsScratchRows&) = delete;
    KsScratchRows& operator=(const KsScratchRows&) = delete;

    float* row(int i) const { return m_base + int64_t(i) * m_stride; }
    int count() const { return m_count; }
    // Floats from one row start to the next.
    int stride() const { return m_stride; }

private:
    static constexpr int kInlineFloats = 6144;

    alignas(32) float m_inline[kInlineFloats];
    float* m_heap = nullptr;
    float* m_base = nullptr;
    int m_count = 0;
    int m_stride = 0;
};
