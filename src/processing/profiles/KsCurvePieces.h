#pragma once

#include <vector>

class KsLUT;

// A uniform-grid table recast as one cubic per grid interval, for
// evaluating many samples at once: each interval's cubic is fitted
// through the table's own values at four points of it, so it reproduces
// linear and spline tables alike (to float rounding), and a last piece
// continues the final interval's straight line beyond the top, as the
// table's extrapolating evaluation does. Read-only once built, so any
// number of threads may evaluate it.
class KsCurvePieces
{
public:
    // Tables of fewer than two entries give a curve that is 0 everywhere.
    void build(const KsLUT& table);
    // out[k] := the table at in[k]; inputs below the first grid point
    // count as the first point, NaN as well.
    void apply(const float* in, float* out, int n) const;

private:
    float evaluate(float x) const;

    // Four coefficients per piece, c0 + f (c1 + f (c2 + f c3)) with f the
    // position within the piece.
    std::vector<float> m_coefficients;
    float m_x0 = 0.0f;
    float m_invStep = 0.0f;
    float m_last = 0.0f;
};
