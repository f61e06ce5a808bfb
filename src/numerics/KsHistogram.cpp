#include "numerics/KsHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

float clampUnit(float p)
{
    if (!(p >= 0.0f))
        return 0.0f; // NaN too
    return p > 1.0f ? 1.0f : p;
}

// The running-count target trunc(total p), in single precision.
int32_t targetOf(int32_t total, float p) { return static_cast<int32_t>(static_cast<float>(total) * p); }

float smoothingWeight(int d, int r)
{
    const float q = 1.0f + static_cast<float>(d * d) / static_cast<float>(r * r);
    return 1.0f / (q * q);
}

} // namespace

KsHistogram::KsHistogram()
    : m_counts(100, 0)
{
}

void KsHistogram::setRange(int n, float min, float max)
{
    n = std::max(n, 1);
    if (n != binCount())
        m_counts.assign(static_cast<size_t>(n), 0);
    m_min = min;
    m_max = max;
    m_step = (max - min) / static_cast<float>(n);
    m_scale = 1.0f / m_step;
    clear();
}

void KsHistogram::clear()
{
    std::fill(m_counts.begin(), m_counts.end(), 0);
    m_total = 0;
}

// Clamped in float before the conversion, which is undefined for NaN,
// infinities and values beyond the int range.
int KsHistogram::binIndex(float x) const
{
    const float f = (x - m_min) * m_scale;
    if (!(f >= 0.0f))
        return 0;
    const int n = binCount();
    if (f >= static_cast<float>(n))
        return n - 1;
    return std::min(static_cast<int>(f), n - 1);
}

void KsHistogram::add(float x, int weight)
{
    addToBin(binIndex(x), weight);
}

void KsHistogram::addToBin(int i, int weight)
{
    m_counts[static_cast<size_t>(i)] += weight;
    m_total += weight;
}

int KsHistogram::maxCount(int first, int last) const
{
    first = std::max(first, 0);
    last = std::min(last, binCount() - 1);
    int best = 0;
    for (int i = first; i <= last; ++i)
        best = std::max(best, m_counts[static_cast<size_t>(i)]);
    return best;
}

float KsHistogram::percentile(float p) const
{
    p = clampUnit(p);
    const int n = binCount();
    const bool fromTop = p >= 0.95f;
    int32_t c = targetOf(m_total, fromTop ? 1.0f - p : p);
    if (c < 2)
        c = 1;
    int64_t s = 0;
    int d = fromTop ? 0 : n - 1;
    if (fromTop) {
        for (int i = n - 1; i >= 0; --i) {
            s += m_counts[static_cast<size_t>(i)];
            if (s >= c) {
                d = i;
                break;
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            s += m_counts[static_cast<size_t>(i)];
            if (s >= c) {
                d = i;
                break;
            }
        }
    }
    const int g = m_counts[static_cast<size_t>(d)];
    const float a = binStart(d), b = binEnd(d);
    if (g == 0)
        return a;
    const float h = static_cast<float>(s - c) / static_cast<float>(g);
    return fromTop ? b - h * (b - a) : a + (1.0f - h) * (b - a);
}

float KsHistogram::valueAtFraction(float p) const
{
    const int32_t target = targetOf(m_total, clampUnit(p));
    const int n = binCount();
    int i = 0;
    int64_t sum = m_counts[0];
    while (i < n - 1 && sum < target)
        sum += m_counts[static_cast<size_t>(++i)];
    return binStart(i);
}

float KsHistogram::valueAboveFraction(float p) const
{
    const auto target = static_cast<int64_t>(std::ceil(static_cast<float>(m_total) * clampUnit(p)));
    const int n = binCount();
    int i = 0;
    int64_t sum = m_counts[0];
    while (i < n - 1 && sum < target)
        sum += m_counts[static_cast<size_t>(++i)];
    return binEnd(i);
}

float KsHistogram::meanOfCentres(float lo, float hi, float floor, float ceiling) const
{
    double sum = 0.0, weight = 0.0;
    for (int i = 0; i < binCount(); ++i) {
        const float c = binCentre(i);
        if (c >= lo && c <= hi && c >= floor && c <= ceiling) {
            sum += static_cast<double>(m_counts[static_cast<size_t>(i)]) * c;
            weight += m_counts[static_cast<size_t>(i)];
        }
    }
    return static_cast<float>(sum / (1e-10 + weight));
}

float KsHistogram::meanInRange(float lo, float hi) const
{
    return meanOfCentres(lo, hi, -INFINITY, INFINITY);
}

float KsHistogram::upperMean(float lo, float hi) const
{
    return meanOfCentres(lo, hi, meanInRange(lo, hi), INFINITY);
}

float KsHistogram::lowerMean(float lo, float hi) const
{
    return meanOfCentres(lo, hi, -INFINITY, meanInRange(lo, hi));
}

float KsHistogram::upperUpperMean(float lo, float hi) const
{
    return meanOfCentres(lo, hi, upperMean(lo, hi), INFINITY);
}

float KsHistogram::lowerLowerMean(float lo, float hi) const
{
    return meanOfCentres(lo, hi, -INFINITY, lowerMean(lo, hi));
}

float KsHistogram::lastNonEmptyStart() const
{
    for (int i = binCount() - 1; i >= 1; --i)
        if (m_counts[static_cast<size_t>(i)] > 0)
            return binStart(i);
    return binStart(0);
}

float KsHistogram::firstNonEmptyEnd() const
{
    for (int i = 0; i <= binCount() - 2; ++i)
        if (m_counts[static_cast<size_t>(i)] > 0)
            return binEnd(i);
    return binEnd(binCount() - 1);
}

int KsHistogram::shoulderBin(float f) const
{
    const int n = binCount();
    const int lo = binIndex(percentile(0.975f));
    const int hi = binIndex(percentile(0.99995f));
    const float threshold = f * static_cast<float>(maxCount(1, n - 2));
    return ksShoulderSearch(m_counts.data(), n, lo, hi, threshold);
}

float KsHistogram::fractionBelow(int k) const
{
    if (m_total == 0)
        return 0.0f;
    k = std::min(std::max(k, 0), binCount());
    int64_t sum = 0;
    for (int i = 0; i < k; ++i)
        sum += m_counts[static_cast<size_t>(i)];
    return static_cast<float>(static_cast<double>(sum) / m_total);
}

float KsHistogram::fractionThrough(int k) const { return fractionBelow(k + 1); }

float KsHistogram::meanOfFraction(float f, bool fromTop) const
{
    const int n = binCount();
    const double total = std::max(m_total, 1);
    double taken = 0.0, sum = 0.0;
    for (int k = 0; k < n && taken / total < f; ++k) {
        const int i = fromTop ? n - 1 - k : k;
        const int c = m_counts[static_cast<size_t>(i)];
        taken += c;
        sum += static_cast<double>(c) * binCentre(i);
    }
    return static_cast<float>(sum / (1e-10 + taken));
}

float KsHistogram::meanOfLowestFraction(float f) const { return meanOfFraction(f, false); }

float KsHistogram::meanOfHighestFraction(float f) const { return meanOfFraction(f, true); }

float KsHistogram::entropy() const
{
    const double total = std::max(m_total, 1);
    double e = 0.0;
    for (int32_t c : m_counts) {
        if (c > 0) {
            const double q = c / total;
            e -= q * std::log(q);
        }
    }
    return static_cast<float>(e);
}

void KsHistogram::smooth(int r)
{
    if (r < 1)
        return;
    const std::vector<int32_t> old = m_counts;
    const int n = binCount();
    for (int i = 0; i < n; ++i) {
        double sum = 0.0, weight = 0.0;
        for (int j = std::max(0, i - 2 * r); j <= std::min(n - 1, i + 2 * r); ++j) {
            const float w = smoothingWeight(i - j, r);
            sum += static_cast<double>(w) * old[static_cast<size_t>(j)];
            weight += w;
        }
        m_counts[static_cast<size_t>(i)] = static_cast<int32_t>(sum / (1e-10 + weight));
    }
}

void KsHistogram::normaliseLocally(int r)
{
    if (r < 1)
        return;
    const std::vector<int32_t> old = m_counts;
    const int n = binCount();
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = std::max(0, i - r); j <= std::min(n - 1, i + r - 1); ++j)
            s += static_cast<double>(smoothingWeight(i - j, r)) * old[static_cast<size_t>(j)];
        const double c = old[static_cast<size_t>(i)];
        // The bin itself is part of its neighbourhood, so s = 0 only
        // where the bin is empty too.
        m_counts[static_cast<size_t>(i)] = s > 0.0 ? static_cast<int32_t>(std::floor(c / s * m_total + 0.5)) : 0;
    }
}
