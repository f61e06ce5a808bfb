#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One-dimensional counting histogram: n bins over [min, max), bin i
// covering [min + i step, min + (i + 1) step). Values outside the range are
// not dropped: below min (and NaN) they count in bin 0, at or beyond max
// (and +inf) in bin n - 1. A plain value type without locking; every user
// owns its instance. A new histogram has 100 bins over [0, 1).
//
// Bin indices passed to count, binStart, binEnd and setCount must lie in
// 0..n-1; that is the caller's duty.
class KsHistogram
{
public:
    KsHistogram();

    // Resizes to n bins when n differs (n below 1 counts as 1), stores the
    // range and clears, also when n is unchanged.
    void setRange(int n, float min, float max);
    void clear();

    void add(float x, int weight = 1);
    // Adds weight to bin i (0 <= i < binCount()) and to the total, as add
    // does for a value of that bin.
    void addToBin(int i, int weight);
    int binIndex(float x) const;

    int binCount() const { return static_cast<int>(m_counts.size()); }
    int count(int i) const { return m_counts[static_cast<size_t>(i)]; }
    void setCount(int i, int v) { m_counts[static_cast<size_t>(i)] = v; } // total unchanged
    int total() const { return m_total; }
    float rangeMin() const { return m_min; }
    float rangeMax() const { return m_max; }
    float binStart(int i) const { return static_cast<float>(i) * m_step + m_min; }
    float binEnd(int i) const { return static_cast<float>(i + 1) * m_step + m_min; }
    float binCentre(int i) const { return (binStart(i) + binEnd(i)) * 0.5f; }
    // The largest count of bins first..last (clipped to the bins); 0 when
    // they are all 0 or the span is empty.
    int maxCount(int first, int last) const;
    int maxCount() const { return maxCount(0, binCount() - 1); }

    // The value below which the fraction p of the total lies, interpolated
    // inside the chosen bin; counted from the bottom for p < 0.95, from the
    // top above. Empty: the start of bin n - 1 below 0.95, min above.
    float percentile(float p) const;
    // The start of the first bin at which the running count from bin 0
    // reaches trunc(p total); no interpolation.
    float valueAtFraction(float p) const;
    // Like valueAtFraction with the target rounded up, giving the bin's end.
    float valueAboveFraction(float p) const;
    // Count-weighted mean of the bin centres c with lo <= c <= hi; 0 when
    // no such bin has a count.
    float meanInRange(float lo, float hi) const;
    // The same means taken again over the centres at or above (upper) or at
    // or below (lower) the mean, once or twice.
    float upperMean(float lo, float hi) const;
    float lowerMean(float lo, float hi) const;
    float upperUpperMean(float lo, float hi) const;
    float lowerLowerMean(float lo, float hi) const;
    // Going down from bin n - 1 to 1, the start of the first non-empty bin;
    // min when there is none.
    float lastNonEmptyStart() const;
    // Going up from bin 0 to n - 2, the end of the first non-empty bin; the
    // end of bin n - 1 when there is none.
    float firstNonEmptyEnd() const;
    // The bin between the 97.5th and the 99.995th percentile where the
    // bright end has thinned out below f times the inner peak; the
    // 99.995th percentile's bin when it never does.
    int shoulderBin(float f) const;

    // Share of the total in bins 0..k-1, or 0..k; 0 on an empty histogram.
    float fractionBelow(int k) const;
    float fractionThrough(int k) const;
    // Mean centre of the whole bins taken from the bottom (or the top)
    // while the share taken is below f.
    float meanOfLowestFraction(float f) const;
    float meanOfHighestFraction(float f) const;
    // -sum q ln q, q = count / max(total, 1), over the non-empty bins.
    float entropy() const;
    // Weighted smoothing of the counts over 4r + 1 bins (r >= 1; smaller r
    // does nothing). The total is kept.
    void smooth(int r);
    // Every count divided by its weighted neighbourhood over 2r bins and
    // scaled by the total (r >= 1; smaller r does nothing).
    void normaliseLocally(int r);

private:
    float meanOfCentres(float lo, float hi, float floor, float ceiling) const;
    float meanOfFraction(float f, bool fromTop) const;

    std::vector<int32_t> m_counts;
    float m_min = 0.0f;
    float m_max = 1.0f;
    int32_t m_total = 0;
    float m_step = 0.01f;
    float m_scale = 100.0f;
};

// The shoulder search shared by the counting and the colour histogram:
// among bins max(lo, 1)..hi, the first whose value falls (v[j] < v[j - 1])
// and lies below the threshold, as does the mean of v[j..n-2] (0 for
// j = n - 1); hi when none does.
template <class T>
int ksShoulderSearch(const T* v, int n, int lo, int hi, float threshold)
{
    double tailSum = 0.0;
    for (int i = lo; i <= n - 2; ++i)
        tailSum += static_cast<double>(v[i]);
    for (int j = lo; j <= hi; ++j) {
        const float tail = j <= n - 2 ? static_cast<float>(tailSum / static_cast<double>(n - 1 - j)) : 0.0f;
        if (j >= 1 && v[j] < v[j - 1] && static_cast<float>(v[j]) < threshold && tail < threshold)
            return j;
        if (j <= n - 2)
            tailSum -= static_cast<double>(v[j]);
    }
    return hi;
}
