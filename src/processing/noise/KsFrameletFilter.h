#pragma once

// One-dimensional framelet filter banks: every window of N consecutive
// taps is split into N bands (band 0 the low band, the rest detail bands)
// and put back together. Each window's estimate of each tap equals the tap
// while the bands are unaltered; the estimates carry a weight that falls
// with the window's detail energy, 1 / (sum of squared detail bands +
// 1e-4), so that a caller who alters the detail bands gets a mix that
// leans on the smooth windows.
//
// A translation-invariant transform of a row passes the same row shifted
// by 0 .. N - 1 samples as the taps, accumulator rows shifted the same way
// to the synthesis, and divides the accumulated values by the weights.
// Nothing is validated: the pointers must cover count samples.

class KsFrameletFilter
{
public:
    virtual ~KsFrameletFilter() = default;
    // The number of bands, which is the number of taps of every filter.
    virtual int bands() const = 0;
    // out[j stride + i] := band j of the window (taps[0][i] .. taps[N-1][i]).
    virtual void analyze(const float* const* taps, float* out, int stride, int count) const = 0;
    // For every i < count: valueRows[k][i] += the window's weighted estimate
    // of tap k and weightRows[k][i] += its weight.
    virtual void synthesize(const float* bands, int stride, float* const* valueRows, float* const* weightRows,
                            int count) const = 0;
};

// A random walk of ten samples through the cubic bank and back; logs the
// input and the reconstruction as one information line.
void ksFrameletSelfTest();
