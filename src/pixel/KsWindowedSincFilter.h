#pragma once

#include "numerics/KsLUT.h"
#include "pixel/KsLinearFilter.h"

// sinc(x) times a window that reaches L lobes on each side (Welch here),
// tabulated at 8L - 1 points from -L to L and read with spline
// interpolation. Support L.
class KsWindowedSincFilter : public KsLinearFilter
{
public:
    // Halving takes 4L taps, so the 64-entry halving table allows 16 lobes.
    static constexpr int kMaxLobes = kMaxHalvingTaps / 4;

    KsWindowedSincFilter();

    // Stores L and rebuilds the table; throws KsEx outside 1 to kMaxLobes.
    void setLobes(int lobes);
    int lobes() const { return m_lobes; }

    int support() const override { return m_lobes; }
    float kernel(float x) const override { return m_table(x); }
    // 2L weights normalised to sum 1.
    int weights(float x, float* out) const override;
    virtual float window(float x) const;

protected:
    // Fills the table from this object's window; each derived constructor
    // calls it again once its own window is in place.
    void buildTable();
    float inverseLobes() const { return m_inverseLobes; }

private:
    int m_lobes = 2;
    float m_inverseLobes = 0.5f;
    KsLUT m_table;
};
