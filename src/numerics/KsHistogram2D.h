#pragma once

#include "numerics/KsPointF.h"

#include <cstddef>
#include <vector>

// Two-dimensional histogram: nx x ny float cells over [xmin, xmax) x
// [ymin, ymax), one row of ny cells per x bin, with the sum of all cells
// and the largest cell. Points outside the range count in the edge cells
// (NaN in the first). A new one has 10 x 10 cells over the unit square.
// Cell indices passed in must lie inside the grid; that is the caller's
// duty.
class KsHistogram2D
{
public:
    KsHistogram2D();

    // Both clear every cell. Sizes below 1 count as 1.
    void setSize(int nx, int ny);
    void setRange(float xmin, float xmax, float ymin, float ymax);
    void clear();

    void add(float x, float y, float weight = 1.0f);
    void setCell(float x, float y, float value);
    float cell(float x, float y) const;
    float cellAt(int i, int j) const { return m_cells[index(i, j)]; }
    // The cell at the point holds more than 0.99.
    bool isSet(float x, float y) const { return cell(x, y) > 0.99f; }
    KsPointF cellCentre(int i, int j) const;
    // A non-zero cell that is not below any of its (up to) eight neighbours.
    bool isLocalMaximum(int i, int j) const;

    int sizeX() const { return m_nx; }
    int sizeY() const { return m_ny; }
    float sum() const { return m_sum; }
    float maxValue() const { return m_max; }

    // Separable box smoothing of radius r (r >= 1), rows and columns
    // mirrored at the edges; a cell is rewritten with its window sum over
    // 2r + 1 only where that sum is positive.
    void smooth(int r);
    // Zeroes the smallest positive cells as long as at least the fraction
    // 1 - x of the sum remains.
    void prune(float x);

private:
    size_t index(int i, int j) const { return static_cast<size_t>(i) * static_cast<size_t>(m_ny) + static_cast<size_t>(j); }
    int binX(float x) const;
    int binY(float y) const;
    void smoothLines(int r, bool alongY);
    void updateSummary();

    int m_nx = 10;
    int m_ny = 10;
    float m_xmin = 0.0f;
    float m_xmax = 1.0f;
    float m_ymin = 0.0f;
    float m_ymax = 1.0f;
    std::vector<float> m_cells;
    float m_sum = 0.0f;
    float m_max = 0.0f;
};
