/*
 * Computes both gradients in one downward pass, holding only a few rows in scratch memory. compute
 * sizes the scratch, points the six row pointers into it and primes them; loadRow then advances
 * the window by one source row per output row. The pointers are swapped instead of the data, and
 * they are set anew in each call because reserveScratch may replace the block.
 */
#include "pixel/KsGradientEstimator.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsGradientKernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

KsGradientEstimator::~KsGradientEstimator() { ksAlignedFree(m_scratch); }

void KsGradientEstimator::reserveScratch(size_t floats)
{
    // Grows in powers of two and shrinks when less than half is needed: 100 floats take 128, and a
    // later request for 60 drops to 64.
    if (floats >= m_capacity || (floats < m_capacity / 2 && m_capacity >= 32)) {
        size_t capacity = 16;
        while (capacity < floats)
            capacity *= 2;
        float* block = static_cast<float*>(ksAlignedMalloc(capacity * sizeof(float)));
        if (!block)
            throw KsEx(QString("KsGradientEstimator::compute: Out of memory (%1 floats)").arg(qulonglong(capacity)));
        // The old block is freed only after the new one exists, so a throw leaves the members
        // valid.
        ksAlignedFree(m_scratch);
        m_scratch = block;
        m_capacity = capacity;
    }
    m_used = floats;
    std::memset(m_scratch, 0, m_used * sizeof(float));
}

// Rotates the raw rows (the oldest becomes the newest) and the smoothed
// rows, copies the clamped source row y into the newest raw row, smooths it
// and smooths the three raw rows down the columns.
void KsGradientEstimator::loadRow(int32_t y)
{
    const int32_t w = m_source->width;
    const int32_t clamped = std::min(std::max(y, 0), m_source->height - 1);
    std::swap(m_oldest, m_middle);
    std::swap(m_middle, m_newest);
    std::memcpy(m_newest, m_source->row(0, clamped), size_t(w) * sizeof(float));
    std::swap(m_previous, m_current);
    ksSmoothRow3(m_newest, m_current, w);
    ksSmoothRows3(m_oldest, m_middle, m_newest, m_vertical, w);
    m_row = y;
}

void KsGradientEstimator::compute(const KsPlanarRef& source, KsPlanarRef& gx, KsPlanarRef& gy)
{
    m_source = source;
    const int32_t w = source->width;
    const int32_t h = source->height;
    if (w <= 0 || h <= 0)
        return;
    const size_t lane = std::max<size_t>(1, ksSimdAlignment() / sizeof(float));
    // Each row is rounded up to whole SIMD lanes: w = 100 with lanes of 4 gives 112 floats, 4
    // before the samples and 8 after.
    const size_t rowFloats = (size_t(w) + 10 + lane - 1) / lane * lane;
    reserveScratch(6 * rowFloats);
    float* rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = m_scratch + size_t(i) * rowFloats + 4;
    m_oldest = rows[0];
    m_middle = rows[1];
    m_newest = rows[2];
    m_previous = rows[3];
    m_current = rows[4];
    m_vertical = rows[5];

    const size_t bytes = size_t(w) * sizeof(float);
    // Row 0 also stands in for the row above it. After loadRow(1) the raw rows are 0, 0, 1 and the
    // smoothed pair is 0, 1, as output row 0 needs.
    std::memcpy(m_oldest, source->row(0, 0), bytes);
    std::memcpy(m_middle, source->row(0, 0), bytes);
    std::memcpy(m_newest, source->row(0, 0), bytes);
    ksSmoothRow3(m_newest, m_current, w);
    m_row = 0;
    loadRow(1);
    for (int32_t y = 0; y < h; ++y) {
        ksDiffRow(m_vertical, gx->row(0, y), w);
        ksDiffRows(m_previous, m_current, gy->row(0, y), w);
        loadRow(y + 2);
    }
}
