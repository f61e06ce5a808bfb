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
    // out[k] := the table at sqrt(max(in[k] / 256, 0)), in one pass (out
    // may be in); the same as taking the roots into a row of their own
    // and applying the curve to it.
    void applyToRoots(const float* in, float* out, int n) const;
    // The same, then out[k] := min(max(a out[k] + b, 0), top).
    void applyToRootsLimited(const float* in, float* out, int n, float a, float b, float top) const;

    // What the row kernels read: the coefficients, the grid, and the
    // limit step after the curve (when limit is set).
    struct Kernel
    {
        const float* coefficients;
        float x0, invStep, last;
        bool limit;
        float a, b, top;
    };

private:
    float evaluate(float x) const;
    void rootsRow(const Kernel& k, const float* in, float* out, int n) const;

    // Four coefficients per piece, c0 + f (c1 + f (c2 + f c3)) with f the
    // position within the piece.
    std::vector<float> m_coefficients;
    float m_x0 = 0.0f;
    float m_invStep = 0.0f;
    float m_last = 0.0f;
};

// The AVX2 body of the root rows: the leading multiple of eight samples;
// returns how many it did.
int ksCurveRootsAvx2(const KsCurvePieces::Kernel& k, const float* in, float* out, int n);
