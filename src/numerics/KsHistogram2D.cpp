#include "numerics/KsHistogram2D.h"

#include <algorithm>
#include <cmath>

namespace {

// Clamped in float before the conversion: NaN and below the range give 0,
// at or beyond its end n - 1.
int clampedBin(float v, float lo, float hi, int n)
{
    const float f = (v - lo) * (static_cast<float>(n) / (hi - lo));
    if (!(f >= 0.0f))
        return 0;
    if (f >= static_cast<float>(n))
        return n - 1;
    return std::min(static_cast<int>(f), n - 1);
}

// Reflection about the first and the last index, neither repeated.
int mirrored(int i, int n)
{
    if (n <= 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

} // namespace

KsHistogram2D::KsHistogram2D()
    : m_cells(100, 0.0f)
{
}

void KsHistogram2D::setSize(int nx, int ny)
{
    m_nx = std::max(nx, 1);
    m_ny = std::max(ny, 1);
    m_cells.assign(static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny), 0.0f);
    clear();
}

void KsHistogram2D::setRange(float xmin, float xmax, float ymin, float ymax)
{
    m_xmin = xmin;
    m_xmax = xmax;
    m_ymin = ymin;
    m_ymax = ymax;
    clear();
}

void KsHistogram2D::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0.0f);
    m_sum = 0.0f;
    m_max = 0.0f;
}

int KsHistogram2D::binX(float x) const { return clampedBin(x, m_xmin, m_xmax, m_nx); }

int KsHistogram2D::binY(float y) const { return clampedBin(y, m_ymin, m_ymax, m_ny); }

void KsHistogram2D::add(float x, float y, float weight)
{
    float& c = m_cells[index(binX(x), binY(y))];
    c += weight;
    m_sum += weight;
    m_max = std::max(m_max, c);
}

void KsHistogram2D::setCell(float x, float y, float value)
{
    float& c = m_cells[index(binX(x), binY(y))];
    m_sum += value - c;
    c = value;
    m_max = std::max(m_max, c);
}

float KsHistogram2D::cell(float x, float y) const { return m_cells[index(binX(x), binY(y))]; }

KsPointF KsHistogram2D::cellCentre(int i, int j) const
{
    const float sx = (m_xmax - m_xmin) / static_cast<float>(m_nx);
    const float sy = (m_ymax - m_ymin) / static_cast<float>(m_ny);
    return KsPointF((static_cast<float>(i) + 0.5f) * sx + m_xmin, (static_cast<float>(j) + 0.5f) * sy + m_ymin);
}

bool KsHistogram2D::isLocalMaximum(int i, int j) const
{
    const float c = cellAt(i, j);
    if (c == 0.0f)
        return false;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) {
            const int a = i + di, b = j + dj;
            if ((di || dj) && a >= 0 && a < m_nx && b >= 0 && b < m_ny && cellAt(a, b) > c)
                return false;
        }
    return true;
}

void KsHistogram2D::smoothLines(int r, bool alongY)
{
    const int lines = alongY ? m_nx : m_ny;
    const int length = alongY ? m_ny : m_nx;
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int k) -> float& { return alongY ? m_cells[index(l, k)] : m_cells[index(k, l)]; };
        for (int k = 0; k < length; ++k)
            line[static_cast<size_t>(k)] = at(k);
        for (int k = 0; k < length; ++k) {
            float s = 0.0f;
            for (int d = -r; d <= r; ++d)
                s += line[static_cast<size_t>(mirrored(k + d, length))];
            if (s > 0.0f)
                at(k) = s / static_cast<float>(2 * r + 1);
        }
    }
}

void KsHistogram2D::updateSummary()
{
    m_sum = 0.0f;
    m_max = 0.0f;
    for (float c : m_cells) {
        m_sum += c;
        m_max = std::max(m_max, c);
    }
}

void KsHistogram2D::smooth(int r)
{
    if (r < 1)
        return;
    smoothLines(r, true);
    smoothLines(r, false);
    updateSummary();
}

// The cells strictly below the first value whose running sum, in
// ascending order, would take more than the fraction x; ties with that
// value stay, so at least 1 - x of the sum always remains.
void KsHistogram2D::prune(float x)
{
    std::vector<float> positive;
    for (float c : m_cells)
        if (c > 0.0f)
            positive.push_back(c);
    std::sort(positive.begin(), positive.end());
    double total = 0.0;
    for (float c : positive)
        total += c;
    const double removable = static_cast<double>(x) * total;
    double running = 0.0;
    float stop = INFINITY;
    for (float c : positive) {
        running += c;
        if (running > removable) {
            stop = c;
            break;
        }
    }
    for (float& c : m_cells)
        if (c > 0.0f && c < stop)
            c = 0.0f;
    updateSummary();
}
