/*
 * Places all rows in one block at a fixed stride: the constructor sizes it, rejects excessive
 * lengths before allocating, and turns to the heap only when the inline array is too small.
 */
#include "pixel/KsScratchRows.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"

#include <algorithm>

namespace {

constexpr int kVectorFloats = 8;

int64_t roundUpToVector(int64_t n) { return (n + kVectorFloats - 1) / kVectorFloats * kVectorFloats; }

} // namespace

KsScratchRows::KsScratchRows(int count, int width, int pad) : m_count(std::max(count, 0))
{
    const int64_t lead = roundUpToVector(std::max(pad, 0));
    // With width 100 and pad 3, lead is 8 and the sum 119 rounds up to 120, so row starts stay
    // whole vectors apart.
    const int64_t stride = roundUpToVector(lead + std::max(width, 0) + std::max(pad, 0) + kVectorFloats);
    const int64_t total = stride * m_count + kVectorFloats;
    if (stride > INT32_MAX || total > (int64_t(1) << 40) / 4)
        throw KsEx("KsScratchRows: Row too long");
    m_stride = int(stride);
    float* block = m_inline;
    if (total > kInlineFloats) {
        m_heap = static_cast<float*>(ksAlignedMalloc(size_t(total) * sizeof(float)));
        if (!m_heap)
            throw KsEx(QString("KsScratchRows: Unable to allocate %1 scratch rows of %2 samples")
                           .arg(count)
                           .arg(width));
        block = m_heap;
    }
    m_base = block + lead;
}

KsScratchRows::~KsScratchRows() { ksAlignedFree(m_heap); }
