#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <cstddef>
#include <cstdint>

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Horizontal and vertical gradients of a float plane, streamed row by row
// through six scratch rows: three raw rows, two rows smoothed along the
// row and one smoothed down the columns, each with the three taps 0.275,
// 0.45, 0.275. The horizontal gradient at (x, y) is the forward difference
// of columns x + 1 and x of the plane smoothed down the columns around row
// y; the vertical gradient the difference of rows y + 1 and y of the plane
// smoothed along the rows. Rows outside the plane read the nearest edge
// row, so the last row's vertical gradient is 0. One estimator serves one
// thread.
class KsGradientEstimator
{
public:
    KsGradientEstimator() = default;
    ~KsGradientEstimator();
    KsGradientEstimator(const KsGradientEstimator&) = delete;
    KsGradientEstimator& operator=(const KsGradientEstimator&) = delete;

    // Plane 0 of source into plane 0 of gx and gy, which have at least
    // the source's size. Throws KsEx when the scratch cannot be had.
    void compute(const KsPlanarRef& source, KsPlanarRef& gx, KsPlanarRef& gy);

    int32_t neighbourhoodMode() const { return m_mode; }
    size_t scratchCapacity() const { return m_capacity; }

private:
    void reserveScratch(size_t floats);
    void loadRow(int32_t y);

    KsPlanarRef m_source;
    float* m_scratch = nullptr;
    size_t m_used = 0;
    size_t m_capacity = 0;
    int32_t m_mode = 3;
    int32_t m_row = -1;
    float* m_oldest = nullptr;
    float* m_middle = nullptr;
    float* m_newest = nullptr;
    float* m_previous = nullptr;
    float* m_current = nullptr;
    float* m_vertical = nullptr;
};
