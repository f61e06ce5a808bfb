/*
 * Measures local signal strength and change on plane 0 of a buffer. Mean square and RMS slide a
 * window down the image, adding the row sum that enters and subtracting the one that leaves, so
 * the vertical work per pixel does not grow with the radius. Variance and mean absolute deviation
 * sum each window directly and repeat their results into the border. The gradient functions
 * difference each sample with its right and lower neighbours and treat the last column and row
 * separately.
 */
#include "pixel/KsLocalMeasures.h"

#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Row t (clamped) into padded, reflected by o samples on both sides.
const float* padRow(const KsPlanarData& src, int t, int o, float* padded)
{
    const int w = src.width;
    const float* row = src.rowClamped(0, t);
    std::memcpy(padded, row, sizeof(float) * size_t(w));
    // The caller provides at least o floats on each side of padded. With them filled, the window
    // sums can read past the row ends without bounds tests.
    for (int j = 1; j <= o; ++j) {
        padded[-j] = row[ksMirrorIndex(j, w)];
        padded[w - 1 + j] = row[ksMirrorIndex(w - 1 - j, w)];
    }
    return padded;
}

// The window sums of squares of the rows first - o + s m of one phase,
// m = 0, 1, ..., count - 1, in a ring of n + 3 slots: asked for in order,
// they are made four at a time where four remain. A row's slot is reused
// once the rows n later are made, by when its sum has left the running
// sum.
class PreparedRows
{
public:
    // When rows m to m + 3 are made, row m - 2 r is still to be subtracted, which makes n + 3 live
    // rows. With r = 1, asking for row 4 makes rows 4 to 7 while row 2 is still needed: six slots.
    PreparedRows(const KsPlanarData& src, int r, int s, int n, KsScratchRows& rows, KsScratchRows& padded)
        : m_src(src), m_r(r), m_s(s), m_ringRows(n + 3), m_rows(rows), m_padded(padded)
    {
    }
    void startPhase(int first, int count)
    {
        m_first = first;
        m_count = count;
        m_ready = 0;
    }
    // A new row must be asked for exactly when m equals m_ready. An earlier row is returned from
    // its slot if still held; jumping ahead would return whatever the slot contains.
    const float* row(int m)
    {
        const int w = m_src.width, o = m_r * m_s;
        // The second test keeps a batch from running past the phase, whose last rows are then made
        // singly.
        if (m == m_ready && m + 4 <= m_count) {
            const float* in[4];
            float* out[4];
            for (int q = 0; q < 4; ++q) {
                in[q] = padRow(m_src, m_first + (m + q) * m_s, o, m_padded.row(q));
                out[q] = m_rows.row((m + q) % m_ringRows);
            }
            ksWindowSumSquaresStrided4(in, out, m_r, m_s, w);
            m_ready += 4;
        } else if (m == m_ready) {
            ksWindowSumSquaresStrided(padRow(m_src, m_first + m * m_s, o, m_padded.row(0)), m_rows.row(m % m_ringRows),
                                      m_r, m_s, w);
            ++m_ready;
        }
        return m_rows.row(m % m_ringRows);
    }

private:
    const KsPlanarData& m_src;
    int m_r, m_s, m_ringRows;
    KsScratchRows& m_rows;
    KsScratchRows& m_padded;
    int m_first = 0, m_count = 0, m_ready = 0;
};

void localMeanSquare(const KsPlanarData& src, int r, int s, KsPlanarData& dst, bool root)
{
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    r = std::max(0, r);
    s = std::max(1, s);
    const int n = 2 * r + 1, o = r * s;
    // The n + 3 ring rows plus one more, the last, for the running sum.
    KsScratchRows prepared(n + 4, w);
    KsScratchRows padded(4, w, o);
    float* acc = prepared.row(n + 3);
    PreparedRows rows(src, r, s, n, prepared, padded);
    const float k = ksFastReciprocal(float(n * n));
    // Rows s apart share window rows, so each remainder of y by s has its own running sum: for s =
    // 3, rows 0, 3, 6, then 1, 4, 7. For s above 1 and r above 0, src and dst must be different
    // planes, since phase 1 clamps its upper rows to row 0, which phase 0 has already written.
    for (int phase = 0; phase < s && phase < h; ++phase) {
        // With h = 10, s = 3 and phase 1 this is row 7. For r = 1 the phase then needs 2 + 2 + 1 =
        // 5 prepared rows to produce its three output rows.
        const int lastY = phase + s * ((h - 1 - phase) / s);
        rows.startPhase(phase - o, (lastY - phase) / s + 2 * r + 1);
        ksFillFloats(acc, 0.0f, w);
        // Loads all but the newest row of the first window; the loop below adds that one before
        // each output.
        for (int m = 0; m < 2 * r; ++m)
            ksAddFloats(acc, rows.row(m), acc, w);
        for (int y = phase, m = 2 * r; y < h; y += s, ++m) {
            ksAddFloats(acc, rows.row(m), acc, w);
            ksScaleFloats(acc, k, dst.row(0, y), w);
            if (root)
                ksSqrtFloatsEstimate(dst.row(0, y), dst.row(0, y), w);
            // Subtracting after the output leaves 2 r rows in the sum, ready for the next one.
            ksSubtractFloats(acc, rows.row(m - 2 * r), acc, w);
        }
    }
}

// The window statistic of every inner sample, then the border of width r
// repeated from the nearest computed sample.
template <class Stat>
void windowStatistic(const KsPlanarData& src, KsPlanarData& dst, int r, Stat stat)
{
    const int w = src.width, h = src.height;
    // The radius shrinks until a window fits: a plane 5 wide with r = 4 uses 2. Unless the radius
    // is 0, dst must be a separate plane, because later windows read rows already passed.
    r = std::max(0, std::min({r, (w - 1) / 2, (h - 1) / 2}));
    if (w <= 0 || h <= 0)
        return;
    const int n = 2 * r + 1;
    const float k = ksFastReciprocal(float(n * n));
    for (int y = r; y < h - r; ++y) {
        float* out = dst.row(0, y);
        for (int x = r; x < w - r; ++x)
            out[x] = stat(src, x, y, r, k);
    }
    // The copied rows still lack their side samples. The final loop fills the sides of every row,
    // so it has to come after these copies and after the inner samples.
    for (int y = 0; y < r; ++y) {
        std::memcpy(dst.row(0, y), dst.row(0, r), sizeof(float) * size_t(w));
        std::memcpy(dst.row(0, h - 1 - y), dst.row(0, h - r - 1), sizeof(float) * size_t(w));
    }
    for (int y = 0; y < h; ++y)
        ksReplicateRowEdges(dst.row(0, y), r, w - r - 1, w);
}

float variance(const KsPlanarData& src, int x, int y, int r, float k)
{
    float sum = 0.0f, squares = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i) {
            sum += row[i];
            squares += row[i] * row[i];
        }
    }
    // The mean of squares less the square of the mean, with k standing for 1 / n^2. Eight zeros
    // and a 9 give a sum of 9 and squares of 81, so (81 - 9) / 9 = 8.
    return (squares - (sum * sum) * k) * k;
}

float meanAbsDeviation(const KsPlanarData& src, int x, int y, int r, float k)
{
    float sum = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i)
            sum += row[i];
    }
    // The deviations need the finished mean, hence a second pass over the window. Eight zeros and
    // a 9 have mean 1 and deviations adding up to 16, so the result is about 1.78.
    const float m = sum * k;
    float dev = 0.0f;
    for (int j = y - r; j <= y + r; ++j) {
        const float* row = src.row(0, j);
        for (int i = x - r; i <= x + r; ++i)
            dev += std::fabs(row[i] - m);
    }
    return dev * k;
}

// The row below row y, or the row itself for a one-row plane.
const float* rowBelow(const KsPlanarData& src, int y) { return src.rowClamped(0, y + 1); }

} // namespace

void ksLocalMeanSquare(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst)
{
    localMeanSquare(*src, r, s, *dst, false);
}

void ksLocalRms(const KsPlanarRef& src, int r, int s, KsPlanarRef& dst) { localMeanSquare(*src, r, s, *dst, true); }

void ksLocalVariance(const KsPlanarRef& src, KsPlanarRef& dst, int r) { windowStatistic(*src, *dst, r, variance); }

void ksLocalMeanAbsDeviation(const KsPlanarRef& src, KsPlanarRef& dst, int r)
{
    windowStatistic(*src, *dst, r, meanAbsDeviation);
}

void ksGradientMagnitude(const KsPlanarRef& source, KsPlanarRef& destination)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    // The last row has no row below and is copied from the one above it at the end. A one-row
    // plane is still computed, with the row as its own neighbour, so dy is 0.
    const int rows = std::max(1, h - 1);
    for (int y = 0; y < rows; ++y) {
        const float* a = src.row(0, y);
        const float* b = rowBelow(src, y);
        float* out = dst.row(0, y);
        ksGradientMagnitudeRow(a, b, out, w - 1);
        // The last column has no right neighbour and takes the difference to its left one, or 0 if
        // the plane is one wide. If the row ends in 2, 5 with a 9 below the 5, dx = 3 and dy = 4
        // give about 5. This reads a[w - 2] after the row kernel has run, so the output cannot
        // share the source row.
        const float dx = w > 1 ? a[w - 1] - a[w - 2] : 0.0f;
        const float dy = b[w - 1] - a[w - 1];
        out[w - 1] = ksFastSqrtEstimate(ksMaxf(0.0f, dy * dy + dx * dx));
    }
    if (h > 1)
        std::memcpy(dst.row(0, h - 1), dst.row(0, h - 2), sizeof(float) * size_t(w));
}

void ksForwardDifferencesPlane(const KsPlanarRef& source, KsPlanarRef& dx, KsPlanarRef& dy)
{
    const KsPlanarData& src = *source;
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    // The borders are handled as in ksGradientMagnitude, but the signed differences are kept, one
    // plane each.
    const int rows = std::max(1, h - 1);
    for (int y = 0; y < rows; ++y) {
        const float* a = src.row(0, y);
        const float* b = rowBelow(src, y);
        float* ox = dx->row(0, y);
        float* oy = dy->row(0, y);
        ksForwardDifferences(a, b, ox, oy, w - 1);
        ox[w - 1] = w > 1 ? a[w - 1] - a[w - 2] : 0.0f;
        oy[w - 1] = b[w - 1] - a[w - 1];
    }
    if (h > 1) {
        std::memcpy(dx->row(0, h - 1), dx->row(0, h - 2), sizeof(float) * size_t(w));
        std::memcpy(dy->row(0, h - 1), dy->row(0, h - 2), sizeof(float) * size_t(w));
    }
}
