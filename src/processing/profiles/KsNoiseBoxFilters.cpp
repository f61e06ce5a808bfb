/*
 * Smooths plane 0 by blending the statistics of the boxes that cover each pixel, at a cost per
 * pixel that does not grow with the box size. The three public functions share weightedBoxes and
 * differ only in which destinations they pass. It sums the source and its squares into tables,
 * derives each box's mean, variance and weight, sums those into tables too, and divides box sums
 * from them for each pixel.
 */
#include "processing/profiles/KsNoiseBoxFilters.h"

#include "core/KsEx.h"

#include <QStringLiteral>

#include <algorithm>
#include <vector>

namespace {

// Summed-area table of a w x h array, (w + 1) x (h + 1) with a zero
// border row and column.
class Integral
{
public:
    Integral(int w, int h) : m_w(w + 1), m_sum(size_t(w + 1) * size_t(h + 1), 0.0) {}
    // Values are stored one cell right and down, past the zero border. Set every cell, then call
    // accumulate once; box gives valid sums only after that.
    void set(int x, int y, double v) { m_sum[size_t(y + 1) * m_w + size_t(x + 1)] = v; }
    void accumulate(int w, int h)
    {
        // Works in place: the left and upper neighbours already hold finished sums when a cell is
        // reached.
        for (int y = 1; y <= h; ++y)
            for (int x = 1; x <= w; ++x)
                m_sum[at(x, y)] += m_sum[at(x - 1, y)] + m_sum[at(x, y - 1)] - m_sum[at(x - 1, y - 1)];
    }
    // Sum over x0 <= x < x1, y0 <= y < y1.
    double box(int x0, int y0, int x1, int y1) const
    {
        return m_sum[at(x1, y1)] - m_sum[at(x0, y1)] - m_sum[at(x1, y0)] + m_sum[at(x0, y0)];
    }

private:
    size_t at(int x, int y) const { return size_t(y) * m_w + size_t(x); }
    size_t m_w;
    std::vector<double> m_sum;
};

void weightedBoxes(const KsPlanarRef& src, KsPlanarData* mean, KsPlanarData* variance, int a)
{
    if (a < 1)
        throw KsEx(QStringLiteral("Weighted box filter: box size %1 is below 1").arg(a));
    const int w = src->width, h = src->height;
    if (w <= 0 || h <= 0)
        return;
    // Ensures at least one box position in each direction.
    a = std::min(a, std::min(w, h));
    Integral s1(w, h), s2(w, h);
    for (int y = 0; y < h; ++y) {
        const float* row = src->row(0, y);
        for (int x = 0; x < w; ++x) {
            s1.set(x, y, row[x]);
            s2.set(x, y, double(row[x]) * row[x]);
        }
    }
    s1.accumulate(w, h);
    s2.accumulate(w, h);
    // One entry per box position (its top left).
    const int bw = w - a + 1, bh = h - a + 1;
    const double n = double(a) * a;
    Integral wm(bw, bh), wv(bw, bh), ww(bw, bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const double m = s1.box(x, y, x + a, y + a) / n;
            // Rounding can push the difference slightly below zero, which could spoil the weight.
            const double v = std::max(s2.box(x, y, x + a, y + a) / n - m * m, 0.0);
            const double weight = 1.0 / (0.000001 + v);
            wm.set(x, y, weight * m);
            wv.set(x, y, weight * v);
            ww.set(x, y, weight);
        }
    wm.accumulate(bw, bh);
    wv.accumulate(bw, bh);
    ww.accumulate(bw, bh);
    for (int y = 0; y < h; ++y) {
        // Range of box positions covering this row, end exclusive. With a = 3 and h = 10, row 5
        // uses boxes 3 to 5 and row 0 only box 0, so the total weight is never an empty sum.
        const int y0 = std::max(y - a + 1, 0), y1 = std::min(y, bh - 1) + 1;
        float* meanRow = mean ? mean->row(0, y) : nullptr;
        float* varianceRow = variance ? variance->row(0, y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - a + 1, 0), x1 = std::min(x, bw - 1) + 1;
            const double total = ww.box(x0, y0, x1, y1);
            if (meanRow)
                meanRow[x] = float(wm.box(x0, y0, x1, y1) / total);
            if (varianceRow)
                varianceRow[x] = float(wv.box(x0, y0, x1, y1) / total);
        }
    }
}

} // namespace

void ksWeightedBoxMean(const KsPlanarRef& src, KsPlanarRef& mean, int a)
{
    weightedBoxes(src, mean.get(), nullptr, a);
}

void ksWeightedBoxVariance(const KsPlanarRef& src, KsPlanarRef& variance, int a)
{
    weightedBoxes(src, nullptr, variance.get(), a);
}

void ksWeightedBoxMeanVariance(const KsPlanarRef& src, KsPlanarRef& mean, KsPlanarRef& variance, int a)
{
    weightedBoxes(src, mean.get(), variance.get(), a);
}
