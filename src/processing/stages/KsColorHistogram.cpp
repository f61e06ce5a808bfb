/*
 * Sorts weighted samples into equal-width bins, each with a colour sum beside its weight, and
 * derives means, peaks, quantiles and a highlight shoulder from them. A sample's key goes through
 * binIndex, which clamps it into the end bins, so no key can index outside the vectors. The
 * running total that add and keepMax maintain is the base against which indexAtFraction measures
 * its fraction.
 */
#include "processing/stages/KsColorHistogram.h"

#include "numerics/KsHistogram.h"

#include <algorithm>

KsColorHistogram::KsColorHistogram() { setRange(512, 0.0f, 512.0f); }

void KsColorHistogram::setRange(int n, float min, float max)
{
    m_binCount = std::max(n, 1);
    m_colourSums.assign(static_cast<size_t>(m_binCount), KsPixel(0.0f, 0.0f, 0.0f, 0.0f));
    m_weights.assign(static_cast<size_t>(m_binCount), 0.0f);
    m_min = min;
    m_max = max;
    m_step = (max - min) / static_cast<float>(m_binCount);
    m_scale = 1.0f / m_step;
    m_totalWeight = 0.0f;
}

// Clamped in float before the conversion, which is undefined for NaN,
// infinities and values beyond the int range.
int KsColorHistogram::binIndex(float key) const
{
    const float f = (key - m_min) * m_scale;
    // The negated test also catches NaN, which fails every comparison, and sends it to bin 0.
    if (!(f >= 0.0f))
        return 0;
    if (f >= static_cast<float>(m_binCount))
        return m_binCount - 1;
    return std::min(static_cast<int>(f), m_binCount - 1);
}

float KsColorHistogram::add(float key, const KsPixel& pixel, float weight)
{
    const auto i = static_cast<size_t>(binIndex(key));
    KsPixel& sum = m_colourSums[i];
    sum.r += weight * pixel.r;
    sum.g += weight * pixel.g;
    sum.b += weight * pixel.b;
    m_weights[i] += weight;
    m_totalWeight += weight;
    return m_weights[i];
}

KsPixel KsColorHistogram::meanColour(int i) const
{
    const KsPixel& sum = m_colourSums[static_cast<size_t>(i)];
    // The small addend keeps an empty bin from dividing by zero; its sums are 0, so it comes out
    // black.
    const float w = m_weights[static_cast<size_t>(i)] + 1e-6f;
    return KsPixel(sum.r / w, sum.g / w, sum.b / w, 256.0f);
}

float KsColorHistogram::maxInnerWeight() const
{
    float best = 0.0f;
    for (int i = 1; i <= m_binCount - 2; ++i)
        best = std::max(best, m_weights[static_cast<size_t>(i)]);
    return best;
}

float KsColorHistogram::maxWeight() const
{
    float best = 0.0f;
    for (float w : m_weights)
        best = std::max(best, w);
    return best;
}

int KsColorHistogram::indexAtFraction(float p) const
{
    p = p >= 0.0f ? std::min(p, 1.0f) : 0.0f;
    // The floor of 0.01 makes a fraction of 0 skip empty leading bins: weights 0, 0, 5, 5 give bin
    // 2.
    const float target = std::max(0.01f, p * m_totalWeight);
    float running = 0.0f;
    for (int i = 0; i < m_binCount; ++i) {
        running += m_weights[static_cast<size_t>(i)];
        if (running >= target)
            return i;
    }
    return m_binCount - 1;
}

float KsColorHistogram::meanKey() const
{
    double sum = 0.0, weight = 0.0;
    for (int i = 0; i < m_binCount; ++i) {
        const float w = m_weights[static_cast<size_t>(i)];
        sum += static_cast<double>(static_cast<float>(i) * m_step) * w;
        weight += w;
    }
    return static_cast<float>(sum / (1e-10 + weight));
}

int KsColorHistogram::shoulderBin(float f) const
{
    return ksShoulderSearch(m_weights.data(), m_binCount, indexAtFraction(0.975f), indexAtFraction(0.99995f),
                            f * maxInnerWeight());
}

void KsColorHistogram::keepMax(const KsColorHistogram& other)
{
    // Bins are paired by index, not by key, so the comparison is meaningful for histograms of the
    // same range.
    const int n = std::min(m_binCount, other.m_binCount);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        if (other.m_weights[k] > m_weights[k]) {
            m_totalWeight += other.m_weights[k] - m_weights[k];
            m_weights[k] = other.m_weights[k];
            m_colourSums[k] = other.m_colourSums[k];
        }
    }
}

void KsColorHistogram::smooth(int r)
{
    if (r < 1)
        return;
    // The loop overwrites the weights in place, so the neighbours are read from a copy.
    const std::vector<float> old = m_weights;
    for (int i = 0; i < m_binCount; ++i) {
        double sum = 0.0, weights = 0.0;
        // The window runs from i - r to i + r - 1; for r = 1 it holds the bin before with weight
        // 1/4 and the bin itself with 1.
        for (int j = std::max(0, i - r); j <= std::min(m_binCount - 1, i + r - 1); ++j) {
            const float q = 1.0f + static_cast<float>((i - j) * (i - j)) / static_cast<float>(r * r);
            const float w = 1.0f / (q * q);
            sum += static_cast<double>(w) * old[static_cast<size_t>(j)];
            weights += w;
        }
        const auto k = static_cast<size_t>(i);
        // Must be read before the weight below is replaced, since the mean divides by it.
        const KsPixel mean = meanColour(i);
        m_weights[k] = static_cast<float>(sum / (1e-8 + weights));
        m_colourSums[k] = KsPixel(mean.r * m_weights[k], mean.g * m_weights[k], mean.b * m_weights[k], 256.0f);
    }
}
