#pragma once

#include "pixel/KsPixel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A weighted histogram that also sums, per bin, the colours of the samples
// that fell into it, so that each bar of a histogram display can be
// painted in the mean colour of its pixels. Keys outside the range count
// in the first or the last bin (NaN in the first). A plain value type
// without locking. A new histogram has 512 bins over [0, 512).
//
// Bin indices passed in must lie in 0..n-1; that is the caller's duty.
class KsColorHistogram
{
public:
    KsColorHistogram();

    // Resizes to n bins (n below 1 counts as 1) and clears every sum,
    // weight and the total weight.
    void setRange(int n, float min, float max);

    // Adds weight times the pixel's R, G, B to the key's bin; returns the
    // bin's new weight.
    float add(float key, const KsPixel& pixel, float weight = 1.0f);

    int binCount() const { return m_binCount; }
    int binIndex(float key) const;
    float binStart(int i) const { return static_cast<float>(i) * m_step + m_min; }
    float weight(int i) const { return m_weights[static_cast<size_t>(i)]; }
    float totalWeight() const { return m_totalWeight; }
    // The bin's colour sum over its weight (+ 1e-6), alpha 256.
    KsPixel meanColour(int i) const;
    // The largest weight of bins 1..n-2 (0 when none is positive), leaving
    // out the end bins where clipped samples pile up.
    float maxInnerWeight() const;
    float maxWeight() const;

    // The first bin at which the running weight from bin 0 reaches
    // max(0.01, p total); n - 1 when it never does.
    int indexAtFraction(float p) const;
    float valueAtFraction(float p) const { return binStart(indexAtFraction(p)); }
    // sum of i step w_i over sum of w_i.
    float meanKey() const;
    // The weighted counterpart of KsHistogram::shoulderBin.
    int shoulderBin(float f) const;
    // Where the other histogram's bin weighs more, its weight and colour
    // sum replace this one's and the total grows by the difference.
    void keepMax(const KsColorHistogram& other);
    // Weighted smoothing of the weights over 2r bins (r >= 1; smaller r
    // does nothing); every bin keeps its mean colour. The total is kept.
    void smooth(int r);

private:
    int32_t m_binCount = 0;
    std::vector<KsPixel> m_colourSums;
    std::vector<float> m_weights;
    float m_min = 0.0f;
    float m_max = 512.0f;
    float m_step = 1.0f;
    float m_scale = 1.0f;
    float m_totalWeight = 0.0f;
};
