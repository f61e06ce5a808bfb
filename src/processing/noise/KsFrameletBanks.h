#pragma once

// The six framelet banks: the B-spline tight framelets of orders 1 to 4
// (Haar, linear, quadratic, cubic) and the orthonormal DCT-II bases of
// sizes 3 and 4. All share one table-driven body: the analysis filters
// h_j and the synthesis rows, which for the B-spline banks are
// h_j[k] / h_0[k] and for the DCT banks h_j[k] (the exact inverse).

#include "processing/noise/KsFrameletFilter.h"

class KsTableFrameletFilter : public KsFrameletFilter
{
public:
    static constexpr int kMaxTaps = 5;

    int bands() const override { return m_n; }
    void analyze(const float* const* taps, float* out, int stride, int count) const override;
    void synthesize(const float* bands, int stride, float* const* valueRows, float* const* weightRows,
                    int count) const override;

protected:
    // h holds n rows of n filter taps; spline divides the synthesis by h_0.
    KsTableFrameletFilter(int n, const float* h, bool spline);

private:
    int m_n;
    float m_h[kMaxTaps][kMaxTaps] = {};
    float m_s[kMaxTaps][kMaxTaps] = {}; // m_s[k][j]: weight of band j in the estimate of tap k
};

class KsHaarFrameletFilter : public KsTableFrameletFilter
{
public:
    KsHaarFrameletFilter();
};

class KsLinearFrameletFilter : public KsTableFrameletFilter
{
public:
    KsLinearFrameletFilter();
};

class KsQuadraticFrameletFilter : public KsTableFrameletFilter
{
public:
    KsQuadraticFrameletFilter();
};

class KsCubicFrameletFilter : public KsTableFrameletFilter
{
public:
    KsCubicFrameletFilter();
};

class KsDct3FrameletFilter : public KsTableFrameletFilter
{
public:
    KsDct3FrameletFilter();
};

class KsDct4FrameletFilter : public KsTableFrameletFilter
{
public:
    KsDct4FrameletFilter();
};
